/*
 * Derives a local socket path from an application id and talks to whichever process listens there.
 * Both constructors fix the path once; isClient and sendMessage then open a fresh connection for
 * each call, so no socket state passes between calls. A message goes out as one frame and counts
 * as delivered when a one-byte acknowledgement comes back.
 */
#include "singleapp/QtLocalPeer.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr int kProbeTimeoutMs = 1000;
}

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& appId)
    : QObject(parent), id(appId), socketPath(socketPathFor(appId)) {}

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& appId, const QString& runtimeDir)
    : QObject(parent), id(appId), socketPath(socketPathIn(runtimeDir, appId)) {}

QString QtLocalPeer::runtimeFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString QtLocalPeer::socketPathFor(const QString& id) {
    return socketPathIn(runtimeFolder(), id);
}

QString QtLocalPeer::socketPathIn(const QString& runtimeDir, const QString& id) {
    QString readable;
    for (const QChar c : id) {
        // Anything but an ASCII letter or digit becomes an underscore, so "a/b" turns into "a_b"
        // and an id cannot add a folder to the path.
        readable.append(c.isLetterOrNumber() && c.unicode() < 128 ? c : QChar('_'));
    }
    // Hashes the untouched id, so "a/b" and "a_b", which read alike here, still get different
    // paths. The file name stays within 40 + 1 + 12 + 5 = 58 characters, which matters because
    // socket paths have a small length limit.
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return runtimeDir + "/" + readable.left(40) + "-" + QString::fromLatin1(hash) + ".sock";
}

QByteArray QtLocalPeer::frame(const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // The stream writes straight into out, so the length is in place before the text is appended:
    // "hi" becomes 00 00 00 02 68 69.
    stream << quint32(utf8.size());
    out.append(utf8);
    return out;
}

bool QtLocalPeer::isClient() const {
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool held = probe.waitForConnected(kProbeTimeoutMs);
    probe.abort();
    return held;
}

bool QtLocalPeer::sendMessage(const QString& message, int timeout) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // Each wait gets the full timeout, so connecting, writing and reading can together take longer
    // than one timeout.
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
