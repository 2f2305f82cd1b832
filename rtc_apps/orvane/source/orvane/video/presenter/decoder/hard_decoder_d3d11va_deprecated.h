#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "video/presenter/decoder/d3d11va_core.h"
#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/renderer/deprecated_d3d_render.h"

namespace orvane {

// The older presenter's D3D11VA decoder, on the device of an initialised DeprecatedD3d11Render:
// decodes exactly as DeprecatedHardDecoderD3d11Va, without mapToMemory; the renderer makes only the
// per-slice views.
class DeprecatedHardDecoderD3d11Va : public DeprecatedVideoDecoder {
public:
    // Reads the renderer's device and context at once; the renderer is used again only by init.
    explicit DeprecatedHardDecoderD3d11Va(DeprecatedD3dRender* render);
    ~DeprecatedHardDecoderD3d11Va() override;

    bool init(const VideoDecoderConfiguration& configuration) override;
    const VideoDecoderConfiguration* configuration() override;
    int64_t decode(const std::vector<uint8_t>& bytes) override;
    DecodedPicture* frontFrame(int64_t serial) override;
    void popFrame(int64_t serial) override;
    uint64_t frameCapacity() override;

    bool initDeviceContext();
    static void avLogCallback(void* avcl, int level, const char* format, va_list args);

private:
    decoder::D3d11VaCore core_;
};

}  // namespace orvane
