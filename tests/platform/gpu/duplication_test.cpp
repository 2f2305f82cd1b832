// Desktop duplication over the screen a test sets: outputs per monitor, frames of the output's
// rectangle, metadata only for a changed image, time-outs on the time source, lost access and the
// duplication limit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/time.h"
#include "display/monitors.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/duplication.h"
#include "gpu/shared_texture.h"

namespace {

using namespace gpu;

// The one name serves as adapter and monitor name, and the output test expects it back as the
// device name.
display::MonitorInfo monitor(const char* name, display::Rect rect, bool primary) {
    display::MonitorInfo info;
    info.adapterName = name;
    info.monitorName = name;
    info.rect = rect;
    info.primary = primary;
    return info;
}

// Two 1280×720 monitors side by side, the primary on the left; the desktop's left half is one grey
// level and its right half another.
class Duplication : public ::testing::Test {
protected:
    void SetUp() override {
        display::x11::overrideDisplayForTest(std::string());
        display::setMonitorsForTest(std::vector<display::MonitorInfo>{
            monitor("MAIN", {0, 0, 1280, 720}, true), monitor("SIDE", {1280, 0, 2560, 720}, false)});
        setDesktop(0x40, 0x80, {100, 10});
        // Counted before the first graphics object is made, so TearDown can demand the same number
        // once everything has been released.
        live_ = liveObjectsForTest();
        DxgiFactory* factory = nullptr;
        DxgiFactory::create(&factory);
        factory->enumAdapters1(0, &adapter_);
        factory->release();
        // Direct3D 11 wants the unknown driver type whenever an adapter is passed in, because the
        // adapter already settles the driver.
        createDevice11(adapter_, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device_,
                       nullptr, &context_);
    }
    void TearDown() override {
        safeRelease(context_);
        safeRelease(device_);
        safeRelease(adapter_);
        // The counts are read after the fixture's own releases and before the reset, so an object
        // that a test forgot to release is reported and not cleared away unseen.
        EXPECT_EQ(liveObjectsForTest(), live_) << "every object released";
        EXPECT_EQ(liveDuplicationsForTest(), 0u);
        resetDuplicationForTest();
        display::setMonitorsForTest(std::nullopt);
        display::x11::overrideDisplayForTest(std::nullopt);
        common::setTimeSource(nullptr);
    }

    // Replaces the whole desktop, image and pointer together. A test that wants only one of them
    // to change must pass the other again with its old values. The pointer is given in desktop
    // coordinates.
    void setDesktop(uint8_t left, uint8_t right, Point pointer) {
        DesktopImage desktop;
        desktop.width = 2560;
        desktop.height = 720;
        desktop.bgra.resize(size_t(2560) * 720 * 4);
        for (size_t i = 0; i < desktop.bgra.size(); i += 4) {
            // i / 4 is the pixel number and the remainder by 2560 its column, so columns 0 to
            // 1279, which are MAIN, get the left grey and the rest, SIDE, the right one.
            const uint8_t v = (i / 4) % 2560 < 1280 ? left : right;
            desktop.bgra[i] = desktop.bgra[i + 1] = desktop.bgra[i + 2] = v;
            desktop.bgra[i + 3] = 0xFF;
        }
        desktop.pointer = pointer;
        setDesktopForTest(desktop);
    }

    // Goes from adapter to output to duplication and releases the steps between, so the caller
    // owns only the returned object and must release it. Without a result pointer a failure fails
    // the test; with one, the caller judges the code itself.
    OutputDuplication* duplicate(uint32_t index, HResult* result = nullptr) {
        Output* output = nullptr;
        EXPECT_EQ(adapter_->enumOutputs(index, &output), kOk);
        Output1* output1 = nullptr;
        EXPECT_EQ(output->queryOutput1(&output1), kOk);
        output->release();
        OutputDuplication* duplication = nullptr;
        const HResult hr = output1->duplicateOutput(device_, &duplication);
        output1->release();
        if (result) {
            *result = hr;
        } else {
            EXPECT_EQ(hr, kOk);
        }
        return duplication;
    }

