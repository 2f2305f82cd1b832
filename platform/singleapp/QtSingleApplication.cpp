/*
 * Makes the application either the holder of its id or a client of the process that already holds
 * it, decided once during construction. A holder owns a local server; the bytes of each connection
 * collect in a property on its socket until a frame is whole, which is then acknowledged and
 * emitted as messageReceived. A client has no server and sends through its peer object instead.
 */
#include "singleapp/QtSingleApplication.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

#include "singleapp/QtLocalPeer.h"

namespace {
const char* const kBufferProperty = "singleAppBuffer";
}

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), appId(id), socketPath(QtLocalPeer::socketPathFor(id)),
      peer(new QtLocalPeer(this, id)) {
    startOrDetect();
}

QtSingleApplication::~QtSingleApplication() {
    if (server != nullptr) {
        server->close();
    }
}

QString QtSingleApplication::socketPathFor(const QString& id) {
    return QtLocalPeer::socketPathFor(id);
}

void QtSingleApplication::startOrDetect() {
    // The lock makes probe, stale-socket removal and listen one step for concurrent starts.
    QLockFile lock(socketPath + ".lock");
    // After five seconds without the lock the start goes on with a warning. The lock is released
    // when this function returns, by which time the server listens or the start has ended
    // otherwise.
    if (!lock.tryLock(5000)) {
        qWarning("Single instance lock %s not acquired, error %d.", qUtf8Printable(socketPath), int(lock.error()));
    }
    // The probe must come before removeServer, which would otherwise delete the socket file of a
    // living holder and leave it unreachable.
    if (peer->isClient()) {
        running = true;
        return;
    }
    // Nobody answers: a socket file left by a predecessor that was killed is removed.
    QLocalServer::removeServer(socketPath);
    server = new QLocalServer(this);
    // Must be set before listen, because the access rights apply when the socket is created.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        qCritical("Single instance server failed to listen on %s: %s", qUtf8Printable(socketPath),
                  qUtf8Printable(server->errorString()));
        // running stays false here, so the application carries on as neither holder nor client,
        // and sendMessage returns false.
        delete server;
        server = nullptr;
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &QtSingleApplication::onNewConnection);
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout) {
    return running && peer->sendMessage(message, timeout);
}

void QtSingleApplication::releaseInstance() {
    if (server == nullptr) {
        return;
    }
    server->close();  // also removes the socket file
    delete server;
    // The null pointer marks the id as released: a second call does nothing and the destructor
    // does not touch the deleted server.
    server = nullptr;
}

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage) {
    activation = window;
    // Without this, repeated calls would pile up connections and activate the window several times
    // for one message.
    disconnect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
    if (activateOnMessage) {
        connect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
    }
}

void QtSingleApplication::activateWindow() {
    // The QPointer becomes null by itself when the window is destroyed.
    if (activation == nullptr) {
        return;
    }
    // Clears just the minimised bit, so a maximised window comes back maximised.
    activation->setWindowState(activation->windowState() & ~Qt::WindowMinimized);
    activation->raise();
    activation->activateWindow();
}

void QtSingleApplication::onNewConnection() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may have arrived before readyRead was connected, so the socket is read once by
        // hand.
        readFrom(socket);
    }
}

void QtSingleApplication::readFrom(QLocalSocket* socket) {
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() < 4) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    quint32 length = 0;
    QDataStream(buffer.left(4)) >> length;
    // Checked before the length is used, which bounds the buffer and keeps 4 + length from
    // overflowing. A length of 1048576 passes, 1048577 is dropped.
    if (length > QtLocalPeer::kMaxMessageBytes) {
        qWarning("Single instance message of %u bytes dropped.", length);
        socket->abort();
        return;
    }
    // A frame with length 5 needs nine bytes; until then the part received so far waits in the
    // property.
    if (quint32(buffer.size()) < 4 + length) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    // One frame is taken per connection. This cuts the readyRead link to the application, while
    // the deleteLater link, whose receiver is the socket itself, stays.
    socket->disconnect(this);
    const QString message = QString::fromUtf8(buffer.mid(4, int(length)));
    socket->write(&QtLocalPeer::kAck, 1);
    socket->flush();
    socket->disconnectFromServer();
    // Emitted after the acknowledgement is flushed, so a slow slot does not keep the sender
    // waiting.
    emit messageReceived(message);
}
