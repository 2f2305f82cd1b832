// The game-data channel: the in-game SDK's calls, the game's local data and pictures.
#include "Business/ViewDataController/GameWindowDataController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QPointer>

#include <cmath>
#include <limits>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameDataHelper.h"
#include "Business/ViewDataController/GameWebViewController.h"
#include "Business/ViewDataController/GameWindowDataControllerParts.h"
#include "Business/ViewDataController/InterceptInvoke.h"
#include "Config/ConfigCenter.h"
#include "Config/LanguagesCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "api/corvell.h"
#include "ostrelsdk/ostrel_sdk.h"

namespace {

using GameWindowParts::bridge;
using GameWindowParts::ostrelWrapper;
using GameWindowParts::overlay;

// The logout functions of the in-game SDK: the game has signed the player out.
bool isLogoutFunction(const QString& function) {
    // Built once, on the first call. The match is exact and case-sensitive, and in invokeFlow it
    // ends the session.
    static const QSet<QString> logout{QStringLiteral("login_logout"), QStringLiteral("login_logout_without_confirm"),
                                      QStringLiteral("login_switch_role")};
    return logout.contains(function);
}

// "i" read as a 32-bit integer; 0 for anything that is no integral number.
int32_t requestIndex(const QJsonValue& value) {
    // Only a JSON number passes: 3 gives 3, while "3", 2.5, 3000000000 and a missing value all
    // give 0.
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    // The range first: casting a double outside it is undefined.
    if (!(number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) ||
        std::trunc(number) != number) {
        return 0;
    }
    return static_cast<int32_t>(number);
}

// A null pointer becomes an empty string, so callers can pass on an SDK result unchecked.
QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

}  // namespace

// Makes the reply function for a call whose result arrives later. It remembers the controller
// weakly and the session by number: a reply made in session 4 is dropped once session 5 has been
// accepted, or once the controller is gone. It does not switch threads itself, so the caller must
// run it on the GUI thread.
std::function<void(const QString&)> GameWindowDataController::answerInSession(int index) {
    const QPointer<GameWindowDataController> self(this);
    const quint64 serial = sessionSerial;
    return [self, serial, index](const QString& data) {
        if (!self || self->sessionSerial != serial) {
            return;
        }
        // Looked up at reply time. A core pointer captured when the call came in could have been
        // released by then.
        if (corvell::ICorvell* core = self->liveCore()) {
            GameDataHelper::sendInvokeResponse(core, index, data);
        }
    };
}

// Decrypts a message from the game, parses it and passes it on by function name. A message is
// dropped when the key is unavailable, a field is missing or no session is live; an unknown
// function name is ignored.
void GameWindowDataController::triggerGameDataEvent_slot(QByteArray gameData) {
    if (ostrelWrapper() == nullptr) {
        return;
    }
    QByteArray key;
    if (!GameDataHelper::channelKey(&key)) {
        return;
    }
    const QString plain = GameDataHelper::decrypt(QString::fromUtf8(gameData), key);
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8());
    const QJsonObject message = document.object();
    const QString function = message.value(QLatin1String(GameDataHelper::kFunction)).toString();
    const QJsonValue indexValue = message.value(QLatin1String(GameDataHelper::kIndex));
    // Made before the checks below, so malformed messages are logged as well. It gets the name,
    // index and size but not the parameters. A non-numeric index is logged as -1, although the
    // dispatch uses 0 for it.
    const QString line = GameDataHelper::describe(QStringLiteral("in"), function,
                                                  indexValue.isDouble() ? requestIndex(indexValue) : -1,
                                                  gameData.size());
    LOG_DEBUG("NQSDK: {}.", line);
    KibanaWorker::OnGameSendMsgToApp(line);
    // Tests only that the three fields are present. One of the wrong type still passes: a
    // non-string function reads as empty and matches no branch.
    if (!document.isObject() || !message.contains(QLatin1String(GameDataHelper::kFunction)) ||
        !message.contains(QLatin1String(GameDataHelper::kParams)) ||
        !message.contains(QLatin1String(GameDataHelper::kIndex))) {
        LOG_ERROR("Parse game data failed!");
        return;
    }
    const QString params = message.value(QLatin1String(GameDataHelper::kParams)).toString();
    const int32_t index = requestIndex(indexValue);
    corvell::ICorvell* core = liveCore();
    if (core == nullptr) {
        return;
    }
    if (function == QLatin1String("invoke")) {
        invokeFlow(params, index, core);
    } else if (function == QLatin1String("invoke_return")) {
        invokeReturnFlow(params, index, core);
    } else if (function == QLatin1String("cloud_set_data")) {
        localData.setData(params);
    } else if (function == QLatin1String("cloud_get_data")) {
        GameDataHelper::sendInvokeResponse(core, index, localData.getData(params));
    } else if (function == QLatin1String("cloud_transmit_data")) {
        // Each part of a picture is answered with its result; the player's notice depends on the
        // status, and 0 shows none.
        const GameLocalDataController::TransmitDataResult result = localData.receiveImagePart(params);
        GameDataHelper::sendInvokeResponse(core, index, result.data);
        showSavedImageNotice(result.status);
    } else if (function == QLatin1String("webview")) {
        QString name;
        QString args;
        // The web view controller is not created here; without one the request is dropped and gets
        // no answer.
        if (GameDataHelper::parseInvoke(params, name, args) && webViewController) {
            webViewController->invokeWebview(name, args, index);
        }
    }
}

