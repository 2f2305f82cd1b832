/*
 * Turns decoded video slices into window frames with Direct3D 11 compute shaders. init builds the
 * device, swap chain, shaders, sampler and a blank watermark; initShaderResourceViews later adds
 * what depends on the decoder's textures and the video size, and until then render refuses to
 * draw. For a frame, render binds the slice's views, runs one or two shader passes that end in the
 * back buffer, and presents. The methods share the stored configuration and a single device and
 * context, which uninit releases.
 */
#include "video/presenter/renderer/d3d11_render.h"

#include "log.h"
#include "video/presenter/renderer/shaders.h"

namespace orvane {

namespace {

// Names under which the log lines appear. They are passed to the shared d3d11 helpers too, so that
// a message raised there can be traced to this renderer and the calling method.
constexpr const char* kGetMainAdapterInfo = "orvane::D3d11Render::getMainAdatperInfo";
constexpr const char* kFindTargetAdapter = "orvane::D3d11Render::findTargetAdapter";
constexpr const char* kPrepareD3d11 = "orvane::D3d11Render::prepareD3d11";
constexpr const char* kInitShaderResourceViews = "orvane::D3d11Render::initShaderResourceViews";

}  // namespace

D3d11Render::D3d11Render() = default;

D3d11Render::~D3d11Render() {
    uninit();
}

// Shows how far the picture reaches into a texture padded to the codec's alignment. If a height of
// 1080 is aligned to 1088, the second value is 1080 / 1088, about 0.993, and sampling beyond it
// would show padding. An aligned size of zero yields 0 instead of a division by zero.
std::array<float, 2> D3d11Render::uvStretch(const RenderConfiguration& configuration) {
    uint32_t alignedWidth = alignedVideoSize(configuration.videoWidth, configuration.codec);
    uint32_t alignedHeight = alignedVideoSize(configuration.videoHeight, configuration.codec);
    return {
        alignedWidth ? static_cast<float>(configuration.videoWidth) / static_cast<float>(alignedWidth) : 0.0f,
        alignedHeight ? static_cast<float>(configuration.videoHeight) / static_cast<float>(alignedHeight)
                      : 0.0f};
}

// The configuration is stored first because both steps read it. On failure, whatever was already
// created stays in the members until uninit or the destructor releases it.
bool D3d11Render::init(const RenderConfiguration& configuration) {
    configuration_ = configuration;
    return getMainAdatperInfo() && setupCSStage();
}

// The order is fixed by dependency: the factory finds the adapter, the adapter gives the device,
// and the device and factory together make the swap chain.
bool D3d11Render::getMainAdatperInfo() {
    if (!d3d11::createFactory(kGetMainAdapterInfo, &factory_)) {
        return false;
    }
    refreshRate_ = d3d11::dwmRefreshRate(kGetMainAdapterInfo);
    gpu::DxgiAdapter* adapter = nullptr;
    if (!findTargetAdapter(&adapter)) {
        return false;
    }
    gpu::AdapterDesc1 desc;
    deviceInfo_ = d3d11::describeAdapter(kGetMainAdapterInfo, adapter, &desc);
    if (!prepareD3d11(adapter, desc)) {
        return false;
    }

    // The compute shaders write the back buffer directly, hence the unordered access usage and an
    // RGBA format that supports it. Flip-model chains need at least two buffers and no
    // multisampling, so bufferCount_ must not drop below 2 and the sample count stays 1.
    gpu::SwapChainDesc1 chain;
    chain.width = configuration_.width;
    chain.height = configuration_.height;
    chain.format = gpu::Format::r8g8b8a8Unorm;
    chain.stereo = false;
    chain.sampleDesc = {1, 0};
    chain.bufferUsage = gpu::kDxgiUsageRenderTargetOutput | gpu::kDxgiUsageUnorderedAccess;
    chain.bufferCount = bufferCount_;
    chain.scaling = gpu::Scaling::stretch;
    chain.swapEffect = gpu::SwapEffect::flipSequential;
    chain.alphaMode = gpu::AlphaMode::ignore;
    chain.flags = swapChainFlags_;
    gpu::SwapChain* swapChain1 = nullptr;
    gpu::HResult hr = factory_->createSwapChainForHwnd(device_, configuration_.window, &chain, nullptr,
                                                       nullptr, &swapChain1);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "failed to create swap chain, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // The latency calls below belong to the newer swap chain interface. The first pointer is
    // released whether or not the query works, since a successful query holds its own reference.
    hr = swapChain1->querySwapChain2(&swapChain_);
    swapChain1->release();
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "failed to create dxgi swap chain, hr:0x%08lx",
                      hrValue(hr));
        return false;
    }
    // One queued frame at most keeps the delay between decoding and display short. This call and
    // the waitable object below both depend on the chain having been created with the frame
    // latency flag in swapChainFlags_.
    hr = swapChain_->setMaximumFrameLatency(1);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "failed to set maximum frame latency, hr:0x%08lx",
                      hrValue(hr));
        return false;
    }
    frameLatencyObject_ = swapChain_->getFrameLatencyWaitableObject();
    if (!frameLatencyObject_) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "failed to get frame waitable object");
        return false;
    }
    return true;
}

