#pragma once

// The tagged messages of a connection's websocket ("/rtc"), shared by the engine and the node.
// Each binary websocket message is one tag byte and its content; integers are big-endian.
//
//   0x01 hello      engine → node  u8 version, u64 connection id, u8 H.265 allowed, u16 UDP port
//   0x02 welcome    node → engine  u8 version, u64 connection id
//   0x10 control    both           one control packet
//   0x11 data       both           data-channel bytes
//   0x20 start      engine → node  (nothing)
//   0x21 stream     node → engine  u8 codec, u32 width, u32 height
//   0x22 frame      node → engine  u64 number, i64 timestamp µs, i64 send time ms, u32 key frame,
//                                  u32 codec, then one Annex-B access unit
//   0x23 key frame  engine → node  u64 number of the refused frame
//   0x30 probe      engine → node  u64 payload
//   0x31 echo       node → engine  the probe's u64 payload

#include <cstddef>
#include <cstdint>
#include <string>

namespace rivulet::wire {

constexpr uint8_t kVersion = 1;

enum Tag : uint8_t {
    kHello = 0x01,
    kWelcome = 0x02,
    kControl = 0x10,
    kData = 0x11,
    kStartMedia = 0x20,
    kStream = 0x21,
    kFrame = 0x22,
    kKeyFrameRequest = 0x23,
    kProbe = 0x30,
    kEcho = 0x31,
};

constexpr size_t kHelloSize = 1 + 1 + 8 + 1 + 2;
constexpr size_t kWelcomeSize = 1 + 1 + 8;
constexpr size_t kStreamSize = 1 + 1 + 4 + 4;
constexpr size_t kFrameHeaderSize = 1 + 8 + 8 + 8 + 4 + 4;
constexpr size_t kKeyFrameRequestSize = 1 + 8;
constexpr size_t kProbeSize = 1 + 8;

inline void put8(std::string& out, uint8_t v) {
    out.push_back(char(v));
}
inline void put16(std::string& out, uint16_t v) {
    put8(out, uint8_t(v >> 8));
    put8(out, uint8_t(v));
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v >> 16));
    put16(out, uint16_t(v));
}
inline void put64(std::string& out, uint64_t v) {
    put32(out, uint32_t(v >> 32));
    put32(out, uint32_t(v));
}

// Reads fields in order; every read past the end fails and leaves the reader failed.
class Reader {
public:
    Reader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return ok_ ? size_ - offset_ : 0; }
    const uint8_t* rest() const { return data_ + offset_; }

    uint8_t u8() { return uint8_t(take(1)); }
    uint16_t u16() { return uint16_t(take(2)); }
    uint32_t u32() { return uint32_t(take(4)); }
    uint64_t u64() { return take(8); }

private:
    uint64_t take(size_t n) {
        if (!ok_ || size_ - offset_ < n) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v = (v << 8) | data_[offset_ + i];
        }
        offset_ += n;
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

struct Hello {
    uint64_t connectionId = 0;
    bool h265Allowed = false;
    uint16_t udpPort = 0;
};

inline std::string encodeHello(const Hello& hello) {
    std::string out;
    put8(out, kHello);
    put8(out, kVersion);
    put64(out, hello.connectionId);
    put8(out, hello.h265Allowed ? 1 : 0);
    put16(out, hello.udpPort);
    return out;
}

// The message's tag byte is already read.
inline bool decodeHello(Reader& in, Hello& hello) {
    const uint8_t version = in.u8();
    hello.connectionId = in.u64();
    hello.h265Allowed = in.u8() != 0;
    hello.udpPort = in.u16();
    return in.ok() && version == kVersion;
}

inline std::string encodeWelcome(uint64_t connectionId) {
    std::string out;
    put8(out, kWelcome);
    put8(out, kVersion);
    put64(out, connectionId);
    return out;
}

struct Stream {
    uint8_t codec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

inline std::string encodeStream(const Stream& stream) {
    std::string out;
    put8(out, kStream);
    put8(out, stream.codec);
    put32(out, stream.width);
    put32(out, stream.height);
    return out;
}

inline bool decodeStream(Reader& in, Stream& stream) {
    stream.codec = in.u8();
    stream.width = in.u32();
    stream.height = in.u32();
    return in.ok();
}

struct FrameHeader {
    uint64_t number = 0;
    int64_t timestampUs = 0;
    int64_t sendTimeMs = 0;
    uint32_t keyFrame = 0;
    uint32_t codec = 0;
};

inline std::string encodeFrame(const FrameHeader& header, const void* data, size_t size) {
    std::string out;
    out.reserve(kFrameHeaderSize + size);
    put8(out, kFrame);
    put64(out, header.number);
    put64(out, uint64_t(header.timestampUs));
    put64(out, uint64_t(header.sendTimeMs));
    put32(out, header.keyFrame);
    put32(out, header.codec);
    out.append(static_cast<const char*>(data), size);
    return out;
}

// The bytes of the frame are what remains in the reader.
inline bool decodeFrameHeader(Reader& in, FrameHeader& header) {
    header.number = in.u64();
    header.timestampUs = int64_t(in.u64());
    header.sendTimeMs = int64_t(in.u64());
    header.keyFrame = in.u32();
    header.codec = in.u32();
    return in.ok();
}

// A tag followed by one u64 (key-frame request, probe, echo).
inline std::string encodeTagged64(uint8_t tag, uint64_t value) {
    std::string out;
    put8(out, tag);
    put64(out, value);
    return out;
}

// A tag followed by raw bytes (control, data).
inline std::string encodeTaggedBytes(uint8_t tag, const void* data, size_t size) {
    std::string out;
    out.reserve(1 + size);
    put8(out, tag);
    out.append(static_cast<const char*>(data), size);
    return out;
}

}  // namespace rivulet::wire
