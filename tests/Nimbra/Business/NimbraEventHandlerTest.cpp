#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <cstring>
#include <thread>
#include <vector>

#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "TempHome.h"
#include "support/NodeMeasurement.h"

namespace {

using NimbraSDKWrapperSpace::NimbraEventHandler;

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
    QObject::connect(
        &handler, &NimbraEventHandler::triggerPingResultEvent, &handler,
        [&] { signalled = QThread::currentThread(); }, Qt::DirectConnection);
    QObject receiver;
    int queued = 0;
    QObject::connect(
        &handler, &NimbraEventHandler::triggerPingResultEvent, &receiver, [&] { ++queued; },
        Qt::QueuedConnection);

    std::thread core([&] {
        // The core's array is gone once the call returns.
        std::vector<corvell::PingTestResult> results{record(1, "node-a", 12.5f), record(2, "node-b", -1.0f)};
        handler.onPingResult(8000000, results.data(), 2);
        std::memset(results.data(), 0x5a, results.size() * sizeof(corvell::PingTestResult));
    });
    core.join();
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
    handler.onPingResult(5, nullptr, 3);
    EXPECT_EQ(results.count(), 1);
    EXPECT_TRUE(handler.pingResults().isEmpty());
    EXPECT_EQ(handler.pingValue(), 5u);
    handler.clearPingResults();
    EXPECT_EQ(handler.pingValue(), 0u);
}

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

class CoreBridge : public TestSupport::TempHomeTest {};

TEST_F(CoreBridge, WithoutACoreItHasAPatchFolderButNoVersionAndNoHandler) {
    NimbraSDKWrapperSpace::NimbraSDKWrapper bridge;
    const QString directory = NimbraSDKWrapperSpace::NimbraSDKWrapper::sdkDirectory();
    EXPECT_TRUE(directory.endsWith("/3.6.1"));
    EXPECT_TRUE(directory.startsWith(homePath()));
    EXPECT_TRUE(QFileInfo(directory).isDir());
    EXPECT_FALSE(bridge.initSdk());
    EXPECT_FALSE(bridge.createCore());
    EXPECT_TRUE(bridge.sdkVersion().isEmpty());
    EXPECT_TRUE(bridge.eventHandler().isNull());
}

}  // namespace
