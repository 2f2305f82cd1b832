// The run's codes over a scripted renderer-and-decoder pair and scripted engine functions, on the
// manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

#include "display/windows.h"
#include "prismet/graphics.h"
#include "prismet/log.h"
#include "prismet_test_support.h"

namespace {

using prismet_test::LogCapture;
using prismet_test::ManualTime;
using prismet_test::ProgramFolder;
using prismet_test::RecordingObserver;
using prismet_test::ScriptedCapability;

// The fixture holds a script for one passing run: SetUp() fills engine_ with answers that succeed
// and writes a stream of 30 frames. A test bends engine_ or shared_ first and then calls make(),
// which passes both to a new object. The observer, the log and the counters in shared_ then tell
// what the run did.
class RunCodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.writeFlatPictures();
        folder_.writeStream(30);
        engine_.initHardwareEnv = [] { return true; };
        engine_.checkHardwareEnv = [] { return 0; };
        engine_.isH265DecoderSupported = [] { return false; };
        engine_.getGpuIdentities = [] { return std::vector<orvane::GpuIdentity>{}; };
        engine_.applyGpuBlackList = [](const std::vector<orvane::BadGpu>&) {};
        engine_.getPSNR = [](const std::vector<uint8_t>&, const std::vector<uint8_t>&, uint32_t, uint32_t) {
            return 40.0;
        };
        // The similarity is the script's, by compared frame; each comparison records the picture it
        // was given (the flat pictures' blue channel is their number).
        engine_.getMSSIM = [this](const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frame, uint32_t,
                                  uint32_t) {
            // The lock is shared with comparedPictures(), so a test can read the list while a run
            // may still be comparing.
            std::lock_guard<std::mutex> lock(mutex_);
            comparedPictures_.push_back(picture.empty() ? 0 : picture[0]);
            comparedFrames_.push_back(frame.empty() ? 0 : frame[0]);
            // The index of this comparison picks its similarity, and past the end of the script
            // the answer is 1.0. With {1.0, 0.7599, 0.9} the second comparison gets 0.7599 and a
            // fourth would get 1.0; with an empty script every comparison passes.
            const size_t k = comparedPictures_.size() - 1;
            const double s = k < similarities_.size() ? similarities_[k] : 1.0;
            return std::vector<double>{s, s, s};
        };
    }

    std::shared_ptr<diagnose::PrismetImpl> make(diagnose::Observer* observer) {
        // The factory keeps its own reference to the current script, so a test that puts a new
        // Shared into shared_ for its next case does not change what an earlier object uses.
        auto prismet = std::make_shared<diagnose::PrismetImpl>(
            observer, [shared = shared_] { return std::make_shared<ScriptedCapability>(shared); }, engine_);
        prismet->setProgramPathForTest(folder_.programPath());
        return prismet;
    }

    // One run to its end; the codes the observer got.
    std::vector<int> runOnce() {
        // The observer is declared before the object, so it is destroyed after it and stays valid
        // for as long as the object can report. The result is awaited before the stop because
        // stopping during decoding would give 7 instead of the run's own code.
        RecordingObserver observer;
        auto prismet = make(&observer);
        prismet->startDiagnose();
        EXPECT_TRUE(observer.waitFor(1));
        prismet->stopDiagnose();
        return observer.codes();
    }

    std::vector<int> comparedPictures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return comparedPictures_;
    }

    ManualTime time_;
    LogCapture log_;
    ProgramFolder folder_;
    diagnose::EngineFunctions engine_;
    // One Shared serves every pair made from it, so its decode count, made and configurations add
    // up over the runs of a test: two full runs of 30 frames count 60 decodes. Tests that need
    // counts per case replace it.
    std::shared_ptr<ScriptedCapability::Shared> shared_ = std::make_shared<ScriptedCapability::Shared>();
    std::mutex mutex_;
    std::vector<double> similarities_;
    std::vector<int> comparedPictures_;
    std::vector<int> comparedFrames_;
};

