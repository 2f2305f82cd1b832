/*
 * Adapts a D3D11VA core to the older presenter's decoder interface. The constructor takes the
 * device and context from the renderer and wraps its view creation in a callback; after that every
 * operation is passed straight to the core.
 */
#include "video/presenter/decoder/hard_decoder_d3d11va_deprecated.h"

#include "video/presenter/renderer/d3d11_render_deprecated.h"

namespace orvane {

namespace {

// Yields an empty maker when the renderer is null or of another type, since dynamic_cast gives
// null for both. The lambda keeps the bare pointer, so the renderer must still exist when the core
// calls it.
decoder::D3d11VaCore::ViewMaker viewsOf(DeprecatedD3dRender* render) {
    auto* d3d11 = dynamic_cast<DeprecatedD3d11Render*>(render);
    if (!d3d11) {
        return nullptr;
    }
    return [d3d11](std::vector<gpu::Texture2D*> textures) {
        return d3d11->initShaderResourceViews(std::move(textures));
    };
}

}  // namespace

// A null renderer is tolerated here and simply gives the core a null device and context.
DeprecatedHardDecoderD3d11Va::DeprecatedHardDecoderD3d11Va(DeprecatedD3dRender* render)
    : core_("orvane::DeprecatedHardDecoderD3d11Va", &DeprecatedHardDecoderD3d11Va::avLogCallback,
            render ? static_cast<gpu::Device11*>(render->device()) : nullptr,
            render ? static_cast<gpu::Context11*>(render->deviceContext()) : nullptr, viewsOf(render)) {}

DeprecatedHardDecoderD3d11Va::~DeprecatedHardDecoderD3d11Va() = default;

bool DeprecatedHardDecoderD3d11Va::init(const VideoDecoderConfiguration& configuration) {
    return core_.init(configuration);
}

const VideoDecoderConfiguration* DeprecatedHardDecoderD3d11Va::configuration() {
    return core_.configuration();
}

int64_t DeprecatedHardDecoderD3d11Va::decode(const std::vector<uint8_t>& bytes) {
    return core_.decode(bytes);
}

DecodedPicture* DeprecatedHardDecoderD3d11Va::frontFrame(int64_t serial) {
    return core_.frontFrame(serial);
}

void DeprecatedHardDecoderD3d11Va::popFrame(int64_t serial) {
    core_.popFrame(serial);
}

uint64_t DeprecatedHardDecoderD3d11Va::frameCapacity() {
    return core_.frameCapacity();
}

bool DeprecatedHardDecoderD3d11Va::initDeviceContext() {
    return core_.initDeviceContext();
}

// Static because FFmpeg takes a plain function pointer without an object; the class name is
// therefore spelled out.
void DeprecatedHardDecoderD3d11Va::avLogCallback(void*, int level, const char* format, va_list args) {
    decoder::routeAvLog("orvane::DeprecatedHardDecoderD3d11Va::avLogCallback", level, format, args);
}

}  // namespace orvane
