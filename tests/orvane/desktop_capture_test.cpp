// The desktop capturer over the duplication layer's test screen: the screen it chooses, its frames,
// its refusals, and how it renews a lost duplication.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "display/monitors.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/duplication.h"
#include "gpu/shared_texture.h"
#include "gpu/vsync.h"
#include "log.h"
#include "orvane_test_support.h"
#include "video/capture/dxgi/dxgi_capture.h"

namespace {

using orvane::DxgiCapturer;
using orvane_test::LogCapture;

// Drives DxgiCapturer against an in-memory desktop whose monitors, pixels, duplication limit and
// losses of access are set through global test hooks. A typical test sets such a state, calls
// init(), pairs getNextFrame() with doneNextFrame(), and tells outputs and images apart by the
// grey of the first byte. Failures show in the return value and the captured log, while the
// texture pointer the caller passed in has to stay as it was. The fixture compares the number of
// live GPU objects before and after, so a test also fails when something is left unreleased.
display::MonitorInfo monitor(const char* name, display::Rect rect, bool primary, uint32_t hz = 60) {
    display::MonitorInfo info;
    info.adapterName = name;
    info.monitorName = name;
    info.rect = rect;
    info.refreshHz = hz;
    info.primary = primary;
    return info;
}

const display::MonitorInfo kMain = monitor("MAIN", {0, 0, 1280, 720}, true);
// The rectangle starts at x = 1280, where the desktop image changes grey, so the first byte of a
// captured texture tells which monitor was duplicated.
const display::MonitorInfo kSide = monitor("SIDE", {1280, 0, 2560, 720}, false);

uint8_t firstByte(gpu::Texture2D* texture) {
    // A missing texture reads as 0, which no test uses as a grey, so it cannot pass for an image.
    return texture ? texture->sliceData(0)[0] : 0;
}

// No X display; a desktop of 2560×720 whose left half (the primary monitor's) is one grey level
// and whose right half another; a device on the default adapter.
class DesktopCapture : public ::testing::Test {
protected:
    void SetUp() override {
        display::x11::overrideDisplayForTest(std::string());
        setMonitors({kMain});
        setDesktop(0x40, 0x80);
        // Taken before the factory, adapter and device exist, so that TearDown() also notices a
        // leak of one of these.
        live_ = gpu::liveObjectsForTest();
        gpu::DxgiFactory* factory = nullptr;
        gpu::DxgiFactory::create(&factory);
        gpu::DxgiAdapter* adapter = nullptr;
        factory->enumAdapters1(0, &adapter);
        // The adapter holds its own reference, so the factory can go before the adapter is used.
        factory->release();
        // Direct3D 11 accepts an explicit adapter only together with the unknown driver type.
        gpu::createDevice11(adapter, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion,
                            &device_, nullptr, &context_);
        adapter->release();
    }
    void TearDown() override {
        // The capturer is a member and would be destroyed only after TearDown(), so it has to let
        // go of its duplication here, before the counts are compared.
        capturer_.uninit();
        gpu::safeRelease(context_);
        gpu::safeRelease(device_);
        EXPECT_EQ(gpu::liveObjectsForTest(), live_) << "every object released";
        EXPECT_EQ(gpu::liveDuplicationsForTest(), 0u);
        // These hooks are global and outlast the fixture; settings left in place would reach the
        // next test.
        gpu::resetDuplicationForTest();
        display::setMonitorsForTest(std::nullopt);
        display::x11::overrideDisplayForTest(std::nullopt);
    }

    static void setMonitors(std::vector<display::MonitorInfo> list) {
        display::setMonitorsForTest(std::move(list));
    }

    // Calling this with the same greys and another pointer position gives a frame in which only
    // the pointer moved.
    void setDesktop(uint8_t left, uint8_t right, gpu::Point pointer = {10, 10}) {
        gpu::DesktopImage desktop;
        desktop.width = 2560;
        desktop.height = 720;
        desktop.bgra.resize(size_t(2560) * 720 * 4);
        for (size_t i = 0; i < desktop.bgra.size(); i += 4) {
            // i / 4 is the pixel number and its remainder by 2560 the column: pixel 1279 ends the
            // left half, 1280 begins the right one, and 2560 is back on the left in the next row.
            const uint8_t v = (i / 4) % 2560 < 1280 ? left : right;
            desktop.bgra[i] = desktop.bgra[i + 1] = desktop.bgra[i + 2] = v;
            desktop.bgra[i + 3] = 0xFF;
        }
        desktop.pointer = pointer;
        gpu::setDesktopForTest(desktop);
    }

