/*
 * Supplies the Direct3D 11 steps that DecoderCore calls while it opens a decoder and moves
 * pictures. During init, prepare checks the device for NV12 support, then initDeviceContext builds
 * the device and frames contexts and has the renderer make its views. For each decoded frame,
 * place queues a copy into the texture slice that belongs to the ring slot. For mapToMemory,
 * readSurface brings such a slice back through a staging texture that is created once and kept.
 */
#include "video/presenter/decoder/d3d11va_core.h"

#include <cstring>

#include "gpu/convert.h"
#include "log.h"

namespace orvane::decoder {

namespace {

// The context is used from one thread only, so FFmpeg's lock is left empty.
void noLock(void*) {}

}  // namespace

// No reference is taken on device or context here and the destructor releases none, so the owner
// must keep both alive for the life of this object.
D3d11VaCore::D3d11VaCore(std::string className, LogCallback logCallback, gpu::Device11* device,
                         gpu::Context11* context, ViewMaker makeViews)
    : DecoderCore(std::move(className), logCallback, kD3d11VaSlots),
      initName_(function("init")),
      contextName_(function("initDeviceContext")),
      mapName_(function("mapToMemory")),
      device_(device),
      context_(context),
      makeViews_(std::move(makeViews)) {}

// The device objects are dropped here because this override can no longer be reached once the base
// destructor runs.
D3d11VaCore::~D3d11VaCore() {
    dropDeviceObjects();
    gpu::safeRelease(staging_);
}

bool D3d11VaCore::prepare() {
    gpu::VideoDevice11* video = nullptr;
    gpu::HResult hr = device_->queryVideoDevice(&video);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(initName_.c_str(), kLogError,
                      "fail to get d3d11 video device from d3d11 device, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // Every value but 1 counts as H.265 here; DecoderCore::init has already refused anything other
    // than 1 and 2.
    bool h264 = configuration_.codec == 1;
    bool supported = false;
    hr = video->checkVideoDecoderFormat(h264 ? gpu::kModeH264E : gpu::kModeHevcMain, gpu::Format::nv12,
                                        &supported);
    // Released before the result is examined, so the failure path and the success path both give
    // the reference back.
    video->release();
    if (gpu::failed(hr) || !supported) {
        ORVANE_LOG_AS(initName_.c_str(), kLogInfo, h264 ? "not support h264 nv12" : "not support h265 nv12");
        return false;
    }
    return true;
}

bool D3d11VaCore::qualifies(const AVCodecHWConfig& config) const {
    return (config.methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 &&
           config.device_type == AV_HWDEVICE_TYPE_D3D11VA;
}

// A failure returns with the objects built so far still in place; DecoderCore::init then calls
// dropDeviceObjects before it tries the next configuration.
bool D3d11VaCore::initDeviceContext() {
    const char* fn = contextName_.c_str();
    deviceContext_ = gpu::HwDeviceContext::alloc(AV_HWDEVICE_TYPE_D3D11VA);
    if (!deviceContext_) {
        ORVANE_LOG_AS(fn, kLogError, "fail to alloc hwdevice ctx");
        return false;
    }
    // The contexts' references are counted separately from the renderer's own. This class never
    // releases them directly; they belong to deviceContext_.
    device_->addRef();
    deviceContext_->device = device_;
    context_->addRef();
    deviceContext_->deviceContext = context_;
    deviceContext_->lock = noLock;
    deviceContext_->unlock = noLock;
    deviceContext_->lockContext = this;
    int result = deviceContext_->init();
    if (result < 0) {
        ORVANE_LOG_AS(fn, kLogError, "fail to initialize hw ctx: %d", result);
        return false;
    }
    framesContext_ = gpu::HwFramesContext::alloc(deviceContext_);
    if (!framesContext_) {
        ORVANE_LOG_AS(fn, kLogError, "failed to allocate hw fame ctx");
        return false;
    }
    framesContext_->format = AV_PIX_FMT_D3D11;
    framesContext_->swFormat = AV_PIX_FMT_NV12;
    framesContext_->width = static_cast<int>(alignedWidth());
    framesContext_->height = static_cast<int>(alignedHeight());
    // One slice per ring slot, because place uses the slot's index to find its slice.
    framesContext_->initialPoolSize = static_cast<int>(frameCapacity());
    framesContext_->bindFlags = gpu::kBindDecoder | gpu::kBindShaderResource;
    result = framesContext_->init();
    if (result < 0) {
        ORVANE_LOG_AS(fn, kLogError, "fail to initialize hw frame ctx: %d", result);
        return false;
    }
    std::vector<gpu::Texture2D*> textures;
    const std::vector<gpu::HwFramesContext::TextureInfo>& infos = framesContext_->textureInfos();
    for (size_t i = 0; i < frameCapacity() && i < infos.size(); ++i) {
        textures.push_back(infos[i].texture);
    }
    // A renderer without views for these slices could not draw a single picture.
    if (!makeViews_ || !makeViews_(textures)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create shader resource views of %zu slices", textures.size());
        return false;
    }
    return true;
}

// Released from the dependent end: the frames references first, then the device context they were
// allocated on. Some pointers may still be null when an attempt failed early.
void D3d11VaCore::dropDeviceObjects() {
    gpu::safeRelease(codecFramesContext_);
    gpu::safeRelease(framesContext_);
    gpu::safeRelease(deviceContext_);
}

// FFmpeg may ask for a format more than once, so the previous reference goes first and the count
// stays at one. framesContext_ keeps the object alive in between.
void D3d11VaCore::formatChosen() {
    gpu::safeRelease(codecFramesContext_);
    if (framesContext_) {
        framesContext_->addRef();
        codecFramesContext_ = framesContext_;
    }
}

bool D3d11VaCore::place(const PictureSlot& slot, const AVFrame& frame, DecodedPicture& picture) {
    // The pool may hold fewer textures than the ring has slots, so the index is checked before
    // use.
    if (!framesContext_ || slot.index >= framesContext_->textureInfos().size()) {
        return false;
    }
    const gpu::HwFramesContext::TextureInfo& info = framesContext_->textureInfos()[slot.index];
    // The copy is the hardware decoder's write, queued on the device; it holds its own reference
    // to FFmpeg's buffers, so the decoder goes on with the next packet while the copy waits.
    AVFrame* held = av_frame_clone(&frame);
    if (!held) {
        return false;
    }
    std::shared_ptr<const void> keep(held, [](const void* f) {
        auto* owned = static_cast<AVFrame*>(const_cast<void*>(f));
        av_frame_free(&owned);
    });
    if (!context_->queueDecoderOutput(info.texture, static_cast<uint32_t>(info.index), held->data,
                                      held->linesize, static_cast<uint32_t>(held->width),
                                      static_cast<uint32_t>(held->height), std::move(keep))) {
        return false;
    }
    // The picture borrows the texture without a reference, and its pixels last only until the slot
    // is reused.
    picture.surface = info.texture;
    picture.slice = static_cast<uint64_t>(info.index);
    return true;
}

bool D3d11VaCore::readSurface(const DecodedPicture& picture, std::vector<uint8_t>& rows, uint32_t& width,
                              uint32_t& height) {
    const char* fn = mapName_.c_str();
    auto* texture = static_cast<gpu::Texture2D*>(picture.surface);
    gpu::Texture2DDesc desc;
    texture->getDesc(&desc);
    // Created from the first picture read and reused afterwards; this works because the pool's
    // size is fixed once init has succeeded.
    if (!staging_) {
        gpu::Texture2DDesc cpu = desc;
        // The copied description is cut down to a single slice without bind flags, since Direct3D
        // 11 allows no bind flags on a staging texture.
        cpu.mipLevels = 1;
        cpu.arraySize = 1;
        cpu.format = gpu::Format::nv12;
        cpu.sampleDesc = {1, 0};
        cpu.usage = gpu::kUsageStaging;
        cpu.bindFlags = 0;
        cpu.cpuAccessFlags = gpu::kCpuAccessRead | gpu::kCpuAccessWrite;
        cpu.miscFlags = 0;
        if (gpu::failed(device_->createTexture2D(&cpu, nullptr, &staging_))) {
            ORVANE_LOG_AS(fn, kLogError, "fail to create texture(cpu)");
            return false;
        }
    }
    context_->copySubresourceRegion(staging_, 0, 0, 0, 0, texture, static_cast<uint32_t>(picture.slice),
                                    nullptr);
    gpu::MappedSubresource mapped;
    if (gpu::failed(context_->map(staging_, 0, gpu::MapType::readWrite, 0, &mapped))) {
        ORVANE_LOG_AS(fn, kLogError, "fail to map texture");
        return false;
    }
    width = desc.width;
    height = desc.height;
    // NV12 stores the full-height luma rows and then half as many interleaved chroma rows of the
    // same width. A 1920 by 1088 surface gives 1632 rows, or 3133440 bytes.
    size_t count = static_cast<size_t>(height) * 3 / 2;
    rows.resize(count * width);
    // Copied row by row because rowPitch may be larger than width; the result is tightly packed.
    for (size_t r = 0; r < count; ++r) {
        std::memcpy(rows.data() + r * width, static_cast<const uint8_t*>(mapped.data) + r * mapped.rowPitch,
                    width);
    }
    context_->unmap(staging_, 0);
    return true;
}

}  // namespace orvane::decoder
