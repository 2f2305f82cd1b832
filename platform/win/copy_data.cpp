/*
 * Carries a window message over a local socket whose path is derived from the window number. The
 * sender encodes one frame, writes it and disconnects; a receiver passes its gathered bytes to
 * decodeCopyData until that reports something other than Incomplete.
 */
#include "win/copy_data.h"

#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

namespace win {

namespace {
constexpr int kHeaderBytes = 12;
constexpr int kSendTimeoutMs = 2000;
}

QString copyDataSocketPath(int64_t window) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/window-") +
           QString::number(window);
}

QByteArray encodeCopyData(const CopyData& message) {
    QByteArray frame(kHeaderBytes, Qt::Uninitialized);
    qToLittleEndian<quint64>(message.dwData, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(message.data.size()), frame.data() + 8);
    return frame + message.data;
}

DecodeResult decodeCopyData(const QByteArray& bytes, CopyData* message, int* consumed) {
    // Nothing is read from the header until all 12 bytes are there. The outputs are written only
    // on Complete.
    if (bytes.size() < kHeaderBytes) {
        return DecodeResult::Incomplete;
    }
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 8);
    // Checked before the casts below: a length within the limit fits an int, even with the header
    // added.
    if (length > kMaxCopyDataBytes) {
        return DecodeResult::Invalid;
    }
    // A payload of 5 needs 17 bytes in total, so 16 are Incomplete. Bytes beyond the 17 are left
    // to the caller, who learns the frame's length from *consumed.
    if (bytes.size() < kHeaderBytes + static_cast<int>(length)) {
        return DecodeResult::Incomplete;
    }
    message->dwData = qFromLittleEndian<quint64>(bytes.constData());
    message->data = bytes.mid(kHeaderBytes, static_cast<int>(length));
    *consumed = kHeaderBytes + static_cast<int>(length);
    return DecodeResult::Complete;
}

bool sendCopyData(int64_t window, uint64_t dwData, const QByteArray& data) {
    if (static_cast<quint64>(data.size()) > kMaxCopyDataBytes) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(copyDataSocketPath(window), QIODevice::WriteOnly);
    if (!socket.waitForConnected(kSendTimeoutMs)) {
        return false;
    }
    const QByteArray frame = encodeCopyData({dwData, data});
    bool written = socket.write(frame) == frame.size();
    // write() may only have queued the frame, so the loop drains the socket's buffer before
    // disconnecting.
    while (written && socket.bytesToWrite() > 0) {
        written = socket.waitForBytesWritten(kSendTimeoutMs);
    }
    socket.disconnectFromServer();
    return written;
}

}  // namespace win
