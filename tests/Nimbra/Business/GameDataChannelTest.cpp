// The game-data channel of the session controller: the cipher, the dispatcher and its answers, the
// interceptors, the local data and pictures, the web view and what happens across threads and
// lifetimes, against the recording session core and a recording account SDK.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/GameDataHelper.h"
#include "Business/ViewDataController/GameLocalDataController.h"
#include "Business/ViewDataController/GameWebViewController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/InterceptInvoke.h"
#include "Config/ConfigCenter.h"
#include "Config/Deployment.h"
#include "Config/PackageInfoCenter.h"
#include "Doubles.h"
#include "GameSessionFixture.h"
#include "LogCapture.h"
#include "Pictures.h"
#include "MachineDoubles.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "System/AesHelper.h"
#include "TelemetryFixture.h"
#include "UrlRecorder.h"
#include "Utils/PathHelper.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

using namespace BusinessTest;

// Its 32 bytes are the length of an AES-256 key. SetUp writes it into the deployment file that the
// product code reads, and encipher and decipher use it by default, so both ends agree.
const QByteArray kFixtureKey = "Tk3vWq9ZpL2mXc7RbN5sHd8JyF4aGe6U";
// The shipped key lives in the deployment file only.
QByteArray shippedKey() {
    return Deployment::load(QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini"))
        .secret(QStringLiteral("GAME_DATA_CHANNEL_KEY"))
        .toUtf8();
}

// The library handle is loaded at the first use and kept for the rest of the process, so what one
// export sets is still there for the next. The name is a plain string and the result an untyped
// pointer: the cast at each caller must match the signature the library exports, as nothing checks
// it.
void* sdkExport(const char* name) {
    static const win::LibraryHandle library =
        win::loadLibrary(QStringLiteral(GAME_DATA_SDK_DIR "/libOstrelSDK.so"));
    return win::getProcAddress(library, name);
}
// Keeps the lines that tell of calls, invocations, releases and the web view callback. Others,
// such as setGameWindowHandle, are dropped, so a test about those has to read the raw record.
QStringList sdkCalls() {
    auto calls = reinterpret_cast<const char* (*)()>(sdkExport("GameDataSdkCalls"));
    QStringList lines = QString::fromUtf8(calls()).split('\n', Qt::SkipEmptyParts);
    return lines.filter(QRegularExpression("^(call|invoke |invokeWebView|free|setWebViewCallback)"));
}
// Empties the call record but leaves the web view callback in place: SetUp resets after the start,
// and a web view message can still be raised afterwards.
void sdkReset() {
    reinterpret_cast<void (*)()>(sdkExport("GameDataSdkReset"))();
}
// While this is on, a synchronous call into the SDK gives a null answer, the case in which nothing
// may be released.
void sdkNullCall(bool on) {
    reinterpret_cast<void (*)(bool)>(sdkExport("GameDataSdkSetNullCall"))(on);
}
// Delivers the answer to an earlier invoke of that command. A null answer is allowed and must
// reach the game as empty text. The answer is posted to the GUI thread, so settle has to run
// before take can see it.
bool sdkAnswer(const char* command, const char* answer) {
    return reinterpret_cast<bool (*)(const char*, const char*)>(sdkExport("GameDataSdkAnswer"))(command,
                                                                                                answer);
}
// Gives false once the web view callback has been emptied, which is how the tests see that a
// destroyed controller has unregistered itself.
bool sdkRaiseWebView(const char* function, const char* param) {
    return reinterpret_cast<bool (*)(const char*, const char*)>(sdkExport("GameDataSdkRaiseWebView"))(
        function, param);
}
bool sdkNotify(const char* text) {
    return reinterpret_cast<bool (*)(const char*)>(sdkExport("GameDataSdkNotify"))(text);
}

// Builds a payload as the game would send it: the UTF-8 bytes are enciphered first and the result
// is put into Base64. Passing another key makes a message that the product cannot read.
QByteArray encipher(const QString& plain, const QByteArray& key = kFixtureKey) {
    std::string error;
    return AesHelper::encryptBytes(plain.toUtf8(), key, &error).toBase64();
}
QString decipher(const std::string& payload, const QByteArray& key = kFixtureKey) {
    std::string error;
    return QString::fromUtf8(
        AesHelper::decryptBytes(QByteArray::fromBase64(QByteArray::fromStdString(payload)), key, &error));
}

// "p" is text, not a nested object, so JSON parameters are escaped inside it. The index is a
// QJsonValue so that a test can pass a fraction, a text or a huge number, and Undefined leaves "i"
// out. message("invoke", call("Init", "{}"), 4) gives
// {"f":"invoke","i":4,"p":"{\"f\":\"Init\",\"p\":\"{}\"}"}.
QString message(const QString& function, const QString& params, const QJsonValue& index = 1) {
    QJsonObject object{{"f", function}, {"p", params}};
    if (!index.isUndefined()) {
        object.insert("i", index);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
// The inner envelope, which names the SDK function and its parameters. It travels as the "p" of an
// outer message whose "f" is invoke, invoke_return or webview, and it has no index of its own.
QString call(const QString& function, const QString& params) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"f", function}, {"p", params}}).toJson(QJsonDocument::Compact));
}
// The answers are compared as text, so the order of the keys counts. QJsonObject writes its keys
// sorted, which puts "data" before "index" here as in the product's answer.
QString invokeAnswer(const QString& data, int index) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"data", data}, {"index", index}}).toJson(QJsonDocument::Compact));
}

// One message to the game: its "f" and "p", as deciphered.
struct Sent {
    QString f;
    QString p;
    bool operator==(const Sent& other) const { return f == other.f && p == other.p; }
};
// GoogleTest finds this operator through the namespace of Sent, so a failed comparison prints both
// texts instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << sent.f.toStdString() << " " << sent.p.toStdString();
}

// Records toasts in the shared call log. The name must keep the prefix
// "GameWindowOverlayController::", as overlayCalls selects its entries by it.
class ChannelOverlay : public GameWindowOverlayControllerDouble {
public:
    using GameWindowOverlayControllerDouble::GameWindowOverlayControllerDouble;
    void showToast(QString text, bool closeOnClick, int durationMs) override {
        log.record("GameWindowOverlayController::showToast", text, closeOnClick, durationMs);
    }
};

class ChannelWindows : public NimbraWindowController {
public:
    explicit ChannelWindows(ChannelOverlay& overlay) : overlay(overlay) {}
    // The overlay is handed out only while a game window exists. Before a start, or after
    // destroyGameWindow, the caller gets null, so the code under test has to cope with that.
    GameWindowOverlayController* overlayController() const override {
        return withOverlay && gameWindowIfAny() != nullptr ? &overlay : nullptr;
    }
    ChannelOverlay& overlay;
    bool withOverlay = true;
};

