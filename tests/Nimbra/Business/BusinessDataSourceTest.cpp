/*
 * Checks the values that BusinessDataSource derives from the messages stored in it: the state of
 * the play card, limits, wallet status, announcement, dispatch result and played time. A case
 * stores a protobuf message or reports a game event, moves the manual clock where time matters,
 * and reads the results. Account values take another path, from the facade double at the time of
 * the call. The last case follows the game uid out of the session into the Kibana records.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "Kibana/KibanaWorker.h"
#include "ManualTicks.h"
#include "TempHome.h"
#include "dispatcher/dispatcher.pb.h"
#include "gamer/gamer.pb.h"
#include "reporter/KibanaReporter.h"
#include "wallet/wallet.pb.h"

namespace {

// Each case has a session of its own on the manual clock.
class SessionData : public TestSupport::TempHomeTest {
protected:
    qint64 now() const { return ticks.nowSecs(); }
    // The card holds an absolute expiry time in seconds. Taking it from the manual clock makes the
    // limits exact, as no real second can pass between storing the card and reading it.
    void setCardExpiringIn(qint64 seconds) {
        wallet::PlayCardItem card;
        card.set_expire(now() + seconds);
        session.setPlayCardItem(card);
    }

    // Declared before the session so that the manual clock is in place when the session is built
    // and outlives it.
    ManualTicks ticks;
    BusinessDataSource session;
};

TEST_F(SessionData, PlayCardStateAndValidityFollowTheTimeLeft) {
    // The states change at one day (86400 s) and four days (345600 s), and the limit itself
    // belongs to the higher state. A card with 0 s left is still valid. One second later it is
    // expired, and the time left is reported as 0, not as -1.
    const struct {
        qint64 secondsLeft;
        int state;
        bool valid;
        qint64 left;
    } table[] = {
        {86399, 2, true, 86399},   {86400, 3, true, 86400}, {345599, 3, true, 345599},
        {345600, 4, true, 345600}, {-1, 1, false, 0},       {0, 2, true, 0},
    };
    for (const auto& row : table) {
        setCardExpiringIn(row.secondsLeft);
        EXPECT_EQ(session.playCardExpireState(), row.state) << row.secondsLeft;
        EXPECT_EQ(session.isPlayCardValid(), row.valid) << row.secondsLeft;
        EXPECT_EQ(session.isPlayCardExpired(), !row.valid) << row.secondsLeft;
        EXPECT_EQ(session.playCardSecondsLeft(), row.left) << row.secondsLeft;
        // An expired card is still a card; only a missing one makes this true.
        EXPECT_FALSE(session.hasNoPlayCard());
    }
}

TEST_F(SessionData, APlayCardIsJudgedAgainstTheClockOfEachCall) {
    // Without a card the state is 0, not the 1 of an expired card, yet the card also counts as
    // expired.
    EXPECT_EQ(session.playCardExpireState(), 0);
    EXPECT_TRUE(session.hasNoPlayCard());
    EXPECT_TRUE(session.isPlayCardExpired());
    setCardExpiringIn(86400);
    EXPECT_EQ(session.playCardExpireState(), 3);
    // The stored card stays the same while the clock moves: 86400 s left is state 3, 86399 s is
    // state 2, and another full day later it is 1 s past its end and in state 1.
    ticks.advance(1000);
    EXPECT_EQ(session.playCardExpireState(), 2);
    ticks.advance(86400 * 1000);
    EXPECT_EQ(session.playCardExpireState(), 1);

    wallet::PlayCardItem none;  // expire 0: no card, and expired
    session.setPlayCardItem(none);
    EXPECT_EQ(session.playCardExpireState(), 0);
    EXPECT_TRUE(session.hasNoPlayCard());
    EXPECT_TRUE(session.isPlayCardExpired());
    EXPECT_FALSE(session.isPlayCardValid());
}

TEST_F(SessionData, HoldLimitsOfCoinsAndPlayCards) {
    EXPECT_TRUE(session.isCoinUnderHoldLimit());
    EXPECT_TRUE(session.isPlayCardUnderHoldLimit());
    // The limit itself is no longer under the limit: 149999 passes and 150000 does not. A negative
    // balance is returned unchanged.
    for (const auto& [coins, under] : {std::pair<qint64, bool>{149999, true}, {150000, false}, {-20, true}}) {
        wallet::CoinItem item;
        item.set_coin_num(coins);
        session.setCoinItem(item);
        EXPECT_EQ(session.isCoinUnderHoldLimit(), under) << coins;
        EXPECT_EQ(session.coinNum(), coins);
    }
    // The limit is 180 days, 180 * 86400 = 15552000 s, and reaching it exactly is already too
    // much. An expired card is under it.
    for (const auto& [left, under] :
         {std::pair<qint64, bool>{15551999, true}, {15552000, false}, {-1, true}}) {
        setCardExpiringIn(left);
        EXPECT_EQ(session.isPlayCardUnderHoldLimit(), under) << left;
    }
}

TEST_F(SessionData, WalletStatusChangesOnlyWithItsCode) {
    // The code -1 stands for no status stored, which keeps it apart from a real status 0.
    EXPECT_EQ(session.walletStatusCode(), -1);
    wallet::Status status;
    status.set_status(0);
    status.set_msg("ignored");
    // A first status 0 equals the empty status made for it.
    EXPECT_FALSE(session.setWalletStatus(status));
    EXPECT_EQ(session.walletStatusCode(), 0);
    // The message is stored only together with a changed code, so "ignored" was dropped.
    EXPECT_TRUE(session.walletStatusMsg().isEmpty());

    status.set_status(2);
    status.set_msg("first");
    EXPECT_TRUE(session.setWalletStatus(status));
    // The code is still 2, so the new text is neither reported as a change nor stored.
    status.set_msg("second");
    EXPECT_FALSE(session.setWalletStatus(status));
    EXPECT_EQ(session.walletStatusMsg(), "first");

    session.clearWalletStatus();
    EXPECT_EQ(session.walletStatusCode(), -1);
    // After the clearing, code 3 is a change. The message object still carries "second" from
    // above, and this time it is stored.
    status.set_status(3);
    EXPECT_TRUE(session.setWalletStatus(status));
    EXPECT_EQ(session.walletStatusMsg(), "second");
}

TEST_F(SessionData, AnAnnouncementChangesWithAnyFieldButItsFontStyle) {
    gamer::GetAnnouncementInfoResp info;
    info.set_id(7);
    info.set_title("t");
    info.set_words("w");
    info.set_start_time(100);
    info.set_end_time(200);
    info.set_font_style(0);
    EXPECT_FALSE(session.isAnnouncementComplete());
    EXPECT_FALSE(session.isAnnouncementFontStyleDefault());
    EXPECT_TRUE(session.setAnnouncementInfo(info));
    EXPECT_TRUE(session.isAnnouncementComplete());

    // A new font style alone is not reported as a change, but isAnnouncementFontStyleDefault turns
    // true with it.
    info.set_font_style(1);
    EXPECT_FALSE(session.setAnnouncementInfo(info));
    EXPECT_TRUE(session.isAnnouncementFontStyleDefault());

    info.set_end_time(300);
    EXPECT_TRUE(session.setAnnouncementInfo(info));
    EXPECT_FALSE(session.isAnnouncementFontStyleDefault());
    EXPECT_EQ(session.announcementEndTime(), QDateTime::fromSecsSinceEpoch(300));
    EXPECT_EQ(session.announcementId(), 7);

    // The title alone is not enough: either words or an icon has to come with it, as the next step
    // shows.
    info.set_words("");
    session.setAnnouncementInfo(info);
    EXPECT_FALSE(session.isAnnouncementComplete());
    info.set_icon("icon.png");
    session.setAnnouncementInfo(info);
    EXPECT_TRUE(session.isAnnouncementComplete());
}

TEST_F(SessionData, PlayedMinutesAreRoundedUp) {
    // The values of -1 cannot come from a played time, so the hours and minutes checked at the end
    // must have been written by the call.
    int hours = -1;
    int minutes = -1;
    EXPECT_EQ(session.playedTime(hours, minutes), 0);
    session.onReceivedFirstFrame();
    EXPECT_EQ(session.playedTime(hours, minutes), 0);
    // 61 s is one minute and a second, and a started minute counts in full, which gives 2.
    ticks.advance(61 * 1000);
    EXPECT_EQ(session.playedTime(hours, minutes), 2);
    EXPECT_EQ(session.firstFrameTime(), QDateTime::fromMSecsSinceEpoch(ManualTicks::kDefaultWallClockMs));

    // Brings the total to 3661 s, or 61 minutes and 1 s. That rounds up to 62 minutes, split into
    // 1 hour and 2 minutes.
    ticks.advance((3661 - 61) * 1000);
    session.onGameStopped();
    ticks.advance(600 * 1000);  // the clock after the stop does not count
    EXPECT_EQ(session.playedTime(hours, minutes), 62);
    EXPECT_EQ(hours, 1);
    EXPECT_EQ(minutes, 2);
    EXPECT_FALSE(session.isPlaying());
}

TEST_F(SessionData, TheFirstFrameAndTheStopResetTheBadNetworkTips) {
    session.addBadNetworkTip();
    session.addBadNetworkTip();
    EXPECT_EQ(session.badNetworkTipCount(), 2);
    // The count belongs to one game, so its start drops the tips from before and its stop drops
    // those gathered during it.
    session.onReceivedFirstFrame();
    EXPECT_EQ(session.badNetworkTipCount(), 0);
    session.addBadNetworkTip();
    session.onGameStopped();
    EXPECT_EQ(session.badNetworkTipCount(), 0);
}

TEST_F(SessionData, DispatchResultAndFreeTime) {
    EXPECT_EQ(session.costMethod(), 0);
    EXPECT_FALSE(session.isCoinQueue());
    dispatcher::DispatchFinishResult result;
    // The queue type and the cost method are separate fields: the first decides isCoinQueue, the
    // second isCoinPreferred.
    result.set_queue_type("coin");
    result.set_cost_method(1);
    result.set_cloud_provider("p");
    result.set_region_id("r");
    session.setDispatchFinishResult(result);
    EXPECT_TRUE(session.isCoinQueue());
    EXPECT_FALSE(session.isPayQueue());
    EXPECT_TRUE(session.isCoinPreferred());
    EXPECT_EQ(session.cloudProvider(), "p");
    EXPECT_EQ(session.regionId(), "r");
    session.clearDispatchFinishResult();
    EXPECT_FALSE(session.isCoinPreferred());
    EXPECT_TRUE(session.regionId().isEmpty());

    int hours = -1;
    int minutes = -1;
    EXPECT_EQ(session.freeTime(hours, minutes), 0);
    wallet::FreetimeItem free;
    // Free time is in minutes: 125 is returned as the total and split into 2 hours and 5 minutes.
    free.set_free_time(125);
    session.setFreetimeItem(free);
    EXPECT_EQ(session.freeTime(hours, minutes), 125);
    EXPECT_EQ(hours, 2);
    EXPECT_EQ(minutes, 5);
}

TEST_F(SessionData, AccountValuesAreReadFromTheFacadeAtEachCall) {
    EXPECT_TRUE(session.isLoggedIn());  // no facade yet
    EXPECT_EQ(session.channelId(), 0);
    // From here on there is a facade, but with empty sign-in data, so the answer changes from
    // logged in to not logged in.
    BusinessTest::Doubles doubles;
    EXPECT_FALSE(session.isLoggedIn());
    // The two numbers are read by opposite rules. account_type has to be a whole JSON number, so
    // 2.5 and "2" give 0; channel_id has to be a string holding a number, so 5, "x" and "" give 0.
    const struct {
        const char* signIn;
        int accountType;
        int channelId;
        const char* openId;
    } table[] = {
        {R"({"account_type": 2, "channel_id": "7", "open_id": "o-1", "channel_token": "ct"})", 2, 7, "o-1"},
        {R"({"account_type": 2.5, "channel_id": 5})", 0, 0, ""},
        {R"({"account_type": "2", "channel_id": "x"})", 0, 0, ""},
        {R"({"channel_id": ""})", 0, 0, ""},
    };
    for (const auto& row : table) {
        // Only the facade's data changes between the rows, never the session, so a value kept from
        // an earlier row would show up.
        doubles.facade.signIn = QJsonDocument::fromJson(row.signIn).object();
        EXPECT_TRUE(session.isLoggedIn()) << row.signIn;
        EXPECT_EQ(session.accountType(), row.accountType) << row.signIn;
        EXPECT_EQ(session.channelId(), row.channelId) << row.signIn;
        EXPECT_EQ(session.openId(), row.openId) << row.signIn;
    }
    doubles.facade.signIn = QJsonDocument::fromJson(table[0].signIn).object();
    EXPECT_EQ(session.channelToken(), "ct");
}

// The Kibana common fields: later records carry them, records handed on keep what they had.
TEST_F(SessionData, TheGameUidAndTheOtherCommonFieldsReachLaterKibanaRecords) {
    HttpTest::RecordingExecutor executor;
    KibanaReporter::instance()->setExecutor(&executor);
    // This is the largest 64-bit unsigned value. A JSON number read as a double is exact only up
    // to 2^53, so the record carries the uid as a string.
    session.setGameUid(18446744073709551615ULL);
    KibanaWorker::SetAid("a-1");
    KibanaWorker::SetSession("s-1");
    KibanaWorker::SetTransno("t-1");
    KibanaWorker::OnActionStepMsg("first");
    // Changed after the first record was handed on, to show that the record has its own copy of
    // the common fields.
    session.setGameUid(0);
    KibanaWorker::SetSession("s-2");
    KibanaWorker::OnActionStepMsg("second");
    // The executor is local to this case while the reporter lives on, so the pointer has to be
    // taken back. The records stay readable in the executor.
    KibanaReporter::instance()->setExecutor(nullptr);

    EXPECT_EQ(session.gameUid(), 0u);
    const QList<QJsonObject> records = executor.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].value("uid").toString(), "18446744073709551615");
    EXPECT_EQ(records[0].value("aid").toString(), "a-1");
    EXPECT_EQ(records[0].value("session").toString(), "s-1");
    EXPECT_EQ(records[0].value("transno").toString(), "t-1");
    EXPECT_EQ(records[0].value("StepMsg").toString(), "first");
    EXPECT_EQ(records[1].value("uid").toString(), "0");
    EXPECT_EQ(records[1].value("session").toString(), "s-2");
    // The aid was not set again, so the second record still carries the earlier one.
    EXPECT_EQ(records[1].value("aid").toString(), "a-1");
    // The time is in milliseconds, written as a string. The clock was not advanced here, so it is
    // still the starting value.
    EXPECT_EQ(records[0].value("recordTime").toString(), QString::number(ManualTicks::kDefaultWallClockMs));
}

}  // namespace
