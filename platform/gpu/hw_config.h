#pragma once

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/codec.h>
#include <libavcodec/codec_id.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

#include "gpu/gpu_export.h"
#include "gpu/object.h"

// What FFmpeg offers a decoder on the platform with DXVA2 and D3D11VA: the codec's hardware
// configurations and the D3D11VA device and frames contexts. FFmpeg on Linux has neither, so the
// decoders walk this list and decode in software into the layer's surfaces.
namespace gpu {

class Context11;
class Device11;
class Texture2D;

// The hardware configurations of a codec, in FFmpeg's order: DXVA2 (DXVA2_VLD through a device
// or frames context or the ad-hoc context), the old D3D11VA (D3D11VA_VLD, ad hoc only) and D3D11VA
// (D3D11 through a device or frames context). H.264 and HEVC have them; other codecs none.
PLATFORM_GPU_API std::vector<AVCodecHWConfig> hwConfigs(AVCodecID codec);
// Replaces the list of every codec; no value restores the default.
PLATFORM_GPU_API void setHwConfigsForTest(std::optional<std::vector<AVCodecHWConfig>> configs);

// The software format that stands for a hardware format here (the layout its surfaces hold):
// 8-bit 4:2:0 for DXVA2_VLD, D3D11VA_VLD and D3D11; any other format stands for itself.
PLATFORM_GPU_API AVPixelFormat softwareFormatFor(AVPixelFormat hwFormat);

// av_hwdevice_ctx_alloc of AV_HWDEVICE_TYPE_D3D11VA with its AVD3D11VADeviceContext: the device
// and immediate context the decoder works on, each holding a reference it gives up when the
// context goes, and the lock the decoder offers for the context.
class PLATFORM_GPU_API HwDeviceContext : public Object {
public:
    // Null for any type but D3D11VA.
    static HwDeviceContext* alloc(AVHWDeviceType type);

    Device11* device = nullptr;
    Context11* deviceContext = nullptr;
    void (*lock)(void* lockContext) = nullptr;
    void (*unlock)(void* lockContext) = nullptr;
    void* lockContext = nullptr;

    // av_hwdevice_ctx_init: 0, or AVERROR(EINVAL) without a device and a context.
    int init();
    bool initialized() const { return initialized_; }

private:
    HwDeviceContext() = default;
    ~HwDeviceContext() override;
    bool initialized_ = false;
};

// av_hwframe_ctx_alloc on a D3D11VA device context with its AVD3D11VAFramesContext. init makes
// one texture array of initialPoolSize slices; pool entry i is slice i of it.
class PLATFORM_GPU_API HwFramesContext : public Object {
public:
    struct TextureInfo {
        Texture2D* texture = nullptr;
        intptr_t index = 0;
    };

    // Null unless the device context is initialised. Holds a reference to it.
    static HwFramesContext* alloc(HwDeviceContext* device);

    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVPixelFormat swFormat = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    int initialPoolSize = 0;
    uint32_t bindFlags = 0;
    uint32_t miscFlags = 0;

    // av_hwframe_ctx_init: 0; AVERROR(EINVAL) for formats other than D3D11 over NV12, sizes that
    // are not positive and even, or no pool; AVERROR_UNKNOWN when the texture array cannot be made.
    int init();
    const std::vector<TextureInfo>& textureInfos() const { return infos_; }

private:
    explicit HwFramesContext(HwDeviceContext* device);
    ~HwFramesContext() override;
    HwDeviceContext* device_;
    Texture2D* texture_ = nullptr;
    std::vector<TextureInfo> infos_;
};

}  // namespace gpu
