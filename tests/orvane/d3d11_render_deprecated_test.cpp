/*
 * Tests the older Direct3D 11 renderer, above all the thread it runs to record vertical blanks and
 * the next-blank time it predicts from them. The clock is manual, so that thread sleeps until a
 * test moves time on. A renderer whose init succeeded therefore has to be ended through stop(),
 * which moves the clock while another thread tears the renderer down; destroying it directly would
 * wait for a blank that does not come. Where init fails the thread is not started, and the
 * renderer can simply be destroyed.
 */
#include <gtest/gtest.h>

#include "threads.h"

#include <future>
#include <thread>
#include <memory>

#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/dwm.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "orvane_test_support.h"
#include "video/presenter/renderer/d3d11_render_deprecated.h"

namespace {

using CoreTestSupport::threadCount;
using CoreTestSupport::waitForThreadCount;

using namespace orvane_test;
using orvane::DeprecatedD3d11Render;
using orvane::RenderConfiguration;

class DeprecatedD3d11RenderTest : public ::testing::Test {
protected:
    void SetUp() override { window_ = display::createHiddenWindow(64, 36); }
    void TearDown() override { display::destroyWindow(window_); }

    RenderConfiguration config(uint64_t pos = 0) const {
        RenderConfiguration c;
        c.window = window_;
        c.width = 64;
        c.height = 36;
        // Codec 2 is H.265, whose surfaces are aligned to 128; the texture array made further down
        // is 128×128 for that reason.
        c.codec = 2;
        c.videoWidth = 64;
        c.videoHeight = 36;
        c.pos = pos;
        return c;
    }