    uint64_t live_ = 0;
    DxgiAdapter* adapter_ = nullptr;
    Device11* device_ = nullptr;
    Context11* context_ = nullptr;
};

TEST_F(Duplication, OneOutputPerMonitorWithItsDesktopRectangle) {
    struct Case {
        uint32_t index;
        const wchar_t* name;
        Rect rect;
    };
    for (const Case& c : {Case{0, L"MAIN", {0, 0, 1280, 720}}, Case{1, L"SIDE", {1280, 0, 2560, 720}}}) {
        Output* output = nullptr;
        ASSERT_EQ(adapter_->enumOutputs(c.index, &output), kOk);
        OutputDesc desc;
        ASSERT_EQ(output->getDesc(&desc), kOk);
        EXPECT_EQ(std::wstring(desc.deviceName), c.name);
        EXPECT_EQ(desc.desktopCoordinates.left, c.rect.left);
        EXPECT_EQ(desc.desktopCoordinates.right, c.rect.right);
        EXPECT_EQ(desc.desktopCoordinates.bottom, c.rect.bottom);
        EXPECT_TRUE(desc.attachedToDesktop);
        output->release();
    }
    Output* output = nullptr;
    // The first index past the last monitor gives "not found", which is how a caller that counts
    // upwards knows where to stop.
    EXPECT_EQ(adapter_->enumOutputs(2, &output), kDxgiNotFound);
}

TEST_F(Duplication, FramesAreTheOutputsRectangleWithMetadataOnlyWhenTheImageChanged) {
    // Output 1 is SIDE, so its image must come from the right half of the desktop and its pointer
    // positions are counted from x = 1280.
    OutputDuplication* duplication = duplicate(1);
    OutduplFrameInfo info;
    DxgiResource* resource = nullptr;
    // A time-out of 0 means no waiting: the first acquisition delivers the current image at once.
    ASSERT_EQ(duplication->acquireNextFrame(0, &info, &resource), kOk);
    EXPECT_NE(info.totalMetadataBufferSize, 0u) << "the first image is new";
    Texture2D* first = nullptr;
    ASSERT_EQ(resource->queryTexture2D(&first), kOk);
    Texture2DDesc desc;
    first->getDesc(&desc);
    EXPECT_EQ(desc.width, 1280u);
    EXPECT_EQ(desc.height, 720u);
    EXPECT_EQ(desc.format, Format::b8g8r8a8Unorm);
    EXPECT_EQ(first->sliceData(0)[0], 0x80) << "the right half of the desktop";
    EXPECT_EQ(first->sliceData(0)[3], 0xFF);
    DxgiResource* another = nullptr;
    EXPECT_EQ(duplication->acquireNextFrame(0, &info, &another), kDxgiInvalidCall) << "a frame is held";
    // Letting go of the resource does not give the frame back; releaseFrame() does that. The
    // texture has a reference of its own and is read again after both.
    resource->release();
    EXPECT_EQ(duplication->releaseFrame(), kOk);
    EXPECT_EQ(duplication->releaseFrame(), kDxgiInvalidCall) << "nothing held";

    EXPECT_EQ(duplication->acquireNextFrame(0, &info, &resource), kDxgiWaitTimeout) << "nothing new";
    // The pointer from the previous frame is already released, so a time-out must clear it and not
    // leave it in place.
    EXPECT_EQ(resource, nullptr);

    setDesktop(0x40, 0x80, {1300, 20});  // only the pointer moved, onto this output
    ASSERT_EQ(duplication->acquireNextFrame(0, &info, &resource), kOk);
    EXPECT_EQ(info.totalMetadataBufferSize, 0u);
    EXPECT_NE(info.lastMouseUpdateTime, 0);
    EXPECT_TRUE(info.pointerVisible);
    // The pointer is at 1300 on the desktop and the output starts at 1280, so 20 is left;
    // vertically the output starts at 0 and 20 stays 20.
    EXPECT_EQ(info.pointerPosition.x, 20) << "relative to the output";
    EXPECT_EQ(info.pointerPosition.y, 20);
    resource->release();
    duplication->releaseFrame();

    setDesktop(0x40, 0x90, {1300, 20});
    ASSERT_EQ(duplication->acquireNextFrame(0, &info, &resource), kOk);
    EXPECT_NE(info.totalMetadataBufferSize, 0u);
    EXPECT_EQ(info.lastMouseUpdateTime, 0) << "the pointer stayed";
    Texture2D* second = nullptr;
    ASSERT_EQ(resource->queryTexture2D(&second), kOk);
    // The first texture is still held, so its address cannot have been used again, and a different
    // pointer means a different texture.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->sliceData(0)[0], 0x90);
    EXPECT_EQ(first->sliceData(0)[0], 0x80) << "an earlier image is not written over";
    resource->release();
    duplication->releaseFrame();
    second->release();
    first->release();
    duplication->release();
}

TEST_F(Duplication, TheTimeOutRunsOnTheTimeSourceAndAChangeDuringItArrives) {
    auto clock = std::make_shared<common::ManualClock>();
    common::setTimeSource(clock);
    OutputDuplication* duplication = duplicate(0);
    OutduplFrameInfo info;
    DxgiResource* resource = nullptr;
    // Takes the initial image, which is always new. Otherwise the timed acquisition below would
    // return at once instead of waiting.
    ASSERT_EQ(duplication->acquireNextFrame(0, &info, &resource), kOk);
    resource->release();
    duplication->releaseFrame();

    // Each round lets the acquisition fall asleep, then moves the clock one vsync period.
    const int64_t period = 1000000 / 60;
    // Moves the clock only after the wait counter has gone past the last value seen, so each sleep
    // gets exactly one move. Moving it freely would let time run on while the acquisition was
    // still awake, and the counts below would mean nothing.
    const auto drive = [&](std::future<std::pair<HResult, int64_t>>& result, uint64_t seen) {
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (duplicationWaitsForTest() > seen) {
                seen = duplicationWaitsForTest();
                clock->advance(std::chrono::microseconds(period));
            } else {
                std::this_thread::yield();
            }
        }
    };
    const int64_t start = clock->nowNs();
    const uint64_t before = duplicationWaitsForTest();
    // The launch policy is needed: a deferred task would start only in get(), and the loop in
    // drive would wait for it without end.
    auto waited = std::async(std::launch::async, [&] {
        DxgiResource* r = nullptr;
        const HResult hr = duplication->acquireNextFrame(100, &info, &r);
        return std::make_pair(hr, (clock->nowNs() - start) / 1000);
    });
    drive(waited, before);
    const auto timedOut = waited.get();
    EXPECT_EQ(timedOut.first, kDxgiWaitTimeout);
    EXPECT_GE(timedOut.second, 100000) << "the whole time-out passed on the manual clock";
    const uint64_t sleeps = duplicationWaitsForTest() - before;
    // A period is 16,666 microseconds. Six make 99,996, just short of the 100,000 of the time-out,
    // so a seventh sleep is needed to get past it. The bounds accept either count.
    EXPECT_GE(sleeps, 6u) << "the screen is looked at once a vsync period";
    EXPECT_LE(sleeps, 7u);

