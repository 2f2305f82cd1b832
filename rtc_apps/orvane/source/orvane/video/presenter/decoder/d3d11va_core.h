#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/d3d11.h"
#include "gpu/hw_config.h"
#include "video/presenter/decoder/decoder_core.h"

namespace orvane::decoder {

constexpr uint32_t kD3d11VaSlots = 8;

// D3D11VA on a renderer's Direct3D 11 device: the device and frames contexts over one NV12 texture
// array of the aligned size, one slice per slot, whose views the renderer makes.
class D3d11VaCore : public DecoderCore {
public:
    // The renderer's initShaderResourceViews; true when it made the views.
    using ViewMaker = std::function<bool(std::vector<gpu::Texture2D*>)>;

    D3d11VaCore(std::string className, LogCallback logCallback, gpu::Device11* device,
                gpu::Context11* context, ViewMaker makeViews);
    ~D3d11VaCore() override;

    bool initDeviceContext();

    gpu::HwFramesContext* framesContext() const { return framesContext_; }

protected:
    bool hasDevice() const override { return device_ && context_; }
    bool prepare() override;
    bool qualifies(const AVCodecHWConfig& config) const override;
    bool buildDeviceObjects() override { return initDeviceContext(); }
    void dropDeviceObjects() override;
    void formatChosen() override;
    const char* openedText() const override { return "d3d11 video decoder initialized, %u * %u, codec:%u"; }
    const char* receiveFailedText() const override { return "avcodec fail to recv packet, err: %d"; }
    bool place(const PictureSlot& slot, const AVFrame& frame, DecodedPicture& picture) override;
    bool readSurface(const DecodedPicture& picture, std::vector<uint8_t>& rows, uint32_t& width,
                     uint32_t& height) override;

private:
    std::string initName_;
    std::string contextName_;
    std::string mapName_;
    gpu::Device11* device_;
    gpu::Context11* context_;
    ViewMaker makeViews_;
    gpu::HwDeviceContext* deviceContext_ = nullptr;
    gpu::HwFramesContext* framesContext_ = nullptr;
    // The reference the codec context's hw_frames_ctx would hold once a format was chosen.
    gpu::HwFramesContext* codecFramesContext_ = nullptr;
    gpu::Texture2D* staging_ = nullptr;
};

}  // namespace orvane::decoder
