#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ostrel_sdk {
class IOstrelSDK;
}
class QWidget;
class OstrelSDKWrapperPrivate;

// The client's door to the account and payment SDK library: loads it by name, configures the SDK
// object and turns its answers into signals.
class OstrelSDKWrapper : public QObject {
    Q_OBJECT
public:
    explicit OstrelSDKWrapper(QObject* parent = nullptr);
    ~OstrelSDKWrapper() override;

    // False when the library, its export or its object cannot be had.
    bool loadSdk(int environmentIndex, const QString& gameKey, const QString& language,
                 const QString& deviceId, const QString& appDir, const QString& reportDir,
                 const QString& displayName, const QString& makerName, const QString& configDir, int number);
    void initialize();
    // Sends the SDK its environment and game key; the answer, when wanted, may come on the SDK's thread.
    void setEnvironment(int environmentIndex, const QString& gameKey,
                        std::function<void(const char*)> answer = {});
    // The library is loaded and its object exists.
    bool isInitialized() const;
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdkInstance() const;

    bool isTelemetryLogReportEnabled() const;
    bool isTelemetryKibanaReportEnabled() const;
    void setTelemetryLogReportEnabled(const QString& url, bool on);
    void setTelemetryKibanaReportEnabled(const QString& url, bool on);
    void reportTelemetryLog(const QString& eventName, const QString& jsonText);
    void reportTelemetryKibana(const QString& eventName, const QString& jsonText);

    // {"env": "<env>", "game_biz": ..., "language": ...} with the texts given to loadSdk.
    QString userAgreementParams(int env) const;
    // The answer arrives as one of the four agreement signals, on the GUI thread.
    void checkUserAgreement(const QString& params);

signals:
    void initialized(QString msg);
    void triggerUserAgreementAgree();
    void triggerUserAgreementRefuse();
    void triggerUserAgreementUnShow();
    void triggerUserAgreementFailed();
    void triggerShowLoginDialog(QWidget* widget);
    void triggerShowToolDialog(QWidget* widget);
    void triggerShowPaymentDialog(QWidget* widget);
    void triggerShowWebview(QWidget* widget);
    void triggerHideWebview(QWidget* widget);

private:
    std::unique_ptr<OstrelSDKWrapperPrivate> d;
};
