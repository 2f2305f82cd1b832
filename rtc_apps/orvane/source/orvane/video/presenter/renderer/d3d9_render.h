#pragma once

#include <cstdint>
#include <string>

#include "video/presenter/renderer/d3d9_device.h"
#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

// The fallback renderer: Direct3D 9Ex on the default adapter, the DXVA2 video processor converting
// and scaling each NV12 surface into the back buffer, and vsync pacing from the raster status.
class D3d9Render : public D3dRender {
public:
    D3d9Render();
    ~D3d9Render() override;

    bool init(const RenderConfiguration& configuration) override;
    void uninit() override;
    bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) override;
    void* device() override;
    void* deviceContext() override;
    bool readyToPresent() override;
    bool fullScreen() const override;
    std::string deviceInfo() const override;

    bool initializeDevice(WindowHandle window, bool fullScreen, uint32_t width, uint32_t height);
    bool initializeRender();
    // The predicted time of the next vertical blank after now, in microseconds.
    int64_t nextVsyncTime(int64_t now);

    // For the capability checker.
    const std::string& adapterDescription() const { return d3d9_.adapterDescription; }
    int64_t adapterLuid() const { return d3d9_.adapterLuid; }

    // nextVsyncTime keeps the screen height and refresh rate of its first call for the life of
    // the process; tests start over with this.
    static void forgetKeptVsyncForTest();

private:
    D3d9Device d3d9_;
    int64_t nextVsync_ = 0;
    int64_t previousVsync_ = 0;
    int64_t presentDeadline_ = 0;
    int64_t lastPresent_ = 0;
};

}  // namespace orvane