    // A frame that carries a new image, released again.
    gpu::Texture2D* frame() {
        DxgiCapturer::FrameInfo info;
        EXPECT_TRUE(capturer_.getNextFrame(0, info));
        EXPECT_FALSE(info.timedOut);
        EXPECT_TRUE(capturer_.doneNextFrame());
        // The pointer is borrowed: callers read it after the frame is done but never release it,
        // and the object count in TearDown() balances without that.
        return info.texture;
    }

    uint64_t live_ = 0;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* context_ = nullptr;
    DxgiCapturer capturer_;
};

TEST_F(DesktopCapture, NullDeviceOrContextIsAParameterErrorAndNothingWorksBeforeInit) {
    orvane_test::ManualTime time;  // a vblank wait would block on it
    LogCapture log;
    EXPECT_FALSE(capturer_.init(nullptr, context_, 0));
    EXPECT_FALSE(capturer_.init(device_, nullptr, 0));
    EXPECT_EQ(log.count("parameter error", orvane::kLogError), 2u);
    EXPECT_EQ(log.matching("parameter error").front().function, "orvane::DxgiCapturer::init");
    DxgiCapturer::FrameInfo info;
    EXPECT_FALSE(capturer_.getNextFrame(0, info));
    EXPECT_FALSE(capturer_.doneNextFrame());
    capturer_.waitForVblank();  // returns at once
    EXPECT_EQ(gpu::liveDuplicationsForTest(), 0u);

    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    // From here on the capturer has to refuse calls just as it did before its first init().
    capturer_.uninit();
    EXPECT_FALSE(capturer_.getNextFrame(0, info));
    EXPECT_FALSE(capturer_.doneNextFrame());
    capturer_.waitForVblank();
    // The failed calls have left the caller's structure untouched.
    EXPECT_EQ(info.texture, nullptr);
}

TEST_F(DesktopCapture, TheScreenChosenFollowsTheMonitorCount) {
    struct Case {
        const char* name;
        std::vector<display::MonitorInfo> monitors;
        unsigned screen;
        bool ok;
        uint8_t grey;  // of the duplicated output
        bool countLine;
    };
    // With a single monitor the screen number does not matter. With two, 0 and 1 both mean the
    // primary and 2 the other one; 3 is refused. The monitor count is logged only for the numbers
    // above 1.
    const Case cases[] = {
        {"one monitor, screen 2", {kMain}, 2, true, 0x40, false},
        {"two monitors, screen 0", {kMain, kSide}, 0, true, 0x40, false},
        {"two monitors, screen 1", {kMain, kSide}, 1, true, 0x40, false},
        {"two monitors, screen 2", {kMain, kSide}, 2, true, 0x80, true},
        {"two monitors, screen 3", {kMain, kSide}, 3, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMonitors(c.monitors);
        LogCapture log;
        // Destroyed at the end of each round, which must end its duplication; otherwise the live
        // count below would grow from row to row.
        DxgiCapturer capturer;
        EXPECT_EQ(capturer.init(device_, context_, c.screen), c.ok);
        EXPECT_EQ(log.count("screen count = 2", orvane::kLogInfo), c.countLine ? 1u : 0u);
        EXPECT_EQ(log.has("InitDupl fail", orvane::kLogError), !c.ok);
        DxgiCapturer::FrameInfo info;
        EXPECT_EQ(capturer.getNextFrame(0, info), c.ok);
        if (c.ok) {
            EXPECT_EQ(firstByte(info.texture), c.grey);
            gpu::Texture2DDesc desc;
            info.texture->getDesc(&desc);
            EXPECT_EQ(desc.width, 1280u);
            EXPECT_EQ(desc.height, 720u);
            EXPECT_TRUE(capturer.doneNextFrame());
        }
        EXPECT_EQ(gpu::liveDuplicationsForTest(), c.ok ? 1u : 0u)
            << "nothing stays duplicated after a failure";
    }
}

TEST_F(DesktopCapture, TheDuplicationLimitRefusesInitAndAResetInThatState) {
    // A limit of 0 makes any new duplication fail, as if other applications had used up the
    // allowed number.
    gpu::setDuplicationLimitForTest(0);
    {
        LogCapture log;
        EXPECT_FALSE(capturer_.init(device_, context_, 0));
        EXPECT_TRUE(
            log.has("There is already the maximum number of applications using the Desktop Duplication "
                    "API running, please close one of those applications and then try again.",
                    orvane::kLogError));
        EXPECT_TRUE(log.has("InitDupl fail"));
        EXPECT_EQ(log.matching("There is already").front().function, "orvane::DUPLICATIONMANAGER::InitDupl");
    }
    gpu::setDuplicationLimitForTest(std::nullopt);
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    gpu::Texture2D* first = frame();
    // The limit stops the reset and not the running duplication, so access has to be lost as well
    // before it has an effect.
    gpu::setDuplicationLimitForTest(0);
    gpu::loseDuplicationAccessForTest(1);
    LogCapture log;
    DxgiCapturer::FrameInfo info;
    // Filled in beforehand, so that the check after the failure can tell whether the pointer was
    // overwritten.
    info.texture = first;
    EXPECT_FALSE(capturer_.getNextFrame(0, info));
    // 887a0022 is DXGI_ERROR_NOT_CURRENTLY_AVAILABLE. During a reset this refusal is logged by its
    // code, without the advice to close an application that init() gives.
    EXPECT_TRUE(log.has("Failed to get duplicate output in DUPLICATIONMANAGER, HRESULT：887a0022.",
                        orvane::kLogError));
    EXPECT_FALSE(log.has("There is already"));
    EXPECT_TRUE(log.has("get frame fail", orvane::kLogInfo));
    EXPECT_EQ(info.texture, first);

    gpu::setDuplicationLimitForTest(std::nullopt);
    EXPECT_TRUE(capturer_.getNextFrame(0, info)) << "the next call duplicates again";
    EXPECT_FALSE(info.timedOut);
}

TEST_F(DesktopCapture, FramesTimeOutsAndPointerOnlyFrames) {
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    DxgiCapturer::FrameInfo info;
    ASSERT_TRUE(capturer_.getNextFrame(0, info));
    EXPECT_FALSE(info.timedOut);
    gpu::Texture2D* first = info.texture;
    EXPECT_EQ(firstByte(first), 0x40);
    EXPECT_TRUE(capturer_.doneNextFrame());

    // A time-out is a success with timedOut set: the call returns true, the last texture stays in
    // place, and no frame is held that would need doneNextFrame().
    ASSERT_TRUE(capturer_.getNextFrame(0, info)) << "an unchanged screen";
    EXPECT_TRUE(info.timedOut);
    EXPECT_EQ(info.texture, first);

    setDesktop(0x40, 0x80, {200, 100});  // the pointer alone moved
    ASSERT_TRUE(capturer_.getNextFrame(0, info));
    EXPECT_FALSE(info.timedOut);
    EXPECT_EQ(info.texture, first) << "no new texture";
    EXPECT_EQ(firstByte(info.texture), 0x40) << "and the old one still readable";
    EXPECT_TRUE(capturer_.doneNextFrame());
    ASSERT_TRUE(capturer_.getNextFrame(0, info)) << "released: the next acquisition works";
    EXPECT_TRUE(info.timedOut);

    LogCapture log;
    EXPECT_FALSE(capturer_.doneNextFrame()) << "nothing acquired after a time-out";
    // 887a0001 is DXGI_ERROR_INVALID_CALL, the answer to releasing a frame that is not held.
    EXPECT_TRUE(
        log.has("Failed to release frame in DUPLICATIONMANAGER, HRESULT：887a0001.", orvane::kLogError));
    EXPECT_EQ(log.matching("Failed to release").front().function,
              "orvane::DUPLICATIONMANAGER::DoneWithFrame");

    setDesktop(0x44, 0x80, {200, 100});
    // The refused release has done no harm to the duplication: the next changed image arrives as
    // usual.
    EXPECT_EQ(firstByte(frame()), 0x44);
}

TEST_F(DesktopCapture, WaitForVblankWaitsForTheNextTickOfTheClock) {
    orvane_test::ManualTime time;
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    // Read before the thread starts, so that its wait is sure to be counted on top of this number.
    const uint64_t begun = gpu::VsyncClock::vblankWaitsBegun();
    auto waited = std::async(std::launch::async, [this] { capturer_.waitForVblank(); });
    // The clock may move only once the thread is waiting. Advanced earlier, the tick would be gone
    // before the wait began, and the manual clock would give no further one.
    gpu::VsyncClock::awaitVblankWaits(begun + 1);
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // 1000000 / 60 is cut to 16666, so adding 1 takes the clock just over a full 60 Hz period and
    // past a tick.
    time.advanceUs(1000000 / 60 + 1);
    waited.get();
}

TEST_F(DesktopCapture, ThirtyOneResetsPassWithinOneInitAndANewInitGivesAFreshBudget) {
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    gpu::Texture2D* first = frame();
    // One loss more than the budget: 31 are answered by a reset, and the 32nd meets the limit.
    gpu::loseDuplicationAccessForTest(32);
    LogCapture log;
    DxgiCapturer::FrameInfo info;
    for (int n = 1; n <= 31; ++n) {
        info.texture = first;
        // A reset counts as success without a new image: the call returns true, timedOut stays
        // false and the caller keeps the texture it had.
        ASSERT_TRUE(capturer_.getNextFrame(0, info)) << n;
        EXPECT_FALSE(info.timedOut) << n;
        EXPECT_EQ(info.texture, first) << "no new texture, " << n;
    }
    EXPECT_EQ(
        log.count("Failed to acquire next frame in DUPLICATIONMANAGER, HRESULT：DXGI_ERROR_ACCESS_LOST. "
                  "Reset Duplicator.",
                  orvane::kLogError),
        31u);
    EXPECT_FALSE(log.has("reach the upper limit"));
    EXPECT_FALSE(capturer_.getNextFrame(0, info)) << "the 32nd loss";
    const auto limit = log.matching("Reset duplicator count:31 reach the upper limit.", orvane::kLogError);
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit.front().function, "orvane::DUPLICATIONMANAGER::ResetDuplicator");
    EXPECT_EQ(log.count("get frame fail", orvane::kLogInfo), 1u);
    // No losses are armed any more, but a spent budget is final until the next init().
    EXPECT_FALSE(capturer_.getNextFrame(0, info)) << "and every later call";

    // init() without uninit() before it has to replace the old duplication, which the live count
    // of 1 confirms.
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    EXPECT_EQ(gpu::liveDuplicationsForTest(), 1u) << "the old manager is gone";
    frame();
    // Exactly the budget this time, so all 31 calls pass; had the count carried over from the
    // first init(), the first one would fail.
    gpu::loseDuplicationAccessForTest(31);
    for (int n = 1; n <= 31; ++n) {
        ASSERT_TRUE(capturer_.getNextFrame(0, info)) << "a fresh budget, " << n;
    }
}

TEST_F(DesktopCapture, AfterAModeChangeEveryFrameFailsUntilInit) {
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    frame();
    // No loss of access is armed; the new size alone makes the calls fail.
    setMonitors({monitor("MAIN", {0, 0, 1920, 1080}, true)});
    LogCapture log;
    DxgiCapturer::FrameInfo info;
    for (int n = 0; n < 3; ++n) {
        // The mode seen by init() is kept for comparison and not updated on failure, so the change
        // is found and logged again on each call.
        EXPECT_FALSE(capturer_.getNextFrame(0, info)) << n;
    }
    const auto changes = log.matching("resolution change:(1280,720,60)->(1920,1080,60)", orvane::kLogInfo);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.front().function, "orvane::DUPLICATIONMANAGER::IsResolutionChanged");
    EXPECT_EQ(log.count("get frame fail"), 3u);