    const int64_t second = clock->nowNs();
    // The number the counter will reach when the next acquisition falls asleep. Waiting for it
    // before the desktop is changed makes sure that the change comes during the wait and not
    // before it.
    const uint64_t asleep = duplicationWaitsForTest() + 1;
    auto changed = std::async(std::launch::async, [&] {
        DxgiResource* r = nullptr;
        const HResult hr = duplication->acquireNextFrame(5000, &info, &r);
        if (r) {
            r->release();
        }
        return std::make_pair(hr, (clock->nowNs() - second) / 1000);
    });
    awaitDuplicationWaitsForTest(asleep);
    setDesktop(0x50, 0x80, {100, 10});
    // The sleep just awaited has not had its clock move yet. Starting one lower lets drive count
    // it; starting at its own number would leave both sides waiting for each other.
    drive(changed, asleep - 1);
    const auto arrived = changed.get();
    EXPECT_EQ(arrived.first, kOk);
    EXPECT_EQ(info.totalMetadataBufferSize, 16u);
    // At most one move of the clock was needed, although the time-out allowed five seconds.
    EXPECT_LE(arrived.second, period) << "delivered at the next vertical blank";
    duplication->releaseFrame();
    duplication->release();
}

TEST_F(Duplication, AccessIsLostForGoodOnAModeChangeAndWhenTheSeamSays) {
    OutputDuplication* duplication = duplicate(0);
    OutduplFrameInfo info;
    DxgiResource* resource = nullptr;
    // MAIN grows from 1280x720 to 1920x1080, so the duplication no longer fits its output.
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{
        monitor("MAIN", {0, 0, 1920, 1080}, true), monitor("SIDE", {1920, 0, 3200, 720}, false)});
    EXPECT_EQ(duplication->acquireNextFrame(0, &info, &resource), kDxgiAccessLost);
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{
        monitor("MAIN", {0, 0, 1280, 720}, true), monitor("SIDE", {1280, 0, 2560, 720}, false)});
    // The old layout is back, yet the duplication does not recover. After lost access the caller
    // has to release it and make a new one.
    EXPECT_EQ(duplication->acquireNextFrame(0, &info, &resource), kDxgiAccessLost) << "a lost one stays lost";
    duplication->release();

    // The number says how many losses to hand out. Each of the next two duplications uses one up
    // on its first acquisition, and the third works normally.
    loseDuplicationAccessForTest(2);
    for (int i = 0; i < 2; ++i) {
        duplication = duplicate(0);
        EXPECT_EQ(duplication->acquireNextFrame(0, &info, &resource), kDxgiAccessLost) << i;
        duplication->release();
    }
    duplication = duplicate(0);
    EXPECT_EQ(duplication->acquireNextFrame(0, &info, &resource), kOk) << "the seam's losses are used up";
    resource->release();
    duplication->releaseFrame();
    duplication->release();
}

