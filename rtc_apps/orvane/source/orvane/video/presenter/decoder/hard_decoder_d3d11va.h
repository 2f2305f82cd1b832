#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "video/presenter/decoder/d3d11va_core.h"
#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

// D3D11VA decoding on the device of an initialised D3d11Render: 8 picture slots, the slices of one
// NV12 texture array whose views the renderer makes during init. FFmpeg's software decoder does
// the work here; each picture is copied into its slot's slice.
class HardDecoderD3d11Va : public VideoDecoder {
public:
    // Reads the renderer's device and context at once; the renderer is used again only by init.
    explicit HardDecoderD3d11Va(D3dRender* render);
    ~HardDecoderD3d11Va() override;

    bool init(const VideoDecoderConfiguration& configuration) override;
    const VideoDecoderConfiguration* configuration() override;
    int64_t decode(const std::vector<uint8_t>& bytes) override;
    bool mapToMemory(int64_t serial, std::vector<uint8_t>& out) override;
    DecodedPicture* frontFrame(int64_t serial) override;
    void popFrame(int64_t serial) override;
    uint64_t frameCapacity() override;

    bool initDeviceContext();
    static void avLogCallback(void* avcl, int level, const char* format, va_list args);

private:
    decoder::D3d11VaCore core_;
};

}  // namespace orvane
