#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "Logging/Logging.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

constexpr char kLibraryName[] = "OstrelSDK.dll";
constexpr char kExportName[] = "GetClassObject";
constexpr char kViewLayerVersion[] = "2.10.0.11";
constexpr int kMissingRet = -77889;

QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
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
    d->sdk->invoke(
        "launch_show_user_agreement_with_parameters", params.toUtf8().constData(), [self](const char* text) {
            const QJsonDocument answer = QJsonDocument::fromJson(QByteArray(text != nullptr ? text : ""));
            const QJsonValue ret = answer.object().value(QStringLiteral("ret"));
            const double number = ret.toDouble(kMissingRet);
            const int code = answer.isObject() && ret.isDouble() && number == static_cast<int>(number)
                                 ? static_cast<int>(number)
                                 : kMissingRet;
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
                        emit wrapper->triggerUserAgreementFailed();
                        break;
                }
            });
        });
}