// A failed environment start gives 1 and applies no list. Once the environment has started, the
// list is applied whatever the check answers, so even the cases ending in 8, 9 or 1 expect one
// call. The check's 0, 2 and 3 become 0, 8 and 9, while 1 and 5 both end as 1.
TEST_F(RunCodesTest, InitMapsTheHardwareCheckAndAppliesTheBlockListOnlyAfterTheEnvironmentStarted) {
    std::vector<std::vector<orvane::BadGpu>> applied;
    engine_.applyGpuBlackList = [&](const std::vector<orvane::BadGpu>& list) { applied.push_back(list); };
    engine_.getGpuIdentities = [] {
        orvane::GpuIdentity basic;
        basic.index = 4;
        basic.vendorId = 0x1414;
        return std::vector<orvane::GpuIdentity>{basic};
    };
    engine_.initHardwareEnv = [] { return false; };
    EXPECT_EQ(make(nullptr)->init(), 1);
    EXPECT_TRUE(applied.empty()) << "no block list without an environment";

    engine_.initHardwareEnv = [] { return true; };
    struct Case {
        int check;
        int code;
    };
    for (const Case c : {Case{0, 0}, Case{2, 8}, Case{3, 9}, Case{5, 1}, Case{1, 1}}) {
        SCOPED_TRACE(c.check);
        engine_.checkHardwareEnv = [c] { return c.check; };
        // Cleared for each case, so that the size of 1 below counts the calls of this init()
        // alone.
        applied.clear();
        auto prismet = make(nullptr);
        EXPECT_EQ(prismet->init(), c.code);
        ASSERT_EQ(applied.size(), 1u);
        ASSERT_EQ(applied[0].size(), 1u);
        EXPECT_EQ(applied[0][0].index, 4u);
        EXPECT_EQ(prismet->executablePath(), folder_.programPath());
    }
}

TEST_F(RunCodesTest, APassingRunReportsZeroOnceAndReleasesItsWindowAndPair) {
    EXPECT_EQ(runOnce(), std::vector<int>{0});
    EXPECT_EQ(shared_->decoder->decodes(), 30u);
    EXPECT_EQ(comparedPictures(), (std::vector<int>{1, 2, 3}));
    // The first byte of a frame is its number plus one, so 10, 20 and 30 show that every tenth
    // frame was compared and that the mapped content belonged to that frame.
    EXPECT_EQ(comparedFrames_, (std::vector<int>{10, 20, 30})) << "the frames 9, 19 and 29, mapped by number";
    EXPECT_EQ(log_.count("psnr: 40.00, ssim[R(Y):1.00, G(U):1.00, B(V):1.00]", diagnose::kLogInfo), 3u);
    EXPECT_EQ(log_.count("diagnose finished, ret:0"), 1u);
    ASSERT_EQ(shared_->configurations.size(), 1u);
    const auto& configuration = shared_->configurations[0];
    EXPECT_EQ(configuration.codec, 1) << "the engine offers no H.265";
    EXPECT_EQ(configuration.renderWidth, 1920u);
    EXPECT_EQ(configuration.renderHeight, 1080u);
    EXPECT_EQ(configuration.videoWidth, 1920u);
    EXPECT_EQ(configuration.videoHeight, 1080u);
    // The configuration still holds the handle the renderer was given, which lets the test ask
    // after the run whether that window exists.
    EXPECT_FALSE(display::isWindow(configuration.window)) << "the hidden window is gone";
    EXPECT_EQ(shared_->alive, 0) << "the pair is released";
}

