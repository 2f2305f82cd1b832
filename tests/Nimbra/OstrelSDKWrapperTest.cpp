#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include "TempHome.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

class OstrelSDKWrapperTest : public TestSupport::TempHomeTest {
protected:
    bool load(OstrelSDKWrapper& wrapper) {
        return wrapper.loadSdk(3, "bz6w", "zh-cn", "device-1", QString(), reportDir(), "云·Veyra", "Ostrel",
                               homePath() + "/config", 9);
    }
    QString reportDir() const { return homePath() + "/report"; }
    QByteArray logRecords() const {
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
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(OstrelSDKWrapperTest, LoadedSdkAnswersTheAgreementAndInitialisationOnTheGuiThread) {
    OstrelSDKWrapper wrapper;
    ASSERT_TRUE(load(wrapper));
    EXPECT_TRUE(wrapper.isInitialized());
    EXPECT_NE(wrapper.sdkInstance(), nullptr);
    EXPECT_EQ(wrapper.userAgreementParams(3), R"({"env":"3","game_biz":"bz6w","language":"zh-cn"})");

    QThread* gui = QThread::currentThread();
    QThread* agreementThread = nullptr;
    QObject::connect(
        &wrapper, &OstrelSDKWrapper::triggerUserAgreementUnShow, &wrapper,
        [&] { agreementThread = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy unShown(&wrapper, &OstrelSDKWrapper::triggerUserAgreementUnShow);
    QSignalSpy initialized(&wrapper, &OstrelSDKWrapper::initialized);
    wrapper.checkUserAgreement(wrapper.userAgreementParams(3));
    wrapper.initialize();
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
    EXPECT_FALSE(wrapper.isTelemetryKibanaReportEnabled());
    wrapper.reportTelemetryLog("during", R"({"a":1})");
    wrapper.setTelemetryLogReportEnabled("http://127.0.0.1:1/nimbra/dataUpload", false);
    EXPECT_FALSE(wrapper.isTelemetryLogReportEnabled());
    wrapper.reportTelemetryLog("after", "{}");

    const QByteArray records = logRecords();
    EXPECT_EQ(records.count('\n'), 1);
    EXPECT_TRUE(records.contains(R"("event":"during")")) << records.constData();
}

}  // namespace
