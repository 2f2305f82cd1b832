/*
 * Lets one process per id own a local socket and gives later starts a way to pass it a message. At
 * construction the process either reaches a listening owner and marks itself as running beside
 * one, or becomes the server. A later process sends one length-prefixed frame and waits for a
 * one-byte acknowledgement, while the owner collects the frame and emits it as a signal. The
 * owner's side is driven by socket signals, so it answers only while its event loop runs.
 */
#include "App/QtSingleApplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include "Logging/Logging.h"

namespace {

// Frames are a 32-bit big-endian length and that many bytes of UTF-8; the receiver answers one byte.
constexpr quint32 kMaxMessageBytes = 1 << 20;
constexpr char kAck = 'A';
constexpr int kProbeTimeoutMs = 1000;
const char* const kBufferProperty = "singleAppBuffer";

// The text "hi" becomes the six bytes 00 00 00 02 68 69. The text is appended directly because
// streaming a QByteArray would write a second length before it.
QByteArray frame(const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << quint32(utf8.size());
    out.append(utf8);
    return out;
}

}  // namespace

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), appId(id), socketPath(socketPathFor(id)) {
    startOrDetect();
}

QtSingleApplication::~QtSingleApplication() {
    if (server != nullptr) {
        server->close();
    }
}

// Cutting and replacing characters can make two ids look alike, so the hash of the whole id keeps
// their paths apart: "a b" and "a_b" both start with "a_b-" but differ in the 12 hex digits. Unix
// socket paths are limited to about 108 bytes, so a longer name may make listen fail.
QString QtSingleApplication::socketPathFor(const QString& id) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath();
    }
    QString readable;
    for (const QChar c : id) {
        readable.append(c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar('_'));
    }
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return runtime + "/" + readable.left(40) + "-" + QString::fromLatin1(hash) + ".sock";
}

void QtSingleApplication::startOrDetect() {
    // The lock makes probe, stale-socket removal and listen one step for concurrent starts.
    QLockFile lock(socketPath + ".lock");
    if (!lock.tryLock(5000)) {
        LOG_WARN("Single instance lock {} not acquired, error {}.", socketPath, int(lock.error()));
    }

    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (probe.waitForConnected(kProbeTimeoutMs)) {
        running = true;
        // The owner sees a connection that closes without a frame, and emits no message for it.
        probe.abort();
        return;
    }

    // Nobody answers: a socket file left by a predecessor that was killed is removed.
    QLocalServer::removeServer(socketPath);
    server = new QLocalServer(this);
    // Must come before listen, which creates the socket file with access for the current user
    // only.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        LOG_ERROR("Single instance server failed to listen on {}: {}", socketPath, server->errorString());
        // A null server tells the destructor and releaseInstance that there is nothing to close.
        delete server;
        server = nullptr;
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &QtSingleApplication::onNewConnection);
}

// The timeout applies to each wait separately, so the whole call can block for longer than that.
bool QtSingleApplication::sendMessage(const QString& message, int timeout) {
    if (!running) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeout)) {
        return false;
    }
    socket.write(frame(message));
    if (!socket.waitForBytesWritten(timeout)) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeout)) {
            return false;
        }
    }
    return socket.read(1) == QByteArray(1, kAck);
}

// Frees the path while this process still runs, so that a new start finds no owner and can become
// the server.
void QtSingleApplication::releaseInstance() {
    if (server == nullptr) {
        return;
    }
    server->close();  // also removes the socket file
    delete server;
    server = nullptr;
}

void QtSingleApplication::onNewConnection() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are read at once.
        readFrom(socket);
    }
}

// Runs for each arrival and joins the kept bytes with the new ones. If the frame of "hi" comes as
// 3 and 3 bytes, the first call stores 3 and the second sees 6, which is 4 + 2 and complete.
void QtSingleApplication::readFrom(QLocalSocket* socket) {
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() < 4) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    quint32 length = 0;
    QDataStream(buffer.left(4)) >> length;
    // Checked before waiting for the payload, so a huge length cannot make the buffer grow without
    // bound, nor 4 + length wrap around.
    if (length > kMaxMessageBytes) {
        LOG_WARN("Single instance message of {} bytes dropped.", length);
        socket->abort();
        return;
    }
    if (quint32(buffer.size()) < 4 + length) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    // One connection delivers one message. The deleteLater connection has the socket as its
    // receiver, so it stays in place.
    socket->disconnect(this);
    const QString message = QString::fromUtf8(buffer.mid(4, int(length)));
    socket->write(&kAck, 1);
    socket->flush();
    socket->disconnectFromServer();
    // Emitted after the acknowledgement is flushed, so a slow slot does not keep the sender
    // waiting.
    emit messageReceived(message);
}