bool D3d11Render::findTargetAdapter(gpu::DxgiAdapter** adapter) {
    return d3d11::findTargetAdapter(kFindTargetAdapter, factory_, configuration_.pos, configuration_.luid,
                                    adapter);
}

bool D3d11Render::prepareD3d11(gpu::DxgiAdapter* adapter, const gpu::AdapterDesc1& desc) {
    return d3d11::prepareD3d11(kPrepareD3d11, adapter, desc, configuration_.pos, &device_, &context_);
}

// Creates the shaders for both conversion paths up front, so that render can switch between them
// from one frame to the next. It needs device_, so it runs after getMainAdatperInfo.
bool D3d11Render::setupCSStage() {
    const std::vector<uint8_t>& pass1 = ostrel2xPass1ShaderBytes();
    gpu::HResult hr = device_->createComputeShader(pass1.data(), pass1.size(), nullptr, &pass1Shader_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "failed to create ostrel2x pass 1 compute shader, hr:0x%08lx", hrValue(hr));
        return false;
    }
    const std::vector<uint8_t>& pass2 = ostrel2xPass2ShaderBytes();
    hr = device_->createComputeShader(pass2.data(), pass2.size(), nullptr, &pass2Shader_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "failed to create ostrel2x pass 2 compute shader, hr:0x%08lx", hrValue(hr));
        return false;
    }
    const std::vector<uint8_t>& simple = simpleShaderBytes();
    hr = device_->createComputeShader(simple.data(), simple.size(), nullptr, &simpleShader_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "failed to create simple compute shader, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // Clamping stops linear filtering at the picture's border from blending in texels from the
    // opposite edge.
    gpu::SamplerDesc sampler;
    sampler.filter = gpu::Filter::minMagMipLinear;
    sampler.addressU = gpu::TextureAddressMode::clamp;
    sampler.addressV = gpu::TextureAddressMode::clamp;
    sampler.addressW = gpu::TextureAddressMode::clamp;
    sampler.mipLodBias = 0;
    sampler.maxAnisotropy = 1;
    sampler.comparisonFunc = gpu::ComparisonFunc::always;
    sampler.minLod = 0;
    sampler.maxLod = gpu::kFloat32Max;
    hr = device_->createSamplerState(&sampler, &sampler_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "failed to create sampler state, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // A single transparent pixel fills the watermark slot until a real image is set. This has to
    // come after device creation, because setWatermark does nothing without a device.
    const unsigned char transparent[4] = {0, 0, 0, 0};
    setWatermark(1, 1, transparent);
    return true;
}

// Requires a successful init, as it uses both the device and the swap chain. It may be called
// again for another decoder, in which case the size-dependent resources are rebuilt from the
// stored configuration.
bool D3d11Render::initShaderResourceViews(std::vector<gpu::Texture2D*> textures) {
    const char* fn = kInitShaderResourceViews;
    if (textures.empty() || !device_) {
        return false;
    }
    if (!d3d11::makeSliceViews(fn, device_, textures, &sliceViews_)) {
        return false;
    }
    // A second decoder on this renderer replaces what the first one's views needed.
    gpu::safeRelease(lumaFeatureView_);
    gpu::safeRelease(lumaFeatureTexture_);
    gpu::safeRelease(chromaFeatureView_);
    gpu::safeRelease(chromaFeatureTexture_);
    gpu::safeRelease(constantBuffer_);

    // Intermediate textures for the two-pass path. They need both bind flags to be writable by one
    // shader and readable by another, and they are made even while super resolution is off, so
    // turning it on later creates nothing.
    gpu::Texture2DDesc features;
    features.width = configuration_.videoWidth;
    features.height = configuration_.videoHeight;
    features.mipLevels = 1;
    features.arraySize = 1;
    features.format = gpu::Format::r8Unorm;
    features.sampleDesc = {1, 0};
    features.usage = gpu::kUsageDefault;
    features.bindFlags = gpu::kBindShaderResource | gpu::kBindUnorderedAccess;
    gpu::HResult hr = device_->createTexture2D(&features, nullptr, &lumaFeatureTexture_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create upscaled luminance texture, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    hr = device_->createUnorderedAccessView(lumaFeatureTexture_, nullptr, &lumaFeatureView_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create upscaled luminance uav, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    // The same description is reused for chroma, which NV12 stores at half size in both directions
    // with two components per texel. A 1920x1080 video gets a 960x540 texture.
    features.width = configuration_.videoWidth / 2;
    features.height = configuration_.videoHeight / 2;
    features.format = gpu::Format::r8g8Unorm;
    hr = device_->createTexture2D(&features, nullptr, &chromaFeatureTexture_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create upscaled chrominance texture, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    hr = device_->createUnorderedAccessView(chromaFeatureTexture_, nullptr, &chromaFeatureView_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create upscaled chrominance uav, hr: 0x%08lx", hrValue(hr));
        return false;
    }

    // Only the first two floats carry data. The rest pad the buffer to 32 bytes, because Direct3D
    // 11 requires constant buffer sizes to be multiples of 16.
    std::array<float, 2> stretch = uvStretch(configuration_);
    float constants[8] = {stretch[0], stretch[1], 0, 0, 0, 0, 0, 0};
    gpu::BufferDesc buffer;
    buffer.byteWidth = sizeof constants;
    buffer.usage = gpu::kUsageDynamic;
    buffer.bindFlags = gpu::kBindConstantBuffer;
    buffer.cpuAccessFlags = gpu::kCpuAccessWrite;
    gpu::SubresourceData initial{constants, 0, 0};
    hr = device_->createBuffer(&buffer, &initial, &constantBuffer_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create constant buffer, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    return prepareRenderTargetView();
}

// Old views are dropped before new ones are made, so a repeated call does not leak them. Buffer 0
// is enough: in Direct3D 11 a flip-model chain exposes the current back buffer under that index,
// so the views stay usable after each present.
bool D3d11Render::prepareRenderTargetView() {
    gpu::safeRelease(backBufferTargetView_);
    gpu::safeRelease(backBufferView_);
    gpu::Texture2D* backBuffer = nullptr;
    gpu::HResult hr = swapChain_->getBuffer(0, &backBuffer);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to get buffer, hr:0x%08lx", hrValue(hr));
        return false;
    }
    hr = device_->createRenderTargetView(backBuffer, nullptr, &backBufferTargetView_);
    if (gpu::failed(hr)) {
        backBuffer->release();
        ORVANE_LOG(kLogError, "fail to create render target view, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    hr = device_->createUnorderedAccessView(backBuffer, nullptr, &backBufferView_);
    // The views hold their own references to the buffer, so the local one can go before the result
    // is checked, which covers success and failure alike.
    backBuffer->release();
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create render target uav, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    return true;
}

// The surface and size arguments are ignored. The picture is found through the slice index, and
// the sizes come from the configuration.
bool D3d11Render::render(void*, uint32_t, uint32_t, uint64_t slice) {
    if (slice >= sliceViews_.size()) {
        // No decoder has made the views yet, or the slice is not one of its pool.
        ORVANE_LOG(kLogWarning, "no shader resource views for slice %llu of %zu",
                   static_cast<unsigned long long>(slice), sliceViews_.size());
        return false;
    }
    // Array positions are shader slots: the slice's two views and then the watermark as inputs,
    // the two feature textures and then the back buffer as outputs.
    gpu::ShaderResourceView* resources[3] = {sliceViews_[slice].first, sliceViews_[slice].second,
                                             watermarkView_};
    gpu::UnorderedAccessView* views[3] = {lumaFeatureView_, chromaFeatureView_, backBufferView_};
    context_->csSetConstantBuffers(0, 1, &constantBuffer_);
    context_->csSetShaderResources(0, 3, resources);
    context_->csSetUnorderedAccessViews(0, 3, views, nullptr);
    context_->csSetSamplers(0, 1, &sampler_);
    // The first pass is dispatched over half the video size, rounded up to blocks of 16. For
    // 1920x1080 that is 960 / 16 = 60 by (540 + 15) / 16 = 34 groups; rounding down would give 33
    // and leave the last 12 rows out.
    if (superResolution_) {
        context_->csSetShader(pass1Shader_, nullptr, 0);
        context_->dispatch(((configuration_.videoWidth / 2) + 15) / 16,
                           ((configuration_.videoHeight / 2) + 15) / 16, 1);
        context_->csSetShader(pass2Shader_, nullptr, 0);
        context_->csSetConstantBuffers(0, 1, &constantBuffer_);
        // Just the slice's two views are set again; the watermark remains bound in slot 2 from the
        // earlier call.
        context_->csSetShaderResources(0, 2, resources);
        context_->csSetUnorderedAccessViews(0, 3, views, nullptr);
    } else {
        context_->csSetShader(simpleShader_, nullptr, 0);
    }
    // Shared by both paths and sized by the output, not the video. A 2560x1440 window takes 160 by
    // 90 groups.
    context_->dispatch((configuration_.width + 15) / 16, (configuration_.height + 15) / 16, 1);
    // Interval 1 ties the frame to a vertical blank, while the do-not-wait flag makes present
    // return an error instead of blocking when the queue is full. That case is logged and reported
    // as false like other failures.
    gpu::HResult hr = swapChain_->present(1, presentFlags_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogWarning, "failed to present, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    return true;
}

// Read by render at the start of its dispatches, so a change applies from the next frame.
void D3d11Render::setSuperResolution(bool enabled) {
    superResolution_ = enabled;
}

// Replaces the current watermark. Zero sizes or null pixels just remove it, leaving a null view,
// which Direct3D 11 shaders read as zeros.
void D3d11Render::setWatermark(unsigned width, unsigned height, const unsigned char* pixels) {
    gpu::safeRelease(watermarkTexture_);
    gpu::safeRelease(watermarkView_);
    if (!width || !height || !pixels || !device_) {
        return;
    }
    gpu::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = gpu::Format::b8g8r8a8Unorm;
    desc.sampleDesc = {1, 0};
    desc.usage = gpu::kUsageDynamic;
    desc.bindFlags = gpu::kBindShaderResource;
    desc.cpuAccessFlags = gpu::kCpuAccessWrite;
    // The row pitch is four bytes per BGRA pixel with no padding, so the caller must supply width
    // * height * 4 tightly packed bytes.
    gpu::SubresourceData initial{pixels, width * 4, 0};
    gpu::HResult hr = device_->createTexture2D(&desc, &initial, &watermarkTexture_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create watermark texture, hr: 0x%08lx", hrValue(hr));
        return;
    }
    gpu::ShaderResourceViewDesc view;
    view.format = desc.format;
    view.viewDimension = gpu::ViewDimension::texture2d;
    view.mipLevels = 1;
    hr = device_->createShaderResourceView(watermarkTexture_, &view, &watermarkView_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create watermark srv, hr: 0x%08lx", hrValue(hr));
    }
}

// A zero timeout makes this a poll that returns at once, so the calling thread is not held up
// while the swap chain is still busy.
bool D3d11Render::readyToPresent() {
    return gpu::waitForSingleObject(frameLatencyObject_, 0) != gpu::kWaitTimeout;
}

// Lends the renderer's own pointer without adding a reference, so it must not be used after
// uninit.
void* D3d11Render::device() {
    return device_;
}

void* D3d11Render::deviceContext() {
    return context_;
}

bool D3d11Render::fullScreen() const {
    return configuration_.fullScreen;
}

std::string D3d11Render::deviceInfo() const {
    return deviceInfo_;
}

// Also run by the destructor, so it has to cope with a second call and with an init that stopped
// halfway. Views go before their textures, and the device and factory go last.
void D3d11Render::uninit() {
    ORVANE_LOG(kLogInfo, "%s", "orvane::D3d11Render::uninit");
    d3d11::releaseSliceViews(&sliceViews_);
    sliceViews_.clear();
    gpu::safeRelease(constantBuffer_);
    gpu::safeRelease(sampler_);
    gpu::safeRelease(lumaFeatureView_);
    gpu::safeRelease(chromaFeatureView_);
    gpu::safeRelease(lumaFeatureTexture_);
    gpu::safeRelease(chromaFeatureTexture_);
    gpu::safeRelease(watermarkView_);
    gpu::safeRelease(watermarkTexture_);
    gpu::safeRelease(backBufferTargetView_);
    gpu::safeRelease(backBufferView_);
    gpu::safeRelease(simpleShader_);
    gpu::safeRelease(pass1Shader_);
    gpu::safeRelease(pass2Shader_);
    // The waitable is a handle, not a COM object, so it is closed rather than released. Clearing
    // the pointer prevents a second close.
    if (frameLatencyObject_) {
        gpu::closeHandle(frameLatencyObject_);
        frameLatencyObject_ = nullptr;
    }
    gpu::safeRelease(swapChain_);
    gpu::safeRelease(context_);
    gpu::safeRelease(device_);
    gpu::safeRelease(factory_);
}

}  // namespace orvane
