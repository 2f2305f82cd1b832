#pragma once

#include "video/presenter/renderer/d3d9_device.h"
#include "video/presenter/renderer/deprecated_d3d_render.h"

namespace orvane {

// The Direct3D 9 renderer of the older presenter: the same device and blit with other sample
// formats, no present time and no high-refresh step in its vsync prediction.
class DeprecatedD3d9Render : public DeprecatedD3dRender {
public:
    DeprecatedD3d9Render();
    ~DeprecatedD3d9Render() override;

    bool init(const RenderConfiguration& configuration) override;
    void uninit() override;
    bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) override;
    void* device() override;
    void* deviceContext() override;
    int32_t refreshRate() override;
    int64_t nextVsyncTime(int64_t now) override;
    bool fullScreen() const override;
    std::string deviceInfo() const override;

    bool initializeDevice(WindowHandle window, bool fullScreen, uint32_t width, uint32_t height);
    bool initializeRender();

    static void forgetKeptVsyncForTest();

private:
    D3d9Device d3d9_;
};

}  // namespace orvane
