// The presenters on their device threads over the layer's adapters and the real decoders: device
// set-up through the capability checker, its failures, and the picture in the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decoder_test_support.h"
#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "orvane.h"
#include "presenter_test_support.h"
#include "threads.h"
#include "video/presenter/decoder_capabilities_checker.h"
#include "video/presenter/deprecated_windows_presenter2.h"
#include "video/presenter/windows_presenter2.h"

namespace {

using namespace orvane_test;
using nodesim::media::Codec;
using orvane::IVideoPresenter;

// Runs a presenter against a hidden 320 × 180 window and judges it from outside: by the picture in
// the window's surface, the captured log lines and the recorded events. Time is manual, so a
// device thread that waits on the clock gets on only while a test moves it, through stepUntil or
// the thread in initOnAMovingClock. A test that needs a decoder calls probe first, then creates,
// inits, feeds, uninits and releases the presenter. The capability checker, the adapter table, the
// super resolution switch and the window surfaces outlive a single test, so set-up and tear-down
// bring them back to a known state.
class PresenterDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The checker is one shared instance, so results probed by an earlier test would still
        // count here. The test that expects no adapters without a probe depends on this reset.
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
        window_ = display::createHiddenWindow(320, 180);
    }
    void TearDown() override {
        display::destroyWindow(window_);
        gpu::clearWindowSurfaces();
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
        // Done here because a failed ASSERT leaves a test body early, while the switch may still
        // select the older presenter for whatever runs next.
        orvane::enableSuperResolution(true);
    }

    // The reset comes first so that the new table is examined afresh rather than answered from
    // earlier results. A true result does not mean that an adapter can decode: the tables without
    // a codec or a vendor driver also have to pass here, and fail only at init.
    static bool probe(std::vector<gpu::Adapter> table) {
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
        gpu::setAdapterTable(std::move(table));
        return orvane::initHardwareEnv();
    }

    IVideoPresenter::WindowConfiguration windowConfiguration() const {
        IVideoPresenter::WindowConfiguration c;
        c.window = window_;
        c.width = 320;
        c.height = 180;
        return c;
    }

    // Moves the clock a millisecond at a time, letting the device thread run, until the condition
    // holds (bounded in real time).
    bool stepUntil(const std::function<bool()>& condition, int64_t stepUs = 1000) {
        // Measured on the real steady clock, since the manual clock is moved by this very loop and
        // could not reveal a device thread that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the clock moves, so one that already holds costs no
        // manual time. It runs on the test's thread, and whatever it reads must tolerate the
        // device thread working alongside.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            time_.advanceUs(stepUs);
            // Gives the device thread real time to react to the step. With the default step,
            // manual time runs at most five times as fast as real time: 1000 µs for a sleep of at
            // least 200 µs.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // init while the clock moves a vsync period a millisecond: an older Direct3D 11 renderer that a
    // failed candidate leaves behind joins its vsync thread only after a vertical blank.
    bool initOnAMovingClock(IVideoPresenter& presenter,
                            const orvane::VideoDecoderConfiguration& configuration) {
        // Atomic because this thread writes it while the mover reads it.
        std::atomic<bool> done{false};
        std::thread mover([&] {
            while (!done) {
                time_.advanceUs(gpu::VsyncClock::periodUs());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // init holds the calling thread until it returns, so the clock has to be moved from
        // another one.
        const bool ok = presenter.init(configuration);
        done = true;
        // The mover uses done and time_ by reference, so it must have ended before this function
        // returns. Joining it also keeps it out of the thread counts that the tests take
        // afterwards.
        mover.join();
        return ok;
    }

    // The frame number the window shows.
    std::optional<uint32_t> shownNumber() const {
        // A copy of the surface's state is examined, and an empty result stands for a window with
        // no picture yet. Compared with a number, an empty optional is simply unequal, so
        // stepUntil keeps waiting.
        std::optional<gpu::WindowSurface> shown = gpu::windowSurface(window_);
        if (!shown || shown->bgra.empty()) {
            return std::nullopt;
        }
        // Four bytes a pixel without padding: a surface 320 wide has rows of 1280 bytes.
        nodesim::media::BgrxView view{shown->bgra.data(), static_cast<int>(shown->width) * 4,
                                      static_cast<int>(shown->width), static_cast<int>(shown->height)};
        return nodesim::media::readFrameNumber(view, 320, 180);
    }

    // Call it only once shownNumber has returned a value: unlike that method, it uses the surface
    // without checking that there is one.
    int shownBarError(nodesim::media::ColourMatrix matrix) const {
        std::optional<gpu::WindowSurface> shown = gpu::windowSurface(window_);
        nodesim::media::BgrxView view{shown->bgra.data(), static_cast<int>(shown->width) * 4,
                                      static_cast<int>(shown->width), static_cast<int>(shown->height)};
        return nodesim::media::barError(nodesim::media::sampleBars(view, 320, 180), matrix);
    }

    // Frames of the test picture pushed one at a time: each is decoded, rendered and shown in order.
    void playsInOrder(IVideoPresenter& presenter, PresenterEvents& events, Codec codec,
                      nodesim::media::ColourMatrix matrix) {
        Stream stream = encodeStream(codec, 320, 180, 8);
        for (size_t i = 0; i < stream.frames.size(); ++i) {
            IVideoPresenter::EncodedFrame frame;
            // Counted from 1 to match the number drawn in the test picture: index 0 is frame 1 and
            // must show as 1, index 7 is frame 8.
            frame.frameNumber = i + 1;
            frame.timestamp = int64_t(i + 1) * 33333;
            frame.data = stream.frames[i].data();
            frame.size = stream.frames[i].size();
            EXPECT_TRUE(presenter.pushFrame(frame));
            // Waiting for each picture before pushing the next proves that none is skipped, which
            // a check of the last picture alone would miss. A failure here ends only this helper;
            // the calling test carries on.
            ASSERT_TRUE(stepUntil([&] { return shownNumber() == uint32_t(i + 1); })) << "frame " << i + 1;
            EXPECT_LE(shownBarError(matrix), 16);
        }
        // The rendered event follows the present, so the last one may still be on its way.
        EXPECT_TRUE(stepUntil([&] { return events.rendered().size() >= stream.frames.size(); }));
        // Compares the whole list, so a frame reported twice, left out or out of order fails. The
        // eight numbers follow from the count given to encodeStream and have to change with it.
        EXPECT_EQ(events.rendered(), std::vector<uint64_t>({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(events.count("decode failed"), 0u);
    }

    LayerState layers_;
    ManualTime time_;
    LogCapture log_;
    PresenterEvents events_;
    WindowHandle window_ = nullptr;
};

TEST_F(PresenterDeviceTest, AnInitFailureIsReportedOnTheCallersThreadAndLeavesNoDevice) {
    gpu::Adapter noCodec;
    noCodec.codecsD3d9 = 0;
    noCodec.codecsD3d11 = 0;
    gpu::Adapter basic = gpu::basicRenderAdapter();
    // Gives the basic adapter both APIs, so that the case turns on its missing vendor driver and
    // not on a missing Direct3D version.
    basic.apis = gpu::kApiD3d9 | gpu::kApiD3d11;
    struct Case {
        const char* name;
        std::vector<gpu::Adapter> table;
        uint64_t faultsAfterProbe;  // on adapter 0, once the checker has proved it
        uint32_t code;
        const char* text;
        std::vector<const char*> lines;
    };
    // The texts are compared letter for letter with the event's text. The first two cases log the
    // same line, so only code and text tell them apart.
    const Case cases[] = {
        {"no adapter decodes the codec",
         {noCodec},
         0,
         3,
         "hardware not suppport",
         {"failed to get any adapters for h264"}},
        {"no vendor driver", {basic}, 0, 2, "no gpu driver find", {"failed to get any adapters for h264"}},
        {"every renderer fails",
         {gpu::Adapter{}},
         gpu::fault::device11 | gpu::fault::device9,
         1,
         "unkown error",
         {"try Software Video Adapter", "fail to initialize d3d11 render at Software Video Adapter",
          "fail to initialize d3d9 render at Software Video Adapter"}},
        {"every decoder fails",
         {gpu::Adapter{}},
         gpu::fault::videoDevice | gpu::fault::decoderService,
         1,
         "unkown error",
         {"fail to initialize d3d11va decoder at Software Video Adapter",
          "fail to initialize dxva decoder at Software Video Adapter"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(probe(c.table));
        // Set after the probe so that the checker still offers the adapter and the failure happens
        // while init builds the renderer or decoder. Faults present during the probe could remove
        // the candidate earlier and lead to another code.
        gpu::setAdapterFaults(0, c.faultsAfterProbe);
        for (bool older : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (older ? ", older presenter" : ""));
            // Has to precede create, which picks the presenter class by this switch; the cast
            // further down relies on it.
            orvane::enableSuperResolution(!older);
            log_.clear();
            // A fresh recorder for each pass, since exactly one failure is expected and events of
            // earlier passes would add to the count.
            PresenterEvents events;
            // Taken before the presenter exists, so that its device thread is not part of the
            // baseline.
            const size_t threads = CoreTestSupport::threadCount();
            IVideoPresenter* presenter = IVideoPresenter::create(windowConfiguration(), &events);
            EXPECT_FALSE(initOnAMovingClock(*presenter, orvane::VideoDecoderConfiguration{1, 320, 180}));
            const auto failures = events.named("init failed");
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].value, c.code);
            EXPECT_EQ(failures[0].text, c.text);
            // The listener was called on the thread that ran init, not on the device thread.
            EXPECT_EQ(failures[0].thread, std::this_thread::get_id());
            EXPECT_EQ(presenter->deviceInfo(), "no device");
            EXPECT_EQ(presenter->videoCodec(), 2);
            EXPECT_TRUE(log_.has("fail to initialize device, code:" + std::to_string(c.code), 3));
            EXPECT_TRUE(log_.has("fail to initialize presenter.", 3));
            EXPECT_TRUE(log_.has("select adapter for codec[h264]", 1));
            for (const char* line : c.lines) {
                EXPECT_TRUE(log_.has(line)) << line;
            }
            // Comparing two truth values checks absence as well: the line must appear for the
            // older presenter with code 1 and must be missing in the other passes. It is a
            // different string from the event text, which is spelled otherwise.
            EXPECT_EQ(log_.has("unknown error", 1), older && c.code == 1);
            EXPECT_TRUE(CoreTestSupport::waitForThreadCountAtMost(threads)) << "the device thread has ended";
            // A push returns true even without a device, so its result does not tell whether the
            // frame was kept; pendingFrames does.
            EXPECT_TRUE(presenter->pushFrame(numberedFrame(1)));
            if (older) {
                EXPECT_EQ(static_cast<orvane::DeprecatedWindowsPresenter2*>(presenter)->pendingFrames(), 0u)
                    << "pushes are not kept after a failed init";
            }
            // The presenter was given a pointer to events, so it is released while that object
            // still lives.
            IVideoPresenter::release(presenter);
        }
    }
    gpu::setAdapterTable(std::nullopt);
}

TEST_F(PresenterDeviceTest, TheSelectionLogNamesH265ForAnyOtherCodec) {
    IVideoPresenter* presenter = IVideoPresenter::create(windowConfiguration(), &events_);
    // A plain init is enough: with no candidate adapter, no renderer is built that would need the
    // clock to move.
    EXPECT_FALSE(presenter->init(orvane::VideoDecoderConfiguration{7, 320, 180}));
    EXPECT_TRUE(log_.has("select adapter for codec[h265]"));
    EXPECT_TRUE(log_.has("failed to get any adapters for h265")) << "nothing probed";
    // Code 1 rather than the 3 reported when a probed adapter lacks the codec, since here nothing
    // was probed.
    EXPECT_EQ(events_.named("init failed").at(0).value, 1u);
    IVideoPresenter::release(presenter);
}

TEST_F(PresenterDeviceTest, TheWindowsPresenterShowsEveryFrameAndStopsOnTheStandingClock) {
    for (Codec codec : {Codec::H264, Codec::H265}) {
        SCOPED_TRACE(nodesim::media::codecName(codec));
        ASSERT_TRUE(probe({gpu::Adapter{}}));
        PresenterEvents events;
        const size_t threads = CoreTestSupport::threadCount();
        IVideoPresenter* presenter = IVideoPresenter::create(windowConfiguration(), &events);
        ASSERT_TRUE(presenter->init(orvane::VideoDecoderConfiguration{uint8_t(codec), 320, 180}));
        EXPECT_EQ(presenter->videoCodec(), uint8_t(codec));
        EXPECT_NE(presenter->deviceInfo(), "no device");
        EXPECT_TRUE(log_.has("d3d11 render selected", 1));
        EXPECT_TRUE(log_.has("init video decoder codec:" + std::to_string(int(codec)), 1));
        playsInOrder(*presenter, events, codec, nodesim::media::ColourMatrix::Bt601Limited);
        // The next one-second tick counts the frames of the second since the first. Small steps: a
        // device thread that wakes late must still find the frames inside the last second.
        IVideoPresenter::Statistics statistics;
        ASSERT_TRUE(stepUntil(
            [&] {
                presenter->statistics(statistics);
                return statistics.renderFps > 0;
            }));
        EXPECT_GT(statistics.decodeFps, 0u);
        // Only eight frames were pushed, so a higher rate would mean that some were counted twice.
        EXPECT_LE(statistics.renderFps, 8u);
        // The clock stands still: uninit still ends the device thread's sleep and joins it.
        presenter->uninit();
        EXPECT_TRUE(log_.has("orvane::WindowsPresenter2::uninit, debug status: ", 1));
        EXPECT_TRUE(CoreTestSupport::waitForThreadCountAtMost(threads));
        IVideoPresenter::release(presenter);
        // Otherwise the H264 pass's lines, such as the selected renderer, would satisfy the checks
        // of the H265 pass.
        log_.clear();
    }
    gpu::setAdapterTable(std::nullopt);
}

// A new stream (another size or codec) sets the decoder up again: frames of the old stream that
// were still queued never reach the new decoder.
TEST_F(PresenterDeviceTest, ASecondInitStartsFromAnEmptyQueue) {
    ASSERT_TRUE(probe({gpu::Adapter{}}));
    IVideoPresenter* presenter = IVideoPresenter::create(windowConfiguration(), &events_);
    ASSERT_TRUE(presenter->init(orvane::VideoDecoderConfiguration{uint8_t(Codec::H264), 320, 180}));
    presenter->uninit();
    // Queued after uninit, as frames arriving between the two streams are: decodable ones.
    const Stream old = encodeStream(Codec::H264, 320, 180, 3);
    for (size_t i = 0; i < old.frames.size(); ++i) {
        IVideoPresenter::EncodedFrame frame;
        // Numbers 11 to 13 cannot be confused with the new stream's 21 in the recorded events.
        frame.frameNumber = 11 + i;
        frame.data = old.frames[i].data();
        frame.size = old.frames[i].size();
        presenter->pushFrame(frame);
    }
    // Makes sure the old frames really are waiting; with an empty ring the rest of the test would
    // pass without proving anything.
    EXPECT_EQ(static_cast<orvane::WindowsPresenter2*>(presenter)->ringSize(), 3u);

    ASSERT_TRUE(presenter->init(orvane::VideoDecoderConfiguration{uint8_t(Codec::H265), 320, 180}));
    const Stream next = encodeStream(Codec::H265, 320, 180, 1);
    IVideoPresenter::EncodedFrame frame;
    frame.frameNumber = 21;
    frame.data = next.frames[0].data();
    frame.size = next.frames[0].size();
    presenter->pushFrame(frame);
    // The ring is taken in order, so once 21 is shown any older frame would have been decoded.
    ASSERT_TRUE(stepUntil([&] { return !events_.rendered().empty(); }));
    EXPECT_EQ(events_.rendered(), std::vector<uint64_t>{21});
    for (const auto& event : events_.events()) {
        // Events that carry no frame number hold 0. Looking at all events, not just the rendered
        // ones, also catches an old frame that reached the new decoder and failed there.
        EXPECT_EQ(event.frameNumber == 0 || event.frameNumber == 21, true) << event.name << " " << event.frameNumber;
    }
    IVideoPresenter::release(presenter);
    gpu::setAdapterTable(std::nullopt);
}

TEST_F(PresenterDeviceTest, TheOlderPresenterShowsTheFramesOnDirect3d9) {
    ASSERT_TRUE(probe({gpu::Adapter{}}));
    orvane::enableSuperResolution(false);
    PresenterEvents events;
    IVideoPresenter* presenter = IVideoPresenter::create(windowConfiguration(), &events);
    ASSERT_TRUE(presenter->init(orvane::VideoDecoderConfiguration{1, 320, 180}));
    EXPECT_TRUE(log_.has("d3d9 render selected", 1));
    // The older renderer's sample format: BT.601 at this size, nominal range.
    playsInOrder(*presenter, events, Codec::H264, nodesim::media::ColourMatrix::Bt601Limited);
    presenter->uninit();
    EXPECT_TRUE(log_.has("orvane::DeprecatedWindowsPresenter2::uninit, debug status: ", 1));
    EXPECT_TRUE(presenter->pushFrame(numberedFrame(9)));
    // The older presenter drops what is pushed after uninit, whereas the newer one keeps such
    // frames in its ring until the next init.
    EXPECT_EQ(static_cast<orvane::DeprecatedWindowsPresenter2*>(presenter)->pendingFrames(), 0u);
    IVideoPresenter::release(presenter);
    gpu::setAdapterTable(std::nullopt);
}

}  // namespace