// Runs the real controller between two recording ends. Messages go in as ciphertext through the
// session handler, as the core would deliver them, and what the controller sends is collected in
// the core's gameData, from which take deciphers it. SDK calls are read back through the exports
// of the test library, and overlay calls through the call log.
class GameDataChannel : public TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        // The key must be readable before the first message is enciphered or deciphered, so the
        // deployment file comes before the session start and stays until TearDown.
        deployment = std::make_unique<HttpTest::DeploymentFile>(
            "[secrets]\nGAME_DATA_CHANNEL_KEY=" + kFixtureKey + "\n");
        sdkReset();
        sdk = std::make_unique<OstrelSDKWrapper>();
        ASSERT_TRUE(sdk->loadSdk(0, "biz", "zh-CN", "device", GAME_DATA_SDK_DIR, QString(), "Nimbra", "maker",
                                 PathHelper::configDir(), 1));
        scope.setNimbraSdkWrapper(&bridge)
            .setWindowController(&windows)
            .setWindowManager(&manager)
            .setOstrelSdkWrapper(sdk.get())
            .setFunctionSwitchCenter(&switches);
        ConfigCenter::instance()->setSaveGameScreenshotDirectory(homePath() + "/shots");
        ASSERT_TRUE(
            controller->startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node"))));
        // The start leaves posted work behind. It is run first and the SDK record and the call log
        // are emptied after it, so that a test finds nothing in them but its own calls.
        settle();
        sdkReset();
        log.clear();
    }
    void TearDown() override {
        // The controller goes first, while the window, the scope and the SDK it works with still
        // exist. A test may have destroyed it already, and a second reset does nothing.
        controller.reset();
        windows.destroyGameWindow();
        runDeferredDeletes();
        settle();
        // The scope holds a plain pointer, so it is cleared before the wrapper is destroyed;
        // otherwise later code could reach a dead object.
        scope.setOstrelSdkWrapper(nullptr);
        sdk.reset();
        deployment.reset();
        // The data source is a singleton that outlives the fixture, so a uid set by one test would
        // otherwise be seen by the next.
        BusinessDataSource::instance()->setGameUid(0);
        TelemetryFixture::TearDown();
    }
    static void settle() {
        // Handling one posted event can post another, for instance when the slot of a message
        // posts the SDK call, whose answer is sent later still. Four rounds cover the chains used
        // here; a longer chain would need more.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }
    void receive(const QString& plain, const QByteArray& key = kFixtureKey) {
        const QByteArray payload = encipher(plain, key);
        bridge.handler->onGameData("SDK", payload.constData(), static_cast<unsigned>(payload.size()));
        settle();
    }
    // Wraps the call in both envelopes. The index belongs to the outer one, and the answer must
    // carry it back.
    void invoke(const QString& function, const QString& params, int index = 1) {
        receive(message("invoke", call(function, params), index));
    }
    // The messages sent to the game since the last take.
    QList<Sent> take() {
        QList<Sent> list;
        SessionCore* core = bridge.current();
        // Without a live core the list is empty, so an empty result after the end of a session
        // does not show that nothing was sent. Tests of that kind keep the core's pointer or check
        // bridge.current as well.
        if (core == nullptr) {
            return list;
        }
        for (const auto& [channel, payload] : core->gameData) {
            EXPECT_EQ(channel, "SDK");
            const QJsonObject object = QJsonDocument::fromJson(decipher(payload).toUtf8()).object();
            // A payload that does not decipher to JSON gives an object without keys, so it fails
            // here instead of passing as an empty message.
            EXPECT_EQ(object.keys(), QStringList({"f", "p"}));
            list << Sent{object["f"].toString(), object["p"].toString()};
        }
        // Each message is handed out once. A test can therefore check one step after another
        // without counting earlier messages.
        core->gameData.clear();
        return list;
    }
    // Only the position is remembered and the records stay. bannerOps skips that many entries of
    // logInfos, which fits as long as logInfos has one entry for each event record, in the same
    // order.
    void clearReports() { reportsMark = events.records().size(); }
    // The op of each saved-picture banner report (501, type 6) since clearReports.
    QList<int> bannerOps() const {
        QList<int> ops;
        const QList<QJsonObject> infos = logInfos().mid(reportsMark);
        for (const QJsonObject& info : infos) {
            const QJsonObject body = info["cBody"].toObject();
            // Going through QVariant accepts a number as well as numeric text, while
            // QJsonValue::toInt would read text as 0.
            if (info["actionId"].toInt() == 501 && body["type"].toVariant().toInt() == 6) {
                ops << body["op"].toVariant().toInt();
            }
        }
        return ops;
    }
    int reportsMark = 0;
    QList<Call> overlayCalls() const {
        QList<Call> list;
        for (const Call& c : log.calls()) {
            if (c.name.startsWith("GameWindowOverlayController::")) {
                list << c;
            }
        }
        return list;
    }

    std::unique_ptr<HttpTest::DeploymentFile> deployment;
    // Members are destroyed in reverse order. The log is declared before the doubles that write to
    // it, and the overlay before the windows that refer to it, so each outlives its users.
    CallLog log;
    SessionBridge bridge{log};
    ChannelOverlay overlay{log};
    ChannelWindows windows{overlay};
    NimbraWindowManager manager;
    FunctionSwitchCenterDouble switches;
    std::unique_ptr<OstrelSDKWrapper> sdk;
    // Made last, gone first.
    std::unique_ptr<GameWindowDataController> controller = std::make_unique<GameWindowDataController>();
};

TEST(GameDataCipher, RoundTripsAndMatchesTheKnownAnswerOfTheShippedKey) {
    // The round trip alone would pass with a different mode or padding used on both sides. The
    // text made by another program pins the format down. It belongs to the shipped key, so a new
    // key needs a new known text.
    HttpTest::DeploymentFile shipped("[secrets]\nGAME_DATA_CHANNEL_KEY=" + shippedKey() + "\n");
    const QString plain = R"({"f":"on_init_response","p":"{\"msg\":\"\",\"ret\":0}"})";
    // Made once with: openssl enc -aes-256-ecb -K <hex of the key> -nosalt -base64 -A
    const QString known =
        "NsSh9c8hjeccKiCUJPgc4m75ep4nlGLdmPHX6hg0bGaBEyD+x6cUAUqbEzyz+shRiLkryBErQCXh69MrsITULw==";
    EXPECT_EQ(GameDataHelper::encrypt(plain), known);
    EXPECT_EQ(GameDataHelper::decrypt(known), plain);
    // The Chinese characters take three bytes each in UTF-8, so the plain text is longer in bytes
    // than in characters. A length taken from the wrong one would cut it off.
    const QString text = QString::fromUtf8("{\"f\":\"x\",\"p\":\"中文 and more than one block of text\"}");
    EXPECT_EQ(GameDataHelper::decrypt(GameDataHelper::encrypt(text)), text);
}

TEST(GameDataCipher, WithoutAUsableKeyNothingIsEncipheredAndTheKeyIsNeverLogged) {
    // The second key has 16 bytes. That is a valid AES-128 length, yet the channel refuses it as
    // it does a missing key: the result is empty and one line is logged.
    for (const QByteArray& key : {QByteArray(), QByteArray("short-key-of-17b")}) {
        HttpTest::DeploymentFile settings("[secrets]\nGAME_DATA_CHANNEL_KEY=" + key + "\n");
        TestSupport::LogCapture logs;
        EXPECT_TRUE(GameDataHelper::encrypt("{}").isEmpty());
        EXPECT_EQ(logs.lines().size(), 1) << logs.lines().join('\n').toStdString();
        if (!key.isEmpty()) {
            EXPECT_EQ(logs.count(QString::fromLatin1(key)), 0);
        }
    }
}

