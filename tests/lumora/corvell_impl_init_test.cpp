// The core object's init with engines and channels that cannot be made, and its teardown.
#include <gtest/gtest.h>

#include "common/debounce_manager.h"
#include "lumora_test_support.h"
#include "service/corvell_meta_impl.h"
#include "system/timer.h"
#include "threads.h"

namespace lumora::test {
namespace {

// Drives the core through failed and successful set-ups and checks what teardown leaves behind:
// log lines, engine counts, the cloud log, the debouncer and the thread count. Tests start from
// the fixture's factories(), put null-returning creators into a copy and build through makeCore or
// a CorvellMetaImpl. The fixture's counters and log outlive one core, so the table test resets
// them for each row.
class CorvellImplInitTest : public CoreTest {};

constexpr const char* kUnInit = "corvell::CorvellImpl::unInit";

TEST_F(CorvellImplInitTest, EachMissingEngineOrChannelFailsInitAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        // Swaps a single creator for one that returns null; the others stay as the fixture made
        // them, so init fails at a known step.
        std::function<void(corvell::CoreFactories&)> breakIt;
        const char* error;
        // False for the net engine row, where no engine exists yet to be released; the later rows
        // fail with a net engine already made.
        bool unInitRuns;
    } cases[] = {
        {"no net engine",
         [](corvell::CoreFactories& f) { f.createNetEngine = [](auto*) { return nullptr; }; },
         "createNetEngine fail!", false},
        {"no streaming engine", [](corvell::CoreFactories& f) { f.createRtcEngine = [] { return nullptr; }; },
         "createRtcEngine fail!", true},
        {"no game-data channel",
         [](corvell::CoreFactories& f) { f.createGameDataChannel = [](auto) { return nullptr; }; },
         "create GameDataChannel fail!", true},
        {"no data channel",
         [](corvell::CoreFactories& f) { f.createDataChannel = [](auto) { return nullptr; }; },
         "create RtcDataChannel fail!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        netEnginesMade_ = netEnginesReleased_ = rtcEnginesReleased_ = cloudLogStops_ = 0;
        cloudLogStarts_.clear();
        log_->clear();
        // Taken before makeCore, otherwise the core's own threads would be part of the baseline
        // that the wait below compares with.
        const size_t threads = CoreTestSupport::threadCount();

        corvell::CoreFactories broken = factories();
        c.breakIt(broken);
        int result = 0;
        makeCore(std::move(broken), &result);
        EXPECT_EQ(result, -1);
        ASSERT_EQ(log_->count(c.error), 1u);
        EXPECT_EQ(log_->containing(c.error)[0].type, corvell::kLogError);
        const std::vector<std::string> unInitLines = log_->messagesOf(kUnInit);
        if (c.unInitRuns) {
            EXPECT_EQ(unInitLines, (std::vector<std::string>{"enter corvell::CorvellImpl::unInit",
                                                             "quit corvell::CorvellImpl::unInit"}));
            EXPECT_EQ(netEnginesReleased_, 1) << "the net engine made before is released again";
        } else {
            EXPECT_TRUE(unInitLines.empty());
            EXPECT_EQ(netEnginesReleased_, 0);
        }
        // Made minus released: 0 - 0 when the net engine itself is missing, 1 - 1 in the other
        // rows.
        EXPECT_EQ(netEnginesMade_ - netEnginesReleased_, 0);
        // The cloud log was started and is stopped again; the debouncer thread is gone.
        EXPECT_EQ(cloudLogStarts_.size(), 1u);
        EXPECT_EQ(cloudLogStops_, 1);
        EXPECT_FALSE(common::DebounceManager::getInstance().enqueue("probe", 1, [] {}))
            << "the debouncer still runs";
        // Waits instead of comparing once, since a thread's end may show in the count a little
        // late.
        EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads));

        // A second unInit has nothing left to do.
        log_->clear();
        // makeCore keeps the object in core_ even when init answers -1, so unInit can still be
        // called on it.
        core_->unInit();
        EXPECT_EQ(log_->messagesOf(kUnInit), (std::vector<std::string>{"enter corvell::CorvellImpl::unInit",
                                                                       "quit corvell::CorvellImpl::unInit"}));
        EXPECT_EQ(log_->lines().size(), 2u);
        // Destroyed inside the row, so that nothing of this core is counted in the next row's
        // thread baseline.
        core_.reset();
    }
}

TEST_F(CorvellImplInitTest, AFactoryThatCannotInitTheCoreGivesNull) {
    corvell::CoreFactories broken = factories();
    broken.createRtcEngine = [] { return nullptr; };
    corvell::CorvellMetaImpl meta(broken);
    EXPECT_EQ(meta.createCorvell(&handler_, corvell::ICorvell::Configuration{}), nullptr);
    EXPECT_EQ(log_->count("Init CorvellImpl fail!"), 1u);
    EXPECT_EQ(netEnginesMade_, netEnginesReleased_);
}

TEST_F(CorvellImplInitTest, InitAsksForTheTimerResolutionAndTheCoreHoldsACom) {
    // Drops calls recorded earlier, so the list compared below starts with this core.
    sys::clearSystemCallsForTest();
    makeCore();
    ASSERT_TRUE(core_->isAvailable());
    // The core has to be gone before the list is read, or CoUninitialize would be missing from it.
    core_.reset();
    std::vector<std::string> names;
    for (const sys::SystemCall& call : sys::systemCallsForTest()) {
        names.push_back(call.name +
                        (call.name == "timeBeginPeriod" ? "(" + std::to_string(call.value) + ")" : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CoInitialize", "timeGetDevCaps", "timeBeginPeriod(1)",
                                               "CoUninitialize"}));
    EXPECT_EQ(log_->count("set timer resolution to 1"), 1u);
    EXPECT_EQ(log_->count("corvell new!"), 1u);
}

TEST_F(CorvellImplInitTest, UnInitReleasesTheConnectionBeforeTheEnginesAndClearsTheTags) {
    makeCore();
    ScriptedConnection* connection = startAccepted();
    ASSERT_TRUE(connection);
    // Shows that there are tags to clear; without this the empty check after unInit would prove
    // nothing.
    EXPECT_FALSE(common::SlsLogger::tagsForTest().empty());
    core_->unInit();
    EXPECT_TRUE(rtc_->isReleased(connection->id()));
    EXPECT_EQ(rtcEnginesReleased_, 1);
    EXPECT_EQ(netEnginesReleased_, 1);
    EXPECT_FALSE(core_->isConnected());
    EXPECT_TRUE(common::SlsLogger::tagsForTest().empty());
    // Operations after unInit find no engine.
    EXPECT_EQ(start(), -5);
    // core_ itself is still alive after unInit, so both calls return codes: -5 from start() and
    // -1024 from stopGame().
    EXPECT_EQ(core_->stopGame(), -1024);
}

}  // namespace
}  // namespace lumora::test
