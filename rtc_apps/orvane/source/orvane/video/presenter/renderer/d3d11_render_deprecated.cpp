/*
 * Draws decoded slices as a textured quad and predicts when the display will next refresh. init
 * creates the device and swap chain, binds the fixed pipeline state to the context once, and then
 * starts a thread that stamps vertical blanks. render relies on that bound state and sets just the
 * target and the slice's views before drawing and presenting. nextVsyncTime reads the thread's
 * latest stamp through an atomic and extrapolates from it. uninit must stop the thread before it
 * releases the output the thread waits on.
 */
#include "video/presenter/renderer/d3d11_render_deprecated.h"

#include <algorithm>
#include <future>
#include <system_error>

#include "common/time.h"
#include "log.h"
#include "video/presenter/renderer/shaders.h"

namespace orvane {

namespace {

constexpr const char* kGetMainAdapterInfo = "orvane::DeprecatedD3d11Render::getMainAdatperInfo";
constexpr const char* kFindTargetAdapter = "orvane::DeprecatedD3d11Render::findTargetAdapter";
constexpr const char* kPrepareD3d11 = "orvane::DeprecatedD3d11Render::prepareD3d11";
constexpr const char* kInitShaderResourceViews = "orvane::DeprecatedD3d11Render::initShaderResourceViews";

// Clock for the blank timestamps. Times passed to nextVsyncTime must come from the same clock in
// microseconds, since the two are compared directly.
int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

}  // namespace

DeprecatedD3d11Render::DeprecatedD3d11Render() = default;

DeprecatedD3d11Render::~DeprecatedD3d11Render() {
    uninit();
}

// The thread starts last because it uses output_, which getMainAdatperInfo obtains. If an earlier
// step fails no thread exists, and uninit has just the Direct3D objects to release.
bool DeprecatedD3d11Render::init(const RenderConfiguration& configuration) {
    configuration_ = configuration;
    if (!getMainAdatperInfo() || !setupOMStage()) {
        return false;
    }
    // The promise is shared between this function and the thread, so it lives as long as either
    // needs it.
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> running = started->get_future();
    try {
        vsyncThread_ = std::make_shared<std::thread>([this, started] { vsyncProc(started); });
    } catch (const std::system_error& e) {
        ORVANE_LOG(kLogError, "fail to start vsync thread: %s", e.what());
        return false;
    }
    // Blocks until the thread has set running_. Without this wait, an uninit right after init
    // could clear the flag before the thread sets it, and the join would then wait for a loop that
    // does not end.
    return running.get();
}

bool DeprecatedD3d11Render::getMainAdatperInfo() {
    if (!d3d11::createFactory(kGetMainAdapterInfo, &factory_)) {
        return false;
    }
    refreshRate_ = d3d11::dwmRefreshRate(kGetMainAdapterInfo);
    // Vertical blanks are taken from the first output of adapter 0, whichever adapter is chosen
    // for rendering below. Without such an output init fails, because the thread would have
    // nothing to wait on.
    gpu::DxgiAdapter* first = nullptr;
    gpu::HResult hr = factory_->enumAdapters1(0, &first);
    if (gpu::succeeded(hr)) {
        hr = first->enumOutputs(0, &output_);
        // The output keeps its own reference, so the adapter is no longer needed. hr still holds
        // the result of the output lookup for the check that follows.
        first->release();
    }
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogInfo,
                      "fail to get display 0 refresh rate, unable to get vsync signal");
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "failed to get main adatper info");
        return false;
    }
    gpu::DxgiAdapter* adapter = nullptr;
    if (!findTargetAdapter(&adapter)) {
        return false;
    }
    gpu::AdapterDesc1 desc;
    deviceInfo_ = d3d11::describeAdapter(kGetMainAdapterInfo, adapter, &desc);
    if (!prepareD3d11(adapter, desc)) {
        return false;
    }

    // Frames are drawn by the pixel shader, so render target usage is enough here. Together with a
    // present interval of 0, flip-discard lets a newer frame replace one that is still queued.
    gpu::SwapChainDesc1 chain;
    chain.width = configuration_.width;
    chain.height = configuration_.height;
    chain.format = gpu::Format::r8g8b8a8Unorm;
    chain.sampleDesc = {1, 0};
    chain.bufferUsage = gpu::kDxgiUsageRenderTargetOutput;
    chain.bufferCount = 5;
    chain.scaling = gpu::Scaling::stretch;
    chain.swapEffect = gpu::SwapEffect::flipDiscard;
    chain.alphaMode = gpu::AlphaMode::unspecified;
    chain.flags = 0;
    gpu::SwapChain* swapChain1 = nullptr;
    hr = factory_->createSwapChainForHwnd(device_, configuration_.window, &chain, nullptr, nullptr,
                                          &swapChain1);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "fail to create swap chain, hr:0x%08lx", hrValue(hr));
        return false;
    }
    hr = swapChain1->querySwapChain2(&swapChain_);
    swapChain1->release();
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(kGetMainAdapterInfo, kLogError, "fail to create dxgi swap chain, hr:0x%08lx",
                      hrValue(hr));
        return false;
    }
    return true;
}