// An accepted start hands the game window's native handle to the account SDK, which parents its
// in-game pages to it; a refused start hands nothing.
TEST_F(GameDataChannel, AnAcceptedStartHandsTheGameWindowsHandleToTheAccountSdk) {
    // Reads the raw record, because sdkCalls filters these lines out.
    const auto handles = [] {
        const QString calls =
            QString::fromUtf8(reinterpret_cast<const char* (*)()>(sdkExport("GameDataSdkCalls"))());
        return calls.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^setGameWindowHandle "));
    };
    // SetUp has already started a session, so it is stopped first, and the record is emptied to
    // leave out the handle of that earlier start.
    controller->stopGame();
    sdkReset();
    bridge.startResult = -1013;
    EXPECT_FALSE(controller->startGame("c2Vzc2lvbg==", "sid", {}));
    EXPECT_EQ(handles(), QStringList{});
    bridge.startResult = 1;
    ASSERT_TRUE(controller->startGame("c2Vzc2lvbg==", "sid", {}));
    NimbraWindow* window = windows.gameWindowIfAny();
    ASSERT_NE(window, nullptr);
    // Zero would mean that the window has no native handle yet. Without this check the comparison
    // below could match two useless zeros.
    ASSERT_NE(window->nativeWindowHandle(), 0u);
    EXPECT_EQ(handles(),
              QStringList{QStringLiteral("setGameWindowHandle %1").arg(window->nativeWindowHandle())});
}

TEST_F(GameDataChannel, InitSendsTheBoxConfigThenTheInitAnswerAndNothingReachesTheSdk) {
    invoke("Init", "{}", 4);
    // The order matters as well as the content: the box config has to arrive before the answer to
    // Init. The game's index 4 appears in neither message, since both have formats of their own.
    EXPECT_EQ(take(),
              (QList<Sent>{{"on_set_box_config", R"({"save_image_loading":true,"save_image_time_out":10})"},
                           {"on_init_response", R"({"msg":"","ret":0})"}}));
    EXPECT_TRUE(sdkCalls().isEmpty()) << sdkCalls().join('\n').toStdString();
}

TEST_F(GameDataChannel, MessagesTheDispatcherRefusesOrReadsItsIndexFrom) {
    // One row gives a message, the key it is enciphered with, the errors expected in the log and
    // the messages expected back.
    struct Case {
        const char* what;
        QString plain;
        QByteArray key;
        QStringList errors;  // in order
        QList<Sent> sent;
    };
    // A missing "i" rejects the message, but an "i" that is no integer is read as 0: 2.5, "7" and
    // 1e300 are all answered with index 0, while -3 comes back as -3. The data is empty because no
    // value is stored under "a". With another key the reading fails first and the parsing after
    // it, which gives two errors in that order. An unknown "f" is ignored without a log line of
    // this kind and without an answer.
    const QList<Case> cases = {
        {"no i",
         message("cloud_get_data", "a", QJsonValue::Undefined),
         kFixtureKey,
         {"Parse game data failed!"},
         {}},
        {"i 2.5",
         message("cloud_get_data", "a", 2.5),
         kFixtureKey,
         {},
         {{"on_get_invoke_response", invokeAnswer("", 0)}}},
        {"i text",
         message("cloud_get_data", "a", "7"),
         kFixtureKey,
         {},
         {{"on_get_invoke_response", invokeAnswer("", 0)}}},
        {"i huge",
         message("cloud_get_data", "a", 1e300),
         kFixtureKey,
         {},
         {{"on_get_invoke_response", invokeAnswer("", 0)}}},
        {"i negative",
         message("cloud_get_data", "a", -3),
         kFixtureKey,
         {},
         {{"on_get_invoke_response", invokeAnswer("", -3)}}},
        {"other key",
         message("cloud_get_data", "a", 3),
         "Zz9yXx8wWv7uUt6sSr5qQp4oOn3mMl2k",
         {"Read game data failed: ", "Parse game data failed!"},
         {}},
        {"no JSON", "not json", kFixtureKey, {"Parse game data failed!"}, {}},
        {"unknown f", message("something_else", "{}", 3), kFixtureKey, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::LogCapture logs;
        receive(c.plain, c.key);
        QStringList errors;
        // The lines also hold variable text, such as the time or the cause, so each is reduced to
        // its fixed phrase before the lists are compared.
        for (const QString& line : logs.lines()) {
            if (line.contains("Read game data failed: ")) {
                errors << "Read game data failed: ";
            } else if (line.contains("Parse game data failed!")) {
                errors << "Parse game data failed!";
            }
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(take(), c.sent);
    }
}

TEST_F(GameDataChannel, LoginReachesTheSdkAsTheCloudChannelAndItsAnswerGoesBackWithItsIndex) {
    invoke("login_login", R"({"channel":"pc","x":1})", 9);
    // The game's own parameters, channel "pc" and x, are replaced as a whole, not merged.
    EXPECT_EQ(sdkCalls(), QStringList{R"(invoke login_login {"channel":"cloud"})"});
    // Nothing goes back until the SDK answers, and the answer then takes index 9 from the call
    // that asked for it.
    EXPECT_TRUE(take().isEmpty());
    ASSERT_TRUE(sdkAnswer("login_login", R"({"ret":0,"data":{"combo_token":"t"}})"));
    settle();
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response",
                                    invokeAnswer(R"({"ret":0,"data":{"combo_token":"t"}})", 9)}}));
}

TEST_F(GameDataChannel, EnteringWithARoleStoresItsUidOnlyFromDecimalText) {
    struct Case {
        const char* params;
        quint64 uid;
    };
    // Text "123" is stored as 123. The number 456 is not text, so it reads as empty and gives 0.
    // Without a role_id nothing is stored and the 77 from before stays.
    const Case cases[] = {{R"({"role_id":"123"})", 123}, {R"({"role_id":456})", 0}, {R"({"other":"9"})", 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // Starting each round from 77 tells a uid that was set to 0 from one that was left alone.
        BusinessDataSource::instance()->setGameUid(77);
        invoke("login_will_enter_game", c.params);
        EXPECT_EQ(BusinessDataSource::instance()->gameUid(), c.uid);
        // Whatever happens to the uid, the call still reaches the SDK with its parameters
        // unchanged.
        EXPECT_EQ(sdkCalls().last(), QString("invoke login_will_enter_game ") + c.params);
    }
}

TEST_F(GameDataChannel, TheUserCenterNotifiesTheGameAndShowsTheAlertWithoutAnAnswer) {
    invoke("login_open_user_center", "{}", 5);
    // The one message is the web view's close notification, compared as exact text including its
    // spaces. Index 5 gets no on_get_invoke_response.
    EXPECT_EQ(
        take(),
        (QList<Sent>{{"on_notification_callback", R"({"event": "webview", "param": "webview://close"})"}}));
    const QList<Call> shown = overlayCalls();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].name, "GameWindowOverlayController::showAlertMessageBox");
    EXPECT_EQ(shown[0].args.mid(0, 3),
              (QStringList{"提示", "请在云·Veyra【设置-通行证账号与安全】中进行设置", "我知道了"}));
    EXPECT_TRUE(sdkCalls().isEmpty());
}

TEST_F(GameDataChannel, PaymentAndProductListFollowTheirSwitches) {
    const QString payRefused =
        R"({"ret": -108, "msg": "Cancel, ingame payment is blocked by the cloud client."})";
    const QString listRefused = R"({"ret": -1, "msg": "product list not supported."})";
    struct Case {
        const char* function;
        int functionId;
        bool withCentre;
        bool enabled;
        QString answer;  // empty: forwarded
        bool toast;
    };
    // Without a switch centre a function counts as off, even when its own switch is on, so it is
    // forwarded in one case of three. A refused payment shows a toast besides its answer; a
    // refused product list gives the answer alone.
    const Case cases[] = {
        {"login_pay", 8, true, false, payRefused, true},
        {"login_pay", 8, false, true, payRefused, true},
        {"login_pay", 8, true, true, {}, false},
        {"login_get_product_list", 9, true, false, listRefused, false},
        {"login_get_product_list", 9, false, true, listRefused, false},
        {"login_get_product_list", 9, true, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + (c.withCentre ? " centre" : " no centre") +
                     (c.enabled ? " on" : " off"));
        // All rounds share the same doubles. The switches, the call log and the SDK record are
        // therefore set afresh, so that a toast or a call from one round is not counted in the
        // next.
        switches.shielded.clear();
        if (!c.enabled) {
            switches.shielded.insert(c.functionId);
        }
        scope.setFunctionSwitchCenter(c.withCentre ? &switches : nullptr);
        log.clear();
        sdkReset();
        invoke(c.function, R"({"amount":1})", 6);
        // Forwarded calls get no answer here because the test SDK has not been told to give one.
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(take().isEmpty());
            EXPECT_EQ(sdkCalls(), QStringList{QString("invoke %1 {\"amount\":1}").arg(c.function)});
        } else {
            EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer(c.answer, 6)}}));
            EXPECT_TRUE(sdkCalls().isEmpty());
        }
        const QList<Call> shown = overlayCalls();
        if (c.toast) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].text(), "GameWindowOverlayController::showToast(暂不支持支付, true, 1500)");
        } else {
            EXPECT_TRUE(shown.isEmpty());
        }
    }
}