// In the table -1 means that nothing fails at that point. The failing frame is itself counted as
// decoded: a failure at frame 5 leaves 6 decodes (0 to 5), and a failed mapping of frame 19 leaves
// 20. An empty line marks a failure before decoding, where the code still reaches the observer but
// no finishing line is logged.
TEST_F(RunCodesTest, FailuresOfTheRunGiveTheirCodes) {
    struct Case {
        const char* name;
        int64_t failDecodeAt;
        int64_t failMapAt;
        int initCode;
        bool noDecoder;
        int code;
        const char* line;
        size_t decodes;
    };
    const Case cases[] = {
        {"decode fails at frame 5", 5, -1, 0, false, 4, "failed to decode", 6},
        {"mapping frame 19 fails", -1, 19, 0, false, 5, "failed to map frame", 20},
        {"the pair does not start", -1, -1, 1, false, 1, "", 0},
        {"the pair has no decoder", -1, -1, 0, true, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script per case keeps the decode count and configurations.at(0) from carrying
        // over from the case before; runOnce() builds its object only afterwards and so picks it
        // up.
        shared_ = std::make_shared<ScriptedCapability::Shared>();
        shared_->decoder->failDecodeAt = c.failDecodeAt;
        shared_->decoder->failMapAt = c.failMapAt;
        shared_->initCode = c.initCode;
        shared_->noDecoder = c.noDecoder;
        log_.clear();
        EXPECT_EQ(runOnce(), std::vector<int>{c.code});
        EXPECT_EQ(shared_->decoder->decodes(), c.decodes);
        if (c.line[0] != '\0') {
            EXPECT_EQ(log_.count(c.line, diagnose::kLogError), 1u);
            EXPECT_EQ(log_.count("diagnose finished, ret:" + std::to_string(c.code)), 1u);
        } else {
            EXPECT_EQ(log_.count("diagnose finished"), 0u) << "a failed preparation runs no procedure";
        }
        EXPECT_FALSE(display::isWindow(shared_->configurations.at(0).window));
        EXPECT_EQ(shared_->alive, 0);
    }
}

// The limit itself passes: 0.76 gives 0 and 0.7599 gives 6. The low value sits in the middle,
// between 1.0 and 0.9, so neither the last value nor the average could give the expected code: the
// average of 1.0, 0.7599 and 0.9 is about 0.887, well above the limit.
TEST_F(RunCodesTest, TheSmallestSimilarityDecidesAgainstSeventySixHundredths) {
    struct Case {
        double similarity;
        int code;
    };
    for (const Case c : {Case{0.76, 0}, Case{0.7599, 6}, Case{-0.1, 6}, Case{1.0, 0}}) {
        SCOPED_TRACE(c.similarity);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The length of this list is also the index into the script. Without the clearing, the
            // second case would start at index 3, past its three values, and get 1.0 for each
            // comparison.
            comparedPictures_.clear();
            similarities_ = {1.0, c.similarity, 0.9};
        }
        log_.clear();
        EXPECT_EQ(runOnce(), std::vector<int>{c.code});
        // The failing line writes "ssim[R:" where the passing one writes "ssim[R(Y):", so this
        // count sees failures only. The procedure's EXIT line is expected only from a run that
        // passes.
        EXPECT_EQ(log_.count("psnr: 40.00, ssim[R:"), c.code == 6 ? 1u : 0u);
        EXPECT_EQ(log_.count("EXIT diagnose::PrismetImpl::diagonoseProc"), c.code == 0 ? 1u : 0u);
    }
}

TEST_F(RunCodesTest, ThePictureOfAComparedFrameIsOneOfTheThree) {
    struct Case {
        size_t frames;
        std::vector<int> pictures;
    };
    // The expected numbers fit frame / (frames / 3) + 1 in whole numbers, held at 3. With 100
    // frames a third is 33: frame 29 gives picture 1, frame 39 gives 2, frame 69 gives 3, and
    // frame 99 would give 4. With 10 frames a third is 3, so frame 9 would also give 4 and is held
    // at 3.
    const Case cases[] = {
        {9, {}},  // fewer than 10 frames: nothing compared, and the run passes
        {10, {3}},
        {30, {1, 2, 3}},
        {100, {1, 1, 1, 2, 2, 2, 3, 3, 3, 3}},  // frame 99 would be a fourth picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        folder_.writeStream(c.frames);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            comparedPictures_.clear();
        }
        log_.clear();
        EXPECT_EQ(runOnce(), std::vector<int>{0});
        EXPECT_EQ(comparedPictures(), c.pictures);
    }
}

