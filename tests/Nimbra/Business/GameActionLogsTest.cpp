/*
 * Feeds scripted key and mouse actions to the input-action collectors and checks the telemetry
 * batches they send, then checks the order in which queued notifications are handed out. Each
 * collector test sets the threshold through init, which must come before the first action, and
 * reads the result back from the recorded telemetry. Expected texts carry the fake clock's time,
 * so they have to be built before the clock is advanced.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "Business/BusinessData/GameActionLogsCollector.h"
#include "Business/BusinessData/NotificationDataSource.h"
#include "LogCapture.h"
#include "TelemetryFixture.h"

namespace {

using BusinessTest::TelemetryFixture;

constexpr int kKeyDown = 1;
constexpr int kKeyUp = 2;
constexpr int kButtonDown = 3;
constexpr int kButtonUp = 4;
constexpr int kKeyA = 0x41;
constexpr int kKeyB = 0x42;

class GameActionLogs : public TelemetryFixture {
protected:
    // The box value has to be in place before collectors.init, as the threshold in the step
    // message written at init comes from it.
    void init(int threshold) {
        setBox({{"pc_playgame_input_log_report_threshold", threshold}});
        collectors.init();
    }
    // The "data" objects of the input-log records, in order.
    QList<QJsonObject> batches() const {
        // The list is rebuilt from the whole record at each call, so counts add up over a test and
        // an earlier batch keeps its position.
        QList<QJsonObject> list;
        for (const QJsonObject& record : kibanaRecords("game")) {
            if (record["action"].toString() == "playgame_input_logs") {
                list << record["data"].toObject();
            }
        }
        return list;
    }
    // A batch without "logs" gives an empty list just as an empty array does, so a test that cares
    // about the difference must check isArray itself.
    static QStringList logs(const QJsonObject& batch) {
        QStringList texts;
        for (const QJsonValue& value : batch["logs"].toArray()) {
            texts << value.toString();
        }
        return texts;
    }
    // The time is the fake clock's current one, so call this before the next advance. action(1,
    // kKeyA, kKeyDown) at time T gives "1-T-65-1".
    QString action(int extra, int key, int type) const {
        return QStringLiteral("%1-%2-%3-%4")
            .arg(extra)
            .arg(ticks.currentMSecsSinceEpoch())
            .arg(key)
            .arg(type);
    }

    GameActionLogsCollectors collectors;
};

TEST_F(GameActionLogs, ARepeatedDownIsSkippedAndTheThresholdSendsOneBatch) {
    init(3);
    EXPECT_EQ(stepMessages(), QStringList{"Game action logs report threshold:3"});
    TestSupport::LogCapture log;
    collectors.collectKeyboardAction(kKeyDown, kKeyA, 1);
    const QString first = action(1, kKeyA, kKeyDown);
    ticks.advance(5);
    collectors.collectKeyboardAction(kKeyDown, kKeyA, 1);  // auto-repeat: not recorded
    ticks.advance(5);
    collectors.collectKeyboardAction(kKeyUp, kKeyA, 1);
    const QString up = action(1, kKeyA, kKeyUp);
    ticks.advance(5);
    // Two actions are pending here, down and up of A. Had the repeated down been counted, the up
    // would have been the third and sent the batch already.
    EXPECT_TRUE(batches().isEmpty());
    collectors.collectKeyboardAction(kKeyDown, kKeyB, 0);
    const QString second = action(0, kKeyB, kKeyDown);

    ASSERT_EQ(batches().size(), 1);
    const QJsonObject batch = batches()[0];
    EXPECT_EQ(batch["type"].toString(), "Keyboard");
    EXPECT_EQ(batch["timing"].toString(), "normal");
    EXPECT_EQ(logs(batch), (QStringList{first, up, second}));
    EXPECT_EQ(log.count("Report action logs:"), 1);

    // The next recorded action starts a new batch.
    collectors.collectKeyboardAction(kKeyUp, kKeyB, 0);
    // A may go down again because its up released it. This makes two pending actions, one short of
    // the threshold of 3.
    collectors.collectKeyboardAction(kKeyDown, kKeyA, 0);
    EXPECT_EQ(batches().size(), 1);
    collectors.collectKeyboardAction(kKeyUp, kKeyA, 0);
    ASSERT_EQ(batches().size(), 2);
    EXPECT_EQ(logs(batches()[1]).size(), 3);
}

TEST_F(GameActionLogs, MouseButtonsHaveTheirOwnCollectorAndHeldSet) {
    init(2);
    // One keyboard action is now pending. If both devices shared a count, the first mouse down
    // would reach the threshold of 2; if they shared the held set, it would be skipped as a
    // repeat.
    collectors.collectKeyboardAction(kKeyDown, 1, 0);  // key code 1, not the mouse's button 1
    collectors.collectMouseAction(kButtonDown, 1, 0);
    collectors.collectMouseAction(kButtonDown, 1, 0);
    EXPECT_TRUE(batches().isEmpty());
    collectors.collectMouseAction(kButtonUp, 1, 7);
    ASSERT_EQ(batches().size(), 1);
    EXPECT_EQ(batches()[0]["type"].toString(), "Mouse");
    EXPECT_EQ(logs(batches()[0]), (QStringList{action(0, 1, kButtonDown), action(7, 1, kButtonUp)}));
    // The final report adds one batch for each collector, 1 + 2 = 3. The mouse batch is empty
    // because its two actions have already gone out.
    collectors.reportAll();
    ASSERT_EQ(batches().size(), 3);
    EXPECT_EQ(batches()[1]["type"].toString(), "Keyboard");
    EXPECT_EQ(logs(batches()[1]), QStringList{action(0, 1, kKeyDown)});
    EXPECT_TRUE(logs(batches()[2]).isEmpty());
}

TEST_F(GameActionLogs, WithThresholdZeroNothingIsRecordedOrSent) {
    init(0);
    EXPECT_EQ(stepMessages(), QStringList{"Game action logs report threshold:0"});
    for (int i = 0; i < 5; ++i) {
        // A different key each time keeps the repeat check from hiding a recorded action. The
        // mouse values run 1, 2, 4, 1, 2, so three of them are new.
        collectors.collectKeyboardAction(kKeyDown, kKeyA + i, 0);
        collectors.collectMouseAction(kButtonDown, 1 << (i % 3), 0);
    }
    collectors.reportAll();
    EXPECT_TRUE(batches().isEmpty());
}

TEST_F(GameActionLogs, BeforeInitNothingIsRecorded) {
    collectors.collectKeyboardAction(kKeyDown, kKeyA, 0);
    collectors.reportAll();
    EXPECT_TRUE(kibana.records().isEmpty());
}

TEST_F(GameActionLogs, TheFinalReportSendsTwoBatchesEvenWhenNothingIsPending) {
    init(3);
    collectors.reportAll();
    ASSERT_EQ(batches().size(), 2);
    EXPECT_EQ(batches()[0]["type"].toString(), "Keyboard");
    EXPECT_EQ(batches()[1]["type"].toString(), "Mouse");
    for (const QJsonObject& batch : batches()) {
        EXPECT_EQ(batch["timing"].toString(), "destroy");
        EXPECT_TRUE(batch["logs"].isArray());
        EXPECT_TRUE(batch["logs"].toArray().isEmpty());
    }
}

TEST_F(GameActionLogs, TheThresholdOutsideItsRangeIsOff) {
    init(101);
    // A value of 101 is not cut down to the largest allowed one but turned into 0, which switches
    // recording off.
    EXPECT_EQ(stepMessages(), QStringList{"Game action logs report threshold:0"});
    collectors.reportAll();
    EXPECT_TRUE(batches().isEmpty());
}

TEST(NotificationData, NotificationsAreTakenInTheServersOrderUntilNoneIsLeft) {
    NotificationDataSource source;
    EXPECT_TRUE(source.isEmpty());
    // Taking from an empty source gives a default notification with id 0, and leaves the source
    // empty.
    const gamer::Notification none = source.takeFirst();
    EXPECT_EQ(none.id(), 0);
    EXPECT_TRUE(none.msg().empty());
    EXPECT_TRUE(source.isEmpty());

    gamer::ListNotificationsResp reply;
    for (int id : {7, 3, 9}) {
        gamer::Notification* added = reply.add_list();
        added->set_id(id);
        added->set_msg("m" + std::to_string(id));
    }
    source.setNotifications(reply);
    reply.mutable_list(0)->set_msg("changed");  // the source keeps copies
    gamer::ListNotificationsResp second;
    second.add_list()->set_id(1);
    EXPECT_EQ(source.takeFirst().msg(), "m7");
    // 7 has been taken, and 3 and 9 are still waiting. They are dropped, so the next one taken is
    // 1.
    source.setNotifications(second);  // replaces what is left
    EXPECT_EQ(source.takeFirst().id(), 1);
    EXPECT_TRUE(source.isEmpty());

    source.setNotifications(reply);
    QList<int> ids;
    while (!source.isEmpty()) {
        ids << static_cast<int>(source.takeFirst().id());
    }
    EXPECT_EQ(ids, (QList<int>{7, 3, 9}));
}

}  // namespace
