/*
 * Checks display timing and the two ostrel2x compute kernels of the gpu layer. The timing tests
 * put a hand-moved clock and a made-up monitor in place, then step through ticks and compare the
 * period, the raster position, a blocked vertical blank wait and a swap chain's frame queue. Time
 * stands still between steps, so in the vertical blank test the waiting thread has to be inside
 * its wait before the clock moves. The kernel tests build small textures, dispatch a shader with
 * hand-picked weights and read the output plane back from memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "common/time.h"
#include "display/monitors.h"
#include "display/windows.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/shader_code.h"
#include "gpu/swap_chain.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"

namespace {

using namespace gpu;

// The clock, the monitor list, the display and the raster are overridden through static or free
// functions, so what one test sets would reach the next; TearDown puts each of them back.
class GpuTiming : public ::testing::Test {
protected:
    void SetUp() override {
        display::x11::overrideDisplayForTest(std::string());
        common::setTimeSource(clock_);
    }
    void TearDown() override {
        common::setTimeSource(nullptr);
        VsyncClock::setRasterOverride(nullptr);
        display::setMonitorsForTest(std::nullopt);
        display::x11::overrideDisplayForTest(std::nullopt);
        clearWindowSurfaces();
    }
    // Replaces the whole monitor list with one primary monitor at the origin, so a second call in
    // the same test changes the refresh rate or height rather than adding a screen.
    static void monitor(uint32_t hz, int32_t height = 1080) {
        display::MonitorInfo m;
        m.rect = {0, 0, 1920, height};
        m.refreshHz = hz;
        m.primary = true;
        display::setMonitorsForTest(std::vector<display::MonitorInfo>{m});
    }
    // The clock counts nanoseconds and VsyncClock works in microseconds; the division drops the
    // remainder, which loses nothing while the tests move the clock in whole microseconds.
    int64_t now() const { return clock_->nowNs() / 1000; }
    void moveTo(int64_t us) { clock_->set(std::chrono::microseconds(us)); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
};

TEST_F(GpuTiming, TheClockTicksAtTheMonitorsRefresh) {
    monitor(144);
    // 1000000 / 144 is 6944.4, and the period is cut to whole microseconds, not rounded. In the
    // same way 60 Hz gives 16666 below.
    EXPECT_EQ(VsyncClock::periodUs(), 6944);
    monitor(0);
    EXPECT_EQ(VsyncClock::refreshHz(), 60u) << "60 when the monitor does not tell";
    EXPECT_EQ(VsyncClock::periodUs(), 16666);
    // Ticks lie at multiples of the period counted from 0, and the next tick is strictly later
    // than the time asked about: on tick 10 the answer is tick 11, one microsecond earlier it is
    // tick 10. Time -1 shows that this also holds below zero, where a plain truncating division
    // would go wrong.
    EXPECT_EQ(VsyncClock::nextTick(16666 * 10), 16666 * 11);
    EXPECT_EQ(VsyncClock::nextTick(16666 * 10 - 1), 16666 * 10);
    EXPECT_EQ(VsyncClock::nextTick(-1), 0);
}

TEST_F(GpuTiming, TheRasterRunsOverTheScreenAfterEachBlank) {
    // The odd height tells two scalings apart. At 16665 of 16666 µs, 1080 lines give 1079.9, cut
    // to 1079, while scaling by the full 1081 would give 1080.
    monitor(60, 1081);
    int64_t tick = VsyncClock::nextTick(now());
    moveTo(tick);
    RasterStatus blank = VsyncClock::rasterStatus();
    EXPECT_TRUE(blank.inVBlank);
    EXPECT_EQ(blank.scanLine, 0u);
    moveTo(tick + 8333);
    RasterStatus middle = VsyncClock::rasterStatus();
    EXPECT_FALSE(middle.inVBlank);
    EXPECT_EQ(middle.scanLine, 540u);  // 8333 / 16666 of 1080 lines
    moveTo(tick + 16665);
    EXPECT_EQ(VsyncClock::rasterStatus().scanLine, 1079u);
    // The clock still stands where the computed line is 1079, so reading 7 shows that the override
    // takes the place of the calculation.
    VsyncClock::setRasterOverride([] { return RasterStatus{false, 7}; });
    EXPECT_EQ(VsyncClock::rasterStatus().scanLine, 7u);
}

TEST_F(GpuTiming, WaitForVBlankReturnsWhenTheClockReachesTheTick) {
    monitor(60);
    // Read before the thread starts, so that waits + 1 can mean nothing but this waiter's own
    // call.
    uint64_t waits = VsyncClock::vblankWaitsBegun();
    int64_t tick = VsyncClock::nextTick(now());
    std::atomic<int64_t> woke{0};
    std::thread waiter([&] {
        VsyncClock::waitForVBlank();
        woke = now();
    });
    // Without this the clock could pass the tick before the waiter has begun. It would then wait
    // for the following tick, which the clock never reaches, and join would hang.
    VsyncClock::awaitVblankWaits(waits + 1);
    // A waiter released one microsecond too early can record tick - 1 here, which the check at the
    // end rejects. The next move lands beyond the tick, not on it, so the wait has to end on a
    // time reached or passed.
    moveTo(tick - 1);
    moveTo(tick + 3);
    waiter.join();
    EXPECT_GE(woke.load(), tick);
}

// Frame latency 1 and sync interval 1: the waitable stays unsignalled until the frame's tick; a
// present that may wait does so, on the clock; sync interval 0 never queues.
TEST_F(GpuTiming, TheFrameQueueFollowsTheTicks) {
    monitor(60);
    // Starts 1000 µs into a period, so that the next tick is 15666 µs away and nothing falls due
    // until the test moves the clock.
    moveTo(VsyncClock::nextTick(now()) + 1000);
    int64_t tick = VsyncClock::nextTick(now());
    WindowHandle window = display::createHiddenWindow(8, 8);
    DxgiFactory* factory = nullptr;
    DxgiFactory::create(&factory);
    DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    Device11* device = nullptr;
    // Direct3D 11 wants the unknown driver type when an adapter is passed explicitly.
    createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device, nullptr,
                   nullptr);
    SwapChainDesc1 desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = Format::r8g8b8a8Unorm;
    desc.bufferCount = 2;
    desc.swapEffect = SwapEffect::flipSequential;
    // DXGI gives out the latency waitable, and accepts a latency on the chain itself, for chains
    // created with this flag.
    desc.flags = kSwapChainFlagFrameLatencyWaitableObject;
    SwapChain* chain = nullptr;
    ASSERT_EQ(factory->createSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &chain), kOk);
    ASSERT_EQ(chain->setMaximumFrameLatency(1), kOk);
    Waitable* waitable = chain->getFrameLatencyWaitableObject();
    ASSERT_NE(waitable, nullptr);

    EXPECT_EQ(waitForSingleObject(waitable, 0), kWaitObject0);
    ASSERT_EQ(chain->present(1, kPresentDoNotWait), kOk);
    EXPECT_EQ(waitForSingleObject(waitable, 0), kWaitTimeout);
    // The one queue place is taken by the first frame, so a present that may not wait is turned
    // away instead of blocking. It does not count as a present in the total at the end.
    EXPECT_EQ(chain->present(1, kPresentDoNotWait), kDxgiWasStillDrawing);
    EXPECT_EQ(chain->present(0, 0), kOk) << "sync interval 0 shows at once";

    // No handshake is needed before the clock moves. If the present is already blocked, the tick
    // frees the queue and wakes it; if it starts later, it finds the queue free. Either way its
    // frame is due at tick + 16666.
    std::future<HResult> waiting = std::async(std::launch::async, [chain] { return chain->present(1, 0); });
    moveTo(tick);
    EXPECT_EQ(waiting.get(), kOk);
    EXPECT_EQ(waitForSingleObject(waitable, 0), kWaitTimeout) << "the second frame waits for the next tick";
    moveTo(tick + VsyncClock::periodUs());
    EXPECT_EQ(waitForSingleObject(waitable, 0), kWaitObject0);
    // Three presents succeeded: the first queued one, the immediate one and the one that waited.
    EXPECT_EQ(windowSurface(window)->presents, 3u);

    EXPECT_TRUE(closeHandle(waitable));
    chain->release();
    device->release();
    adapter->release();
    factory->release();
    display::destroyWindow(window);
}

// The ostrel2x kernels on the layer's own terms, with constants that make their rules visible.
class Kernels : public ::testing::Test {
protected:
    void SetUp() override {
        DxgiFactory::create(&factory_);
        factory_->enumAdapters1(0, &adapter_);
        createDevice11(adapter_, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device_,
                       nullptr, &context_);
    }
    void TearDown() override {
        context_->release();
        device_->release();
        adapter_->release();
        factory_->release();
    }

    // The caller owns the returned reference and has to release it. A failed creation is reported
    // but does not stop the test here, so the result can be null.
    Texture2D* texture(uint32_t w, uint32_t h, Format format, uint32_t bind) {
        Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.bindFlags = bind;
        Texture2D* t = nullptr;
        EXPECT_EQ(device_->createTexture2D(&desc, nullptr, &t), kOk);
        return t;
    }

    // The constants go into the shader's bytes, so a kernel with other weights is another shader
    // object, not another constant buffer.
    ComputeShader* shader(ShaderKind kind, const std::vector<float>& constants) {
        std::vector<uint8_t> bytes = shaderBytes(kind, constants);
        ComputeShader* s = nullptr;
        EXPECT_EQ(device_->createComputeShader(bytes.data(), bytes.size(), nullptr, &s), kOk);
        return s;
    }

    DxgiFactory* factory_ = nullptr;
    DxgiAdapter* adapter_ = nullptr;
    Device11* device_ = nullptr;
    Context11* context_ = nullptr;
};

// Pass 1 with a kernel that copies the pixel above: row 0 reads outside the texture, which is 0.
TEST_F(Kernels, PassOneLoadsZeroOutsideTheTexture) {
    Texture2D* nv12 = texture(32, 32, Format::nv12, kBindShaderResource);
    Plane luma;
    nv12->plane(Format::r8Unorm, 0, &luma);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // Each row has its own value, 10 to 41, so an output pixel tells which row it was
            // loaded from, and none of them equals the 0 expected from outside.
            luma.row(y)[x] = static_cast<uint8_t>(10 + y);
        }
    }
    Texture2D* features = texture(32, 32, Format::r8Unorm, kBindUnorderedAccess);
    ViewDesc lumaView;
    // On an NV12 texture the view format picks the plane: one channel means luma, two channels
    // mean the interleaved chroma.
    lumaView.format = Format::r8Unorm;
    ShaderResourceView* source = nullptr;
    ASSERT_EQ(device_->createShaderResourceView(nv12, &lumaView, &source), kOk);
    UnorderedAccessView* target = nullptr;
    ASSERT_EQ(device_->createUnorderedAccessView(features, nullptr, &target), kOk);
    std::vector<float> constants(48, 0.0f);
    constants[1] = 1.0f;  // the luma weight of the pixel above
    ComputeShader* pass1 = shader(ShaderKind::ostrel2xPass1, constants);
    context_->csSetShaderResources(0, 1, &source);
    context_->csSetUnorderedAccessViews(0, 1, &target, nullptr);
    context_->csSetShader(pass1, nullptr, 0);
    context_->dispatch(1, 1, 1);  // 16 × 16 threads, each a 2 × 2 block
    Plane out;
    features->plane(Format::unknown, 0, &out);
    EXPECT_EQ(out.row(0)[5], 0);
    EXPECT_EQ(out.row(1)[5], 10);
    // The far corner shows that the single group reached the whole 32 × 32 output: 16 threads of 2
    // pixels each way. Row 31 holds row 30's luma, 40.
    EXPECT_EQ(out.row(31)[31], 10 + 30);
    pass1->release();
    target->release();
    source->release();
    features->release();
    nv12->release();
}

// Pass 2 with a network that answers pure green: only pixels four or more from every edge use it;
// the band along the edges is the nearest input converted.
TEST_F(Kernels, PassTwoConvertsTheEdgeBandFromTheNearestInput) {
    Texture2D* nv12 = texture(16, 16, Format::nv12, kBindShaderResource);
    Plane luma;
    Plane chroma;
    nv12->plane(Format::r8Unorm, 0, &luma);
    nv12->plane(Format::r8g8Unorm, 0, &chroma);
    for (uint32_t y = 0; y < 16; ++y) {
        std::fill(luma.row(y), luma.row(y) + 16, 235);
    }
    Texture2D* output = texture(32, 32, Format::b8g8r8a8Unorm, kBindUnorderedAccess);
    ViewDesc view;
    view.format = Format::r8Unorm;
    ShaderResourceView* lumaView = nullptr;
    device_->createShaderResourceView(nv12, &view, &lumaView);
    view.format = Format::r8g8Unorm;
    ShaderResourceView* chromaView = nullptr;
    device_->createShaderResourceView(nv12, &view, &chromaView);
    UnorderedAccessView* outputView = nullptr;
    device_->createUnorderedAccessView(output, nullptr, &outputView);
    float stretch[4] = {1, 1, 0, 0};
    BufferDesc bufferDesc;
    // Constant buffers have to be a multiple of 16 bytes in Direct3D 11; four floats are exactly
    // that.
    bufferDesc.byteWidth = sizeof stretch;
    bufferDesc.bindFlags = kBindConstantBuffer;
    SubresourceData initial{stretch, 0, 0};
    Buffer* constants = nullptr;
    ASSERT_EQ(device_->createBuffer(&bufferDesc, &initial, &constants), kOk);

    std::vector<float> weights(189, 0.0f);
    weights[174 + 1] = 1.0f;  // b2: green, whatever the inputs
    // Three rows of Y, U and V factors for red, green and blue, then the three offsets taken off
    // first. Luma 235 gives (235 - 16) × 1.164 = 254.9, which rounds to 255. The twelve values
    // fill the end of the weights, 177 to 188.
    const float bt601[12] = {1.164f, 0,      1.596f, 1.164f,      -0.392f,      -0.813f,
                             1.164f, 2.017f, 0,      16 / 255.0f, 128 / 255.0f, 128 / 255.0f};
    std::copy(bt601, bt601 + 12, weights.begin() + 177);
    ComputeShader* pass2 = shader(ShaderKind::ostrel2xPass2, weights);
    ShaderResourceView* resources[2] = {lumaView, chromaView};
    context_->csSetConstantBuffers(0, 1, &constants);
    context_->csSetShaderResources(0, 2, resources);
    // The kernel writes its picture to slot 2, so the first two slots are bound as null to keep
    // the position.
    UnorderedAccessView* views[3] = {nullptr, nullptr, outputView};
    context_->csSetUnorderedAccessViews(0, 3, views, nullptr);
    context_->csSetShader(pass2, nullptr, 0);
    context_->dispatch(2, 2, 1);

    Plane out;
    output->plane(Format::unknown, 0, &out);
    auto bgr = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = out.row(y) + x * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> white{255, 255, 255};
    const std::vector<int> green{0, 255, 0};
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // The band is measured in output pixels: x = 3 is white, 4 to 27 are green and 28 is
            // white again, which leaves a 24 × 24 green middle.
            bool edge = x < 4 || y < 4 || x >= 28 || y >= 28;
            ASSERT_EQ(bgr(x, y), edge ? white : green) << x << "," << y;
        }
    }
    pass2->release();
    constants->release();
    outputView->release();
    chromaView->release();
    lumaView->release();
    output->release();
    nv12->release();
}

}  // namespace