    // Stops the renderer's vsync thread on the manual clock: uninit joins it after its next
    // vertical blank. The thread may be between two waits when uninit starts and then waits for
    // a blank after the first move, so the clock moves a period at a time until the join is done.
    void stop(std::unique_ptr<DeprecatedD3d11Render>& render) {
        // A joined thread rather than std::async, so no helper thread is left when this returns.
        std::promise<void> done;
        // Taken before the thread starts, so the loop below has something to wait on from the
        // first moment.
        std::future<void> stopped = done.get_future();
        // The references stay valid because stop joins this thread before it returns.
        std::thread stopper([&render, &done] {
            render.reset();
            done.set_value();
        });
        // Time must not move before uninit has begun, or the blank could pass while the renderer
        // is still running normally.
        log_.waitFor("orvane::DeprecatedD3d11Render::uninit");
        do {
            // Simulated time jumps a whole period while the wait below lasts one real millisecond,
            // which gives the vsync thread a chance to wake and finish.
            time_.advanceUs(gpu::VsyncClock::periodUs());
        } while (stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
        // The promise is fulfilled shortly before the thread ends; joining makes sure it is gone
        // when a caller counts threads.
        stopper.join();
    }

    LayerState layers_;
    ManualTime time_;
    LogCapture log_;
    WindowHandle window_ = nullptr;
};

TEST_F(DeprecatedD3d11RenderTest, TheVsyncThreadRunsFromInitUntilUninitJoinsIt) {
    size_t before = threadCount();
    // Read before init because the counter runs on across renderers; the wait below is for one
    // more than this.
    uint64_t waits = gpu::VsyncClock::vblankWaitsBegun();
    auto render = std::make_unique<DeprecatedD3d11Render>();
    ASSERT_TRUE(render->init(config()));
    EXPECT_EQ(log_.count("vsync-signal thread start", 1), 1u) << "running before init returns";
    EXPECT_EQ(threadCount(), before + 1);
    // Returns once the new thread is asleep in its first wait, so stop begins from a known state.
    gpu::VsyncClock::awaitVblankWaits(waits + 1);
    stop(render);
    EXPECT_EQ(log_.count("vsync-signal thread exit", 1), 1u);
    EXPECT_TRUE(waitForThreadCount(before));
}

TEST_F(DeprecatedD3d11RenderTest, NextVsyncTimeTable) {
    gpu::setDwmTiming(gpu::DwmTiming{gpu::kOk, 100, 1});  // a period of 10 000 µs
    auto render = std::make_unique<DeprecatedD3d11Render>();
    uint64_t waits = gpu::VsyncClock::vblankWaitsBegun();
    ASSERT_TRUE(render->init(config()));
    // The rate comes from the DWM timing set above, not from the 60 Hz vsync clock.
    EXPECT_EQ(render->refreshRate(), 100);
    const int64_t period = 10000;

    // Before the first vertical blank each call moves the fallback on by a period.
    int64_t now = time_.nowUs();
    EXPECT_EQ(render->nextVsyncTime(now), now + period);
    EXPECT_EQ(render->nextVsyncTime(now), now + 2 * period);
    // Another period on the fallback would give now + 3 periods, which lies before the time asked
    // about, so the count restarts from that time and ends one period after it.
    EXPECT_EQ(render->nextVsyncTime(now + 5 * period), now + 6 * period);

    // The vsync clock ticks at the monitor's 60 Hz; the thread records the tick it wakes at.
    gpu::VsyncClock::awaitVblankWaits(waits + 1);
    int64_t tick = gpu::VsyncClock::nextTick(time_.nowUs());
    // Lands exactly on the tick, so the value the thread stores is known to the microsecond.
    time_.advanceUs(tick - time_.nowUs());
    gpu::VsyncClock::awaitVblankWaits(waits + 2);  // back asleep: the tick is stored

    log_.clear();
    EXPECT_EQ(render->nextVsyncTime(tick - 1), tick) << "a vertical blank after now";
    EXPECT_EQ(render->nextVsyncTime(tick), tick) << "a vertical blank at now";
    EXPECT_FALSE(log_.has("vsync signal not updated"));
    // Whole periods are added to the stored tick until the result is no longer before now: 10000,
    // 20000 and 30000 fall short of 35000, and 40000 does not. Passing step 2 gives the single
    // warning.
    EXPECT_EQ(render->nextVsyncTime(tick + 35000), tick + 4 * period);
    EXPECT_EQ(log_.count("vsync signal not updated for a long time.", 2), 1u);
    log_.clear();
    EXPECT_EQ(render->nextVsyncTime(tick + 10 * period), tick + 10 * period);
    EXPECT_EQ(log_.count("vsync signal not updated for a long time.", 2), 2u) << "at steps 2 and 10";
    log_.clear();
    // The returned time does not matter here; 21 steps are taken to reach the third warning.
    render->nextVsyncTime(tick + 21 * period);
    EXPECT_EQ(log_.count("vsync signal not updated for a long time.", 2), 3u) << "at steps 2, 10 and 20";
    stop(render);
}

TEST_F(DeprecatedD3d11RenderTest, RenderUsesOnlyTheSliceViews) {
    auto render = std::make_unique<DeprecatedD3d11Render>();
    ASSERT_TRUE(render->init(config()));
    // init succeeded, but without views there is nothing to draw from, whatever size is passed.
    EXPECT_FALSE(render->render(nullptr, 64, 36, 0));
    auto* device = static_cast<gpu::Device11*>(render->device());
    // Both slices start out white, luma 235; slice 1 is then painted over with black, luma 16, so
    // the pixel shown tells which slice was used.
    gpu::Texture2D* array = makeNv12Array(device, 128, 128, 2, 64, 36, [](uint32_t, uint32_t) {
        return Yuv{235, 128, 128};
    });
    gpu::Plane luma;
    gpu::Plane chroma;
    array->plane(gpu::Format::r8Unorm, 1, &luma);
    array->plane(gpu::Format::r8g8Unorm, 1, &chroma);
    fillNv12(luma, chroma, 64, 36, [](uint32_t, uint32_t) { return Yuv{16, 128, 128}; });
    // The list has one entry per slice, and here both entries are the same array.
    ASSERT_TRUE(render->initShaderResourceViews({array, array}));
    array->release();

    // Reading through this pointer would crash, so a successful render shows that the surface
    // argument is not used.
    void* notASurface = reinterpret_cast<void*>(0x1);
    EXPECT_TRUE(render->render(notASurface, 0, 0, 0));
    // In limited range luma 235 is full white and 16 is black, hence 255 here and 0 for the other
    // slice.
    EXPECT_EQ(pixelAt(gpu::windowSurface(window_)->bgra, 64, 10, 10).r, 255);
    EXPECT_TRUE(render->render(notASurface, 0, 0, 1));
    EXPECT_EQ(pixelAt(gpu::windowSurface(window_)->bgra, 64, 10, 10).r, 0);
    // Two slices make 0 and 1 the valid indexes; 2 is refused with a warning and nothing is drawn.
    EXPECT_FALSE(render->render(notASurface, 0, 0, 2));
    EXPECT_EQ(log_.count("no shader resource views for slice 2 of 2", 2), 1u);
    stop(render);
}

TEST_F(DeprecatedD3d11RenderTest, InitFaultsFailWithTheirOwnLine) {
    struct Case {
        uint64_t fault;
        const char* line;
        int type;
    };
    // A missing output is logged as information at this point, while the other faults are errors.
    // The texts are compared as logged, spacing included.
    const Case cases[] = {
        {gpu::fault::output, "fail to get display 0 refresh rate, unable to get vsync signal", 1},
        {gpu::fault::swapChain, "fail to create swap chain, hr:0x887a0001", 3},
        {gpu::fault::swapChain2, "fail to create dxgi swap chain, hr:0x80004002", 3},
        {gpu::fault::vertexShader, "fail to create vertex shader, hr:0x80004005", 3},
        {gpu::fault::inputLayout, "fail to create input layout,  hr:0x80004005", 3},
        {gpu::fault::buffer, "fail to create vertex buffer, hr:0x8007000e", 3},
        {gpu::fault::pixelShader, "fail to create pixel shader, hr:0x80004005", 3},
        {gpu::fault::samplerState, "fail to create sampler state failed,hr:0x80004005", 3},
        {gpu::fault::blendState, "fail to create blend state, hr:0x80004005", 3},
        {gpu::fault::getBuffer, "fail to get buffer, hr:0x887a0001", 3},
        {gpu::fault::renderTargetView, "fail to create render target view, hr: 0x8007000e", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Set before init, which has to meet the fault on its way and log that step's line once.
        gpu::setAdapterFaults(0, c.fault);
        log_.clear();
        auto render = std::make_unique<DeprecatedD3d11Render>();
        EXPECT_FALSE(render->init(config()));
        EXPECT_EQ(log_.count(c.line, c.type), 1u);
        EXPECT_FALSE(log_.has("vsync-signal thread start"));
        // No vsync thread was started, so there is nothing to join and the clock need not move.
        render.reset();
    }
    gpu::setAdapterFaults(0, gpu::fault::output);
    log_.clear();
    // The same fault as the first case, checked for the second line it causes: an error saying
    // that init gave up.
    DeprecatedD3d11Render noOutput;
    EXPECT_FALSE(noOutput.init(config()));
    EXPECT_EQ(log_.count("failed to get main adatper info", 3), 1u);
    gpu::setAdapterFaults(0, 0);
}

}  // namespace
