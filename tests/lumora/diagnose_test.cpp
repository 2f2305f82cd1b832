// The network-condition detector as the core runs it (scripted on the manual clock) and the
// graphics self-test wrapper over a fake self-test.
#include <gtest/gtest.h>

#include <algorithm>

#include "diagnose/prismet_wrapper.h"
#include "lumora_test_support.h"
#include "network_test_support.h"
#include "prismet/prismet.h"
#include "sondar/network_detector.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Kind = sondar::ScriptStep::Kind;
using Event = CoreTestSupport::RecordingEventHandler::Event;

// Checks two diagnosis features and the "function_diagnose" log session that a run of either one
// holds open. The network tests start a detector through the core, feed it a script timed by the
// manual clock and compare the events that reach the client's handler. The wrapper tests put a
// fake self-test behind PrismetWrapper, drive it directly and check code mapping, session handling
// and destruction order. Both groups count sessions by name in the process-wide logger, where 1
// means running and 0 means properly left.
size_t sessionsNamed(const std::string& name) {
    const auto sessions = common::SlsLogger::sessionsForTest();
    return size_t(std::count(sessions.begin(), sessions.end(), name));
}

// Starts each test with a working core and a scripted detector; a test that wants the real
// detector removes the script itself.
class NetworkDetectTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        makeCore();
        // A step is a time in milliseconds, a kind and the value reported. The first is due at 0,
        // so one event arrives without moving the clock, and one more follows per second.
        sondar::setScriptForTest(std::vector<sondar::ScriptStep>{
            {0, Kind::Reachability, 1}, {1000, Kind::Rtt, 42}, {2000, Kind::Reachability, 0},
            {3000, Kind::Finished, -7}});
    }
    void TearDown() override {
        // The core goes first, so a detector that is still running ends before the script and the
        // failure switches are taken away. The base class is torn down last, since the core was
        // built on its parts.
        core_.reset();
        sondar::setScriptForTest(std::nullopt);
        sondar::failCreateForTest(false);
        sondar::failStartForTest(false);
        CoreTest::TearDown();
    }
    // Picks the detector's callbacks out of all recorded events by name prefix and keeps their
    // order; the digit at the end of the name tells the three callbacks apart.
    std::vector<Event> detectorEvents() const {
        std::vector<Event> out;
        for (const Event& e : handler_.events()) {
            if (e.name.rfind("onDetectorResult", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }
    // The callbacks needn't have arrived when the clock call returns, so this polls. It accepts
    // more events than asked for; tests that need an exact number check the size afterwards.
    bool waitForDetectorEvents(size_t count) {
        return waitUntil([&] { return detectorEvents().size() >= count; });
    }
};

TEST_F(NetworkDetectTest, TheCallbacksReachTheClientUnchanged) {
    ASSERT_TRUE(core_->startNetworkDetect(true));
    EXPECT_EQ(sessionsNamed("function_diagnose"), 1u);
    ASSERT_TRUE(waitForDetectorEvents(1));
    for (int step = 1; step <= 3; ++step) {
        clock_->advance(1s);
        // After step seconds the event from time 0 and step more are due: 2, 3, then 4. Waiting
        // here before the next advance keeps the script's steps apart.
        ASSERT_TRUE(waitForDetectorEvents(size_t(step + 1)));
    }
    const std::vector<Event> events = detectorEvents();
    ASSERT_EQ(events.size(), 4u);
    // Reachability arrives as onDetectorResult1, Rtt as 2 and Finished as 3, with the script's
    // values untouched, the negative one included.
    EXPECT_EQ(events[0].name, "onDetectorResult1");
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(events[1].name, "onDetectorResult2");
    EXPECT_EQ(events[1].code, 42);
    EXPECT_EQ(events[2].name, "onDetectorResult1");
    EXPECT_EQ(events[2].code, 0);
    EXPECT_EQ(events[3].name, "onDetectorResult3");
    EXPECT_EQ(events[3].code, -7);
    core_->stopNetworkDetect();
    EXPECT_EQ(sondar::liveDetectorsForTest(), 0);
    EXPECT_EQ(sessionsNamed("function_diagnose"), 0u);
}

TEST_F(NetworkDetectTest, ASecondStartIsRefusedAndTheFirstRunsOn) {
    ASSERT_TRUE(core_->startNetworkDetect(false));
    // The different argument makes no difference: while a detector exists, a start is refused and
    // doesn't replace or restart it.
    EXPECT_FALSE(core_->startNetworkDetect(true));
    EXPECT_EQ(log_->count("Network detector has started!"), 1u);
    EXPECT_EQ(log_->containing("Network detector has started!")[0].type, corvell::kLogWarning);
    EXPECT_EQ(sondar::runningDetectorsForTest(), 1);
    EXPECT_EQ(sessionsNamed("function_diagnose"), 1u);
    ASSERT_TRUE(waitForDetectorEvents(1));
    clock_->advance(1s);
    ASSERT_TRUE(waitForDetectorEvents(2)) << "the first one still reports";
    core_->stopNetworkDetect();
    core_->stopNetworkDetect();  // nothing left to stop: no session is left
    EXPECT_EQ(sondar::liveDetectorsForTest(), 0);
}

TEST_F(NetworkDetectTest, FailuresLeaveNothingBehind) {
    // Two places can fail, creating the detector and starting it. In the second case an object
    // already exists and has to be released as well.
    sondar::failCreateForTest(true);
    EXPECT_FALSE(core_->startNetworkDetect(true));
    EXPECT_EQ(log_->count("createNetworkDetector failed!"), 1u);
    EXPECT_EQ(sessionsNamed("function_diagnose"), 0u);

    sondar::failCreateForTest(false);
    sondar::failStartForTest(true);
    EXPECT_FALSE(core_->startNetworkDetect(true));
    EXPECT_EQ(log_->count("network detector start failed!"), 1u);
    EXPECT_EQ(sondar::liveDetectorsForTest(), 0) << "released";
    EXPECT_EQ(sessionsNamed("function_diagnose"), 0u) << "the session is left";

    sondar::failStartForTest(false);
    // If a pointer to the failed detector had been kept, this start would be refused as a second
    // one.
    EXPECT_TRUE(core_->startNetworkDetect(true)) << "the member was cleared";
    core_->stopNetworkDetect();
}

TEST_F(NetworkDetectTest, UnInitStopsARunningDetector) {
    ASSERT_TRUE(core_->startNetworkDetect(true));
    ASSERT_TRUE(waitForDetectorEvents(1));
    core_->unInit();
    EXPECT_EQ(sondar::runningDetectorsForTest(), 0);
    EXPECT_EQ(sondar::liveDetectorsForTest(), 0);
    EXPECT_EQ(sessionsNamed("function_diagnose"), 0u);
    // Five seconds would cover the remaining steps at 1000, 2000 and 3000 ms, so a detector still
    // alive would have reported them.
    clock_->advance(5s);
    EXPECT_EQ(detectorEvents().size(), 1u) << "nothing after the stop";
}

TEST_F(NetworkDetectTest, TheRealDetectorReportsReachabilityAndFinishesAPass) {
    // Takes away the script that SetUp installed, so the core gets the real detector.
    sondar::setScriptForTest(std::nullopt);
    ASSERT_TRUE(core_->startNetworkDetect(false));
    ASSERT_TRUE(waitForDetectorEvents(2));
    const std::vector<Event> events = detectorEvents();
    EXPECT_EQ(events[0].name, "onDetectorResult1");
    // The right answer depends on the machine running the test, so it is asked for here and not
    // fixed.
    EXPECT_EQ(events[0].code, netif::hasDefaultRoute() ? 1 : 0);
    EXPECT_EQ(events[1].name, "onDetectorResult3") << "no probe host: no rtt";
    EXPECT_EQ(events[1].code, 0);
    core_->stopNetworkDetect();
}

TEST_F(NetworkDetectTest, AReplacedSelfTestStaysUsableUntilTheCoreGoes) {
    CoreTestSupport::RecordingPrismetObserver observer;
    corvell::Win32Prismet* first = core_->createWin32Prismet(&observer);
    corvell::Win32Prismet* second = core_->createWin32Prismet(&observer);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    // The core's own pointer moves on to the newest self-test, while the calls through first below
    // need the older object to be still alive.
    EXPECT_EQ(static_cast<corvell::Win32Prismet*>(core_->prismetForTest()), second);
    // The client may still hold the first handle.
    const int code = first->initEnv();
    // A wrapper with no self-test behind it answers -1, so any other code shows that a real one
    // was created.
    EXPECT_NE(code, -1) << "the library's own self-test";
    first->startDiagnose();
    first->stopDiagnose();
    EXPECT_EQ(second->initEnv(), code);
}

// ---- the self-test wrapper ----

class FakePrismet : public diagnose::Prismet {
public:
    FakePrismet(diagnose::Observer* observer, std::vector<std::string>* journal)
        : observer(observer), journal(journal) {}
    // Writes to the journal so that the release can be ordered against "stop". The journal belongs
    // to the fixture and must outlive the fake.
    ~FakePrismet() override { journal->push_back("released"); }
    uint8_t init() override { return uint8_t(initCode); }
    void startDiagnose() override { ++starts; }
    void stopDiagnose() override {
        journal->push_back("stop");
        ++stops;
        // Compares with the count before this stop: after one start, 1 > 0 holds and code 7 is
        // reported from inside the call; without a start, 0 > 0 doesn't and the observer hears
        // nothing.
        if (starts > stops - 1) {
            observer->onPrismetResult(7);
        }
    }
    diagnose::Observer* observer;
    std::vector<std::string>* journal;
    int initCode = 0;
    int starts = 0, stops = 0;
};

class PrismetWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session list is process-wide, so entries left by other tests would upset the counts.
        common::SlsLogger::resetForTest();
        log_ = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        log_.reset();
        common::SlsLogger::resetForTest();
    }
    // Builds a wrapper whose creator makes a FakePrismet reporting to the observer it is given.
    // fake_ is a borrowed pointer that is valid as long as the wrapper keeps the fake; the journal
    // can still be read after that.
    std::unique_ptr<corvell::PrismetWrapper> make() {
        return std::make_unique<corvell::PrismetWrapper>(&observer_, [this](diagnose::Observer* o) {
            auto fake = std::make_shared<FakePrismet>(o, &journal_);
            fake_ = fake.get();
            return fake;
        });
    }
    std::unique_ptr<LogCapture> log_;
    CoreTestSupport::RecordingPrismetObserver observer_;
    FakePrismet* fake_ = nullptr;
    std::vector<std::string> journal_;
};

