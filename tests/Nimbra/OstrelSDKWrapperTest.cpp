/*
 * Tests the SDK wrapper from the unloaded state through agreement, initialisation, telemetry,
 * payment, login, logout and notifications. Tests that need a loaded SDK call load first, which
 * prepares the stored agreement and then loads it with folders under the test's home. Answers come
 * asynchronously, so signal spies or flags record them and the tests wait with time limits. Three
 * tests also check the thread on which an answer arrives.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

#include "TempHome.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

class OstrelSDKWrapperTest : public TestSupport::TempHomeTest {
protected:
    // A returning player's SDK: the agreement was accepted before.
    bool load(OstrelSDKWrapper& wrapper) {
        // Opening a file for writing does not create its folder, so the folder has to come first.
        QDir().mkpath(homePath() + "/config");
        QFile store(homePath() + "/config/ostrel_sdk_store.json");
        store.open(QIODevice::WriteOnly);
        store.write(R"({"agreement_accepted":true})");
        // Closing flushes the text to disk, so the acceptance is complete in the file before
        // loadSdk runs.
        store.close();
        return wrapper.loadSdk(3, "bz6w", "zh-cn", "device-1", QString(), reportDir(), "云·Veyra", "ostrel",
                               homePath() + "/config", 9);
    }
    QString reportDir() const { return homePath() + "/report"; }
    QByteArray logRecords() const {
        // A file that cannot be opened reads as empty, so a test sees zero records instead of an
        // error.
        QFile file(reportDir() + "/telemetry-log.jsonl");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(OstrelSDKWrapperTest, WithoutTheSdkNothingIsSentAndNothingReportsEnabled) {
    OstrelSDKWrapper wrapper;
    EXPECT_FALSE(wrapper.isInitialized());
    EXPECT_EQ(wrapper.sdkInstance(), nullptr);
    wrapper.setTelemetryLogReportEnabled("http://127.0.0.1:1/", true);
    EXPECT_FALSE(wrapper.isTelemetryLogReportEnabled());
    wrapper.reportTelemetryLog("e", "{}");
    QSignalSpy failed(&wrapper, &OstrelSDKWrapper::triggerUserAgreementFailed);
    wrapper.checkUserAgreement("{}");
    wrapper.initialize();
    bool answered = false;
    // A refused payment returns false and must also leave the callback uncalled, so a caller
    // cannot count on the callback to learn of the refusal.
    EXPECT_FALSE(wrapper.pay(R"({"amount":1})", [&](const char*) { answered = true; }));
    // Gives queued signals a chance to arrive; without it the zero count below could merely mean
    // that nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(answered);
}

TEST_F(OstrelSDKWrapperTest, LoadedSdkAnswersTheAgreementAndInitialisationOnTheGuiThread) {
    OstrelSDKWrapper wrapper;
    ASSERT_TRUE(load(wrapper));
    EXPECT_TRUE(wrapper.isInitialized());
    EXPECT_NE(wrapper.sdkInstance(), nullptr);
    // The environment number becomes a string, while the business name and the language are the
    // ones handed to loadSdk.
    EXPECT_EQ(wrapper.userAgreementParams(3), R"({"env":"3","game_biz":"bz6w","language":"zh-cn"})");

    QThread* gui = QThread::currentThread();
    QThread* agreementThread = nullptr;
    // A direct connection runs the lambda on the emitting thread. The default kind would queue it
    // to the wrapper's own thread and hide an emission from elsewhere.
    QObject::connect(
        &wrapper, &OstrelSDKWrapper::triggerUserAgreementUnShow, &wrapper,
        [&] { agreementThread = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy unShown(&wrapper, &OstrelSDKWrapper::triggerUserAgreementUnShow);
    QSignalSpy initialized(&wrapper, &OstrelSDKWrapper::initialized);
    wrapper.checkUserAgreement(wrapper.userAgreementParams(3));
    wrapper.initialize();
    // wait only notices emissions made after it starts, so the count covers one that came before.
    // The initialisation signal may arrive during this wait, which is why its own check looks at
    // the count first.
    ASSERT_TRUE(unShown.wait(10000) || unShown.count() == 1);
    EXPECT_EQ(agreementThread, gui);
    ASSERT_TRUE(initialized.count() == 1 || initialized.wait(10000));
}

TEST_F(OstrelSDKWrapperTest, TelemetryLogReportKeepsRecordsBetweenStartAndStop) {
    OstrelSDKWrapper wrapper;
    ASSERT_TRUE(load(wrapper));
    wrapper.reportTelemetryLog("before", "{}");
    wrapper.setTelemetryLogReportEnabled("http://127.0.0.1:1/nimbra/dataUpload", true);
    EXPECT_TRUE(wrapper.isTelemetryLogReportEnabled());
    // The two reports have separate switches: turning on the log report leaves this one off.
    EXPECT_FALSE(wrapper.isTelemetryKibanaReportEnabled());
    wrapper.reportTelemetryLog("during", R"({"a":1})");
    wrapper.setTelemetryLogReportEnabled("http://127.0.0.1:1/nimbra/dataUpload", false);
    EXPECT_FALSE(wrapper.isTelemetryLogReportEnabled());
    wrapper.reportTelemetryLog("after", "{}");

    // Read without any waiting, so the record must already be in the file when the calls return.
    // Each record is one line, hence one newline for "during" and none for "before" or "after".
    const QByteArray records = logRecords();
    EXPECT_EQ(records.count('\n'), 1);
    EXPECT_TRUE(records.contains(R"("event":"during")")) << records.constData();
}

TEST_F(OstrelSDKWrapperTest, PayParamsAreCompactJsonWithTheFourteenKeys) {
    OstrelSDKWrapper wrapper;
    // The comparison is on the whole text, so spacing and the alphabetical key order count as
    // well. Amount and client type stay numbers, while the preview flag, put in place of %1, is
    // the string "1" or "0".
    const QString common =
        R"({"amount":600,"app_key":"k","channel":"cloud_app","check_order_url":"https://o/check",)"
        R"("client_type":3,"create_order_url":"https://o/create","currency":"CNY","extra_headers":{"x-rpc-preview":"%1"},)"
        R"("game":"nmbr_cn","price_tier":"Tier_1","product_desc":"d","product_id":"p-1","product_name":"畅玩卡",)"
        R"("region":"nmbr_cn"})";
    for (bool preview : {false, true}) {
        EXPECT_EQ(
            wrapper.buildPayParams(600, "畅玩卡", "p-1", "d", "CNY", "Tier_1", "https://o/create",
                                   "https://o/check", "k", "nmbr_cn", "nmbr_cn", 3, "cloud_app", preview),
            common.arg(preview ? "1" : "0"));
    }
}

TEST_F(OstrelSDKWrapperTest, SdkAnswersOfLoginLogoutAndPayArriveAsTheirOutcomes) {
    OstrelSDKWrapper wrapper;
    ASSERT_TRUE(load(wrapper));
    // The login shows the password page and waits for the player; the logout asks first with its
    // tip; the logout without confirmation answers at once.
    QSignalSpy loginSucceed(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    QSignalSpy loginFailed(&wrapper, &OstrelSDKWrapper::triggerLoginFailed);
    QSignalSpy loginDialog(&wrapper, &OstrelSDKWrapper::triggerShowLoginDialog);
    QSignalSpy toolDialog(&wrapper, &OstrelSDKWrapper::triggerShowToolDialog);
    QSignalSpy logoutSucceed(&wrapper, &OstrelSDKWrapper::triggerLogoutSucceed);
    QSignalSpy logoutFailed(&wrapper, &OstrelSDKWrapper::triggerLogoutFailed);
    // The spies exist before these calls, so no early answer is missed.
    wrapper.login();
    wrapper.logout();
    wrapper.logoutWithoutConfirm();
    QTRY_COMPARE_WITH_TIMEOUT(loginDialog.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(toolDialog.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(logoutSucceed.count(), 1, 10000);
    // The login still waits for the player and the first logout for its confirmation, so neither
    // has an outcome yet; the one logout success belongs to the call without confirmation.
    EXPECT_EQ(loginSucceed.count(), 0);
    EXPECT_EQ(loginFailed.count(), 0);
    EXPECT_EQ(logoutFailed.count(), 0);
    EXPECT_TRUE(wrapper.loginInfo().isEmpty());

    // The pay answer comes on the SDK's thread, as it is.
    QThread* gui = QThread::currentThread();
    std::atomic<bool> answered{false};
    // Starts as true so that only a callback on another thread can make the later check pass.
    std::atomic<bool> onGui{true};
    QByteArray answer;
    EXPECT_TRUE(wrapper.pay(R"({"amount":1})", [&](const char* text) {
        answer = text;
        onGui = QThread::currentThread() == gui;
        // Set last: the test thread reads the plain byte array only after seeing this flag, and
        // the atomic store makes the earlier write visible to it.
        answered = true;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(answered.load(), 10000);
    EXPECT_FALSE(onGui.load());
    EXPECT_TRUE(answer.contains("stand-in-order-1")) << answer.constData();
}

TEST_F(OstrelSDKWrapperTest, NotificationsFromAnyThreadAreSignalledOnTheGuiThread) {
    OstrelSDKWrapper wrapper;
    QSignalSpy logout(&wrapper, &OstrelSDKWrapper::triggerSdkNotificationLogout);
    QSignalSpy bound(&wrapper, &OstrelSDKWrapper::triggerSdkNotificationGuestBindUID);
    QSignalSpy raw(&wrapper, &OstrelSDKWrapper::triggerNotification);
    QThread* gui = QThread::currentThread();
    QThread* signalled = nullptr;
    QObject::connect(
        &wrapper, &OstrelSDKWrapper::triggerSdkNotificationLogout, &wrapper,
        [&] { signalled = QThread::currentThread(); }, Qt::DirectConnection);
    std::thread sdk([&] {
        wrapper.onSdkNotification(R"({"event":"logout","param":""})");
        wrapper.onSdkNotification(R"({"event":"guest_bind_uid","param":"{}"})");
        wrapper.onSdkNotification(R"({"event":"logout","param":5})");
        wrapper.onSdkNotification("not json");
    });
    sdk.join();
    // The thread has ended but no events have run here, so a count of zero shows that the signals
    // are queued and not emitted on the caller's thread.
    EXPECT_EQ(raw.count(), 0);
    // All four texts are passed on raw, even the one that is not JSON. Only the first raises the
    // logout signal, as the third carries a number where a string is expected.
    QTRY_COMPARE_WITH_TIMEOUT(raw.count(), 4, 10000);
    EXPECT_EQ(logout.count(), 1);
    EXPECT_EQ(bound.count(), 1);
    EXPECT_EQ(signalled, gui);
    // Index 3 is the last text sent, so it arrived in order and unchanged.
    EXPECT_EQ(raw.at(3).at(0).toString(), "not json");
}

}  // namespace
