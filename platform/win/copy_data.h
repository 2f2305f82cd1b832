#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A window's copy-data message. A window handle names a local socket in the user's runtime
// folder; the window's owner listens there and reads one frame per connection.
namespace win {

struct CopyData {
    uint64_t dwData = 0;
    QByteArray data;
};

// Longest payload a frame may carry; longer claims are treated as garbage.
inline constexpr uint32_t kMaxCopyDataBytes = 1u << 20;

QString copyDataSocketPath(int64_t window);

// Frame: dwData (8 bytes), payload length (4 bytes), both little-endian, then the payload.
QByteArray encodeCopyData(const CopyData& message);

enum class DecodeResult { Complete, Incomplete, Invalid };
// Decodes the frame at the start of bytes; on Complete, *consumed tells its length.
DecodeResult decodeCopyData(const QByteArray& bytes, CopyData* message, int* consumed);

// Delivers the message to the window, waiting at most two seconds; false when no such window
// listens or the write fails.
bool sendCopyData(int64_t window, uint64_t dwData, const QByteArray& data);

}  // namespace win