TEST_F(PrismetWrapperTest, TheCodeMap) {
    auto wrapper = make();
    struct Case {
        uint8_t code;
        int mapped;  // 0: nothing reaches the client
    } cases[] = {{0, 1},     {1, -1025}, {2, -1028}, {3, -1029}, {4, -1029}, {5, -1029},
                 {6, -1029}, {8, -1026}, {9, -1027}, {7, 0},     {10, -1},   {255, -1}};
    // The observer keeps its whole history, so the expected list grows along with it. For code 7
    // nothing is added, and a wrongly forwarded result would show up as an extra element.
    std::vector<int> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        log_->clear();
        // Plays the self-test's part by calling the callback directly; the fake isn't involved in
        // this loop.
        wrapper->onPrismetResult(c.code);
        if (c.mapped) {
            expected.push_back(c.mapped);
        }
        EXPECT_EQ(observer_.results(), expected);
        EXPECT_EQ(log_->count("diagnose result " + std::to_string(c.code)), 1u);
        EXPECT_EQ(log_->count("corvell::PrismetWrapper::onPrismetResult"), 1u);
        const bool processList = c.code == 1;
        // Code 1 logs the result and one more line; the other codes log the result alone.
        EXPECT_EQ(log_->lines().size(), processList ? 2u : 1u) << "the process list only for 1";
    }
    struct InitCase {
        int prismet;
        int mapped;
    } inits[] = {{0, 1}, {1, -1025}, {8, -1026}, {9, -1027}, {5, -1029}};
    for (const InitCase& c : inits) {
        // The same codes now come back as init's return value, and initEnv must map them as the
        // callback does.
        fake_->initCode = c.prismet;
        EXPECT_EQ(wrapper->initEnv(), c.mapped);
        // The log isn't cleared between these rows; a count of 1 works because the five mapped
        // values all differ.
        EXPECT_EQ(log_->count("init env return " + std::to_string(c.mapped)), 1u);
    }
}