// Time moves only through advanceMs(), so the stall is reached in exact steps: at the start of the
// 60th wait 2950 ms have passed without a code, and the last advance makes it 3000 ms.
TEST_F(RunCodesTest, ADecodeThatBlocksIsAStallAfterThreeSecondsAndItsLateReturnChangesNothing) {
    shared_->decoder->blockAt = 0;
    RecordingObserver observer;
    auto prismet = make(&observer);
    prismet->startDiagnose();
    ASSERT_TRUE(shared_->decoder->waitBlocked());
    // 60 waits of 50 ms, each with the first frame still in its decode call.
    for (uint64_t wait = 1; wait <= 60; ++wait) {
        // The clock moves only once the watchdog has entered its next wait. Advancing earlier
        // could fall between two waits, and the steps would no longer match the count of 60.
        ASSERT_TRUE(prismet_test::eventually([&] { return prismet->watchdogWaitsForTest() >= wait; }));
        ASSERT_TRUE(observer.codes().empty()) << "after " << (wait - 1) * 50 << " ms";
        time_.advanceMs(50);
    }
    ASSERT_TRUE(observer.waitFor(1));
    EXPECT_EQ(observer.codes(), std::vector<int>{3});
    // The decode is still blocked here, so this stop has to return without waiting for the worker
    // left behind. The pair is therefore checked only after the release below.
    prismet->stopDiagnose();
    EXPECT_EQ(log_.count("diagnose finished, ret:3"), 1u);

    // The worker left behind comes back from its decode: it compares nothing, reports nothing, and
    // the pair it holds goes with it.
    shared_->decoder->release();
    ASSERT_TRUE(prismet_test::eventually([&] { return shared_->alive == 0; }));
    EXPECT_TRUE(shared_->decoder->returnedLate());
    EXPECT_EQ(shared_->decoder->decodes(), 1u);
    EXPECT_TRUE(comparedPictures().empty());
    prismet.reset();
    EXPECT_EQ(observer.codes(), std::vector<int>{3});
}

TEST_F(RunCodesTest, StoppingDuringDecodingReportsSeven) {
    shared_->decoder->blockAt = 12;
    RecordingObserver observer;
    auto prismet = make(&observer);
    prismet->startDiagnose();
    ASSERT_TRUE(shared_->decoder->waitBlocked());
    // The stop runs on another thread so that this one stays free to release the blocked decode
    // while the stop is under way.
    std::future<void> stopped = std::async(std::launch::async, [&] { prismet->stopDiagnose(); });
    // The second: the first came from the start.
    ASSERT_TRUE(log_.waitFor("enter diagnose::PrismetImpl::stopDiagnose", 2));
    // The release comes only after the stop has logged its entry. Released earlier, the worker
    // could decode the remaining frames and report 0 before the stop took hold. Frames 0 to 12
    // make the 13 decodes expected below.
    shared_->decoder->release();
    stopped.get();
    EXPECT_EQ(observer.codes(), std::vector<int>{7}) << "although frame 9 passed";
    EXPECT_EQ(shared_->decoder->decodes(), 13u) << "the worker stops before its next frame";
    EXPECT_EQ(comparedPictures(), std::vector<int>{1});
}

// The stop arrives while init is held, and init then fails. The failure wins over the stop: the
// observer gets 1, not the 7 of a run stopped during decoding.
TEST_F(RunCodesTest, AFailedPreparationReportsOneAlsoWhenStoppedMeanwhile) {
    shared_->initCode = 1;
    shared_->holdInit = true;
    RecordingObserver observer;
    auto prismet = make(&observer);
    prismet->startDiagnose();
    ASSERT_TRUE(prismet_test::eventually([&] { return shared_->initEntered.load(); }));
    std::future<void> stopped = std::async(std::launch::async, [&] { prismet->stopDiagnose(); });
    // The second: the first came from the start.
    ASSERT_TRUE(log_.waitFor("enter diagnose::PrismetImpl::stopDiagnose", 2));
    shared_->holdInit = false;
    stopped.get();
    EXPECT_EQ(observer.codes(), std::vector<int>{1});
    EXPECT_EQ(shared_->alive, 0);
}

