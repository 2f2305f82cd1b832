#pragma once

#include <QList>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace ostrel_sdk {
class IOstrelSDK;
}
namespace OstrelSdkQtView {
class SdkViewDataController;
}
class OstrelSDKWrapperPrivate;

// The client's door to the account and payment SDK library: loads it from the application folder,
// configures the SDK object, creates the view layer it drives and turns its answers into signals.
class OstrelSDKWrapper : public QObject {
    Q_OBJECT
public:
    explicit OstrelSDKWrapper(QObject* parent = nullptr);
    ~OstrelSDKWrapper() override;

    // False when the library (in appDir, else the application's folder), its export or its object
    // cannot be had, or the SDK refuses the view layer's interfaces.
    bool loadSdk(int env, const QString& gameBiz, const QString& language, const QString& deviceId,
                 const QString& appDir, const QString& telemetryDir, const QString& productName,
                 const QString& makerName, const QString& configDir, int clientKind);
    virtual void initialize();
    void setInitialized(bool initialized);
    void setGameWindowHandle(WId handle);
    // Sends the SDK its environment and game key; the answer, when wanted, may come on the SDK's thread.
    void setEnvironment(int environmentIndex, const QString& gameKey,
                        std::function<void(const char*)> answer = {});
    // Set by a successful load and by setInitialized.
    virtual bool isInitialized() const;
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdkInstance() const;

    virtual bool isTelemetryLogReportEnabled() const;
    virtual bool isTelemetryKibanaReportEnabled() const;
    virtual void setTelemetryLogReportEnabled(const QString& url, bool on);
    virtual void setTelemetryKibanaReportEnabled(const QString& url, bool on);
    virtual void reportTelemetryLog(const QString& eventName, const QString& jsonText);
    virtual void reportTelemetryKibana(const QString& eventName, const QString& jsonText);

    // {"env": "<env>", "game_biz": ..., "language": ...} with the texts given to loadSdk.
    virtual QString userAgreementParams(int env) const;
    // The answer arrives as one of the four agreement signals, on the GUI thread.
    virtual void checkUserAgreement(const QString& params);

    // "login_login": the SDK's sign-in pages. Success keeps the sign-in data and signals 500 ms later.
    virtual void login();
    // A copy of the sign-in data of the last successful login; empty when nobody is signed in.
    virtual QJsonObject loginInfo() const;
    // "login_logout", with the SDK's own confirmation.
    virtual void logout();
    virtual void logoutWithoutConfirm();
    virtual void clearLoginInfo();
    // The navigation-bar buttons of an SDK web view; empty for any other object (and until the
    // client hosts SDK web views).
    virtual QList<QWidget*> webViewNavigationButtons(QObject* webView) const;
    // A cookie of the SDK's web views; the last two texts may be empty.
    virtual void setWebViewCookie(const QString& name, const QString& value, const QString& domain,
                                  const QString& path, const QString& text5, const QString& text6);
    // The compact JSON of the pay command's parameters.
    virtual QString buildPayParams(int amount, const QString& productName, const QString& productId,
                                   const QString& productDesc, const QString& currency,
                                   const QString& priceTier, const QString& createOrderUrl,
                                   const QString& checkOrderUrl, const QString& appKey, const QString& game,
                                   const QString& region, int clientType, const QString& channel,
                                   bool preview) const;
    virtual void showUserAgreement();
    virtual void showPrivacyProtocol();
    virtual void showMinorsPrivacyProtocol();
    virtual void openUserCenter();
    virtual void showCustomNotice(const QJsonObject& params, std::function<void(const char*)> callback);
    virtual void openCustomUrl(const QUrl& url);
    // The SDK's "info_get_app_key" answer.
    QString appKey();

    // "login_pay" with the parameters; the SDK calls back with a JSON text, possibly on its own thread.
    // False when no SDK is loaded: nothing is sent and no answer comes.
    virtual bool pay(const QString& payJson, std::function<void(const char*)> callback);
    virtual void hidePayDialog();

    // A notification text of the SDK, from any thread; the signals follow on the GUI thread.
    void onSdkNotification(const QString& text);

signals:
    void initialized(QString msg);
    void triggerNotification(QString param);
    void triggerSdkNotificationLogout();
    void triggerSdkNotificationGuestBindUID();
    void triggerUserAgreementAgree();
    void triggerUserAgreementRefuse();
    void triggerUserAgreementUnShow();
    void triggerUserAgreementFailed();
    void triggerLoginSucceed();
    void triggerLoginFailed();
    void triggerLogoutSucceed();
    void triggerLogoutFailed();
    void triggerAbortLogin();
    void triggerShowLoginDialog(QWidget* widget);
    void triggerShowToolDialog(QWidget* widget);
    void triggerShowPaymentDialog(QWidget* widget);
    void triggerShowWebview(QWidget* widget);
    void triggerHideWebview(QWidget* widget);
    void triggerPaymentDialogHide(QString params);
    void triggerShowFullScreenWebview();
    void triggerRenderProcessTerminated(int terminatedStatus, int exitCode);

protected:
    // The view layer the SDK drives; a child of this wrapper.
    virtual OstrelSdkQtView::SdkViewDataController* createViewDataController();

private:
    friend class OstrelSDKWrapperPrivate;
    void emitActionType(int type);
    void emitWidgetType(int type, QWidget* widget);

    std::unique_ptr<OstrelSDKWrapperPrivate> d;
};
