/*
 * Declares the DXVA2 variant of DecoderCore together with the acceleration context it fills. The
 * base drives the protected overrides during init, decoding and mapping, while the accessors show
 * which mode and description were chosen. The context borrows pointers from the core's own
 * members.
 */
#pragma once

#include <cstdint>

#include "gpu/d3d9.h"
#include "video/presenter/decoder/decoder_core.h"

namespace orvane::decoder {

// FFmpeg's FF_DXVA2_WORKAROUND_INTEL_CLEARVIDEO.
constexpr uint64_t kWorkaroundIntelClearVideo = 2;
// Serves as the slot count given to the base and as the length of surfaces_, so that each slot
// index has its surface.
constexpr uint32_t kDxvaSurfaces = 20;

// The DXVA2 acceleration context as FFmpeg's dxva_context names it.
struct DxvaContext {
    // The pointers in this struct are borrowed; DxvaCore owns and releases the objects.
    gpu::DxvaVideoDecoder* decoder = nullptr;
    const gpu::DecoderConfig* cfg = nullptr;
    unsigned surfaceCount = 0;
    gpu::Surface9** surface = nullptr;
    uint64_t workaround = 0;
};

// DXVA2 on a Direct3D 9Ex device: the decoder service, the mode and configuration choice, and 20
// NV12 surfaces of the aligned size, one per slot.
class DxvaCore : public DecoderCore {
public:
    DxvaCore(std::string className, LogCallback logCallback, gpu::Device9* device);
    ~DxvaCore() override;

    // Reads desc_, so prepare has to run first; init reaches it through buildDeviceObjects.
    bool createDxvaDecoder();

    const DxvaContext& dxvaContext() const { return dxva_; }
    const gpu::Guid& decoderGuid() const { return guid_; }
    const gpu::VideoDesc& videoDescription() const { return desc_; }

protected:
    // A null device is accepted by the constructor and shows up only here.
    bool hasDevice() const override { return device_ != nullptr; }
    bool prepare() override;
    bool qualifies(const AVCodecHWConfig& config) const override;
    bool buildDeviceObjects() override { return createDxvaDecoder(); }
    void dropDeviceObjects() override;
    void noConfigurationLeft() override;
    const char* openedText() const override { return "dxva video decoder initialized, %u * %u, codec:%u"; }
    const char* receiveFailedText() const override { return "avcodec fail to recv packet,err: %d"; }
    bool place(const PictureSlot& slot, const AVFrame& frame, DecodedPicture& picture) override;
    bool readSurface(const DecodedPicture& picture, std::vector<uint8_t>& rows, uint32_t& width,
                     uint32_t& height) override;

private:
    std::string createName_;
    std::string decodeName_;
    // Borrowed: dropDeviceObjects releases the surfaces, decoder and service, but not the device.
    gpu::Device9* device_;
    gpu::Surface9* surfaces_[kDxvaSurfaces] = {};
    gpu::DecoderService* service_ = nullptr;
    gpu::VideoDesc desc_{};
    // Points into config_ and surfaces_ once createDxvaDecoder has succeeded, and is blank after
    // dropDeviceObjects.
    DxvaContext dxva_;
    gpu::DxvaVideoDecoder* decoder_ = nullptr;
    gpu::DecoderConfig config_;
    gpu::Guid guid_;
};

}  // namespace orvane::decoder