// Starting again includes a stop of the current run, so the call runs on its own thread while the
// decode is blocked. The order {7, 0} shows that the old run reports before the new one does.
TEST_F(RunCodesTest, AStartDuringARunStopsItWithSevenThenRunsTheNewOne) {
    shared_->decoder->blockAt = 4;
    RecordingObserver observer;
    auto prismet = make(&observer);
    prismet->startDiagnose();
    ASSERT_TRUE(shared_->decoder->waitBlocked());
    std::future<void> restarted = std::async(std::launch::async, [&] { prismet->startDiagnose(); });
    // The second: the first came from the start.
    ASSERT_TRUE(log_.waitFor("enter diagnose::PrismetImpl::stopDiagnose", 2));
    shared_->decoder->release();
    restarted.get();
    ASSERT_TRUE(observer.waitFor(2));
    EXPECT_EQ(observer.codes(), (std::vector<int>{7, 0}));
    EXPECT_EQ(shared_->made, 2) << "a pair per run";
    prismet->stopDiagnose();
}

// The observer starts the next run from inside its result: the first run then releases only its own
// window and pair, while the second is inside its pair's init.
TEST_F(RunCodesTest, ARunStartedFromInsideTheResultRunsOnItsOwn) {
    RecordingObserver observer;
    auto prismet = make(&observer);
    observer.onResult = [&] {
        // The first run has already set this flag. Left true, it would satisfy the wait below at
        // once, before the second run had entered its init.
        shared_->initEntered = false;
        shared_->holdInit = true;
        prismet->startDiagnose();
        EXPECT_TRUE(prismet_test::eventually([&] { return shared_->initEntered.load(); }));
    };
    prismet->startDiagnose();
    ASSERT_TRUE(log_.waitFor("diagnose::PrismetImpl::uninitDiagnose"));
    // The first run's pair and window go, the second's stay.
    ASSERT_EQ(shared_->configurations.size(), 2u);
    // One pair alive and the first window gone is the state expected while the second run is held
    // in init; a cleanup that took the newer run's resources would leave none alive.
    ASSERT_TRUE(prismet_test::eventually(
        [&] { return shared_->alive == 1 && !display::isWindow(shared_->configurations[0].window); }));
    EXPECT_TRUE(display::isWindow(shared_->configurations[1].window));
    shared_->holdInit = false;
    ASSERT_TRUE(observer.waitFor(2));
    prismet->stopDiagnose();
    EXPECT_EQ(observer.codes(), (std::vector<int>{0, 0}));
    // Both runs count on the same scripted decoder, 30 frames each.
    EXPECT_EQ(shared_->decoder->decodes(), 60u);
    EXPECT_EQ(shared_->made, 2);
    EXPECT_EQ(shared_->alive, 0);
    ASSERT_EQ(shared_->configurations.size(), 2u);
    EXPECT_NE(shared_->configurations[0].window, shared_->configurations[1].window);
    for (const auto& configuration : shared_->configurations) {
        EXPECT_FALSE(display::isWindow(configuration.window));
    }
}

// A run reads the reference folder its start found; an init meanwhile changes only later runs.
TEST_F(RunCodesTest, AnInitDuringARunLeavesItTheFolderItStartedWith) {
    // Holding init keeps the first run between its start and its first decode while the program
    // path is changed and init() is called. Its 30 decodes and code 0 show that it kept the old
    // folder; the next start finds no references in the new one and reports 2.
    shared_->holdInit = true;
    RecordingObserver observer;
    auto prismet = make(&observer);
    prismet->startDiagnose();
    ASSERT_TRUE(prismet_test::eventually([&] { return shared_->initEntered.load(); }));
    ProgramFolder elsewhere;  // no references in it
    prismet->setProgramPathForTest(elsewhere.programPath());
    EXPECT_EQ(prismet->init(), 0);
    shared_->holdInit = false;
    ASSERT_TRUE(observer.waitFor(1));
    EXPECT_EQ(shared_->decoder->decodes(), 30u);
    prismet->startDiagnose();
    ASSERT_TRUE(observer.waitFor(2));
    prismet->stopDiagnose();
    EXPECT_EQ(observer.codes(), (std::vector<int>{0, 2}));
}

