/*
 * Answers which hardware decoding configurations a codec has and models the device and frames
 * contexts a decoder sets up for them. A caller fills the public fields of a device context and
 * calls its init, and only then can a frames context be allocated on it. The frames context's own
 * init turns its fields into one NV12 texture array.
 */
#include "gpu/hw_config.h"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
}

#include "gpu/d3d11.h"
#include "gpu/texture.h"

namespace gpu {

namespace {

struct Override {
    std::mutex mutex;
    std::optional<std::vector<AVCodecHWConfig>> configs;
};

Override& overrides() {
    // Allocated once and never deleted, so the mutex and list stay usable while other statics are
    // destroyed at exit.
    static Override* o = new Override;
    return *o;
}

AVCodecHWConfig config(AVPixelFormat format, int methods, AVHWDeviceType type) {
    AVCodecHWConfig c{};
    c.pix_fmt = format;
    c.methods = methods;
    c.device_type = type;
    return c;
}

}  // namespace

std::vector<AVCodecHWConfig> hwConfigs(AVCodecID codec) {
    {
        std::lock_guard<std::mutex> lock(overrides().mutex);
        // The replacement is looked at before the codec, so it applies to codecs that have no
        // default list too. A set but empty vector means no configurations, which differs from no
        // value. The list is copied out under the lock.
        if (overrides().configs) {
            return *overrides().configs;
        }
    }
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) {
        return {};
    }
    return {
        config(AV_PIX_FMT_DXVA2_VLD,
               AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX | AV_CODEC_HW_CONFIG_METHOD_HW_FRAMES_CTX |
                   AV_CODEC_HW_CONFIG_METHOD_AD_HOC,
               AV_HWDEVICE_TYPE_DXVA2),
        config(AV_PIX_FMT_D3D11VA_VLD, AV_CODEC_HW_CONFIG_METHOD_AD_HOC, AV_HWDEVICE_TYPE_NONE),
        config(AV_PIX_FMT_D3D11,
               AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX | AV_CODEC_HW_CONFIG_METHOD_HW_FRAMES_CTX,
               AV_HWDEVICE_TYPE_D3D11VA),
    };
}

void setHwConfigsForTest(std::optional<std::vector<AVCodecHWConfig>> configs) {
    std::lock_guard<std::mutex> lock(overrides().mutex);
    overrides().configs = std::move(configs);
}

AVPixelFormat softwareFormatFor(AVPixelFormat hwFormat) {
    switch (hwFormat) {
        case AV_PIX_FMT_DXVA2_VLD:
        case AV_PIX_FMT_D3D11VA_VLD:
        case AV_PIX_FMT_D3D11:
            return AV_PIX_FMT_YUV420P;
        default:
            return hwFormat;
    }
}

HwDeviceContext* HwDeviceContext::alloc(AVHWDeviceType type) {
    return type == AV_HWDEVICE_TYPE_D3D11VA ? new HwDeviceContext : nullptr;
}

HwDeviceContext::~HwDeviceContext() {
    safeRelease(deviceContext);
    safeRelease(device);
}

int HwDeviceContext::init() {
    if (!device || !deviceContext) {
        return AVERROR(EINVAL);
    }
    initialized_ = true;
    return 0;
}

HwFramesContext* HwFramesContext::alloc(HwDeviceContext* device) {
    return device && device->initialized() ? new HwFramesContext(device) : nullptr;
}

HwFramesContext::HwFramesContext(HwDeviceContext* device) : device_(device) {
    device_->addRef();
}

HwFramesContext::~HwFramesContext() {
    // The texture goes first, while the device context it was made through is still held.
    safeRelease(texture_);
    device_->release();
}

int HwFramesContext::init() {
    // The texture_ test refuses a second init after one that succeeded. Sides must be even because
    // NV12 keeps one chroma sample per 2 × 2 pixels: 1920 × 1080 passes, 1921 × 1080 does not.
    if (format != AV_PIX_FMT_D3D11 || swFormat != AV_PIX_FMT_NV12 || width <= 0 || height <= 0 || width % 2 ||
        height % 2 || initialPoolSize <= 0 || texture_) {
        return AVERROR(EINVAL);
    }
    Texture2DDesc desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.arraySize = static_cast<uint32_t>(initialPoolSize);
    desc.format = Format::nv12;
    desc.usage = kUsageDefault;
    desc.bindFlags = bindFlags;
    desc.miscFlags = miscFlags;
    if (failed(device_->device->createTexture2D(&desc, nullptr, &texture_))) {
        return AVERROR_UNKNOWN;
    }
    for (int i = 0; i < initialPoolSize; ++i) {
        // Entries hold the plain pointer without a reference of their own, so they are good only
        // while this context lives.
        infos_.push_back(TextureInfo{texture_, i});
    }
    return 0;
}

}  // namespace gpu
