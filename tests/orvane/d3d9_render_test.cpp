/*
 * Exercises two Direct3D 9 renderers, the current one and an older one, on a hidden 64 × 32
 * window, through a gpu layer whose adapters, faults and raster position the tests set. A test
 * first prepares that outside state, then calls init, and then asks for the next vertical blank,
 * for permission to present, or for a render. Results are read back from three places: return
 * values, captured log records and the pixels the window shows. The refresh rate and screen height
 * behind the prediction are kept for the process, so a test that changes the display must first
 * make the renderer class forget them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "orvane_test_support.h"
#include "video/presenter/renderer/d3d9_render.h"
#include "video/presenter/renderer/d3d9_render_deprecated.h"

namespace {

using namespace orvane_test;
using orvane::D3d9Render;
using orvane::RenderConfiguration;

// Holds what the tests share: the window, at most one NV12 surface, the display state and the
// captured log. Renderers are locals of the test bodies, so they are gone by the time TearDown
// runs and the surface outlives them.
class D3d9RenderTest : public ::testing::Test {
protected:
    void SetUp() override { window_ = display::createHiddenWindow(64, 32); }
    void TearDown() override {
        // Tests that never call surface() leave this null, so the release has to cope with null as
        // well as with a surface whose renderer has already been destroyed.
        gpu::safeRelease(surface_);
        display::destroyWindow(window_);
    }

    RenderConfiguration config() const {
        RenderConfiguration c;
        c.window = window_;
        c.width = 64;
        c.height = 32;
        // The codec decides the video description that init checks the video processor with. With
        // 1 that check passes; the init fault test uses 3 to make it fail.
        c.codec = 1;
        return c;
    }

    // An NV12 surface of the picture, made on the renderer's device.
    gpu::Surface9* surface(D3d9Render& render, const Picture& picture, uint32_t width = 64,
                           uint32_t height = 32) {
        // The fixture owns one surface at a time, so a second call drops the previous one. A
        // pointer returned earlier must not be used after that.
        gpu::safeRelease(surface_);
        auto* device = static_cast<gpu::Device9*>(render.device());
        device->createOffscreenPlainSurface(width, height, gpu::Format::nv12, gpu::Pool9::defaultPool,
                                            &surface_, nullptr);
        // Width and height are those of the surface, not of the window, so a smaller picture makes
        // the renderer scale it up.
        fillNv12(surface_->luma(), surface_->chroma(), width, height, picture);
        return surface_;
    }

    // Returns a copy of the pixels, so a picture taken before a later render can still be compared
    // with what that render shows.
    std::vector<uint8_t> shown() const { return gpu::windowSurface(window_)->bgra; }

    LayerState layers_;
    LogCapture log_;
    WindowHandle window_ = nullptr;
    gpu::Surface9* surface_ = nullptr;
};

// The prediction from a raster read: the last vertical blank is the scan line's share of a period
// ago, the next one a period after it, plus one period per 60 Hz above the first at 117 Hz and up.
TEST_F(D3d9RenderTest, NextVsyncTimeTable) {
    // The clock stands still unless a test moves it, so a prediction can be compared to the exact
    // microsecond.
    ManualTime time;
    struct Case {
        uint32_t hz;
        int32_t lines;
        std::optional<gpu::RasterStatus> raster;  // none: the raster read fails
        // Microseconds from now to the predicted vertical blank.
        int64_t expected;
        const char* line;
    };
    const Case cases[] = {
        {60, 1080, gpu::RasterStatus{true, 0}, 16666, nullptr},
        {100, 1080, gpu::RasterStatus{true, 0}, 10000, nullptr},
        {120, 1080, gpu::RasterStatus{true, 0}, 8333 * 2, nullptr},
        {144, 1080, gpu::RasterStatus{true, 0}, 6944 * 2, nullptr},
        {240, 1080, gpu::RasterStatus{true, 0}, 4166 * 4, nullptr},
        {0, 1080, gpu::RasterStatus{true, 0}, 16666, "failed to get dx9 refresh rate"},
        {60, 1081, gpu::RasterStatus{false, 540}, 16666 - 8333, nullptr},
        {60, 1081, gpu::RasterStatus{false, 1080}, 0 + 16666 - 16666, nullptr},
        {60, 1, gpu::RasterStatus{false, 0}, 16666, nullptr},
        {60, 0, gpu::RasterStatus{false, 7}, 16666, nullptr},
        {60, 1080, std::nullopt, 16666, "failed to get Raster Status, hr:0x8876086c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.lines) + " lines");
        // Without this, the rows after the first would be predicted with the first row's 60 Hz and
        // 1080 lines.
        D3d9Render::forgetKeptVsyncForTest();
        LayerState::setRefresh(c.hz, c.lines);
        gpu::setAdapterFaults(0, c.raster ? 0 : gpu::fault::rasterStatus);
        gpu::RasterStatus raster = c.raster.value_or(gpu::RasterStatus{false, 999});
        // The position is captured by value because the override stays installed after this pass
        // of the loop has ended.
        gpu::VsyncClock::setRasterOverride([raster] { return raster; });
        // Cleared before the renderer exists, so the count below covers both init and the
        // prediction of this row and nothing earlier.
        log_.clear();
        D3d9Render render;
        ASSERT_TRUE(render.init(config()));
        int64_t now = time.nowUs();
        EXPECT_EQ(render.nextVsyncTime(now) - now, c.expected);
        if (c.line) {
            EXPECT_EQ(log_.count(c.line), 1u);
        }
    }
}

// The screen height and refresh rate of the first call are kept for the process: a later renderer
// on a 60 Hz display still predicts with the 144 Hz period, and adds its own (no) extra step.
TEST_F(D3d9RenderTest, TheFirstCallsDisplayIsKept) {
    ManualTime time;
    gpu::VsyncClock::setRasterOverride([] { return gpu::RasterStatus{true, 0}; });
    LayerState::setRefresh(144);
    D3d9Render first;
    ASSERT_TRUE(first.init(config()));
    EXPECT_EQ(first.nextVsyncTime(time.nowUs()) - time.nowUs(), 6944 * 2);
    // The kept values are deliberately not forgotten here, since the second renderer has to meet
    // those of the first.
    LayerState::setRefresh(60);
    D3d9Render second;
    ASSERT_TRUE(second.init(config()));
    // Reading the display afresh would give 16666, and taking over the first renderer's extra step
    // as well would give 13888.
    EXPECT_EQ(second.nextVsyncTime(time.nowUs()) - time.nowUs(), 6944);
}

// Walks the clock through three 60 Hz intervals. Two separate rules can refuse a present: one was
// already made in the interval, or the interval's deadline has passed.
TEST_F(D3d9RenderTest, ReadyToPresentAllowsOnePresentEarlyInEachInterval) {
    ManualTime time;
    gpu::VsyncClock::setRasterOverride([] { return gpu::RasterStatus{true, 0}; });
    D3d9Render render;
    ASSERT_TRUE(render.init(config()));
    gpu::Surface9* picture = surface(render, gradient);

    EXPECT_FALSE(render.readyToPresent()) << "right after creation: last present 0 lies in [0, next]";
    time.advanceUs(16667);
    EXPECT_TRUE(render.readyToPresent());
    // A render that succeeds is what uses up the interval; asking readyToPresent does not.
    ASSERT_TRUE(render.render(picture, 64, 32, 0));
    EXPECT_FALSE(render.readyToPresent()) << "a second render in the same interval waits";
    time.advanceUs(4000);
    EXPECT_FALSE(render.readyToPresent());
    // Together with the 4000 above this makes 16667 µs since the render, just over one 60 Hz
    // period of 16666.
    time.advanceUs(12667);
    EXPECT_TRUE(render.readyToPresent()) << "the next interval";
    // Nothing was rendered since the last positive answer, so the refusal that follows can only
    // come from the deadline. 16667 − 4667 leaves the 12000 µs named in the message.
    time.advanceUs(4667);
    EXPECT_FALSE(render.readyToPresent()) << "past the deadline, 12 ms before the next vertical blank";
}

TEST_F(D3d9RenderTest, SlowRasterReadsAreLoggedAndCountedEvery30Seconds) {
    ManualTime time;
    // The override moves the clock from inside the read, so a renderer that takes the time before
    // and after it measures 6 ms.
    gpu::VsyncClock::setRasterOverride([&time] {
        time.advanceUs(6000);  // the read takes 6 ms
        return gpu::RasterStatus{true, 0};
    });
    D3d9Render render;
    ASSERT_TRUE(render.init(config()));
    // Two slow reads close together: both get a warning, but only the first gets a count line,
    // because the next count line has to wait 30 seconds.
    render.nextVsyncTime(time.nowUs());
    render.nextVsyncTime(time.nowUs());
    time.advanceUs(30000000);
    render.nextVsyncTime(time.nowUs());
    // The number after the text selects the record type: 1 is information, 2 a warning and 3 an
    // error. Left out, records of any type match.
    EXPECT_EQ(log_.count("GetRasterStatus exception:6 ms", 2), 3u);
    std::vector<LogCapture::Record> counts = log_.matching("raster exception count :", 1);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].message, "raster exception count :1");
    // There were three slow reads in all, so a 2 here shows that the count starts again after it
    // has been written.
    EXPECT_EQ(counts[1].message, "raster exception count :2");
    EXPECT_EQ(counts[0].function, "orvane::D3d9Render::nextVsyncTime");

    gpu::VsyncClock::setRasterOverride([&time] {
        // One microsecond short of 5 ms, which is still accepted without a warning.
        time.advanceUs(4999);
        return gpu::RasterStatus{true, 0};
    });
    log_.clear();
    render.nextVsyncTime(time.nowUs());
    EXPECT_FALSE(log_.has("GetRasterStatus exception"));
}

TEST_F(D3d9RenderTest, AFailingBlitFallsBackToStretchRectForGood) {
    // Scaled from 32 × 16 to 64 × 32, so the blit (bilinear) and the stretch (nearest) differ.
    D3d9Render render;
    ASSERT_TRUE(render.init(config()));
    gpu::Surface9* picture = surface(render, gradient, 32, 16);
    ASSERT_TRUE(render.render(picture, 32, 16, 0));
    // Kept as the reference for a working blit. The same picture goes through each later render,
    // so a difference in pixels means a different path.
    std::vector<uint8_t> blit = shown();

    // The fault stays on for two renders. Both succeed through the stretch, yet the log ends up
    // with one blit error, so the second render did not try the blit.
    gpu::setAdapterFaults(0, gpu::fault::blt);
    ASSERT_TRUE(render.render(picture, 32, 16, 0));
    std::vector<uint8_t> stretched = shown();
    EXPECT_NE(stretched, blit);
    ASSERT_TRUE(render.render(picture, 32, 16, 0));
    gpu::setAdapterFaults(0, 0);
    ASSERT_TRUE(render.render(picture, 32, 16, 0));
    EXPECT_EQ(shown(), stretched) << "the blit is not tried again";
    EXPECT_EQ(log_.count("failed to call video processBlt, hr:0x80004005", 1), 1u);

    // The blit has been given up by now, so nothing is left to fall back on and render has to
    // report the failure.
    gpu::setAdapterFaults(0, gpu::fault::stretchRect);
    EXPECT_FALSE(render.render(picture, 32, 16, 0));
    EXPECT_EQ(log_.count("failed to call stretchRect, hr:0x8876086c", 2), 1u);
    gpu::setAdapterFaults(0, 0);
    EXPECT_FALSE(render.render(nullptr, 32, 16, 0));
}

TEST_F(D3d9RenderTest, APresentIntoAGoneWindowFails) {
    D3d9Render render;
    ASSERT_TRUE(render.init(config()));
    gpu::Surface9* picture = surface(render, gradient);
    ASSERT_TRUE(render.render(picture, 64, 32, 0));
    EXPECT_EQ(gpu::windowSurface(window_)->presents, 1u);
    // TearDown destroys this window a second time, so destroyWindow has to accept one that is
    // already gone. The window's surface can still be read afterwards, which is how the unchanged
    // present count is checked.
    display::destroyWindow(window_);
    EXPECT_FALSE(render.render(picture, 64, 32, 0));
    EXPECT_EQ(log_.count("failed to call presenteEx, hr:0x88760868", 2), 1u);
    EXPECT_EQ(gpu::windowSurface(window_)->presents, 1u);
}

TEST_F(D3d9RenderTest, DeviceInfoAndTheAdapterFacts) {
    gpu::Adapter a;
    a.description = "Test GPU";
    a.driver = "testdrv.dll";
    // The version is packed as four 16-bit parts, highest first: 27, 21, 14 and 5206. The device
    // information shows it twice, as one signed decimal number and in dotted form.
    a.driverVersion = (uint64_t{27} << 48) | (uint64_t{21} << 32) | (uint64_t{14} << 16) | 5206;
    // High part 2 and low part 0xABCD, printed in the log without a gap as 0x20000abcd.
    a.luid = (uint64_t{2} << 32) | 0xABCD;
    // Has to be in place before init, which takes the description, driver and identifier from the
    // adapter.
    gpu::setAdapterTable(std::vector<gpu::Adapter>{a});
    RenderConfiguration c = config();
    c.fullScreen = true;
    D3d9Render render;
    ASSERT_TRUE(render.init(c));
    EXPECT_EQ(render.deviceInfo(), "Test GPU, d3d9 driver[testdrv.dll, " +
                                       std::to_string(static_cast<long long>(a.driverVersion)) +
                                       ", 27.21.14.5206]");
    EXPECT_EQ(render.adapterDescription(), "Test GPU");
    EXPECT_EQ(render.adapterLuid(), static_cast<int64_t>(a.luid));
    EXPECT_TRUE(render.fullScreen());
    EXPECT_EQ(render.deviceContext(), nullptr);
    EXPECT_TRUE(log_.has("initial d3d9 on Test GPU, d3d9 driver[testdrv.dll", 1));
    EXPECT_TRUE(log_.has("luid:0x20000abcd", 1));
}

// Each row breaks one step of init and expects that step's own error, then checks that the failed
// renderer leaves a later one usable.
TEST_F(D3d9RenderTest, InitFaultsFailWithTheirOwnLine) {
    struct Case {
        uint64_t fault;
        const char* line;
    };
    const Case cases[] = {
        {gpu::fault::direct3dCreate, "fail to create d3d9ex, hr:0x8876086a"},
        {gpu::fault::adapterIdentifier, "fail to get adapter id, hr:0x8876086a"},
        {gpu::fault::device9, "fail to create device,hr:0x8876086a"},
        {gpu::fault::backBuffer9, "fail to create back buffer, hr:0x8876086c"},
        {gpu::fault::processorService, "fail to create video service, hr:0x80004002"},
        {gpu::fault::processorCaps,
         "GetVideoProcessorCaps() failed for DXVA2_VideoProcProgressiveDevice: 0x80004005"},
        {gpu::fault::processorNotHardware, "DXVA2_VideoProcProgressiveDevice is not hardware: 0"},
        {gpu::fault::processorNoYuvToRgb, "DXVA2_VideoProcProgressiveDevice can't convert YUV2RGB: 6"},
        {gpu::fault::processorNoStretch, "DXVA2_VideoProcProgressiveDevice can't stretch video : 1"},
        {gpu::fault::processorCreate,
         "CreateVideoProcessor() failed for DXVA2_VideoProcProgressiveDevice: 0x80004005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        gpu::setAdapterFaults(0, c.fault);
        log_.clear();
        // Held by pointer so that the failed renderer can be destroyed at a chosen moment, while
        // the working one is alive.
        auto failing = std::make_shared<D3d9Render>();
        EXPECT_FALSE(failing->init(config()));
        EXPECT_EQ(log_.count(c.line, 3), 1u);
        EXPECT_EQ(log_.count("", 3), 1u);

        gpu::setAdapterFaults(0, 0);
        auto working = std::make_shared<D3d9Render>();
        ASSERT_TRUE(working->init(config()));
        // Destroying a half-made renderer must not take away anything the working one depends on;
        // the render after it would show that.
        failing.reset();
        EXPECT_TRUE(working->render(surface(*working, gradient), 64, 32, 0));
    }

    // Another codec leaves the video description empty, and the processor check refuses it.
    RenderConfiguration other = config();
    other.codec = 3;
    log_.clear();
    D3d9Render render;
    EXPECT_FALSE(render.init(other));
    EXPECT_TRUE(
        log_.has("GetVideoProcessorCaps() failed for DXVA2_VideoProcProgressiveDevice: 0x80070057", 3));

    // A failing display mode is only a warning: the rate is then 0, so 60.
    gpu::setAdapterFaults(0, gpu::fault::displayMode);
    log_.clear();
    D3d9Render noMode;
    EXPECT_TRUE(noMode.init(config()));
    EXPECT_TRUE(log_.has("failed to call GetAdapterDisplayMode, hr:0x8876086a", 2));
    EXPECT_TRUE(log_.has("failed to get dx9 refresh rate", 3));
}

TEST_F(D3d9RenderTest, TheOlderRendererDiffersInItsTextsAndHasNoHighRefreshStep) {
    ManualTime time;
    gpu::VsyncClock::setRasterOverride([] { return gpu::RasterStatus{true, 0}; });
    LayerState::setRefresh(0);
    orvane::DeprecatedD3d9Render older;
    ASSERT_TRUE(older.init(config()));
    EXPECT_TRUE(log_.has("failed to get refresh rate, set to 60", 3));
    EXPECT_TRUE(log_.has("display 0 fps: 60", 1));
    EXPECT_EQ(older.refreshRate(), 60);

    // The first renderer of this test ran with the 60 Hz fallback, so what was kept has to go
    // before 144 Hz can count.
    orvane::DeprecatedD3d9Render::forgetKeptVsyncForTest();
    LayerState::setRefresh(144);
    orvane::DeprecatedD3d9Render fast;
    ASSERT_TRUE(fast.init(config()));
    EXPECT_EQ(fast.refreshRate(), 144);
    // One period of 6944 µs, where the current renderer would answer 13888 for the same display.
    EXPECT_EQ(fast.nextVsyncTime(time.nowUs()) - time.nowUs(), 6944);

    gpu::setAdapterFaults(0, gpu::fault::rasterStatus);
    log_.clear();
    fast.nextVsyncTime(time.nowUs());
    std::vector<LogCapture::Record> failed = log_.matching("failed to get Raster Status", 2);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].function, "orvane::DeprecatedD3d9Render::nextVsyncTime");

    gpu::setAdapterFaults(0, 0);
    // The fixture's surface() takes the current renderer only, so this surface is made by hand and
    // released at the end of the test.
    gpu::Surface9* picture = nullptr;
    static_cast<gpu::Device9*>(fast.device())
        ->createOffscreenPlainSurface(64, 32, gpu::Format::nv12, gpu::Pool9::defaultPool, &picture, nullptr);
    fillNv12(picture->luma(), picture->chroma(), 64, 32, gradient);
    EXPECT_TRUE(fast.render(picture, 64, 32, 0));
    picture->release();
}

// The older renderer's prediction: a failed raster read counts as the top of the screen, and a
// screen of one line or none is not interpolated over.
TEST_F(D3d9RenderTest, TheOlderRenderersNextVsyncTimeTable) {
    ManualTime time;
    struct Case {
        uint32_t hz;
        int32_t lines;
        std::optional<gpu::RasterStatus> raster;  // none: the raster read fails
        int64_t expected;
    };
    // The arithmetic is that of the current renderer without the extra periods, so 144 Hz gives
    // 6944. The last row's 1081 lines matter: a position of 540 used by mistake would give 8333
    // instead of 16666.
    const Case cases[] = {
        {60, 1080, gpu::RasterStatus{true, 0}, 16666},
        {144, 1080, gpu::RasterStatus{true, 0}, 6944},
        {60, 1081, gpu::RasterStatus{false, 540}, 16666 - 8333},
        {60, 1081, gpu::RasterStatus{false, 1080}, 0},
        {60, 1, gpu::RasterStatus{false, 0}, 16666},
        {60, 0, gpu::RasterStatus{false, 7}, 16666},
        {60, 1081, std::nullopt, 16666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.lines) + " lines");
        // The older class is reset through a function of its own, before the row's display is set.
        orvane::DeprecatedD3d9Render::forgetKeptVsyncForTest();
        LayerState::setRefresh(c.hz, c.lines);
        gpu::setAdapterFaults(0, c.raster ? 0 : gpu::fault::rasterStatus);
        const gpu::RasterStatus raster = c.raster.value_or(gpu::RasterStatus{false, 540});
        gpu::VsyncClock::setRasterOverride([raster] { return raster; });
        orvane::DeprecatedD3d9Render render;
        ASSERT_TRUE(render.init(config()));
        const int64_t now = time.nowUs();
        EXPECT_EQ(render.nextVsyncTime(now) - now, c.expected);
    }
    // The last row leaves the raster fault switched on.
    gpu::setAdapterFaults(0, 0);
}

}  // namespace