TEST_F(RunCodesTest, StopWithNoRunOnlyLogsItsTwoLines) {
    auto prismet = make(nullptr);
    // Drops what construction logged, so the two records counted below come from the stop alone.
    log_.clear();
    prismet->stopDiagnose();
    const auto records = log_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "enter diagnose::PrismetImpl::stopDiagnose");
    EXPECT_EQ(records[1].message, "exit diagnose::PrismetImpl::stopDiagnose");
    EXPECT_EQ(records[0].file, "graphics.cpp");
}

TEST_F(RunCodesTest, WithoutAnObserverARunStillTakesPlace) {
    auto prismet = make(nullptr);
    prismet->startDiagnose();
    // With no observer to wait on, the finishing line in the log is the sign that the run has
    // ended.
    ASSERT_TRUE(log_.waitFor("diagnose finished, ret:0"));
    prismet->stopDiagnose();
    EXPECT_EQ(shared_->decoder->decodes(), 30u);
}

// The callback resets the only shared_ptr, so the object dies on the thread that is delivering its
// result. Both a passing run and a failed preparation go this way, since each reports from inside
// the object.
TEST_F(RunCodesTest, AnObserverDroppingTheLastReferenceInsideItsResultEndsTheRunCleanly) {
    for (int initCode : {0, 1}) {
        SCOPED_TRACE(initCode);
        shared_ = std::make_shared<ScriptedCapability::Shared>();
        shared_->initCode = initCode;
        log_.clear();
        RecordingObserver observer;
        std::shared_ptr<diagnose::PrismetImpl> prismet = make(&observer);
        observer.onResult = [&prismet] { prismet.reset(); };
        // The weak pointer shows whether the object is gone without keeping it alive; a second
        // shared_ptr would defeat the test.
        std::weak_ptr<diagnose::PrismetImpl> watch = prismet;
        prismet->startDiagnose();
        ASSERT_TRUE(log_.waitFor("diagnose::PrismetImpl::~PrismetImpl"));
        ASSERT_TRUE(prismet_test::eventually([&] { return shared_->alive == 0; }));
        // The run worker may still be inside the observer's call, where the object is destroyed:
        // what it leaves is read once that call has returned.
        ASSERT_TRUE(observer.waitForReturn());
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(observer.codes(), std::vector<int>{initCode == 0 ? 0 : 1});
        // The worker releases the pair, then the window.
        EXPECT_TRUE(prismet_test::eventually(
            [&] { return !display::isWindow(shared_->configurations.at(0).window); }))
            << "destroyed on the run worker";
        EXPECT_EQ(log_.count("diagnose::PrismetImpl::uninitDiagnose"), 0u) << "nothing of the object is touched after";
    }
}

TEST_F(RunCodesTest, TheObjectsLinesCarryTheirNames) {
    RecordingObserver observer;
    auto prismet = make(&observer);
    EXPECT_EQ(log_.count("diagnose::PrismetImpl::PrismetImpl", diagnose::kLogInfo), 1u);
    prismet->init();
    prismet->startDiagnose();
    ASSERT_TRUE(observer.waitFor(1));
    // Destroying the object before the records are copied brings the destructor's line, and that
    // of the run's cleanup, into the copy.
    prismet.reset();
    const auto records = log_.records();
    for (const char* line : {"diagnose::PrismetImpl::init", "call diagnose::PrismetImpl::startDiagnose",
                             "start diagnose...", "diagnose::PrismetImpl::initDiagnose",
                             "diagnose::PrismetImpl::uninitDiagnose", "diagnose::PrismetImpl::~PrismetImpl"}) {
        // Whole messages are compared because one name can begin another:
        // "diagnose::PrismetImpl::init" is also the start of
        // "diagnose::PrismetImpl::initDiagnose", and a search for part of a line would count both.
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const LogCapture::Record& r) { return r.message == line; }),
                  1)
            << line;
    }
    EXPECT_STREQ(prismetBriefVersion(), "3.6.0.6");
}

}  // namespace
