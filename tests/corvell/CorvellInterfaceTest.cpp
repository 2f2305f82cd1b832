/*
 * Checks what a client of the public interface can count on: which events it has to handle, what a
 * core answers by default, and how the static calls behave while no core is loaded. The first
 * cases call handlers, a stub core and the recording logger directly. The later ones use the
 * logging fixture, because the static calls return nothing or an empty result and their log lines
 * tell what happened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreLogFixture.h"
#include "api/corvell.h"
#include "recording_event_handler.h"
#include "stub_corvell.h"

namespace {

using corvell::IClientLogger;
using corvell::ICorvell;

// What a client must write at the least: the two gamepad events.
class GamepadOnlyHandler : public corvell::IEventHandler {
public:
    // The answer depends on the buttons, so the test can see both true and false come back through
    // the base class.
    bool onGamepadState(uint16_t, uint16_t, uint16_t buttons, uint8_t, uint8_t, int16_t, int16_t, int16_t,
                        int16_t) override {
        lastButtons = buttons;
        return buttons != 0;
    }
    void onGamepadDevices(const uint16_t*, const uint16_t*, unsigned count) override { deviceCount = count; }

    uint16_t lastButtons = 0;
    unsigned deviceCount = 0;
};

TEST(CorvellInterfaceTest, AHandlerOverridingOnlyTheGamepadEventsIsComplete) {
    // Creating the object is already part of the test: a further pure virtual event in
    // IEventHandler would stop this from compiling. The calls below go through the base reference,
    // as a core would make them.
    GamepadOnlyHandler concrete;
    corvell::IEventHandler& handler = concrete;
    const corvell::PingTestResult record{};
    const corvell::StatisticInfo statistics{};
    const corvell::ConnectionInfo connection{};
    const corvell::CursorInfo cursor{};
    const corvell::ImeStatus ime{};
    const corvell::ClipboardData clipboard{};

    // Every other event reaches its empty default.
    handler.onPingResult(1000, &record, 1);
    handler.onConnectedFailed(-1010, "failed");
    handler.onConnectSucc(-1007, "Connect CA successful!");
    handler.onDisconnected(-1019, "lost");
    handler.onGameStop(0, "stop");
    handler.onGameInfo(-1012, "info");
    handler.onGameData("SDK", "data", 4);
    handler.onFirstFrame();
    handler.onStatisticInfo(statistics);
    handler.onConnectionInfo(connection);
    handler.onCursorInfo(cursor);
    handler.onImeStatus(ime);
    handler.onClipboardData(clipboard);
    handler.onRenderQueueSkipped();
    handler.onImuFeedback(true);
    handler.onGamepadExtra1(1);
    handler.onGamepadExtra2(2);
    handler.onGamepadExtra3(3);
    handler.onDetectorResult1(true);
    handler.onDetectorResult2(25);
    handler.onDetectorResult3(1);
    handler.onVideoFrameDumped(7, std::vector<uint8_t>{1, 2, 3});

    EXPECT_EQ(handler.serverPingTestMode(), 2);
    // Buttons 0x1000 are not zero and give true; the next call passes 0 and gives false.
    EXPECT_TRUE(handler.onGamepadState(0x045e, 0x028e, 0x1000, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(handler.onGamepadState(0x045e, 0x028e, 0, 0, 0, 0, 0, 0, 0));
    const uint16_t vendors[] = {0x054c, 0x045e};
    const uint16_t products[] = {0x0ce6, 0x028e};
    handler.onGamepadDevices(vendors, products, 2);
    EXPECT_EQ(concrete.deviceCount, 2u);
}

TEST(CorvellInterfaceTest, ACoreWithoutItsOwnSelfTestMakesNone) {
    CoreTestSupport::StubCorvell stub;
    ICorvell& core = stub;
    CoreTestSupport::RecordingPrismetObserver observer;
    // The answer is null with or without an observer, and an observer that was passed gets no
    // result either.
    EXPECT_EQ(core.createWin32Prismet(&observer), nullptr);
    EXPECT_EQ(core.createWin32Prismet(nullptr), nullptr);
    EXPECT_TRUE(observer.results().empty());
}

TEST(CorvellInterfaceTest, TheRecordingLoggerTakesExactlyTheGivenLength) {
    CoreTestSupport::RecordingLogger logger;
    // There is no closing zero, and two extra characters follow the first four. A logger that
    // ignored the length would read past "line".
    const char unterminated[] = {'l', 'i', 'n', 'e', '#', '#'};
    logger.log(IClientLogger::Warning, unterminated, 4);
    ASSERT_EQ(logger.lines().size(), 1u);
    EXPECT_EQ(logger.lines()[0].text, "line");
    EXPECT_EQ(logger.lines()[0].type, IClientLogger::Warning);
}

// Nothing in this test program ever loads a core, so these are the statics before any load.
class BeforeAnyLoadTest : public CorvellTest::CoreLogFixture {};

TEST_F(BeforeAnyLoadTest, TheVersionIsEmptyWithOneLine) {
    // The result is an empty string and not a null pointer, which this comparison would reject.
    EXPECT_STREQ(ICorvell::getSdkVersion(), "");
    ASSERT_EQ(logger_.lines().size(), 1u);
    EXPECT_EQ(logger_.lines()[0].type, IClientLogger::Error);
    EXPECT_EQ(messages(), std::vector<std::string>{"sdk not load. "});
}

TEST_F(BeforeAnyLoadTest, CreateGivesNullAndReleaseAndUtcOnlyLog) {
    CoreTestSupport::RecordingEventHandler handler;
    const ICorvell::Configuration configuration{};
    EXPECT_EQ(ICorvell::createCorvell(&handler, configuration), nullptr);

    // Nothing is released or remembered: the object stays the caller's.
    auto* core = new CoreTestSupport::StubCorvell;
    ICorvell::releaseCorvell(core);
    EXPECT_EQ(core->isAvailable(), 1);
    delete core;
    ICorvell::setUtcTime(true);

    // Each of the three calls leaves a pair: first its own name, then the message that no core is
    // loaded. Create and release log their pair even though an object or handler was passed.
    EXPECT_EQ(messages(), (std::vector<std::string>{"call createCorvell ", "sdk not load. ", "call releaseCorvell ",
                                                    "sdk not load. ", "call setUtcTime ", "sdk not load. "}));
    const auto lines = logger_.lines();
    // The call itself is logged as Info and the refusal as Error, so a filter of Error alone would
    // keep just the second line of a pair.
    EXPECT_EQ(lines[0].type, IClientLogger::Info);
    EXPECT_EQ(lines[1].type, IClientLogger::Error);
    EXPECT_TRUE(handler.events().empty());
}

}  // namespace
