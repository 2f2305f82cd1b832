#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

// The base of the older renderers. The older presenter paces frames itself from nextVsyncTime
// instead of asking whether it may present.
class DeprecatedD3dRender {
public:
    virtual ~DeprecatedD3dRender();
    virtual bool init(const RenderConfiguration& configuration) = 0;
    virtual void uninit() = 0;
    virtual bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) = 0;
    virtual void* device() = 0;
    virtual void* deviceContext() = 0;
    virtual int32_t refreshRate() = 0;
    virtual int64_t nextVsyncTime(int64_t now) = 0;
    virtual bool fullScreen() const = 0;
    virtual std::string deviceInfo() const = 0;
    virtual void dumpNextTextureAsPng(int64_t id);
    virtual void setTextureDumpedCallback(
        std::function<void(int64_t, const std::vector<uint8_t>&)>&& callback);
};

}  // namespace orvane