TEST_F(PrismetWrapperTest, WithoutASelfTestInitEnvIsMinusOne) {
    // The creator gives an empty pointer, which the constructor accepts with a log line instead of
    // failing.
    corvell::PrismetWrapper wrapper(&observer_, [](diagnose::Observer*) { return std::shared_ptr<diagnose::Prismet>(); });
    EXPECT_EQ(log_->count("failed to create PrismetImpl"), 1u);
    EXPECT_EQ(wrapper.initEnv(), -1);
    // With no self-test, start and stop do nothing, and above all start must not open a session
    // that nobody would close.
    wrapper.startDiagnose();
    wrapper.stopDiagnose();
    EXPECT_TRUE(common::SlsLogger::sessionsForTest().empty());
    EXPECT_STRNE(prismetBriefVersion(), "");
}

TEST_F(PrismetWrapperTest, TheDiagnoseSessionAndAStoppedRun) {
    auto wrapper = make();
    wrapper->startDiagnose();
    EXPECT_EQ(fake_->starts, 1);
    EXPECT_EQ(sessionsNamed("function_diagnose"), 1u);
    wrapper->stopDiagnose();
    EXPECT_EQ(fake_->stops, 1);
    EXPECT_EQ(sessionsNamed("function_diagnose"), 0u);
    // The fake sends 7 from inside stopDiagnose, and the wrapper logs it without passing it on.
    EXPECT_EQ(log_->count("diagnose result 7"), 1u);
    EXPECT_TRUE(observer_.results().empty()) << "a stopped run reaches nobody";
}

TEST_F(PrismetWrapperTest, TheDestructorStopsARunningDiagnosisFirst) {
    auto wrapper = make();
    wrapper->startDiagnose();
    // Destroys the wrapper with a run still open. While being stopped the fake calls back with 7,
    // so the wrapper must still be able to take a result at that point.
    wrapper.reset();
    EXPECT_EQ(journal_, (std::vector<std::string>{"stop", "released"})) << "stopped before the release";
    EXPECT_EQ(sessionsNamed("function_diagnose"), 0u);

    journal_.clear();
    // The temporary wrapper is destroyed at once, without a start, so the journal must show the
    // release with no "stop" before it.
    make().reset();
    EXPECT_EQ(journal_, std::vector<std::string>{"released"}) << "never started: nothing to stop";

}

}  // namespace
}  // namespace lumora::test