    ASSERT_TRUE(capturer_.init(device_, context_, 0)) << "init takes the new mode";
    DxgiCapturer::FrameInfo fresh;
    ASSERT_TRUE(capturer_.getNextFrame(0, fresh));
    gpu::Texture2DDesc desc;
    fresh.texture->getDesc(&desc);
    EXPECT_EQ(desc.width, 1920u);
    EXPECT_TRUE(capturer_.doneNextFrame());
}

TEST_F(DesktopCapture, AResetComparesTheDuplicatedOutputsOwnMode) {
    setMonitors({kMain, kSide});
    // Screen 2 is the side monitor, as the grey 0x80 confirms.
    ASSERT_TRUE(capturer_.init(device_, context_, 2));
    EXPECT_EQ(firstByte(frame()), 0x80);
    // The primary display changes; the duplicated side monitor does not.
    setMonitors({monitor("MAIN", {0, 0, 1280, 720}, true, 75), kSide});
    // The loss forces a reset, which compares modes again. Looking at the primary, now at 75 Hz,
    // would wrongly report a change.
    gpu::loseDuplicationAccessForTest(1);
    LogCapture log;
    DxgiCapturer::FrameInfo info;
    EXPECT_TRUE(capturer_.getNextFrame(0, info));
    EXPECT_FALSE(log.has("resolution change"));

    // Now the duplicated monitor itself changes: 2880 - 1280 makes it 1600 wide, and 900 high.
    setMonitors({kMain, monitor("SIDE", {1280, 0, 2880, 900}, false)});
    EXPECT_FALSE(capturer_.getNextFrame(0, info));
    EXPECT_TRUE(log.has("resolution change:(1280,720,60)->(1600,900,60)"));
}

