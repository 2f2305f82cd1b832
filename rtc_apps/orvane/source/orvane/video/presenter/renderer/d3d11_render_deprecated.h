#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/d3d11.h"
#include "gpu/swap_chain.h"
#include "video/presenter/renderer/d3d11_device.h"
#include "video/presenter/renderer/deprecated_d3d_render.h"

namespace orvane {

// The older Direct3D 11 renderer: a full-screen quad with a BT.709 pixel shader, a five-buffer
// flip-discard swap chain presenting without waiting, and a thread of its own that records the
// display's vertical blanks for nextVsyncTime.
class DeprecatedD3d11Render : public DeprecatedD3dRender {
public:
    DeprecatedD3d11Render();
    ~DeprecatedD3d11Render() override;

    bool init(const RenderConfiguration& configuration) override;
    void uninit() override;
    bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) override;
    void* device() override;
    void* deviceContext() override;
    int32_t refreshRate() override;
    int64_t nextVsyncTime(int64_t now) override;
    bool fullScreen() const override;
    std::string deviceInfo() const override;

    // Called by the older D3D11VA decoder: the per-slice views, nothing else.
    bool initShaderResourceViews(std::vector<gpu::Texture2D*> textures);

    bool getMainAdatperInfo();
    bool findTargetAdapter(gpu::DxgiAdapter** adapter);
    bool prepareD3d11(gpu::DxgiAdapter* adapter, const gpu::AdapterDesc1& desc);
    bool setupOMStage();
    bool setupIAAndVSStage();
    bool setupPSStage();

private:
    void vsyncProc(std::shared_ptr<std::promise<bool>> started);

    RenderConfiguration configuration_;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* context_ = nullptr;
    gpu::DxgiFactory* factory_ = nullptr;
    gpu::SwapChain* swapChain_ = nullptr;
    gpu::Output* output_ = nullptr;
    int32_t refreshRate_ = 60;
    std::atomic<int64_t> lastVblank_{0};
    int64_t lastFallback_ = 0;
    gpu::RenderTargetView* renderTargetView_ = nullptr;
    d3d11::SliceViews sliceViews_;
    gpu::Buffer* vertexBuffer_ = nullptr;
    std::atomic<bool> running_{false};
    std::shared_ptr<std::thread> vsyncThread_;
    std::string deviceInfo_;
};

}  // namespace orvane