bool DeprecatedD3d11Render::findTargetAdapter(gpu::DxgiAdapter** adapter) {
    return d3d11::findTargetAdapter(kFindTargetAdapter, factory_, configuration_.pos, configuration_.luid,
                                    adapter);
}

bool DeprecatedD3d11Render::prepareD3d11(gpu::DxgiAdapter* adapter, const gpu::AdapterDesc1& desc) {
    return d3d11::prepareD3d11(kPrepareD3d11, adapter, desc, configuration_.pos, &device_, &context_);
}

// Binds everything that stays the same from frame to frame. It needs the context and the swap
// chain, so it must follow getMainAdatperInfo.
bool DeprecatedD3d11Render::setupOMStage() {
    context_->iaSetPrimitiveTopology(gpu::PrimitiveTopology::triangleStrip);
    if (!setupIAAndVSStage()) {
        return false;
    }
    gpu::Viewport11 viewport{
        0, 0, static_cast<float>(configuration_.width), static_cast<float>(configuration_.height), 0, 1};
    context_->rsSetViewports(1, &viewport);
    if (!setupPSStage()) {
        return false;
    }

    // Colour is mixed by the shader's alpha, while the alpha channel takes the source value
    // unchanged. An output alpha of 1 replaces the target fully; 0.25 over the cleared black
    // leaves a quarter of the colour.
    gpu::BlendDesc blend;
    blend.alphaToCoverageEnable = false;
    blend.independentBlendEnable = false;
    blend.renderTarget[0].blendEnable = true;
    blend.renderTarget[0].srcBlend = gpu::Blend::srcAlpha;
    blend.renderTarget[0].destBlend = gpu::Blend::invSrcAlpha;
    blend.renderTarget[0].blendOp = gpu::BlendOp::add;
    blend.renderTarget[0].srcBlendAlpha = gpu::Blend::one;
    blend.renderTarget[0].destBlendAlpha = gpu::Blend::zero;
    blend.renderTarget[0].blendOpAlpha = gpu::BlendOp::add;
    blend.renderTarget[0].renderTargetWriteMask = gpu::kColorWriteEnableAll;
    gpu::BlendState* state = nullptr;
    gpu::HResult hr = device_->createBlendState(&blend, &state);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create blend state, hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->omSetBlendState(state, nullptr, 0xFFFFFFFF);
    // The context holds a reference to what is bound, so the local one can be dropped. The
    // shaders, input layout, index buffer, constants and sampler are handled the same way.
    state->release();

    // The view of buffer 0 is made once and kept, as Direct3D 11 keeps that index pointing at the
    // current back buffer of a flip-model chain.
    gpu::Texture2D* backBuffer = nullptr;
    hr = swapChain_->getBuffer(0, &backBuffer);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to get buffer, hr:0x%08lx", hrValue(hr));
        return false;
    }
    hr = device_->createRenderTargetView(backBuffer, nullptr, &renderTargetView_);
    backBuffer->release();
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create render target view, hr: 0x%08lx", hrValue(hr));
        return false;
    }
    return true;
}