TEST_F(GameDataChannel, PopImageAnswersFalseAndTheChannelCodeComesFromThePackage) {
    invoke("notice_show_pop_image", "{}", 2);
    invoke("info_get_cps", "", 3);
    invoke("launch_show_user_agreement_with_parameters", "{}", 4);
    const QString cps = PackageInfoCenter::instance()->packageCps();
    // If the package had no channel code, an empty answer would match below and prove nothing.
    EXPECT_FALSE(cps.isEmpty());
    EXPECT_EQ(take(),
              (QList<Sent>{{"on_get_invoke_response", invokeAnswer("false", 2)},
                           {"on_get_invoke_response", invokeAnswer(cps, 3)},
                           {"on_get_invoke_response",
                            invokeAnswer(R"({"ret": 1, "msg": "agree user agreement | not updated"})", 4)}}));
}

TEST_F(GameDataChannel, SwitchingTheRoleEndsTheSessionWithTheLogoutTextUnanswered) {
    // The spy has to be connected before the message arrives, because the signal is emitted while
    // the message is handled and is not repeated.
    QSignalSpy shown(controller.get(), &GameWindowDataController::triggerShowMsgOnClient);
    invoke("login_switch_role", "{}", 8);
    settle();
    EXPECT_TRUE(sdkCalls().isEmpty());
    EXPECT_FALSE(controller.get()->isSessionLive());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), "登录失效，请重新启动游戏。");
    const QList<QJsonObject> quits = [&] {
        QList<QJsonObject> list;
        for (const QJsonObject& info : logInfos()) {
            if (info["actionId"].toInt() == 108) {
                list << info["cBody"].toObject();
            }
        }
        return list;
    }();
    // Exactly one quit report is expected, so ending the session must not report a second time on
    // its way down.
    ASSERT_EQ(quits.size(), 1);
    EXPECT_EQ(quits[0]["reason"].toVariant().toInt(), 6);
}

TEST_F(GameDataChannel, NeitherLogsNorTelemetryCarryTheParametersOrThePayload) {
    TestSupport::LogCapture logs;
    spdlog::level::level_enum before = spdlog::default_logger()->level();
    // At trace level the most detailed lines are captured too. The level belongs to the shared
    // default logger, so the old one is put back for the following tests.
    spdlog::default_logger()->set_level(spdlog::level::trace);
    invoke("login_login", R"({"secret":"game-secret-1"})", 9);
    ASSERT_TRUE(sdkAnswer("login_login", R"({"ret":0,"data":{"combo_token":"answer-secret-2"}})"));
    settle();
    ASSERT_TRUE(sdkNotify(R"({"event":"x","param":"notice-secret-3"})"));
    settle();
    spdlog::default_logger()->set_level(before);
    // The login answer and the notification both went through, which shows that the three texts
    // searched for below really passed along the channel.
    EXPECT_EQ(take().size(), 2);
    // The account SDK wrapper's own line for each notification is not the channel's.
    QStringList lines = logs.lines();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& line) { return line.contains("OstrelSDKWrapper.cpp"); }),
                lines.end());
    const QString all = lines.join('\n');
    QString telemetry;
    for (const QJsonObject& record : kibana.records()) {
        telemetry += QString::fromUtf8(QJsonDocument(record).toJson());
    }
    for (const char* secret :
         {"game-secret-1", "answer-secret-2", "notice-secret-3", kFixtureKey.constData()}) {
        EXPECT_FALSE(all.contains(secret)) << secret;
        EXPECT_FALSE(telemetry.contains(secret)) << secret;
    }
    // The function's name may be logged, and finding it proves that the capture saw the channel's
    // own lines and was not simply empty.
    EXPECT_GE(logs.count("on_get_invoke_response"), 1);
}

// ---------------------------------------------------------------------------------------------------
// Local data and pictures

QString imagePart(const QString& name, const QJsonValue& part, const QJsonValue& total, const QString& data) {
    // A null QString leaves "data" out while an empty one writes "data":"", so the tests can send
    // both malformed forms. Part and total are QJsonValue for the same freedom.
    QJsonObject object{{"name", name}, {"part", part}, {"total", total}};
    if (!data.isNull()) {
        object.insert("data", data);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
// An 8 x 6 picture: its unequal sides let a test recognise it by size after it has been saved and
// loaded again.
QByteArray pngBase64() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}
// A PNG of width x height transparent black RGBA pixels, made without those pixels in memory: the
// compressed rows repeat one fully flushed deflate block of a mebibyte of zeros, as a picture of
// 16000 x 16000 that takes 1 GiB decoded fits in about 1 MB.
QByteArray zeroRgbaPng(quint32 width, quint32 height) {
    // PNG stores its integers with the highest byte first, whatever the machine's own order.
    const auto be32 = [](QByteArray& out, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.append(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    const auto chunk = [&be32](QByteArray& png, const char* type, const QByteArray& data) {
        // The length counts the data alone, while the CRC covers the four type letters as well.
        be32(png, static_cast<quint32>(data.size()));
        const QByteArray typed = QByteArray(type, 4) + data;
        png += typed;
        be32(png, static_cast<quint32>(
                      crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), static_cast<uInt>(typed.size()))));
    };
    // For 16000 x 16000 this is 16000 * 64001 = 1,024,016,000 bytes.
    const quint64 raw = quint64(height) * (1 + quint64(width) * 4);  // a filter byte before each row
    const QByteArray zeros(1 << 20, '\0');
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream without header or checksum. Both are
    // added by hand, since the stream sees a repeated block once and could not give a checksum
    // over all the copies.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const auto deflateZeros = [&](uInt count, int flush) {
        // deflateBound gives the room for the compressed data and the 64 bytes leave some for the
        // flush marker, so a single deflate call is enough and no loop is needed.
        QByteArray out(static_cast<int>(deflateBound(&stream, count)) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = count;
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.truncate(out.size() - static_cast<int>(stream.avail_out));
        return out;
    };
    // The two-byte zlib header that the bare stream leaves out. PNG requires the zlib format
    // inside IDAT.
    QByteArray idat("\x78\x01", 2);
    // For 16000 x 16000 this gives 976 whole mebibytes with 605,824 bytes left over. For 8193 x 2
    // the raw size is 65,546, so it is 0 and only the final part is written.
    const quint64 whole = raw / zeros.size();
    if (whole > 0) {
        // After a full flush nothing refers back: every later mebibyte compresses alike.
        const QByteArray block = deflateZeros(static_cast<uInt>(zeros.size()), Z_FULL_FLUSH);
        idat.reserve(static_cast<int>(block.size() * whole) + 1024);
        for (quint64 i = 0; i < whole; ++i) {
            idat += block;
        }
    }
    // The rest is compressed with Z_FINISH, which marks the last block; without it a decoder would
    // wait for more data. It runs even when no whole mebibyte came before.
    idat += deflateZeros(static_cast<uInt>(raw % zeros.size()), Z_FINISH);
    deflateEnd(&stream);
    // Adler-32 keeps two sums modulo 65521. Zeros leave the first at 1 and add that 1 to the
    // second for each byte, so the second is the length modulo 65521. For 65,546 bytes that is 25,
    // giving 0x00190001.
    be32(idat, static_cast<quint32>(((raw % 65521) << 16) | 1));  // the Adler-32 of zeros
    QByteArray header;
    be32(header, width);
    be32(header, height);
    header.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter method, not interlaced
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", QByteArray());
    return png;
}
// The process's resident memory in kB: now, or its peak since the last resetPeakMemory.
qint64 memoryKb(const char* field) {
    // Looks for the line that begins with the field, such as "VmRSS:   1234 kB", and gives 1234:
    // stoll skips the blanks before the number and stops at the unit. The result is -1 if no line
    // matches.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoll(line.substr(std::strlen(field)));
        }
    }
    return -1;
}
// The calling thread's processor time: what the GUI thread spends, whatever else the machine runs.
qint64 threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
// The 16000 x 16000 picture took 14 s to decode; the refusal's parse and decipher of its 1 MB, a
// few tens of milliseconds, run slower under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 kRefusalBoundMs = 1000;
#else
constexpr qint64 kRefusalBoundMs = 100;
#endif
bool resetPeakMemory() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) {
        return false;
    }
    // Linux resets the peak resident size of a process when 5 is written to this file. The text is
    // buffered and goes out at fclose, so both results are needed to know that it worked; fclose
    // stands first so that the file is closed in either case.
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
}

