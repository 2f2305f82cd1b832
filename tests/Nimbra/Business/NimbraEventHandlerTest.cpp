/*
 * Drives NimbraEventHandler and the SDK bridge the way the Corvell core does: callbacks come in
 * from a plain std::thread or the test's own thread, and the checks look at what the handler
 * stored and which signals came out. Results, statistics and gamepad states are kept as copies and
 * read back through getters, while session events reach their slots only once the test's event
 * loop turns. Session events also depend on openSession() and closeSession(), so the order of
 * those calls decides whether an event arrives at all. The bridge test loads the real library
 * under a temporary home and follows one handler across two cores.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <spdlog/spdlog.h>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <cstring>
#include <thread>
#include <vector>

#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "support/NodeMeasurement.h"

namespace {

using NimbraSDKWrapperSpace::NimbraEventHandler;

// The value-initialised struct is all zeros, so copying at most one byte less than the field
// leaves a terminator behind a node name that fills it.
corvell::PingTestResult record(uint32_t id, const char* node, float rtt) {
    corvell::PingTestResult result{};
    result.ping_server_id = id;
    std::strncpy(result.node_id, node, sizeof(result.node_id) - 1);
    result.rtt = rtt;
    return result;
}

TEST(NimbraEventHandler, KeepsCopiesOfTheLatestResultAndSignalsFromTheCoresThread) {
    NimbraEventHandler handler;
    QThread* signalled = nullptr;
    // A direct connection runs the lambda on whichever thread emits, which is how the test learns
    // where the signal came from. The core thread writes the variable and the test reads it only
    // after join(), so no lock is needed.
    QObject::connect(
        &handler, &NimbraEventHandler::triggerPingResultEvent, &handler,
        [&] { signalled = QThread::currentThread(); }, Qt::DirectConnection);
    QObject receiver;
    int queued = 0;
    // The receiver lives on the test's thread, so a queued delivery waits there until
    // processEvents().
    QObject::connect(
        &handler, &NimbraEventHandler::triggerPingResultEvent, &receiver, [&] { ++queued; },
        Qt::QueuedConnection);

    std::thread core([&] {
        // The core's array is gone once the call returns.
        std::vector<corvell::PingTestResult> results{record(1, "node-a", 12.5f), record(2, "node-b", -1.0f)};
        handler.onPingResult(8000000, results.data(), 2);
        // Overwriting the records before the vector dies makes a handler that kept the pointer
        // show 0x5a bytes instead of passing on leftover memory.
        std::memset(results.data(), 0x5a, results.size() * sizeof(corvell::PingTestResult));
    });
    core.join();
    // Only the addresses are compared. The pointer is not followed, since the QThread object Qt
    // made for a std::thread need not outlive that thread.
    EXPECT_NE(signalled, QThread::currentThread());
    EXPECT_NE(signalled, nullptr);
    EXPECT_EQ(queued, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(queued, 1);

    EXPECT_EQ(handler.pingValue(), 8000000u);
    const QVector<corvell::PingTestResult> kept = handler.pingResults();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_STREQ(kept[0].node_id, "node-a");
    EXPECT_EQ(kept[1].ping_server_id, 2u);
    EXPECT_FLOAT_EQ(kept[1].rtt, -1.0f);

    // A later result replaces the earlier one; an empty one still signals.
    QSignalSpy results(&handler, &NimbraEventHandler::triggerPingResultEvent);
    // A null array with a claimed count of 3 must be taken as no results: the list ends up empty,
    // yet the value 5 is stored and the signal is sent.
    handler.onPingResult(5, nullptr, 3);
    EXPECT_EQ(results.count(), 1);
    EXPECT_TRUE(handler.pingResults().isEmpty());
    EXPECT_EQ(handler.pingValue(), 5u);
    handler.clearPingResults();
    EXPECT_EQ(handler.pingValue(), 0u);
}

// Each text field is filled to its last byte, so a reader that looks for a terminator would run on
// into the next member. The node built from the record must stop at the field's end, which gives
// exactly 256 characters for the node id.
TEST(NimbraEventHandler, ACopiedRecordWithoutTerminatorsIsStillReadBounded) {
    corvell::PingTestResult full{};
    std::memset(full.node_id, 'n', sizeof(full.node_id));
    std::memset(full.region_id, 'r', sizeof(full.region_id));
    std::memset(full.display_name, 'd', sizeof(full.display_name));
    NimbraEventHandler handler;
    handler.onPingResult(1, &full, 1);
    const QVector<corvell::PingTestResult> kept = handler.pingResults();
    ASSERT_EQ(kept.size(), 1);
    const dispatcher::Node node = NodeMeasurement::build(handler.pingValue(), kept.constData(), 1);
    ASSERT_EQ(node.ping_results_size(), 1);
    EXPECT_EQ(node.ping_results(0).node_id(), std::string(256, 'n'));
}

// The temporary home keeps the unpacked SDK directory and the log files of this test out of the
// user's own folders.
class CoreBridge : public TestSupport::TempHomeTest {};

TEST_F(CoreBridge, LoadsTheCoreOnceAndGivesEverySessionAFreshCoreObject) {
    NimbraSDKWrapperSpace::NimbraSDKWrapper bridge;
    const QString directory = NimbraSDKWrapperSpace::NimbraSDKWrapper::sdkDirectory();
    EXPECT_TRUE(directory.endsWith("/3.6.1"));
    EXPECT_TRUE(directory.startsWith(homePath()));
    EXPECT_TRUE(QFileInfo(directory).isDir());
    // Nothing is made before the load.
    EXPECT_EQ(bridge.core(), nullptr);
    EXPECT_TRUE(bridge.eventHandler().isNull());

    ASSERT_TRUE(bridge.initSdk());
    EXPECT_FALSE(bridge.sdkVersion().isEmpty());
    EXPECT_TRUE(bridge.initSdk());  // loaded already: nothing is loaded again
    // Creating the core is also what gives the bridge its event handler, with the session already
    // open.
    ASSERT_TRUE(bridge.createCore());
    EXPECT_FALSE(bridge.createCore());  // one core at a time
    corvell::ICorvell* first = bridge.core();
    ASSERT_NE(first, nullptr);
    const QSharedPointer<NimbraEventHandler> handler = bridge.eventHandler();
    ASSERT_FALSE(handler.isNull());
    EXPECT_TRUE(handler->isSessionOpen());

    // The handler outlives the core: a release closes its session, and the core obtained
    // afterwards reopens the session on the same handler object. Whoever holds the shared pointer
    // therefore need not connect again.
    bridge.releaseCore();
    EXPECT_FALSE(handler->isSessionOpen());
    bridge.releaseCore();  // nothing to release
    ASSERT_NE(bridge.core(), nullptr);
    EXPECT_EQ(bridge.eventHandler(), handler);
    EXPECT_TRUE(handler->isSessionOpen());

    // The core's lines go to the daily corvell log in the client's log folder.
    spdlog::get("core")->flush();
    // The flush above matters because buffered lines would otherwise be missing from the file read
    // here.
    const QDir logs(PathHelper::logsDir(QCoreApplication::applicationName()));
    const QStringList files = logs.entryList({"corvell_*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(logs.filePath(files.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("Corvell Log Start"));
    EXPECT_TRUE(lines.contains("loadSdk")) << lines.left(2000).constData();
}

TEST(NimbraEventHandler, SessionEventsReachTheHandlersThreadAndNotAfterTheSessionEnded) {
    NimbraEventHandler handler;
    QObject receiver;
    QStringList seen;
    QThread* on = nullptr;
    // The lambda fills the list without a lock, which holds only while it runs on the test's
    // thread; the later check of the recorded thread confirms that.
    QObject::connect(&handler, &NimbraEventHandler::triggerDisconnectedEvent, &receiver,
                     [&](int32_t code, QString msg) {
                         on = QThread::currentThread();
                         seen << QStringLiteral("%1 %2").arg(code).arg(msg);
                     });
    // No session yet: dropped.
    handler.onDisconnected(-1, "before");
    handler.openSession();
    std::thread core([&] {
        handler.onDisconnected(-1011, "lost");
        // A null message has to arrive as an empty string, hence the expected "-1012 " with
        // nothing after the space.
        handler.onDisconnected(-1012, nullptr);
    });
    core.join();
    EXPECT_TRUE(seen.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{"-1011 lost", "-1012 "}));
    EXPECT_EQ(on, QThread::currentThread());

    // Posted before the release, delivered after it: dropped.
    std::thread racing([&] { handler.onDisconnected(-1020, "late"); });
    racing.join();
    // Closing and reopening before the events are processed is the hard case: the session is open
    // again at delivery, so a plain check for an open session would let the old event through.
    handler.closeSession();
    handler.openSession();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 2);
}

TEST(NimbraEventHandler, RecordsAndCursorClipboardAndGamepadRules) {
    NimbraEventHandler handler;
    handler.openSession();
    QStringList order;
    // One list collects all three signals, so the final comparison checks their order as well as
    // their values.
    QObject::connect(&handler, &NimbraEventHandler::triggerMouseVisibilityChanged,
                     [&](bool visible) { order << QStringLiteral("visible %1").arg(visible); });
    QObject::connect(&handler, &NimbraEventHandler::triggerMousePositionChanged,
                     [&](double x, double y) { order << QStringLiteral("position %1 %2").arg(x).arg(y); });
    QObject::connect(&handler, &NimbraEventHandler::triggerClipboardDataChanged,
                     [&](QString text) { order << QStringLiteral("clipboard %1").arg(text); });
    corvell::CursorInfo cursor{};
    // Both changes are flagged in one call, and visibility must be reported before position. No
    // coordinates are set, and the handler is expected to report 0.5 0.5.
    cursor.visibilityChanged = true;
    cursor.visible = false;
    cursor.positionChanged = true;
    handler.onCursorInfo(cursor);
    handler.onClipboardData(corvell::ClipboardData{"", 0});
    // The empty text before this one must not signal. Of these seven bytes only those before the
    // embedded zero count, giving "abc".
    handler.onClipboardData(corvell::ClipboardData{"abc\0def", 7});
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList{"visible 0", "position 0.5 0.5", "clipboard abc"}));

    // The statistics copy owns its lag lists.
    std::vector<uint32_t> lags{5, 7, 9};
    corvell::StatisticInfo info{};
    info.rtt = 23;
    info.videoJanks = lags.data();
    info.videoJankCount = 3;
    handler.onStatisticInfo(info);
    // Three values replace three, so the vector keeps its buffer and the pointer in info now reads
    // zeros. Finding 9 at index 2 afterwards proves the handler copied the list.
    lags.assign(3, 0);
    const NimbraSDKWrapperSpace::StatisticInfoCopy copy = handler.statisticInfo();
    EXPECT_EQ(copy.info().rtt, 23u);
    ASSERT_EQ(copy.info().videoJankCount, 3u);
    EXPECT_EQ(copy.info().videoJanks[2], 9u);
    const NimbraSDKWrapperSpace::StatisticInfoCopy again = copy;
    // The struct holds raw pointers, so a copied copy must point into the list it holds itself,
    // not into one that could go away with its source.
    EXPECT_EQ(again.info().videoJanks, again.videoLags().constData());

    // Gamepads: the first state is only stored; a resting stick below 0.25 with unchanged buttons is
    // filtered, at 0.25 it signals.
    QSignalSpy states(&handler, &NimbraEventHandler::triggerGamepadStateChanged);
    // The trigger is a uint8_t, so -1 can only mean that no signal came.
    int rightTrigger = -1;
    QObject::connect(&handler, &NimbraEventHandler::triggerGamepadStateChanged,
                     [&](uint16_t, uint16_t, uint16_t, uint8_t, uint8_t right, int16_t, int16_t, int16_t,
                         int16_t) { rightTrigger = right; });
    // The emitted field is the running total after the step, not the number of signals of that
    // step.
    struct Step {
        int16_t leftX;
        uint16_t buttons;
        int emitted;
    };
    // 0.249 * 32768 is cut to 8159 and 0.25 * 32768 is exactly 8192, so the two values lie on
    // either side of the threshold.
    const int16_t below = static_cast<int16_t>(0.249 * 32768);
    const int16_t at = static_cast<int16_t>(0.25 * 32768);
    // The first state is stored and 8159 is filtered, so the total stays 0. Each 8192 signals,
    // even when repeated, giving 1 and 2. The centred stick with buttons 0x11 signals for the
    // button change, giving 3, and its repeat is filtered.
    const Step steps[] = {{0, 0x10, 0}, {below, 0x10, 0}, {at, 0x10, 1}, {at, 0x10, 2}, {0, 0x11, 3}, {0, 0x11, 3}};
    for (const Step& step : steps) {
        // The callback returns false whether or not the state was passed on, so its result says
        // nothing about the filter.
        EXPECT_FALSE(handler.onGamepadState(0x45e, 0x28e, step.buttons, 0, 77, step.leftX, 0, 0, 0));
        EXPECT_EQ(states.count(), step.emitted);
    }
    EXPECT_EQ(rightTrigger, 77);
}

}  // namespace