bool DeprecatedD3d11Render::setupIAAndVSStage() {
    ORVANE_LOG(kLogInfo, "loading vertex shader");
    gpu::VertexShader* vertexShader = nullptr;
    gpu::HResult hr = device_->createVertexShader(g_deprecatedVertexShader.data(),
                                                  g_deprecatedVertexShader.size(), nullptr, &vertexShader);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create vertex shader, hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->vsSetShader(vertexShader, nullptr, 0);
    vertexShader->release();

    // Two floats of position followed by two of texture coordinates, which is why the second
    // element starts at byte 8. The vertex shader's bytecode is passed along below because the
    // layout is checked against its input signature.
    const gpu::InputElementDesc elements[2] = {
        {"POSITION", 0, gpu::Format::r32g32Float, 0, 0, gpu::InputClassification::perVertexData, 0},
        {"TEXCOORD", 0, gpu::Format::r32g32Float, 0, 8, gpu::InputClassification::perVertexData, 0}};
    gpu::InputLayout* layout = nullptr;
    hr = device_->createInputLayout(elements, 2, g_deprecatedVertexShader.data(),
                                    g_deprecatedVertexShader.size(), &layout);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create input layout,  hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->iaSetInputLayout(layout);
    layout->release();

    // Limits the texture coordinates to the visible picture, leaving out alignment padding. For a
    // width of 1920 that is already aligned the limit is 1; a height of 1080 aligned to 1088 gives
    // about 0.993. The lower bound of 1 avoids dividing by zero.
    float umax =
        static_cast<float>(configuration_.videoWidth) /
        static_cast<float>(std::max(1u, alignedVideoSize(configuration_.videoWidth, configuration_.codec)));
    float vmax =
        static_cast<float>(configuration_.videoHeight) /
        static_cast<float>(std::max(1u, alignedVideoSize(configuration_.videoHeight, configuration_.codec)));
    // Four vertices of x, y, u, v in the order bottom left, top left, bottom right, top right.
    // Clip space points up and texture space points down, so y = -1 is paired with vmax and y = 1
    // with 0.
    const float vertices[16] = {-1, -1, 0, vmax, -1, 1, 0, 0, 1, -1, umax, vmax, 1, 1, umax, 0};
    gpu::BufferDesc buffer;
    buffer.byteWidth = sizeof vertices;
    buffer.usage = gpu::kUsageImmutable;
    buffer.bindFlags = gpu::kBindVertexBuffer;
    gpu::SubresourceData initial{vertices, 0, 0};
    hr = device_->createBuffer(&buffer, &initial, &vertexBuffer_);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create vertex buffer, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // Must match the vertex data: four floats of four bytes each.
    uint32_t stride = 16;
    uint32_t offset = 0;
    context_->iaSetVertexBuffers(0, 1, &vertexBuffer_, &stride, &offset);

    // Under the strip topology the first four indices already cover the quad, as triangles 0-1-2
    // and 1-2-3.
    const uint32_t indices[6] = {0, 1, 2, 3, 2, 1};
    // The description is reused with a new size and bind flag. Immutable usage carries over, so
    // the data has to be supplied at creation.
    buffer.byteWidth = sizeof indices;
    buffer.bindFlags = gpu::kBindIndexBuffer;
    initial.sysMem = indices;
    gpu::Buffer* indexBuffer = nullptr;
    hr = device_->createBuffer(&buffer, &initial, &indexBuffer);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create buffer, hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->iaSetIndexBuffer(indexBuffer, gpu::Format::r32Uint, 0);
    indexBuffer->release();
    return true;
}