TEST_F(GameDataChannel, StoredValuesAreFilesOfTheirKeysAndBadKeysOrValuesWriteNothing) {
    // "n" holds a number, not text, and is skipped, while the other two keys of the same message
    // are still stored.
    receive(message("cloud_set_data", R"({"a":"1","b":"2","n":5})", 1));
    const QString folder = PathHelper::gameDataDir();
    EXPECT_EQ(readFile(folder + "/a"), "1");
    EXPECT_EQ(readFile(folder + "/b"), "2");
    EXPECT_FALSE(QFile::exists(folder + "/n"));
    receive(message("cloud_get_data", "a", 11));
    receive(message("cloud_get_data", "absent", 12));
    // These two are the whole output, so cloud_set_data itself is not answered, and a key without
    // a file gives empty data.
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("1", 11)},
                                   {"on_get_invoke_response", invokeAnswer("", 12)}}));

    // Covers a way out of the folder, a separator, the parent folder itself, an empty name, a name
    // of 129 characters and a control character. Each would be a harmless value under a proper
    // key, so the key is what is refused.
    QJsonObject bad{{"../x", "v"}, {"a/b", "v"}, {"..", "v"}, {"", "v"}, {QString(129, 'k'), "v"},
                    {"c\x01", "v"}};
    receive(
        message("cloud_set_data", QString::fromUtf8(QJsonDocument(bad).toJson(QJsonDocument::Compact)), 1));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"a", "b"}));
    EXPECT_FALSE(QFile::exists(QFileInfo(folder).path() + "/x"));
    // This path leads back to the file "a", which exists and holds "1". The empty answer shows
    // that reading checks the key too, and does not just fail to find a file.
    receive(message("cloud_get_data", "../" + QFileInfo(folder).fileName() + "/a", 13));
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("", 13)}}));

    GameLocalDataController store;
    // The limit is inclusive: a value of exactly kMaxValueBytes is stored. One byte more is
    // refused, and the 'v' read back shows that the refused write did not touch the old value.
    EXPECT_TRUE(
        store.writeLocalData(folder, "big", QString(GameLocalDataController::kMaxValueBytes, 'v'), true));
    EXPECT_FALSE(
        store.writeLocalData(folder, "big", QString(GameLocalDataController::kMaxValueBytes + 1, 'w'), true));
    EXPECT_EQ(store.readLocalData("big").size(), GameLocalDataController::kMaxValueBytes);
    EXPECT_EQ(store.readLocalData("big").at(0), 'v');
    // Counting starts at the files already there, a, b and big, so the loop fills the folder to
    // exactly kMaxKeys. After that a new key is refused but an existing one can still be replaced,
    // since it adds no file.
    for (int i = QDir(folder).entryList(QDir::Files).size(); i < GameLocalDataController::kMaxKeys; ++i) {
        ASSERT_TRUE(store.writeLocalData(folder, QString("k%1").arg(i), "x", true));
    }
    EXPECT_FALSE(store.writeLocalData(folder, "one-too-many", "x", true));
    EXPECT_TRUE(store.writeLocalData(folder, "a", "replaced", true));
    EXPECT_EQ(store.readLocalData("a"), "replaced");
}

TEST_F(GameDataChannel, ThreePartsInAnyOrderSaveOnePngAndEachAnswerCarriesItsPart) {
    const QByteArray base64 = pngBase64();
    const int third = base64.size() / 3;
    // The last piece takes what the division leaves over. A third need not be a multiple of four
    // characters, so the pieces have to be put in order and joined before the Base64 is decoded.
    const QString pieces[] = {base64.left(third), base64.mid(third, third), base64.mid(2 * third)};
    const int order[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        receive(message("cloud_transmit_data", imagePart("shot", order[i], 3, pieces[order[i] - 1]), 20 + i));
    }
    // The data of each answer is the number of the part it confirms, so the game can match it even
    // though the parts arrive as 3, 1, 2.
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("3", 20)},
                                   {"on_get_invoke_response", invokeAnswer("1", 21)},
                                   {"on_get_invoke_response", invokeAnswer("2", 22)}}));
    // The file name holds the fake clock's time down to the second in local time, so the test can
    // foretell it.
    const QString base = "VeyraPhoto " + QDateTime::fromMSecsSinceEpoch(ticks.currentMSecsSinceEpoch())
                                             .toLocalTime()
                                             .toString("yyyy_MM_dd hh_mm_ss");
    const QStringList files = QDir(homePath() + "/shots").entryList(QDir::Files);
    EXPECT_EQ(files, QStringList{base + ".png"});
    EXPECT_EQ(QImage(homePath() + "/shots/" + base + ".png").size(), QSize(8, 6));
    const QList<Call> shown = overlayCalls();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].name, "GameWindowOverlayController::showMessageToast");
    EXPECT_EQ(shown[0].args[0], "title_save_image_success_pc");
    EXPECT_EQ(shown[0].args[4], "7");
    EXPECT_EQ(shown[0].args[5], "打开");
}

