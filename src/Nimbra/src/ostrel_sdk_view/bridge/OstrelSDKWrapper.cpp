#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

constexpr char kLibraryName[] = "OstrelSDK.dll";
constexpr char kExportName[] = "GetClassObject";
constexpr char kViewLayerVersion[] = "2.10.0.11";
constexpr int kMissingRet = -77889;
constexpr int kLoginSucceedDelayMs = 500;

QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The "ret" of a command answer {"ret": int, "data": any}; kMissingRet when it is not a whole number.
int answerRet(const char* text, QJsonValue* data = nullptr) {
    const QJsonDocument answer = QJsonDocument::fromJson(QByteArray(text != nullptr ? text : ""));
    const QJsonValue ret = answer.object().value(QStringLiteral("ret"));
    if (data != nullptr) {
        *data = answer.object().value(QStringLiteral("data"));
    }
    const double number = ret.toDouble(kMissingRet);
    return answer.isObject() && ret.isDouble() && number == static_cast<int>(number)
               ? static_cast<int>(number)
               : kMissingRet;
}

// Runs on the GUI thread while the wrapper still exists; callable from the SDK's threads.
template <typename Function>
void onGuiThread(const QPointer<OstrelSDKWrapper>& wrapper, Function function) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [wrapper, function] {
            if (wrapper) {
                function(wrapper.data());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

class OstrelSDKWrapperPrivate {
public:
    ostrel_sdk::ITelemetryPlugin* telemetry() const {
        if (!sdk) {
            return nullptr;
        }
        // The GUID names the plugin's type.
        return static_cast<ostrel_sdk::ITelemetryPlugin*>(sdk->plugin(ostrel_sdk::kTelemetryPluginGuid));
    }

    using ReportSwitch = void (ostrel_sdk::ITelemetryPlugin::*)(const char*);
    // Without the plugin nothing happens and the flag keeps its value.
    void setReport(bool* flag, ReportSwitch start, ReportSwitch stop, const QString& url, bool on) {
        ostrel_sdk::ITelemetryPlugin* plugin = telemetry();
        if (plugin == nullptr) {
            return;
        }
        *flag = on;
        const QByteArray param = url.toUtf8();
        (plugin->*(on ? start : stop))(param.constData());
    }

    bool logReportEnabled = false;
    bool kibanaReportEnabled = false;
    QJsonObject loginInfo;
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk;
    QString gameBiz;
    QString language;
    QString deviceId;
};

OstrelSDKWrapper::OstrelSDKWrapper(QObject* parent)
    : QObject(parent), d(std::make_unique<OstrelSDKWrapperPrivate>()) {
    LOG_INFO("Ostrel SDK Qt Version:{}", kViewLayerVersion);
}

OstrelSDKWrapper::~OstrelSDKWrapper() = default;

bool OstrelSDKWrapper::loadSdk(int environmentIndex, const QString& gameKey, const QString& language,
                               const QString& deviceId, const QString& appDir, const QString& reportDir,
                               const QString& displayName, const QString& makerName, const QString& configDir,
                               int number) {
    d->gameBiz = gameKey;
    d->language = language;
    d->deviceId = deviceId;

    QString reason;
    // Never unloaded: the SDK object and its thread may outlive this wrapper.
    win::LibraryHandle library = win::loadLibrary(QString::fromLatin1(kLibraryName), &reason);
    if (library == nullptr) {
        LOG_CRITICAL("ostrel sdk load failed.");
        LOG_INFO("Library loader: {}", reason);
        return false;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(win::getProcAddress(library, kExportName));
    if (getClassObject == nullptr) {
        LOG_CRITICAL("ostrel sdk resolve object failed.");
        return false;
    }
    void* object = nullptr;
    getClassObject(ostrel_sdk::kSdkClassGuid, &object);
    if (object == nullptr) {
        LOG_CRITICAL("ostrel sdk get instance failed.");
        return false;
    }
    d->sdk = std::shared_ptr<ostrel_sdk::IOstrelSDK>(static_cast<ostrel_sdk::IOstrelSDK*>(object));

    const QString dir = appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
    d->sdk->init(dir.toUtf8().constData(), displayName.toUtf8().constData(), makerName.toUtf8().constData(),
                 configDir.toUtf8().constData(), number);
    d->sdk->invoke("all_set_device_id", deviceId.toUtf8().constData(), {});
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->setNotificationCallback([self](const char* text) {
        if (self) {
            self->onSdkNotification(utf8(text));
        }
    });
    setEnvironment(environmentIndex, gameKey);
    d->sdk->invoke("all_set_language", language.toUtf8().constData(), {});
    if (!reportDir.isEmpty()) {
        if (ostrel_sdk::ITelemetryPlugin* plugin = d->telemetry()) {
            plugin->setReportDirectory(reportDir.toUtf8().constData(), nullptr, nullptr);
        }
    }
    return true;
}

void OstrelSDKWrapper::setEnvironment(int environmentIndex, const QString& gameKey,
                                      std::function<void(const char*)> answer) {
    if (!d->sdk) {
        return;
    }
    QJsonObject environment;
    environment.insert(QStringLiteral("env"), QString::number(environmentIndex));
    environment.insert(QStringLiteral("game_biz"), gameKey);
    d->sdk->invoke("all_set_env_and_gamebiz", compact(environment).constData(), std::move(answer));
}

void OstrelSDKWrapper::initialize() {
    if (!d->sdk) {
        return;
    }
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->initialize([self](const char* text) {
        const QString msg = utf8(text);
        LOG_INFO("ostrel SDK initialized.");
        onGuiThread(self, [msg](OstrelSDKWrapper* wrapper) { emit wrapper->initialized(msg); });
    });
}

bool OstrelSDKWrapper::isInitialized() const {
    return d->sdk != nullptr;
}

std::shared_ptr<ostrel_sdk::IOstrelSDK> OstrelSDKWrapper::sdkInstance() const {
    return d->sdk;
}

bool OstrelSDKWrapper::isTelemetryLogReportEnabled() const {
    return isInitialized() && d->telemetry() != nullptr && d->logReportEnabled;
}

bool OstrelSDKWrapper::isTelemetryKibanaReportEnabled() const {
    return isInitialized() && d->telemetry() != nullptr && d->kibanaReportEnabled;
}

void OstrelSDKWrapper::setTelemetryLogReportEnabled(const QString& url, bool on) {
    d->setReport(&d->logReportEnabled, &ostrel_sdk::ITelemetryPlugin::startLogReport,
                 &ostrel_sdk::ITelemetryPlugin::stopLogReport, url, on);
}

void OstrelSDKWrapper::setTelemetryKibanaReportEnabled(const QString& url, bool on) {
    d->setReport(&d->kibanaReportEnabled, &ostrel_sdk::ITelemetryPlugin::startKibanaReport,
                 &ostrel_sdk::ITelemetryPlugin::stopKibanaReport, url, on);
}

void OstrelSDKWrapper::reportTelemetryLog(const QString& eventName, const QString& jsonText) {
    if (ostrel_sdk::ITelemetryPlugin* plugin = d->telemetry()) {
        plugin->logReport(eventName.toUtf8().constData(), jsonText.toUtf8().constData(), nullptr, false);
    }
}

void OstrelSDKWrapper::reportTelemetryKibana(const QString& eventName, const QString& jsonText) {
    if (ostrel_sdk::ITelemetryPlugin* plugin = d->telemetry()) {
        plugin->kibanaReport(eventName.toUtf8().constData(), jsonText.toUtf8().constData(), nullptr, false);
    }
}

QList<QWidget*> OstrelSDKWrapper::webViewNavigationButtons(QObject*) const { return {}; }

QString OstrelSDKWrapper::userAgreementParams(int env) const {
    QJsonObject params;
    params.insert(QStringLiteral("env"), QString::number(env));
    params.insert(QStringLiteral("game_biz"), d->gameBiz);
    params.insert(QStringLiteral("language"), d->language);
    return QString::fromUtf8(compact(params));
}

void OstrelSDKWrapper::checkUserAgreement(const QString& params) {
    if (!d->sdk) {
        return;
    }
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->invoke("launch_show_user_agreement_with_parameters", params.toUtf8().constData(),
                   [self](const char* text) {
                       const int code = answerRet(text);
                       onGuiThread(self, [code](OstrelSDKWrapper* wrapper) {
                           switch (code) {
                               case 0:
                                   emit wrapper->triggerUserAgreementAgree();
                                   break;
                               case 1:
                                   emit wrapper->triggerUserAgreementUnShow();
                                   break;
                               case -1:
                                   emit wrapper->triggerUserAgreementRefuse();
                                   break;
                               default:
                                   LOG_ERROR("Unacceptable failed.");
                                   emit wrapper->triggerUserAgreementFailed();
                                   break;
                           }
                       });
                   });
}

void OstrelSDKWrapper::login() {
    if (!d->sdk) {
        return;
    }
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->invoke("login_login", "", [self](const char* text) {
        QJsonValue data;
        const int code = answerRet(text, &data);
        onGuiThread(self, [code, data](OstrelSDKWrapper* wrapper) {
            if (code == 0 && data.isObject()) {
                wrapper->d->loginInfo = data.toObject();
                // Not called once the wrapper is gone.
                TimerOperator::callLater(kLoginSucceedDelayMs, wrapper,
                                         [wrapper] { emit wrapper->triggerLoginSucceed(); });
            } else if (code != -2) {
                emit wrapper->triggerLoginFailed();
            }
        });
    });
}

QJsonObject OstrelSDKWrapper::loginInfo() const {
    return d->loginInfo;
}

void OstrelSDKWrapper::clearLoginInfo() {
    d->loginInfo = QJsonObject();
}

void OstrelSDKWrapper::logout() {
    sendLogout("login_logout");
}

void OstrelSDKWrapper::logoutWithoutConfirm() {
    sendLogout("login_logout_without_confirm");
}

void OstrelSDKWrapper::sendLogout(const char* command) {
    if (!d->sdk) {
        return;
    }
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->invoke(command, "", [self](const char* text) {
        const int code = answerRet(text);
        onGuiThread(self, [code](OstrelSDKWrapper* wrapper) {
            if (code == 0) {
                emit wrapper->triggerLogoutSucceed();
            } else if (code != -1) {
                emit wrapper->triggerLogoutFailed();
            }
        });
    });
}

void OstrelSDKWrapper::setWebViewCookie(const QString& name, const QString&, const QString& domain,
                                        const QString& path, const QString&, const QString&) {
    // The SDK's web views come with the account pages; the value is never logged.
    LOG_INFO("Set web view cookie: {}, domain: {}, path: {}.", name, domain, path);
}

QString OstrelSDKWrapper::buildPayParams(int amount, const QString& productName, const QString& productId,
                                         const QString& productDesc, const QString& currency,
                                         const QString& priceTier, const QString& createOrderUrl,
                                         const QString& checkOrderUrl, const QString& appKey,
                                         const QString& game, const QString& region, int clientType,
                                         const QString& channel, bool preview) const {
    QJsonObject headers;
    headers.insert(QStringLiteral("x-rpc-preview"), preview ? QStringLiteral("1") : QStringLiteral("0"));
    QJsonObject params;
    params.insert(QStringLiteral("amount"), amount);
    params.insert(QStringLiteral("product_name"), productName);
    params.insert(QStringLiteral("product_id"), productId);
    params.insert(QStringLiteral("product_desc"), productDesc);
    params.insert(QStringLiteral("currency"), currency);
    params.insert(QStringLiteral("price_tier"), priceTier);
    params.insert(QStringLiteral("create_order_url"), createOrderUrl);
    params.insert(QStringLiteral("check_order_url"), checkOrderUrl);
    params.insert(QStringLiteral("app_key"), appKey);
    params.insert(QStringLiteral("game"), game);
    params.insert(QStringLiteral("region"), region);
    params.insert(QStringLiteral("client_type"), clientType);
    params.insert(QStringLiteral("channel"), channel);
    params.insert(QStringLiteral("extra_headers"), headers);
    return QString::fromUtf8(compact(params));
}

bool OstrelSDKWrapper::pay(const QString& payJson, std::function<void(const char*)> callback) {
    if (!d->sdk) {
        return false;
    }
    d->sdk->invoke("login_pay", payJson.toUtf8().constData(), std::move(callback));
    return true;
}

void OstrelSDKWrapper::hidePayDialog() {
    // The SDK's payment dialog comes with the account pages.
    LOG_INFO("Hide pay dialog.");
}

void OstrelSDKWrapper::onSdkNotification(const QString& text) {
    LOG_INFO("Notification from sdk:{}.", text);
    onGuiThread(QPointer<OstrelSDKWrapper>(this), [text](OstrelSDKWrapper* wrapper) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject()) {
            LOG_CRITICAL("Notification message json:{}, parse json is invalid.", text);
        } else {
            const QJsonValue event = document.object().value(QStringLiteral("event"));
            const QJsonValue param = document.object().value(QStringLiteral("param"));
            if (event.isString() && param.isString()) {
                if (event.toString() == QLatin1String("logout")) {
                    emit wrapper->triggerSdkNotificationLogout();
                } else if (event.toString() == QLatin1String("guest_bind_uid")) {
                    emit wrapper->triggerSdkNotificationGuestBindUID();
                }
            }
        }
        emit wrapper->triggerNotification(text);
    });
}
