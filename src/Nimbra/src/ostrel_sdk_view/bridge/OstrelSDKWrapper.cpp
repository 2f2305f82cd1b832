/*
 * Loads the Ostrel SDK library, owns a share of its object and offers the application a Qt
 * interface to it. loadSdk must succeed first: it creates the SDK object, sends the basic
 * settings, then builds and registers the view controller for the SDK's pages. Later calls go
 * either straight to the SDK as named commands with JSON text or through the view controller.
 * Results return as Qt signals or through callbacks that the caller passes in. Before loading,
 * most calls quietly do nothing or return an empty value.
 */
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "Logging/Logging.h"
#include "ostrel_sdk_view/bridge/SdkViewDataController.h"
#include "ostrel_sdk_view/kit/PassportResources.h"
#include "ostrel_sdk_view/pages/OstrelSDKControllers.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

constexpr char kLibraryName[] = "OstrelSDK.dll";
constexpr char kExportName[] = "GetClassObject";
// Written to the log by the constructor; it is not compared with the loaded library.
constexpr char kViewLayerVersion[] = "2.10.0.11";

// Copies the text, so the result stays valid after the SDK releases its buffer. A null pointer
// gives an empty string.
QString sdkString(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Runs on the GUI thread while the wrapper still exists; callable from the SDK's threads.
template <typename Function>
void onGuiThread(const QPointer<OstrelSDKWrapper>& wrapper, Function function) {
    // An SDK thread may call while no application object exists; the work is then dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // The call is posted to the application object, not to the wrapper, because the wrapper may be
    // gone by the time it is delivered. The pointer is tested inside the lambda, on the GUI
    // thread. The connection is queued, so even a caller already on the GUI thread returns before
    // the function runs.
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
    explicit OstrelSDKWrapperPrivate(OstrelSDKWrapper* wrapper) : owner(wrapper) {}

    // Looked up only while the initialised flag is set.
    ostrel_sdk::ITelemetryPlugin* telemetry() const {
        if (!initialized || !sdk) {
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
        // The named array keeps the text alive for the call. The same url goes to the start and
        // the stop function.
        const QByteArray param = url.toUtf8();
        (plugin->*(on ? start : stop))(param.constData());
    }

    // Without an SDK object the command is dropped and the callback is never called, so a caller
    // must not rely on an answer arriving.
    void invoke(const char* command, const QByteArray& param, ostrel_sdk::Callback callback = {}) {
        if (sdk) {
            sdk->invoke(command, param.constData(), std::move(callback));
        }
    }

    OstrelSDKWrapper* owner;
    // Gates access to the telemetry plugin. The other commands look at the sdk pointer instead.
    bool initialized = false;
    bool logReportEnabled = false;
    bool kibanaReportEnabled = false;
    // Shared with whoever calls sdkInstance, which is how the SDK object can outlive the wrapper.
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk;
    QString gameBiz;
    QString language;
    QString deviceId;
    // Null until loadSdk reaches the page stage, and null again if registration fails, so every
    // use outside loadSdk checks it first.
    OstrelSdkQtView::SdkViewDataController* viewController = nullptr;
};

OstrelSDKWrapper::OstrelSDKWrapper(QObject* parent)
    : QObject(parent), d(std::make_unique<OstrelSDKWrapperPrivate>(this)) {
    LOG_INFO("Ostrel SDK Qt Version:{}", kViewLayerVersion);
}

OstrelSDKWrapper::~OstrelSDKWrapper() {
    // The SDK may outlive the wrapper; its thread must not call into a wrapper that is gone.
    if (d->sdk) {
        // Work that onGuiThread has already queued is not cancelled here; its own pointer test
        // discards it.
        d->sdk->setNotificationCallback(nullptr);
    }
}

OstrelSdkQtView::SdkViewDataController* OstrelSDKWrapper::createViewDataController() {
    return new OstrelSdkQtView::SdkViewDataController(this);
}

bool OstrelSDKWrapper::loadSdk(int env, const QString& gameBiz, const QString& language, const QString& deviceId,
                               const QString& appDir, const QString& telemetryDir, const QString& productName,
                               const QString& makerName, const QString& configDir, int clientKind) {
    d->gameBiz = gameBiz;
    d->language = language;
    d->deviceId = deviceId;

    // This directory serves twice: the library is loaded from it and it is passed to the SDK's
    // init.
    const QString dir = appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
    // By full path: a library of the same name elsewhere on the search path is never picked up.
    const QString path =
        QDir(dir).absoluteFilePath(win::sharedObjectName(QString::fromLatin1(kLibraryName)));
    QString reason;
    // Never unloaded: the SDK object and its thread may outlive this wrapper.
    win::LibraryHandle library = win::loadLibrary(path, &reason);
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
    // The export delivers the object through this pointer. It starts null so that an untouched
    // value counts as failure.
    void* object = nullptr;
    getClassObject(ostrel_sdk::kSdkClassGuid, &object);
    if (object == nullptr) {
        LOG_CRITICAL("ostrel sdk get instance failed.");
        return false;
    }
    // Done only once the SDK object exists, so a failed load registers no resources, and before
    // the dialog and the controllers are created below.
    OstrelSdkQtView::registerPassportResources();
    d->sdk = std::shared_ptr<ostrel_sdk::IOstrelSDK>(static_cast<ostrel_sdk::IOstrelSDK*>(object));

    // The temporary byte arrays live until init returns, so the pointers are valid for the call
    // only.
    d->sdk->init(dir.toUtf8().constData(), productName.toUtf8().constData(), makerName.toUtf8().constData(),
                 configDir.toUtf8().constData(), clientKind);
    d->invoke("all_set_device_id", deviceId.toUtf8());
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->setNotificationCallback([self](const char* text) {
        if (self) {
            self->onSdkNotification(sdkString(text));
        }
    });
    // Needs d->sdk to be assigned already; otherwise it returns without sending anything.
    setEnvironment(env, gameBiz);
    d->invoke("all_set_language", language.toUtf8());
    // The telemetry plugin is reached only while the flag is set: a loaded SDK is an initialised one.
    d->initialized = true;
    if (!telemetryDir.isEmpty()) {
        if (ostrel_sdk::ITelemetryPlugin* plugin = d->telemetry()) {
            plugin->setReportDirectory(telemetryDir.toUtf8().constData(), nullptr, nullptr);
        }
    }

    d->viewController = createViewDataController();
    d->viewController->createContainerDialog();
    d->viewController->createControllers();
    // Registration comes after the container dialog and the controllers have been created. The
    // signals are connected only afterwards, so nothing emitted during registration is relayed.
    if (!d->viewController->registerControllers(d->sdk.get())) {
        LOG_CRITICAL("ostrel sdk register interfaces failed.");
        // Undoes the page stage, so that calls relying on the view controller find null and do
        // nothing. The SDK object itself stays held.
        delete d->viewController;
        d->viewController = nullptr;
        d->initialized = false;
        return false;
    }
    using Controller = OstrelSdkQtView::SdkViewDataController;
    // A direct connection runs the relay inside the controller's emit, on the emitting thread,
    // before the controller continues. The three signal-to-signal connections further down use the
    // default type, which queues when the threads differ.
    connect(d->viewController, &Controller::triggerActionType, this, &OstrelSDKWrapper::emitActionType,
            Qt::DirectConnection);
    connect(d->viewController, &Controller::triggerWidgetType, this, &OstrelSDKWrapper::emitWidgetType,
            Qt::DirectConnection);
    connect(d->viewController, &Controller::triggerPaymentDialogHide, this,
            &OstrelSDKWrapper::triggerPaymentDialogHide);
    connect(d->viewController, &Controller::triggerShowFullScreenWebview, this,
            &OstrelSDKWrapper::triggerShowFullScreenWebview);
    connect(d->viewController, &Controller::triggerRenderProcessTerminated, this,
            &OstrelSDKWrapper::triggerRenderProcessTerminated);
    return true;
}

// Turns one numeric action into its own signal. Values without a case are dropped silently, so a
// new action needs a case here before anyone can see it.
void OstrelSDKWrapper::emitActionType(int type) {
    using namespace OstrelSdkQtView;
    switch (type) {
        case UserAgreementAgree:
            emit triggerUserAgreementAgree();
            break;
        case UserAgreementRefuse:
            emit triggerUserAgreementRefuse();
            break;
        case UserAgreementUnShow:
            emit triggerUserAgreementUnShow();
            break;
        case UserAgreementFailed:
            emit triggerUserAgreementFailed();
            break;
        case LoginSucceed:
            emit triggerLoginSucceed();
            break;
        case LoginFailed:
            emit triggerLoginFailed();
            break;
        case LogoutSucceed:
            emit triggerLogoutSucceed();
            break;
        case LogoutFailed:
            emit triggerLogoutFailed();
            break;
        case AbortLogin:
            emit triggerAbortLogin();
            break;
        default:
            break;
    }
}

// Works like emitActionType but also passes the widget on, so the receiver can place or hide it.
void OstrelSDKWrapper::emitWidgetType(int type, QWidget* widget) {
    using namespace OstrelSdkQtView;
    switch (type) {
        case LoginDialog:
            emit triggerShowLoginDialog(widget);
            break;
        case ToolDialog:
            emit triggerShowToolDialog(widget);
            break;
        case PaymentDialog:
            emit triggerShowPaymentDialog(widget);
            break;
        case ShowWebview:
            emit triggerShowWebview(widget);
            break;
        case HideWebview:
            emit triggerHideWebview(widget);
            break;
        default:
            break;
    }
}

// Changes the flag alone. Passing false puts the telemetry plugin out of reach, while the SDK
// stays loaded and other commands still go through.
void OstrelSDKWrapper::setInitialized(bool initialized) {
    d->initialized = initialized;
}

void OstrelSDKWrapper::setGameWindowHandle(WId handle) {
    if (d->sdk) {
        d->sdk->setGameWindowHandle(static_cast<ostrel_sdk::NativeWindowHandle>(handle));
    }
}

// The index travels as text: index 3 with key abc gives {"env":"3","game_biz":"abc"}. The stored
// gameBiz is left alone, so userAgreementParams keeps using the value given to loadSdk.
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

// Starts the SDK's own initialisation and reports its end through the initialized signal. It does
// not touch the flag behind isInitialized, which loadSdk sets. Without a loaded SDK no signal
// follows.
void OstrelSDKWrapper::initialize() {
    if (!d->sdk) {
        return;
    }
    const QPointer<OstrelSDKWrapper> self(this);
    d->sdk->initialize([self](const char* text) {
        // Copied before the change of thread, because the queued lambda runs after this callback
        // may have returned.
        const QString msg = sdkString(text);
        LOG_INFO("ostrel SDK initialized.");
        onGuiThread(self, [msg](OstrelSDKWrapper* wrapper) { emit wrapper->initialized(msg); });
    });
}

bool OstrelSDKWrapper::isInitialized() const {
    return d->initialized;
}

std::shared_ptr<ostrel_sdk::IOstrelSDK> OstrelSDKWrapper::sdkInstance() const {
    return d->sdk;
}

// The stored switch keeps its value when the initialised flag is cleared, so the plugin is looked
// up again: a stored true counts only while the plugin can be reached.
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

// Without the plugin the event is dropped, not kept for later.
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

// An empty list can also mean that the view controller or its web views do not exist yet.
QList<QWidget*> OstrelSDKWrapper::webViewNavigationButtons(QObject* webView) const {
    if (d->viewController == nullptr || d->viewController->webViews() == nullptr) {
        return {};
    }
    return d->viewController->webViews()->navigationButtons(webView);
}

// Builds the text for checkUserAgreement from the game and language remembered by loadSdk; only
// the environment comes from the caller, and it is written as a string.
QString OstrelSDKWrapper::userAgreementParams(int env) const {
    QJsonObject params;
    params.insert(QStringLiteral("env"), QString::number(env));
    params.insert(QStringLiteral("game_biz"), d->gameBiz);
    params.insert(QStringLiteral("language"), d->language);
    return QString::fromUtf8(compact(params));
}

void OstrelSDKWrapper::checkUserAgreement(const QString& params) {
    if (d->viewController != nullptr && d->sdk) {
        d->viewController->checkUserAgreement(d->sdk.get(), params);
    }
}

// Needs both the view controller and the SDK, as do checkUserAgreement and the two logouts. If
// either is absent nothing starts and no result signal follows.
void OstrelSDKWrapper::login() {
    if (d->viewController != nullptr && d->sdk) {
        d->viewController->login(d->sdk.get());
    }
}

QJsonObject OstrelSDKWrapper::loginInfo() const {
    return d->viewController != nullptr ? d->viewController->loginInfo() : QJsonObject();
}

void OstrelSDKWrapper::clearLoginInfo() {
    if (d->viewController != nullptr) {
        d->viewController->clearLoginInfo();
    }
}

void OstrelSDKWrapper::logout() {
    if (d->viewController != nullptr && d->sdk) {
        d->viewController->logout(d->sdk.get());
    }
}

void OstrelSDKWrapper::logoutWithoutConfirm() {
    if (d->viewController != nullptr && d->sdk) {
        d->viewController->logoutWithoutConfirm(d->sdk.get());
    }
}

// This and the next three commands go straight to the SDK and do not need the view controller.
void OstrelSDKWrapper::showUserAgreement() {
    d->invoke("web_show_user_agreement", QByteArray(""));
}

void OstrelSDKWrapper::showPrivacyProtocol() {
    d->invoke("web_show_privacy_protocol", QByteArray(""));
}

void OstrelSDKWrapper::showMinorsPrivacyProtocol() {
    d->invoke("web_show_minors_privacy_protocol", QByteArray(""));
}

void OstrelSDKWrapper::openUserCenter() {
    d->invoke("login_open_user_center", QByteArray(""));
}

// The callback is handed over unchanged, without the move to the GUI thread that initialize makes.
void OstrelSDKWrapper::showCustomNotice(const QJsonObject& params, std::function<void(const char*)> callback) {
    d->invoke("notice_show_custom_notice", compact(params), std::move(callback));
}

void OstrelSDKWrapper::openCustomUrl(const QUrl& url) {
    if (d->viewController != nullptr && d->viewController->webViews() != nullptr) {
        d->viewController->webViews()->openCustomUrl(url);
    }
}

QString OstrelSDKWrapper::appKey() {
    if (!d->sdk) {
        return QString();
    }
    const char* answer = d->sdk->call("info_get_app_key", nullptr);
    // The copy must be taken before freeResult, after which the answer's memory may no longer be
    // read.
    const QString key = sdkString(answer);
    if (answer != nullptr) {
        d->sdk->freeResult(answer);
    }
    return key;
}

void OstrelSDKWrapper::setWebViewCookie(const QString& name, const QString& value, const QString& domain,
                                        const QString& path, const QString& text5, const QString& text6) {
    if (d->viewController != nullptr) {
        d->viewController->setWebViewCookie(name, value, domain, path, text5, text6);
    }
}

// Only builds text; pay sends it. Amount and client type stay JSON numbers, while preview becomes
// a string inside a nested object: an amount of 600 with preview on gives "amount":600 and
// "extra_headers":{"x-rpc-preview":"1"}. QJsonObject sorts its keys, so the order of the inserts
// does not matter.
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

// True means only that the request was handed to the SDK; the outcome comes through the callback.
// On false the callback is never called.
bool OstrelSDKWrapper::pay(const QString& payJson, std::function<void(const char*)> callback) {
    if (!d->sdk) {
        return false;
    }
    d->sdk->invoke("login_pay", payJson.toUtf8().constData(), std::move(callback));
    return true;
}

void OstrelSDKWrapper::hidePayDialog() {
    if (d->viewController != nullptr && d->viewController->paymentController() != nullptr) {
        d->viewController->paymentController()->hide();
    }
}

// Logs on the calling thread, then parses and emits on the GUI thread, so receivers there may
// touch widgets.
void OstrelSDKWrapper::onSdkNotification(const QString& text) {
    LOG_INFO("Notification from sdk:{}.", text);
    onGuiThread(QPointer<OstrelSDKWrapper>(this), [text](OstrelSDKWrapper* wrapper) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject()) {
            LOG_CRITICAL("Notification message json:{}, parse json is invalid.", text);
        } else {
            const QJsonValue event = document.object().value(QStringLiteral("event"));
            const QJsonValue param = document.object().value(QStringLiteral("param"));
            // Both fields must be strings. {"event":"logout","param":"x"} raises the logout
            // signal, while {"event":"logout"} alone raises only the general one below.
            if (event.isString() && param.isString()) {
                if (event.toString() == QLatin1String("logout")) {
                    emit wrapper->triggerSdkNotificationLogout();
                } else if (event.toString() == QLatin1String("guest_bind_uid")) {
                    emit wrapper->triggerSdkNotificationGuestBindUID();
                }
            }
        }
        // Sent for every text, including invalid JSON and unknown events, and after any specific
        // signal.
        emit wrapper->triggerNotification(text);
    });
}