TEST_F(GameDataChannel, ExistingNamesAreNumberedAndNothingIsEverOverwritten) {
    const QString folder = homePath() + "/shots";
    QDir().mkpath(folder);
    const QString base = "VeyraPhoto " + QDateTime::fromMSecsSinceEpoch(ticks.currentMSecsSinceEpoch())
                                             .toLocalTime()
                                             .toString("yyyy_MM_dd hh_mm_ss");
    const auto touch = [&](const QString& name) {
        QFile file(folder + "/" + name + ".png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    };
    // The plain name is taken, so numbering starts at (2). The clock stands still in this test,
    // which makes each further picture want the same name.
    touch(base);
    const QByteArray png = pngBase64();
    receive(message("cloud_transmit_data", imagePart("a", 1, 1, png), 1));
    EXPECT_TRUE(QFile::exists(folder + "/" + base + " (2).png"));
    receive(message("cloud_transmit_data", imagePart("b", 1, 1, png), 2));
    EXPECT_TRUE(QFile::exists(folder + "/" + base + " (3).png"));
    // With (2) and (3) saved and 4 to 99 filled in, the next free number is 100. That makes one
    // plain file and 99 numbered ones, 100 in all.
    for (int i = 4; i <= 99; ++i) {
        touch(QString("%1 (%2)").arg(base).arg(i));
    }
    receive(message("cloud_transmit_data", imagePart("c", 1, 1, png), 3));
    EXPECT_TRUE(QFile::exists(folder + "/" + base + " (100).png"));
    EXPECT_EQ(readFile(folder + "/" + base + ".png"), "keep");
    EXPECT_EQ(readFile(folder + "/" + base + " (99).png"), "keep");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 100);
}

TEST_F(GameDataChannel, RefusedPartsGetEmptyDataAndTheFailureNotice) {
    const QString png = QString::fromLatin1(pngBase64());
    struct Case {
        const char* what;
        QString first;  // sent before, may be empty
        QString part;
    };
    // The last row first opens picture "y" with a total of 3 and then sends a part that claims 4,
    // so the refusal depends on what is remembered from the earlier part.
    const QList<Case> cases = {
        {"total below part", {}, imagePart("x", 3, 2, png)},
        {"empty data", {}, imagePart("x", 1, 2, "")},
        {"no data", {}, imagePart("x", 1, 2, QString())},
        {"no JSON", {}, "{not json"},
        {"too many parts", {}, imagePart("x", 1, 4097, png)},
        {"a changed total", imagePart("y", 1, 3, png.left(4)), imagePart("y", 2, 4, png.mid(4, 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.first.isEmpty()) {
            receive(message("cloud_transmit_data", c.first, 1));
        }
        // The answer and any notice of the opening part are cleared away, so the checks below see
        // the refused part alone.
        take();
        log.clear();
        receive(message("cloud_transmit_data", c.part, 5));
        // The empty data is what tells the game of the refusal, as an accepted part is answered
        // with its number.
        EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("", 5)}}));
        const QList<Call> shown = overlayCalls();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].args[0], "title_save_image_failed");
        EXPECT_EQ(shown[0].args[5], "");
    }
    EXPECT_TRUE(QDir(homePath() + "/shots").entryList(QDir::Files).isEmpty());
}

// A picture is decoded only when its header gives a size within the caps: the 1 MB file of a
// 16000 x 16000 picture would take 1 GiB and seconds on the GUI thread. The refusal is the
// failure status with the failure notice, at once, and the memory stays where it was.
TEST_F(GameDataChannel, APictureBeyondTheSizeCapsIsRefusedBeforeItIsDecoded) {
    struct Case {
        const char* what;
        quint32 width, height;
        bool saved;
    };
    // The saved one first: the first picture of a process loads the image format plugins.
    const Case cases[] = {
        {"8192 wide within the pixels", 8192, 8, true},
        {"16000 x 16000, 1 GiB decoded", 16000, 16000, false},
        {"a side above 8192", 8193, 2, false},
        {"more pixels than an 8K screen", 7681, 4320, false},
    };
    int index = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray png = zeroRgbaPng(c.width, c.height);
        QBuffer header;
        header.setData(png);
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        // The header must be readable and tell the true size. Otherwise the refusal could come
        // from a broken file and not from the caps.
        ASSERT_EQ(QImageReader(&header).size(), QSize(int(c.width), int(c.height))) << "the file claims its size";
        // Built ahead of the measurement, so that enciphering a megabyte counts neither as time
        // nor as memory of the code under test. For this reason the handler is called directly and
        // not through receive.
        const QByteArray payload =
            encipher(message("cloud_transmit_data", imagePart(c.what, 1, 1, QString::fromLatin1(png.toBase64())), index));
        take();
        log.clear();
        TestSupport::LogCapture logs;
        const bool peakReset = resetPeakMemory();
        const qint64 before = memoryKb("VmRSS:");
        const qint64 start = threadCpuMs();
        // The handler and the posted work both run on this thread, so the difference of its
        // processor time covers the whole handling.
        bridge.handler->onGameData("SDK", payload.constData(), static_cast<unsigned>(payload.size()));
        settle();
        const qint64 took = threadCpuMs() - start;
        // If the peak could be reset, the growth includes memory that was taken and given back in
        // between. Where the system does not allow that, the resident size afterwards has to do,
        // which shows only what was kept.
        const qint64 grown = memoryKb(peakReset ? "VmHWM:" : "VmRSS:") - before;
        // The part itself arrived in full and is confirmed with its number even when the picture
        // is refused. The refusal shows in the notice and in the log line.
        EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("1", index)}}));
        const QList<Call> shown = overlayCalls();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].args[0], c.saved ? "title_save_image_success_pc" : "title_save_image_failed");
        // Time and memory are bounded for the refused pictures alone, as the saved one has to be
        // decoded.
        if (!c.saved) {
            EXPECT_EQ(logs.count(QStringLiteral("Refused a picture of %1x%2.").arg(c.width).arg(c.height)), 1);
            EXPECT_LT(took, kRefusalBoundMs) << "ms of the GUI thread: a bomb is refused without being decoded";
            EXPECT_LT(grown, 50 * 1024) << "kB of resident memory";
            std::printf("%s: refused in %lld ms of the GUI thread, resident memory grew by %lld kB\n", c.what,
                        static_cast<long long>(took), static_cast<long long>(grown));
        }
        ++index;
    }
    const QStringList files = QDir(homePath() + "/shots").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QImage(homePath() + "/shots/" + files[0]).size(), QSize(8192, 8));
}

// Qt's reader gives a GIF's first frame as its size when the logical screen is far larger, but
// draws the frames into the screen: a 1 x 1 frame on a screen of 16000 x 16000 took 1 GiB past a
// check of the header's size alone.
TEST_F(GameDataChannel, AGifIsMeasuredByItsScreenAsWellAsItsFrame) {
    struct Case {
        quint16 width, height;
        bool saved;
    };
    int index = 1;
    // The first picture shows that a frame smaller than its screen is still accepted. It is saved
    // at the size of the screen, 64 x 48, and not at the 1 x 1 of its frame.
    for (const Case& c : {Case{64, 48, true}, Case{16000, 16000, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const QByteArray gif = TestSupport::gifOnScreen(c.width, c.height);
        if (!c.saved) {
            QBuffer header;
            header.setData(gif);
            ASSERT_TRUE(header.open(QIODevice::ReadOnly));
            // Confirms that the reader really reports the frame here. If it told the screen's
            // size, a check of that size alone would pass this test.
            ASSERT_EQ(QImageReader(&header).size(), QSize(1, 1)) << "a screen far larger than its frame is not told";
        }
        take();
        log.clear();
        TestSupport::LogCapture logs;
        const bool peakReset = resetPeakMemory();
        const qint64 before = memoryKb("VmRSS:");
        // Enciphering is inside the measured span here, unlike in the PNG test, but the allowed 50
        // MiB is far below what drawing the large screen would take.
        receive(message("cloud_transmit_data", imagePart("gif", 1, 1, QString::fromLatin1(gif.toBase64())), index));
        const qint64 grown = memoryKb(peakReset ? "VmHWM:" : "VmRSS:") - before;
        EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("1", index)}}));
        ASSERT_EQ(overlayCalls().size(), 1);
        EXPECT_EQ(overlayCalls()[0].args[0], c.saved ? "title_save_image_success_pc" : "title_save_image_failed");
        if (!c.saved) {
            EXPECT_EQ(logs.count(QStringLiteral("Refused a picture of %1x%2.").arg(c.width).arg(c.height)), 1);
            EXPECT_LT(grown, 50 * 1024) << "kB of resident memory";
        }
        ++index;
    }
    const QStringList files = QDir(homePath() + "/shots").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QImage(homePath() + "/shots/" + files[0]).size(), QSize(64, 48));
}

