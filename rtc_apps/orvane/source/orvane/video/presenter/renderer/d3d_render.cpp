/*
 * Supplies do-nothing defaults for the optional renderer features, so a renderer that overrides
 * none of them reports windowed mode and an empty device description.
 */
#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

D3dRender::~D3dRender() = default;
void D3dRender::setSuperResolution(bool) {}
bool D3dRender::fullScreen() const {
    return false;
}
std::string D3dRender::deviceInfo() const {
    return std::string();
}
void D3dRender::setWatermark(unsigned, unsigned, const unsigned char*) {}
void D3dRender::dumpNextTextureAsPng(int64_t) {}
void D3dRender::setTextureDumpedCallback(std::function<void(int64_t, const std::vector<uint8_t>&)>&&) {}

}  // namespace orvane