bool DeprecatedD3d11Render::setupPSStage() {
    ORVANE_LOG(kLogInfo, "loading pixel shader");
    gpu::PixelShader* pixelShader = nullptr;
    gpu::HResult hr = device_->createPixelShader(g_deprecatedPixelShader.data(),
                                                 g_deprecatedPixelShader.size(), nullptr, &pixelShader);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create pixel shader, hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->psSetShader(pixelShader, nullptr, 0);
    pixelShader->release();

    // CSC_CONST_BUF: the BT.709 limited-range matrix in three 16-byte rows, then the offsets.
    const float csc[16] = {1.1644f, 0.0f,    1.7927f, 0.0f, 1.1644f,     -0.2132f,     -0.5329f,     0.0f,
                           1.1644f, 2.1124f, 0.0f,    0.0f, 16 / 255.0f, 128 / 255.0f, 128 / 255.0f, 0.0f};
    // Once the offsets are subtracted, video black at 16 becomes 0 and white at 235 becomes 219 /
    // 255 * 1.1644, which is 1.0. The 64 bytes satisfy the rule that constant buffers are sized in
    // multiples of 16.
    gpu::BufferDesc buffer;
    buffer.byteWidth = sizeof csc;
    buffer.usage = gpu::kUsageImmutable;
    buffer.bindFlags = gpu::kBindConstantBuffer;
    gpu::SubresourceData initial{csc, 0, 0};
    gpu::Buffer* constants = nullptr;
    hr = device_->createBuffer(&buffer, &initial, &constants);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create buffer, hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->psSetConstantBuffers(0, 1, &constants);
    constants->release();

    // Linear filtering smooths the picture when the window and the video differ in size.
    gpu::SamplerDesc sampler;
    sampler.filter = gpu::Filter::minMagMipLinear;
    sampler.comparisonFunc = gpu::ComparisonFunc::always;
    gpu::SamplerState* state = nullptr;
    hr = device_->createSamplerState(&sampler, &state);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "fail to create sampler state failed,hr:0x%08lx", hrValue(hr));
        return false;
    }
    context_->psSetSamplers(0, 1, &state);
    state->release();
    return true;
}

// Thread body. The flag is set before the promise is fulfilled, so init returns with the loop
// condition already true.
void DeprecatedD3d11Render::vsyncProc(std::shared_ptr<std::promise<bool>> started) {
    ORVANE_LOG(kLogInfo, "vsync-signal thread start");
    running_ = true;
    started->set_value(true);
    // The flag is checked once per blank, so after uninit clears it the thread leaves when the
    // current wait returns.
    while (running_) {
        output_->waitForVBlank();
        lastVblank_ = nowUs();
    }
    ORVANE_LOG(kLogInfo, "vsync-signal thread exit");
}

// Returns the expected time of the next blank at or after now. The period is in whole
// microseconds, 16666 at 60 Hz, and the lower bound on the rate prevents a division by zero.
int64_t DeprecatedD3d11Render::nextVsyncTime(int64_t now) {
    int64_t period = 1000000 / std::max(1, refreshRate());
    int64_t last = lastVblank_;
    // No blank has been recorded yet, so a schedule is made up. Each call moves on by a period
    // from the later of now and the previous answer: with now at 1000000 the result is 1016666,
    // and a call at 1005000 then gives 1033332.
    if (last == 0) {
        int64_t base = lastFallback_ ? lastFallback_ : now;
        lastFallback_ = std::max(base, now) + period;
        return lastFallback_;
    }
    // The thread may stamp a blank after the caller read its clock; that stamp is then the answer.
    if (last >= now) {
        return last;
    }
    // Steps forward from the last blank in whole periods. With last at 1000000 and now at 1040000
    // it passes 1016666 and 1033332 and returns 1049998. One step is normal; a second means a
    // stamp was missed and is logged, then every tenth step, to keep a long gap from flooding the
    // log.
    int64_t t = last;
    for (int64_t step = 1; t < now; ++step) {
        t += period;
        if (step == 2 || step % 10 == 0) {
            ORVANE_LOG(kLogWarning, "vsync signal not updated for a long time.");
        }
    }
    return t;
}

