#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media.h"
#include "orvane_test_support.h"
#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/renderer/d3d_render.h"
#include "video/presenter/renderer/deprecated_d3d_render.h"

namespace orvane_test {

// Encoded pictures of the node's test picture, numbered from 1; only the first is a key frame.
struct Stream {
    nodesim::media::Codec codec;
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;
};
// keyFrames: further pictures (by number) that are made key frames.
Stream encodeStream(nodesim::media::Codec codec, int width, int height, int frames,
                    const std::vector<int>& keyFrames = {});

// The NV12 bytes of width × height (luma rows, then interleaved chroma rows) of each picture FFmpeg's
// own software decoder makes of the stream.
std::vector<std::vector<uint8_t>> softwareNv12(const Stream& stream);

// The frame number the test picture shows in an NV12 luma plane.
std::optional<uint32_t> frameNumberOf(const uint8_t* luma, size_t pitch, int width, int height);
// ... in the surface or texture slice a decoded picture names.
std::optional<uint32_t> frameNumberOf(const orvane::DecodedPicture& picture, bool d3d11);

// The four decoder classes, each on an initialised renderer of its own family.
enum class DecoderKind { dxva, d3d11va, deprecatedDxva, deprecatedD3d11va };
std::string kindName(DecoderKind kind);

class DecoderRig {
public:
    // The renderer is initialised on a hidden window of the video size, for that size; ok() tells
    // whether it initialised.
    DecoderRig(DecoderKind kind, uint8_t codec, uint32_t width, uint32_t height, ManualTime& time);
    ~DecoderRig();

    bool ok() const { return ok_; }
    DecoderKind kind() const { return kind_; }
    bool d3d11() const { return kind_ == DecoderKind::d3d11va || kind_ == DecoderKind::deprecatedD3d11va; }
    // The class name that log records carry, "orvane::HardDecoderDxva".
    std::string className() const;

    bool init(const orvane::VideoDecoderConfiguration& configuration);
    int64_t decode(const std::vector<uint8_t>& bytes);
    orvane::DecodedPicture* frontFrame(int64_t serial);
    void popFrame(int64_t serial);
    uint64_t frameCapacity();
    // Null for the older decoders.
    orvane::VideoDecoder* newer() { return decoder_.get(); }
    orvane::D3dRender* render() { return render_.get(); }
    WindowHandle window() const { return window_; }

private:
    DecoderKind kind_;
    ManualTime& time_;
    WindowHandle window_ = nullptr;
    bool ok_ = false;
    std::unique_ptr<orvane::D3dRender> render_;
    std::unique_ptr<orvane::DeprecatedD3dRender> oldRender_;
    std::unique_ptr<orvane::VideoDecoder> decoder_;
    std::unique_ptr<orvane::DeprecatedVideoDecoder> oldDecoder_;
};

}  // namespace orvane_test
