#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/window_handle.h"
#include "orvane_export.h"

namespace orvane {

// The argument of every renderer's init.
struct RenderConfiguration {
    WindowHandle window = nullptr;
    bool fullScreen = false;
    uint32_t width = 0;  // back-buffer size
    uint32_t height = 0;
    uint8_t codec = 0;        // 1 H.264, 2 H.265
    uint32_t videoWidth = 0;  // decoded picture size
    uint32_t videoHeight = 0;
    uint64_t pos = 0;   // DXGI enumeration index of the adapter
    uint64_t luid = 0;  // HighPart × 2^32 + LowPart; 0 means "use pos"
};

// The renderer base. Callers hold renderers by shared pointer.
class ORVANE_API D3dRender {
public:
    D3dRender() = default;
    D3dRender(const D3dRender&) = default;
    D3dRender& operator=(const D3dRender&) = default;
    virtual ~D3dRender();

    virtual bool init(const RenderConfiguration& configuration) = 0;
    virtual void uninit() = 0;
    virtual void setSuperResolution(bool enabled);
    virtual bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) = 0;
    virtual void* device() = 0;
    virtual void* deviceContext() = 0;
    virtual bool readyToPresent() = 0;
    virtual bool fullScreen() const;
    virtual std::string deviceInfo() const;
    virtual void setWatermark(unsigned width, unsigned height, const unsigned char* pixels);
    virtual void dumpNextTextureAsPng(int64_t id);
    virtual void setTextureDumpedCallback(
        std::function<void(int64_t, const std::vector<uint8_t>&)>&& callback);
};

// Decoded pictures are aligned to 16 lines for H.264 and to 128 for anything else.
inline uint32_t alignedVideoSize(uint32_t size, uint8_t codec) {
    uint32_t alignment = codec == 1 ? 16 : 128;
    return (size + alignment - 1) / alignment * alignment;
}

}  // namespace orvane
