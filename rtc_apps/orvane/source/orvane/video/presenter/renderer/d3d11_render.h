#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/d3d11.h"
#include "gpu/swap_chain.h"
#include "video/presenter/renderer/d3d11_device.h"
#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

// The preferred renderer: a Direct3D 11 device on the chosen adapter, a flip-model swap chain with
// a frame-latency waitable, and the NV12-to-RGB conversion in compute shaders, either the simple
// one-pass conversion or the two ostrel2x passes with the tiled watermark.
class D3d11Render : public D3dRender {
public:
    D3d11Render();
    ~D3d11Render() override;

    bool init(const RenderConfiguration& configuration) override;
    void uninit() override;
    void setSuperResolution(bool enabled) override;
    bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) override;
    void* device() override;
    void* deviceContext() override;
    bool readyToPresent() override;
    bool fullScreen() const override;
    std::string deviceInfo() const override;
    void setWatermark(unsigned width, unsigned height, const unsigned char* pixels) override;

    // Called by the D3D11VA decoder's init with one texture array per frame slot: entry i holds
    // slice i. Makes every resource that depends on the decoded size.
    bool initShaderResourceViews(std::vector<gpu::Texture2D*> textures);

    bool getMainAdatperInfo();
    bool findTargetAdapter(gpu::DxgiAdapter** adapter);
    bool prepareD3d11(gpu::DxgiAdapter* adapter, const gpu::AdapterDesc1& desc);
    bool setupCSStage();

    // The share of the decoded texture that holds the picture: videoWidth / aligned width and
    // videoHeight / aligned height.
    static std::array<float, 2> uvStretch(const RenderConfiguration& configuration);

private:
    bool prepareRenderTargetView();

    uint32_t bufferCount_ = 2;
    RenderConfiguration configuration_;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* context_ = nullptr;
    gpu::ComputeShader* simpleShader_ = nullptr;
    gpu::ComputeShader* pass1Shader_ = nullptr;
    gpu::ComputeShader* pass2Shader_ = nullptr;
    gpu::DxgiFactory* factory_ = nullptr;
    gpu::SwapChain* swapChain_ = nullptr;
    uint32_t swapChainFlags_ = gpu::kSwapChainFlagFrameLatencyWaitableObject;
    uint32_t presentFlags_ = gpu::kPresentDoNotWait;
    gpu::Waitable* frameLatencyObject_ = nullptr;
    int32_t refreshRate_ = 60;
    gpu::Buffer* constantBuffer_ = nullptr;
    gpu::SamplerState* sampler_ = nullptr;
    gpu::Texture2D* lumaFeatureTexture_ = nullptr;
    gpu::Texture2D* chromaFeatureTexture_ = nullptr;
    gpu::Texture2D* watermarkTexture_ = nullptr;
    gpu::ShaderResourceView* watermarkView_ = nullptr;
    gpu::UnorderedAccessView* lumaFeatureView_ = nullptr;
    gpu::UnorderedAccessView* chromaFeatureView_ = nullptr;
    gpu::RenderTargetView* backBufferTargetView_ = nullptr;
    gpu::UnorderedAccessView* backBufferView_ = nullptr;
    d3d11::SliceViews sliceViews_;
    std::string deviceInfo_;
    bool superResolution_ = false;
};

}  // namespace orvane