// Handles a call from the game in a fixed order: the intercept chain may take it, then a logout
// ends the session, then a few names are adjusted or noted, and what is left goes to the SDK,
// whose result returns through answerInSession.
void GameWindowDataController::invokeFlow(const QString& params, int index, corvell::ICorvell* core) {
    QString name;
    QString args;
    if (!GameDataHelper::parseInvoke(params, name, args)) {
        return;
    }
    // Created on first use and shared with invokeReturnFlow, so both kinds of call pass through
    // the same chain.
    if (!interceptChain) {
        interceptChain = Business::Game::createInterceptChain();
    }
    GameWindowOverlayController* o = overlay();
    const Business::Game::InvokeCall call{name, args, index, core, o};
    // A call the chain takes never reaches the SDK. Standing before the logout test, the chain can
    // also take a logout.
    if (interceptChain->invoke(call)) {
        if (name == QLatin1String("login_pay") && o != nullptr) {
            o->showToast(QStringLiteral("暂不支持支付"), true, 1500);
        }
        LOG_DEBUG("Intercept function.");
        return;
    }
    if (isLogoutFunction(name)) {
        LOG_DEBUG("Close game window.");
        QuitGameReportWorker report;
        report.setErrorCode(0);
        report.setReason(6);
        report.triggerReport();
        // The end is only requested by signal; nothing is stopped in this method.
        emit triggerStopGameFromCore(QStringLiteral("登录失效，请重新启动游戏。"));
        return;
    }
    // These three names change the arguments or record something, and then continue to the SDK
    // like any other call. For login_login the game's own arguments are replaced completely.
    if (name == QLatin1String("login_login")) {
        args = QStringLiteral(R"({"channel":"cloud"})");
    } else if (name == QLatin1String("login_will_enter_game")) {
        const QJsonObject object = QJsonDocument::fromJson(args.toUtf8()).object();
        if (object.contains(QLatin1String(GameDataHelper::kRoleId))) {
            bool ok = false;
            // The id is expected as decimal text. A JSON number reads as an empty string, fails to
            // convert and stores 0, as does text that is no number.
            const qint64 uid = object.value(QLatin1String(GameDataHelper::kRoleId)).toString().toLongLong(&ok, 10);
            if (BusinessDataSource* source = BusinessDataSource::instance()) {
                source->setGameUid(ok ? static_cast<quint64>(uid) : 0);
            }
        }
    } else if (name == QLatin1String("all_set_language")) {
        NimbraApp* app = NimbraApp::instance();
        if (LanguagesCenter* languages = app != nullptr ? app->languagesCenter() : nullptr) {
            languages->saveGameDisplayLanguage(args);
        }
    }
    OstrelSDKWrapper* wrapper = ostrelWrapper();
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk = wrapper != nullptr ? wrapper->sdkInstance() : nullptr;
    if (!sdk) {
        return;
    }
    std::function<void(const QString&)> answer = answerInSession(index);
    // The result is copied before the callback returns, since the pointer belongs to the SDK. The
    // reply is queued on the application object, which moves it to the GUI thread and does not
    // touch this controller, which may be gone by then.
    sdk->invoke(name.toUtf8().constData(), args.toUtf8().constData(), [answer](const char* result) {
        const QString text = utf8(result);
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr) {
            QMetaObject::invokeMethod(app, [answer, text] { answer(text); }, Qt::QueuedConnection);
        }
    });
}

