/*
 * Loads the SDK through the wrapper from folders holding different libraries and checks what the
 * wrapper logs, keeps and calls. The failure tests count the log lines and look at the wrapper's
 * state after a refused load. The others use a library that writes down each call it receives as a
 * line of text, and compare those lines with the expected order: set-up calls first, then one
 * registration per interface. That recording is shared by the tests, so it is reset before it is
 * read for a new load.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "LogCapture.h"
#include "SdkTestSupport.h"
#include "TempHome.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

using SdkTest::OpenWrapper;

// The position in this list is the failure number used by the cases below, so the order of the two
// must stay in step.
const QStringList kFailures = {QStringLiteral("ostrel sdk load failed."),
                               QStringLiteral("ostrel sdk resolve object failed."),
                               QStringLiteral("ostrel sdk get instance failed.")};

class WrapperLoadTest : public TestSupport::TempHomeTest {
protected:
    // The arguments come back word for word in the expected calls and agreement parameters further
    // down: 3 as "env":"3", the second as "game_biz", the last as the 9 that ends the init line.
    // Changing one here means changing those too.
    bool load(OstrelSDKWrapper& wrapper, const QString& appDir) {
        return wrapper.loadSdk(3, "bz6w", "zh-cn", "device-1", appDir, telemetryDir(), "云·Veyra", "ostrel",
                               configDir(), 9);
    }
    QString telemetryDir() const { return homePath() + "/report"; }
    QString configDir() const { return homePath() + "/config"; }
};

TEST_F(WrapperLoadTest, EachMissingPieceFailsTheLoadWithItsOwnLine) {
    QTemporaryDir empty;
    struct Case {
        const char* name;
        QString dir;
        int failure;
    };
    const Case cases[] = {
        {"no library", empty.path(), 0},
        {"no export", SdkTest::libraryDir("no_export"), 1},
        {"export leaving the object null", SdkTest::libraryDir("null_object"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::LogCapture log;
        OstrelSDKWrapper wrapper;
        EXPECT_FALSE(load(wrapper, c.dir));
        for (int i = 0; i < kFailures.size(); ++i) {
            // Exactly one of the three lines may appear. For "no export" the failure is 1, so the
            // counts must be 0, 1, 0; the log capture is made anew for each case.
            EXPECT_EQ(log.count(kFailures[i]), i == c.failure ? 1 : 0) << kFailures[i].toStdString();
        }
        EXPECT_EQ(wrapper.sdkInstance(), nullptr);
        EXPECT_FALSE(wrapper.isInitialized());
        // The environment, business and language given to load() stay readable even though the
        // load was refused.
        EXPECT_EQ(wrapper.userAgreementParams(3), R"({"env":"3","game_biz":"bz6w","language":"zh-cn"})");
        EXPECT_TRUE(wrapper.loginInfo().isEmpty());
    }
}

TEST_F(WrapperLoadTest, ALibraryFoundOnlyBySearchOrderIsNotLoaded) {
    // The stand-in SDK is found by name through this program's search path...
    ASSERT_NE(win::loadLibrary(QStringLiteral("OstrelSDK.dll")), nullptr);
    // ...but the bridge only takes it from the folder it is given.
    QTemporaryDir elsewhere;
    // Capturing starts before the load, so that the refusal's line is counted.
    TestSupport::LogCapture log;
    OstrelSDKWrapper wrapper;
    EXPECT_FALSE(load(wrapper, elsewhere.path()));
    EXPECT_EQ(log.count(kFailures[0]), 1);
    // An empty folder means the application's own.
    OstrelSDKWrapper fromAppDir;
    EXPECT_TRUE(load(fromAppDir, QString()));
    EXPECT_TRUE(fromAppDir.isInitialized());
}

class RecordingLoadTest : public WrapperLoadTest {
protected:
    void SetUp() override {
        WrapperLoadTest::SetUp();
        SdkTest::resetRecording();
    }
    QStringList calls() const { return SdkTest::recordedCalls().split('\n', Qt::SkipEmptyParts); }
};

// Sixteen interfaces in the order the wrapper must register them; the tests compare whole lists,
// so a swap of two fails as surely as a missing one.
const QStringList kRegistrationOrder = {
    ostrel_sdk::guid::kUserAgreement,  ostrel_sdk::guid::kAccountLogin,   ostrel_sdk::guid::kPhoneLogin,
    ostrel_sdk::guid::kDeviceVerification, ostrel_sdk::guid::kRealName, ostrel_sdk::guid::kSecondRealName,
    ostrel_sdk::guid::kSRNGrantPhone,  ostrel_sdk::guid::kSRNGrantMail,   ostrel_sdk::guid::kVerifyMail,
    ostrel_sdk::guid::kSafePhone,      ostrel_sdk::guid::kLogoutTips,     ostrel_sdk::guid::kUITool,
    ostrel_sdk::guid::kCaptcha,        ostrel_sdk::guid::kWebViewBridge,  ostrel_sdk::guid::kPayDialog,
    ostrel_sdk::guid::kQRLogin};

QStringList registrations(const QStringList& guids) {
    QStringList lines;
    for (const QString& guid : guids) {
        lines << QStringLiteral("registerInterface ") + guid;
    }
    return lines;
}

TEST_F(RecordingLoadTest, ASuccessfulLoadConfiguresTheSdkThenRegistersEveryInterfaceInOrder) {
    OstrelSDKWrapper wrapper;
    const QString dir = SdkTest::libraryDir("recording_sdk");
    ASSERT_TRUE(load(wrapper, dir));
    EXPECT_TRUE(wrapper.isInitialized());
    // The two-argument arg() fills %1 and %2 in a single pass, so a percent sign within the
    // folder's path cannot be taken for the second place.
    const QStringList expected =
        QStringList{QStringLiteral("init %1|云·Veyra|ostrel|%2|9").arg(dir, configDir()),
                    QStringLiteral("invoke all_set_device_id device-1 no-callback"),
                    QStringLiteral("setNotificationCallback set"),
                    QStringLiteral(R"(invoke all_set_env_and_gamebiz {"env":"3","game_biz":"bz6w"} no-callback)"),
                    QStringLiteral("invoke all_set_language zh-cn no-callback"),
                    QStringLiteral("setReportDirectory %1|<null>|<null>").arg(telemetryDir())} +
        registrations(kRegistrationOrder);
    EXPECT_EQ(calls(), expected);
}

TEST_F(RecordingLoadTest, RegistrationSkipsAMissingOptionalControllerAndRefusesWithoutARequiredOne) {
    TestSupport::LogCapture log;
    OpenWrapper optionalMissing;
    optionalMissing.withoutSecondRealName = true;
    ASSERT_TRUE(load(optionalMissing, SdkTest::libraryDir("recording_sdk")));
    // Sixteen less the one optional interface leaves fifteen, with the others still in their
    // order.
    QStringList fifteen = kRegistrationOrder;
    fifteen.removeAll(ostrel_sdk::guid::kSecondRealName);
    EXPECT_EQ(calls().filter("registerInterface"), registrations(fifteen));
    EXPECT_EQ(log.count("ostrel sdk register interfaces failed."), 0);

    // Drops the first load's fifteen registration lines; otherwise the check for none at all would
    // find them.
    SdkTest::resetRecording();
    OpenWrapper requiredMissing;
    requiredMissing.withoutUiTool = true;
    EXPECT_FALSE(load(requiredMissing, SdkTest::libraryDir("recording_sdk")));
    // The missing controller is noticed before the first registration, so the SDK is never left
    // with only some of the interfaces.
    EXPECT_TRUE(calls().filter("registerInterface").isEmpty());
    // The capture spans both loads, and the count was 0 after the first, so this line belongs to
    // the second.
    EXPECT_EQ(log.count("ostrel sdk register interfaces failed."), 1);
}

TEST_F(RecordingLoadTest, TheAppKeyIsCopiedAndHandedBackOnceAndTheSdkOutlivesTheWrapper) {
    auto wrapper = std::make_unique<OstrelSDKWrapper>();
    ASSERT_TRUE(load(*wrapper, SdkTest::libraryDir("recording_sdk")));
    EXPECT_EQ(wrapper->appKey(), "recorded-key");
    // One line in the whole recording: the SDK's string is given back exactly once, and the key
    // compared above is the wrapper's own copy.
    EXPECT_EQ(calls().filter("freeResult"), QStringList{"freeResult given"});

    // This second owner keeps the SDK alive when the wrapper goes, so "destroyed" is recorded only
    // after this pointer is reset too.
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk = wrapper->sdkInstance();
    wrapper.reset();
    EXPECT_FALSE(calls().contains("destroyed"));
    // The SDK's thread can no longer reach the wrapper that went.
    EXPECT_EQ(calls().last(), "setNotificationCallback empty");
    sdk->invoke("still_there", "", {});
    // Two spaces stand before "no-callback" because the empty parameter string is recorded between
    // them.
    EXPECT_TRUE(calls().contains("invoke still_there  no-callback"));
    sdk.reset();
    EXPECT_TRUE(calls().contains("destroyed"));
}

}  // namespace