TEST_F(Duplication, TheLimitRefusesDuplicationsPastItAndQueriesFailWhenTold) {
    setDuplicationLimitForTest(1);
    // The limit counts live duplications over all outputs, so this one on output 0 blocks another
    // on output 1 until it is released.
    OutputDuplication* first = duplicate(0);
    HResult hr = kOk;
    EXPECT_EQ(duplicate(1, &hr), nullptr);
    EXPECT_EQ(hr, kDxgiNotCurrentlyAvailable);
    first->release();
    OutputDuplication* second = duplicate(1);
    ASSERT_NE(second, nullptr) << "the first one's place is free again";

    // Only the next query fails. It leaves the texture pointer null and does no harm to the frame,
    // as the same resource answers the second query.
    failResourceQueriesForTest(1);
    OutduplFrameInfo info;
    DxgiResource* resource = nullptr;
    ASSERT_EQ(second->acquireNextFrame(0, &info, &resource), kOk);
    Texture2D* texture = nullptr;
    EXPECT_EQ(resource->queryTexture2D(&texture), kNoInterface);
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(resource->queryTexture2D(&texture), kOk);
    texture->release();
    resource->release();
    second->releaseFrame();
    second->release();

    Output* output = nullptr;
    adapter_->enumOutputs(0, &output);
    Output1* output1 = nullptr;
    output->queryOutput1(&output1);
    OutputDuplication* none = nullptr;
    // Done step by step because the helper always passes the fixture's device, and the case here
    // is a missing one.
    EXPECT_EQ(output1->duplicateOutput(nullptr, &none), kInvalidArg);
    output1->release();
    output->release();
}

}  // namespace