// For calls whose return value is itself the answer. Unlike invokeFlow it has no logout or
// argument handling: what the chain does not take goes straight to the SDK.
void GameWindowDataController::invokeReturnFlow(const QString& params, int index, corvell::ICorvell* core) {
    QString name;
    QString args;
    if (!GameDataHelper::parseInvoke(params, name, args)) {
        return;
    }
    if (!interceptChain) {
        interceptChain = Business::Game::createInterceptChain();
    }
    if (interceptChain->invoke(Business::Game::InvokeCall{name, args, index, core, overlay()})) {
        LOG_DEBUG("Intercept Invoke return function.");
        return;
    }
    OstrelSDKWrapper* wrapper = ostrelWrapper();
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk = wrapper != nullptr ? wrapper->sdkInstance() : nullptr;
    if (!sdk) {
        return;
    }
    std::function<void(const QString&)> answer = answerInSession(index);
    // Queued, so the SDK call runs after the game-data slot has returned. With this controller as
    // context, Qt discards the call if the controller is destroyed first. The captured copies keep
    // the SDK object and both texts alive until then.
    QMetaObject::invokeMethod(
        this,
        [sdk, name = name.toUtf8(), args = args.toUtf8(), answer] {
            // The bridge may have gone while the call was waiting in the queue.
            if (bridge() == nullptr) {
                return;
            }
            const char* result = sdk->call(name.constData(), args.constData());
            // utf8 copies the text, so the SDK's buffer can be freed afterwards. A null result is
            // answered with an empty string and not freed.
            answer(utf8(result));
            if (result != nullptr) {
                sdk->freeResult(result);
            }
        },
        Qt::QueuedConnection);
}

// Status 0 means there is nothing to tell, 1 gives the success text and any other value the
// failure text.
void GameWindowDataController::showSavedImageNotice(int status) {
    if (status == 0) {
        return;
    }
    const QString text = status == 1 ? uiText("title_save_image_success_pc") : uiText("title_save_image_failed");
    GameWindowOverlayController* o = overlay();
    if (o == nullptr) {
        LOG_ERROR("Overlay controller is null!");
        return;
    }
    if (!BusinessDataOperator::isSaveImageLoadingEnabled()) {
        return;
    }
    // The button that opens the folder appears only after a successful save; otherwise its label
    // is empty.
    const bool withLink = status == 1 && BusinessDataOperator::isImageFolderGuideEnabled();
    const auto banner = [](int op) {
        IngameBannerReportWorker report(6, op);
        report.triggerReport();
    };
    o->showMessageToast(
        text, [banner] { banner(1); }, [banner] { banner(2); }, QString(), 7,
        withLink ? QStringLiteral("打开") : QString(),
        [banner] {
            ConfigCenter* config = ConfigCenter::instance();
            if (config != nullptr) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(config->saveGameScreenshotDirectory()));
            }
            banner(3);
        },
        QString(), QString());
}

// Logs only the size of the text, and relays it to the game only while a session is live.
void GameWindowDataController::triggerNotification_slot(QString param) {
    LOG_DEBUG("OnNotification: {} bytes.", param.toUtf8().size());
    if (corvell::ICorvell* core = liveCore()) {
        GameDataHelper::sendNotification(core, param);
    }
}