TEST_F(DesktopCapture, AFailedTextureQueryFailsOnceAndTheNextCallAcquiresAgain) {
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    gpu::Texture2D* first = frame();
    // A new grey makes sure the next call acquires an image, so that it gets as far as the texture
    // query.
    setDesktop(0x50, 0x80);
    gpu::failResourceQueriesForTest(1);
    LogCapture log;
    DxgiCapturer::FrameInfo info;
    info.texture = first;
    EXPECT_FALSE(capturer_.getNextFrame(0, info));
    // 80004002 is E_NOINTERFACE, the usual COM answer when an object lacks the requested
    // interface.
    EXPECT_TRUE(
        log.has("Failed to QI for ID3D11Texture2D from acquired IDXGIResource in DUPLICATIONMANAGER, "
                "HRESULT：80004002.",
                orvane::kLogError));
    EXPECT_TRUE(log.has("get frame fail"));
    EXPECT_EQ(info.texture, first);

    setDesktop(0x60, 0x80);
    // The failed call has to release the frame it had acquired, because the caller, having got
    // false, will not call doneNextFrame(). A frame still held would make this acquisition fail.
    ASSERT_TRUE(capturer_.getNextFrame(0, info)) << "the frame was released";
    EXPECT_FALSE(info.timedOut);
    EXPECT_EQ(firstByte(info.texture), 0x60);
    EXPECT_TRUE(capturer_.doneNextFrame());
    EXPECT_FALSE(log.has("Failed to acquire next frame"));
}

TEST_F(DesktopCapture, CopiesShareOneDuplication) {
    ASSERT_TRUE(capturer_.init(device_, context_, 0));
    DxgiCapturer copy(capturer_);
    DxgiCapturer assigned;
    // Default construction followed by assignment covers the assignment operator, where the line
    // before covers the copy constructor.
    assigned = capturer_;
    EXPECT_EQ(gpu::liveDuplicationsForTest(), 1u);
    DxgiCapturer::FrameInfo info;
    ASSERT_TRUE(copy.getNextFrame(0, info));
    // The acquired frame belongs to the shared duplication and not to one capturer, so another
    // copy may finish it.
    EXPECT_TRUE(assigned.doneNextFrame()) << "the frame the copy acquired";
    // uninit() gives up just this object's share; the duplication ends when the last of the three
    // has done so.
    capturer_.uninit();
    copy.uninit();
    EXPECT_EQ(gpu::liveDuplicationsForTest(), 1u) << "the last owner keeps it";
    assigned.uninit();
    EXPECT_EQ(gpu::liveDuplicationsForTest(), 0u);
}

}  // namespace
