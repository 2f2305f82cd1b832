#pragma once

#include <cstdint>
#include <vector>

#include "orvane_export.h"
#include "video/presenter/video_presenter.h"

namespace orvane {

// A decoded picture, found by the serial decode returned. It lives in its decoder's surfaces and
// stays valid until its slot is reused.
struct DecodedPicture {
    void* surface = nullptr;  // the Direct3D 9 surface (DXVA2) or the texture array (D3D11VA)
    uint64_t slice = 0;       // the array slice of the picture; 0 for DXVA2
    int64_t serial = 0;
    uint32_t width = 0;  // the configured size, not the aligned surface size
    uint32_t height = 0;
};

// The hardware decoder base. Callers hold decoders by shared pointer; every operation runs on the
// thread that owns the renderer.
class ORVANE_API VideoDecoder {
public:
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = default;
    VideoDecoder& operator=(const VideoDecoder&) { return *this; }
    virtual ~VideoDecoder();

    virtual bool init(const VideoDecoderConfiguration& configuration) = 0;
    virtual const VideoDecoderConfiguration* configuration() = 0;
    // One access unit in; the serial of the picture that came out (1, 2, ...), or -1.
    virtual int64_t decode(const std::vector<uint8_t>& bytes) = 0;
    // The picture as NV12 bytes of the configured size: the luma rows, then the interleaved
    // chroma rows.
    virtual bool mapToMemory(int64_t serial, std::vector<uint8_t>& out) = 0;
    // The picture of that serial while its slot still holds it and it was not popped; else null.
    virtual DecodedPicture* frontFrame(int64_t serial) = 0;
    // Forgets every picture up to and including the serial.
    virtual void popFrame(int64_t serial) = 0;
    // The number of picture slots: at most that many of the latest pictures can be found.
    virtual uint64_t frameCapacity() = 0;
};

// The base of the older presenter's decoders: the same operations without mapToMemory.
class DeprecatedVideoDecoder {
public:
    virtual ~DeprecatedVideoDecoder();
    virtual bool init(const VideoDecoderConfiguration& configuration) = 0;
    virtual const VideoDecoderConfiguration* configuration() = 0;
    virtual int64_t decode(const std::vector<uint8_t>& bytes) = 0;
    virtual DecodedPicture* frontFrame(int64_t serial) = 0;
    virtual void popFrame(int64_t serial) = 0;
    virtual uint64_t frameCapacity() = 0;
};

}  // namespace orvane