TEST_F(GameDataChannel, AnUndecodablePictureLogsItsLengthOnly) {
    TestSupport::LogCapture logs;
    receive(message("cloud_transmit_data", imagePart("z", 1, 1, "bm90LWFuLWltYWdlLXNlY3JldA=="), 1));
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("1", 1)}}));
    EXPECT_EQ(logs.count("Load image failed: 28 bytes of Base64."), 1);
    // Searches for the text without its closing padding, so that a line quoting it in a trimmed
    // form would be found as well.
    EXPECT_EQ(logs.count("bm90LWFuLWltYWdlLXNlY3JldA"), 0);
    EXPECT_EQ(overlayCalls().at(0).args[0], "title_save_image_failed");
}

TEST_F(GameDataChannel, APictureThatCannotBeWrittenLeavesNoFileAndTellsThePlayer) {
    const QString png = QString::fromLatin1(pngBase64());
    // The folder is made beforehand, so that writing the file is the step that fails.
    QDir().mkpath(homePath() + "/shots");
    {
        // The limit lives in a block of its own and is lifted before the checks, so it does not
        // disturb other files written later.
        HttpTest::FileSizeLimit limit(16);
        receive(message("cloud_transmit_data", imagePart("a", 1, 1, png), 1));
    }
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("1", 1)}}));
    EXPECT_TRUE(QDir(homePath() + "/shots").entryList(QDir::Files).isEmpty());
    ASSERT_FALSE(overlayCalls().isEmpty());
    EXPECT_EQ(overlayCalls().last().args[0], "title_save_image_failed");
}

TEST_F(GameDataChannel, AtMostEightPicturesAreInProgressTheOldestDropped) {
    const QString png = QString::fromLatin1(pngBase64());
    const int half = png.size() / 2;
    // The ninth picture, p8, exceeds the eight that may be in progress and pushes out p0, the
    // oldest. The answers of these first halves are of no interest and are taken away below.
    for (int i = 0; i < 9; ++i) {
        receive(message("cloud_transmit_data", imagePart(QString("p%1").arg(i), 1, 2, png.left(half)), i));
    }
    take();
    // Coming back, p0 is a ninth picture again and in turn pushes out the oldest one, p1. p8 is
    // the newest of the rest and keeps its first half.
    receive(message("cloud_transmit_data", imagePart("p0", 2, 2, png.mid(half)), 20));
    receive(message("cloud_transmit_data", imagePart("p8", 2, 2, png.mid(half)), 21));
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("2", 20)},
                                   {"on_get_invoke_response", invokeAnswer("2", 21)}}));
    // p0 was dropped: its second part starts a new picture; p8 completes.
    EXPECT_EQ(QDir(homePath() + "/shots").entryList(QDir::Files).size(), 1);
}

TEST_F(GameDataChannel, TheOpenLinkOpensTheFolderAndIsShownOnlyWithTheFolderGuide) {
    UrlRecorder urls;
    // Sends file links to the recorder, so no real folder is opened. Qt keeps a pointer to this
    // local object, so the handler is removed again before the test ends.
    QDesktopServices::setUrlHandler("file", &urls, "open");
    const QString png = QString::fromLatin1(pngBase64());
    receive(message("cloud_transmit_data", imagePart("a", 1, 1, png), 1));
    Call toast = log.last("GameWindowOverlayController::showMessageToast");
    ASSERT_FALSE(toast.isNull());
    EXPECT_EQ(toast.args[5], "打开");
    // Leaves out the reports made when the banner appeared, so that only the presses are counted.
    clearReports();
    ASSERT_TRUE(toast.press(2));  // the action link
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(homePath() + "/shots")});
    // The reported op is the number of the pressed button plus one: button 2 gives 3, and buttons
    // 0 and 1 below give 1 and 2.
    EXPECT_EQ(bannerOps(), QList<int>{3});
    ASSERT_TRUE(toast.press(0));
    ASSERT_TRUE(toast.press(1));
    EXPECT_EQ(bannerOps(), (QList<int>{3, 1, 2}));

    // Without the folder guide the success notice still appears, but its link text is empty.
    // Switching save_image_loading off removes the notice altogether.
    setBox(QJsonObject{{"enable_image_folder_guide", false}});
    log.clear();
    receive(message("cloud_transmit_data", imagePart("b", 1, 1, png), 2));
    toast = log.last("GameWindowOverlayController::showMessageToast");
    ASSERT_FALSE(toast.isNull());
    EXPECT_EQ(toast.args[0], "title_save_image_success_pc");
    EXPECT_EQ(toast.args[5], "");

    setBox(QJsonObject{{"save_image_loading", false}});
    log.clear();
    receive(message("cloud_transmit_data", imagePart("c", 1, 1, png), 3));
    EXPECT_TRUE(overlayCalls().isEmpty());
    QDesktopServices::unsetUrlHandler("file");
}

// ---------------------------------------------------------------------------------------------------
// Threads and lifetimes

TEST_F(GameDataChannel, AnswersFromTheSdkThreadGoOutOnTheGuiThreadAndNotAfterTheSession) {
    invoke("login_login", "{}", 3);
    ASSERT_TRUE(sdkAnswer("login_login", R"({"ret":0})"));
    EXPECT_TRUE(take().isEmpty());  // posted, not sent from the SDK's thread
    settle();
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer(R"({"ret":0})", 3)}}));

    invoke("all_set_language", "en", 4);
    // A null answer is passed on as empty data, so the game is not left waiting for index 4.
    ASSERT_TRUE(sdkAnswer("all_set_language", nullptr));
    settle();
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("", 4)}}));

    invoke("login_login", "{}", 5);
    // The number of cores made so far is kept, to show that a late answer does not create a new
    // core just to have somewhere to go.
    const int made = bridge.made;
    controller->resetCore();
    ASSERT_TRUE(sdkAnswer("login_login", R"({"ret":0})"));
    ASSERT_TRUE(sdkNotify(R"({"event":"e","param":"p"})"));
    settle();
    EXPECT_EQ(bridge.current(), nullptr);
    EXPECT_EQ(bridge.made, made);
}

TEST_F(GameDataChannel, WithoutTheKeyNothingIsDispatchedOrSent) {
    // Assigning directly would construct the new file before destroying the old one, and the old
    // one's clean-up could then undo the new one's settings.
    deployment.reset();
    deployment = std::make_unique<HttpTest::DeploymentFile>("[secrets]\nOTHER=1\n");
    TestSupport::LogCapture logs;
    invoke("Init", "{}", 1);
    invoke("login_login", "{}", 2);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(sdkCalls().isEmpty());
    // The messages themselves are enciphered properly with the test's key. They stop at the
    // missing setting, before any parsing, so no parse error follows.
    EXPECT_EQ(logs.count("GAME_DATA_CHANNEL_KEY"), 2);  // one line per message, and nothing else
    EXPECT_EQ(logs.count("Parse game data failed!"), 0);
}