// Needs the device from init. Nothing here depends on the video size, because the texture limits
// were fixed in the vertex buffer when init ran.
bool DeprecatedD3d11Render::initShaderResourceViews(std::vector<gpu::Texture2D*> textures) {
    if (textures.empty() || !device_) {
        return false;
    }
    return d3d11::makeSliceViews(kInitShaderResourceViews, device_, textures, &sliceViews_);
}

bool DeprecatedD3d11Render::render(void*, uint32_t, uint32_t, uint64_t slice) {
    if (slice >= sliceViews_.size()) {
        ORVANE_LOG(kLogWarning, "no shader resource views for slice %llu of %zu",
                   static_cast<unsigned long long>(slice), sliceViews_.size());
        return false;
    }
    const float clear[4] = {0, 0, 0, 0};
    context_->clearRenderTargetView(renderTargetView_, clear);
    // Presenting a flip-model chain unbinds the back buffer, so the target has to be bound again
    // for each frame.
    context_->omSetRenderTargets(1, &renderTargetView_, nullptr);
    gpu::ShaderResourceView* resources[2] = {sliceViews_[slice].first, sliceViews_[slice].second};
    context_->psSetShaderResources(0, 2, resources);
    context_->drawIndexed(6, 0, 0);
    // Interval 0 presents without waiting for a vertical blank, so pacing is left to whoever uses
    // nextVsyncTime.
    gpu::HResult hr = swapChain_->present(0, 0);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogWarning, "fail to present, hr:0x%08lx", hrValue(hr));
        return false;
    }
    return true;
}

// Runs from the destructor as well, so it must tolerate repeated calls and a partly finished init.
void DeprecatedD3d11Render::uninit() {
    ORVANE_LOG(kLogInfo, "%s", "orvane::DeprecatedD3d11Render::uninit");
    running_ = false;
    if (vsyncThread_ && vsyncThread_->joinable()) {
        // A thread cannot join itself, so in that case it is detached. One of the two must happen
        // before the reset, as destroying a joinable std::thread ends the process.
        if (vsyncThread_->get_id() == std::this_thread::get_id()) {
            ORVANE_LOG(kLogError, "uninit called from the vsync-signal thread");
            vsyncThread_->detach();
        } else {
            vsyncThread_->join();
        }
    }
    vsyncThread_.reset();
    gpu::safeRelease(vertexBuffer_);
    d3d11::releaseSliceViews(&sliceViews_);
    sliceViews_.clear();
    gpu::safeRelease(renderTargetView_);
    // Released after the join above, since the thread calls waitForVBlank on it.
    gpu::safeRelease(output_);
    gpu::safeRelease(swapChain_);
    gpu::safeRelease(context_);
    gpu::safeRelease(device_);
    gpu::safeRelease(factory_);
}

// Borrowed pointer with no added reference; the renderer stays the owner and drops it in uninit.
void* DeprecatedD3d11Render::device() {
    return device_;
}

void* DeprecatedD3d11Render::deviceContext() {
    return context_;
}

// Holds the default of 60 until getMainAdatperInfo has asked the desktop compositor for the rate.
int32_t DeprecatedD3d11Render::refreshRate() {
    return refreshRate_;
}

bool DeprecatedD3d11Render::fullScreen() const {
    return configuration_.fullScreen;
}

std::string DeprecatedD3d11Render::deviceInfo() const {
    return deviceInfo_;
}

}  // namespace orvane