TEST_F(GameDataChannel, AnAnswerAfterTheControllerHasGoneIsDropped) {
    invoke("login_login", "{}", 3);
    // The core is looked up while the controller is still there. Later the bridge may have no
    // current core, and take would then give an empty list whatever had been sent.
    SessionCore* core = bridge.current();
    controller.reset();
    ASSERT_TRUE(sdkAnswer("login_login", R"({"ret":0})"));
    settle();
    EXPECT_TRUE(core->gameData.empty());
}

TEST_F(GameDataChannel, AFailedWriteKeepsTheOldValue) {
    GameLocalDataController store;
    const QString folder = PathHelper::gameDataDir();
    ASSERT_TRUE(store.writeLocalData(folder, "k", "old", true));
    {
        // The new value is longer than the limit allows, so the write breaks off midway. The old
        // content must survive and no half-written file may stay beside it, which the listing of a
        // single name shows.
        HttpTest::FileSizeLimit limit(64);
        EXPECT_FALSE(store.writeLocalData(folder, "k", QString(4096, 'n'), true));
    }
    EXPECT_EQ(store.readLocalData("k"), "old");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"k"});
}

TEST_F(GameDataChannel, AnswersOfOneSessionNeverReachTheNext) {
    invoke("login_login", "{}", 3);
    controller->stopGame();
    settle();
    // A new core is live when the old answer arrives, so the check for a live core alone would let
    // it through. The answer has to be tied to the session that asked.
    ASSERT_TRUE(controller->startGame("c2Vzc2lvbg==", "sid", {}));
    settle();
    ASSERT_TRUE(sdkAnswer("login_login", R"({"ret":0})"));
    settle();
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(GameDataChannel, NotificationsOfTheSdkReachTheGameAsTheyAre) {
    ASSERT_TRUE(sdkNotify(R"({"event":"enter_game","param":"{}"})"));
    settle();
    // The text is compared as it came, so the notification must not be parsed and written again,
    // which could change the order of its keys or its spacing.
    EXPECT_EQ(take(), (QList<Sent>{{"on_notification_callback", R"({"event":"enter_game","param":"{}"})"}}));
}

TEST_F(GameDataChannel, InvokeReturnCallsTheSdkAfterTheSlotAndReleasesOnlyARealAnswerOnce) {
    const QByteArray payload = encipher(message("invoke_return", call("info_get_app_key", "{}"), 7));
    bridge.handler->onGameData("SDK", payload.constData(), static_cast<unsigned>(payload.size()));
    QCoreApplication::processEvents();  // the slot only
    settle();
    // The text given by the SDK belongs to it and is handed back once, after the call. With a null
    // answer, tested next, there is nothing to release, and the game still gets empty data with
    // its index.
    EXPECT_EQ(sdkCalls(), (QStringList{"call info_get_app_key {}", "freeResult given"}));
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("call-answer", 7)}}));

    sdkReset();
    sdkNullCall(true);
    receive(message("invoke_return", call("info_get_app_key", "{}"), 8));
    EXPECT_EQ(sdkCalls(), QStringList{"call info_get_app_key {}"});
    EXPECT_EQ(take(), (QList<Sent>{{"on_get_invoke_response", invokeAnswer("", 8)}}));

    sdkReset();
    // The interceptors are asked for synchronous calls too. Init is taken there, so the SDK sees
    // nothing and the game gets the box config and the init answer.
    receive(message("invoke_return", call("Init", "{}"), 9));
    EXPECT_TRUE(sdkCalls().isEmpty());
    EXPECT_EQ(take().size(), 2);
}

TEST_F(GameDataChannel, TheWebViewGetsTheCallAndItsMessagesReachTheGame) {
    receive(message("webview", call("open_page", R"({"url":"x"})"), 4));
    // The call passes no callback of its own. What the page sends back arrives through the
    // callback registered earlier, where the function name becomes "f" and the parameter "p".
    EXPECT_EQ(sdkCalls(),
              (QStringList{R"(invokeWebView open_page {"url":"x"} no-callback)", "freeWebViewResult given"}));
    ASSERT_TRUE(sdkRaiseWebView("on_open_page", "done"));
    settle();
    EXPECT_EQ(take(), (QList<Sent>{{"on_open_page", "done"}}));

    sdkReset();
    // Destroying the controller must empty the callback, as the SDK outlives it and would
    // otherwise call into a dead object.
    controller.reset();
    EXPECT_EQ(sdkCalls(), QStringList{"setWebViewCallback empty"});
    EXPECT_FALSE(sdkRaiseWebView("on_open_page", "late"));
}

TEST_F(GameDataChannel, AWebViewMessageAfterItsControllerHasGoneIsDropped) {
    auto* make = reinterpret_cast<GetClassObjectFunction>(sdkExport("GetClassObject"));
    void* object = nullptr;
    ASSERT_EQ(make(ostrel_sdk::kSdkClassGuid, &object), 0);
    std::shared_ptr<ostrel_sdk::IOstrelSDK> instance(static_cast<ostrel_sdk::IOstrelSDK*>(object));
    // A web view controller is made on its own, so that it can go while the window controller and
    // its live core stay. A message that got through would therefore be seen by take.
    auto web = QSharedPointer<GameWebViewController>::create([this] { return controller->liveCore(); });
    web->setSdk(instance);
    ASSERT_TRUE(sdkRaiseWebView("on_a", "1"));  // posted to the GUI thread
    sdkReset();
    // The message was posted but not yet handled. It must be dropped when its turn comes in
    // settle, since emptying the callback does not call back what is already queued.
    web.reset();
    EXPECT_EQ(sdkCalls(), QStringList{"setWebViewCallback empty"});
    settle();
    EXPECT_TRUE(take().isEmpty());
}

// ---------------------------------------------------------------------------------------------------
// The interceptor chain

struct CountingInterceptor : Business::Game::InterceptInvoke {
    CountingInterceptor(int* gone, QString takes) : gone(gone), takes(std::move(takes)) {}
    // Counts destructions, which shows whether deleting the head also deletes the appended ones,
    // and each of them once.
    ~CountingInterceptor() override { ++*gone; }
    bool handle(const Business::Game::InvokeCall& call) override { return call.function == takes; }
    int* gone;
    QString takes;
};

TEST(InterceptChain, TheFirstTakerEndsTheSearchAnUnknownNameFallsThroughAndTheHeadOwnsTheRest) {
    int gone = 0;
    auto* head = new CountingInterceptor(&gone, "a");
    // With the head this makes seven. "g" stands last, so a call for it has to pass the six before
    // it.
    for (const char* name : {"b", "c", "d", "e", "f", "g"}) {
        head->append(new CountingInterceptor(&gone, name));
    }
    EXPECT_TRUE(head->invoke({"g", "{}", 1, nullptr, nullptr}));
    EXPECT_FALSE(head->invoke({"login_login", "{}", 1, nullptr, nullptr}));
    // Only the head is deleted here. Appending hands over ownership, so the others must not be
    // deleted separately.
    delete head;
    EXPECT_EQ(gone, 7);

    std::shared_ptr<Business::Game::IInterceptInvoke> chain = Business::Game::createInterceptChain();
    // The product's own chain leaves login_login untaken, which is what lets such a call go on to
    // the SDK.
    EXPECT_FALSE(chain->invoke({"login_login", "{}", 1, nullptr, nullptr}));
    EXPECT_TRUE(
        chain->invoke({"notice_show_pop_image", "{}", 1, nullptr, nullptr}));  // no core: sends nothing
}

}  // namespace
