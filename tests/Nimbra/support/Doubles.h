#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"
#include "Business/ViewDataController/CostTipsDialogDataController.h"
#include "Business/ViewDataController/CurrencyDetailPageDataController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/GoodsPurchaseDataController.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/NetworkStatusDialogDataController.h"
#include "Business/ViewDataController/NodesOptionDialogDataController.h"
#include "Business/ViewDataController/QueueingDialogDataController.h"
#include "Business/ViewDataController/ReciveCurrencyComponentsDataController.h"
#include "Business/ViewDataController/ResolutionsOptionDialogDataController.h"
#include "Business/ViewDataController/WebViewDataController.h"
#include "CallLog.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraPreviewWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/SystemTray.h"
#include "View/Updater/UpdateDialog.h"
#include "View/Updater/UpdateInfoDialog.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

// Recording doubles of every neighbour of the business layer. Each writes its calls, named
// "Class::operation", to the call log it is given and keeps the actions it is handed.
namespace BusinessTest {

// Where a double emits a signal or calls a callback from.
enum class From { GuiThread, OtherThread };
// Runs the function on the GUI thread or on a thread of its own, and returns once it has run.
void runFrom(From from, const std::function<void()>& function);

// Derives from the real controller, as the other doubles do with theirs, so a base method that is
// not overridden here still runs its real code. The override keyword turns a changed base
// signature into a compile error instead of a silently bypassed double.
class MainWindowDataControllerDouble : public MainWindowDataController {
public:
    // In log(log) the outer name is the member and the inner one the parameter. A non-const
    // reference cannot bind to a temporary, so the caller must hold a named CallLog and keep it
    // alive for as long as the double.
    explicit MainWindowDataControllerDouble(CallLog& log) : log(log) {}
    void showLoading(bool visible, QString text) override;
    void hideLoading() override;
    void showMessageBox(QString title, QString content, QString firstText, std::function<void()> firstAction,
                        QString secondText, std::function<void()> secondAction, bool isFinal) override;
    void showSingleButtonMessageBox(QString title, QString content, QString buttonText,
                                    std::function<void()> action, bool isFinal) override;
    void closeMessageBox() override;
    void showToast(QString text, bool flag, int durationMs) override;
    void showInformationDialog(QString title, QString content) override;
    void showSettings(bool visible) override;
    void setHomePanelVisible(bool visible) override;
    void setContentLoadingVisible(bool visible) override;
    void setLaunchScreenVisible(bool visible) override;
    void setBackgroundPicture(QString path) override;
    void showBetaTip() override;
    // Public, so a test holding just this double can reach the same log. Being a reference, it
    // cannot be pointed at another log later.
    CallLog& log;
};

class HomePageDataControllerDouble : public HomePageDataController {
public:
    explicit HomePageDataControllerDouble(CallLog& log) : log(log) {}
    void refreshFunctionShield() override;
    void refreshWalletBoard() override;
    void resetHomePage() override;
    void setAnnouncementIcon(int kind, const QString& path) override;
    void showAnnouncementTips(const QString& text, int defaultStyle) override;
    void clearAnnouncementTips() override;
    void setAnnouncementRedDotVisible(bool visible) override;
    CallLog& log;
};

class ResolutionsOptionDialogDataControllerDouble : public ResolutionsOptionDialogDataController {
public:
    explicit ResolutionsOptionDialogDataControllerDouble(CallLog& log) : log(log) {}
    void showDialog() override;
    void triggerLogoutIsKicked_slot() override;
    CallLog& log;
};

class NodesOptionDialogDataControllerDouble : public NodesOptionDialogDataController {
public:
    explicit NodesOptionDialogDataControllerDouble(CallLog& log) : log(log) {}
    void setWaitSeconds(int seconds) override;
    void showDialog(QList<dispatcher::NodeInfo> nodes) override;
    void closeDialog() override;
    void triggerLogoutIsKicked_slot() override;
    CallLog& log;
};

class QueueingDialogDataControllerDouble : public QueueingDialogDataController {
public:
    explicit QueueingDialogDataControllerDouble(CallLog& log) : log(log) {}
    // queueState gets the value of shownQueueState.
    void showQueueInfo(dispatcher::DispatchQueueInfo info, int& queueState) override;
    void closeDialog() override;
    CallLog& log;
    // Set this before the code under test calls showQueueInfo: the value goes back through the
    // reference parameter, so the caller sees it in its own variable as soon as the call returns.
    int shownQueueState = 0;
};

class CoinsQueueChooseDialogDataControllerDouble : public CoinsQueueChooseDialogDataController {
public:
    // The parent goes to the base class, so a QObject parent deletes this double along with its
    // other children. The base constructor runs before log is bound, and virtual calls made during
    // it resolve to the base versions, so nothing done there is recorded.
    CoinsQueueChooseDialogDataControllerDouble(CallLog& log, QObject* parent)
        : CoinsQueueChooseDialogDataController(parent), log(log) {}
    void showDialog(int coinQueueLength, int ordinaryQueueLength) override;
    void closeDialog() override;
    CallLog& log;
};

class NetworkStatusDialogDataControllerDouble : public NetworkStatusDialogDataController {
public:
    explicit NetworkStatusDialogDataControllerDouble(CallLog& log) : log(log) {}
    void showDialog(NetworkValue current, NetworkValue minimum, NetworkValue recommended) override;
    void triggerLogoutIsKicked_slot() override;
    CallLog& log;
};

class CostTipsDialogDataControllerDouble : public CostTipsDialogDataController {
public:
    explicit CostTipsDialogDataControllerDouble(CallLog& log) : log(log) {}
    bool isCostTipsVisible() override;
    void showCostTips(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID) override;
    CallLog& log;
    // Starts as true, so a test that needs the opposite case has to change it before the code
    // under test runs.
    bool costTipsVisible = true;
};

class GoodsPurchaseDataControllerDouble : public GoodsPurchaseDataController {
public:
    // One row of the price table a test fills in. The amount needs its explicit zero because a
    // plain int would otherwise be indeterminate, while the strings start out null by themselves.
    struct PriceTier {
        int amount = 0;
        QString name, productId, description, currency, priceTier;
    };
    explicit GoodsPurchaseDataControllerDouble(CallLog& log) : log(log) {}
    void openPurchaseView(int type) override;
    void closePurchaseView() override;
    void refreshGoodsList() override;
    // From priceTiers.
    bool findPriceTier(const QString& goodsId, int& amount, QString& name, QString& productId,
                       QString& description, QString& currency, QString& priceTier) override;
    void triggerLogoutIsKicked_slot() override;
    CallLog& log;
    // Keyed by goods ID. Starts empty, so a test adds the goods it needs before the lookup
    // happens; inserting the same ID again replaces the earlier tier.
    QMap<QString, PriceTier> priceTiers;
};

class CurrencyDetailPageDataControllerDouble : public CurrencyDetailPageDataController {
public:
    explicit CurrencyDetailPageDataControllerDouble(CallLog& log) : log(log) {}
    void openCostDetail() override;
    void openGratisTimeLengthDetail() override;
    CallLog& log;
};

class WebViewDataControllerDouble : public WebViewDataController {
public:
    explicit WebViewDataControllerDouble(CallLog& log) : log(log) {}
    void openLicenseChild() override;
    void openLicenseUser() override;
    void openLicensePrivacy() override;
    void openUserCenter() override;
    void openFeedback() override;
    void openAnnouncement() override;
    CallLog& log;
};

class ReciveCurrencyComponentsDataControllerDouble : public ReciveCurrencyComponentsDataController {
public:
    // Takes a parent like the coins queue double, so its lifetime can end with the parent's. Code
    // that keeps a plain pointer to it has to allow for that.
    ReciveCurrencyComponentsDataControllerDouble(CallLog& log, QObject* parent)
        : ReciveCurrencyComponentsDataController(parent), log(log) {}
    void parseNotification(const QString& msg) override;
    void showOnGame() override;
    void showOnHomePage() override;
    CallLog& log;
};

// Covers both directions of a game session: the overrides take the commands, and the emit methods
// play back the outcome of a reconnect. A test therefore lets the code call reconnectGame first
// and then picks the outcome by calling one of the two.
class GameWindowDataControllerDouble : public GameWindowDataController {
public:
    explicit GameWindowDataControllerDouble(CallLog& log) : log(log) {}
    // Answers startGameResult and stopCoreGameResult.
    bool startGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID) override;
    void stopGame() override;
    bool stopCoreGame() override;
    void reconnectGame() override;
    void clearReconnecting() override;
    void destroyGameWindow() override;
    void sendDeviceStatsInfo() override;
    // Answers straight from the field and leaves no log entry, so repeated polling does not
    // disturb the recorded order of commands.
    bool isSessionLive() const override { return liveSession; }
    // The core's answers to a reconnect.
    void emitReconnectSucceed() { emit triggerReconnectGameSucceed(); }
    // Runs on the calling thread, since there is no From parameter here. The text is fixed and the
    // code varies: emitReconnectFailed(7) raises the signal with 7 and "reconnect failed", so a
    // test can tell failures apart by the number alone.
    void emitReconnectFailed(int code) {
        emit triggerReconnectGameFailed(code, QStringLiteral("reconnect failed"));
    }
    CallLog& log;
    bool startGameResult = true;
    bool stopCoreGameResult = true;
    // Starts as false, so code that asks sees no running session until a test sets this.
    bool liveSession = false;
    // Non-zero: reconnectGame is refused at once with this code, as the controller does when the
    // core refuses.
    int reconnectRefusalCode = 0;
};

class GameWindowOverlayControllerDouble : public GameWindowOverlayController {
public:
    explicit GameWindowOverlayControllerDouble(CallLog& log) : log(log) {}
    void showAlertMessageBox(QString title, QString content, QString buttonText,
                             std::function<void()> action) override;
    void showMessageBox(QString title, QString content, QString positiveText,
                        std::function<void()> positiveAction, QString negativeText,
                        std::function<void()> negativeAction, QString tipText, QString tipStyle,
                        QString tipTextStyle) override;
    void closeMessageBox() override;
    void showLoading(bool show, QString text, int countdownSeconds) override;
    void hideLoading() override;
    void showMessageToast(QString message, std::function<void()> closeClickCallback,
                          std::function<void()> countdownEndCallback, QString closeText, int countdownSeconds,
                          QString actionText, std::function<void()> actionCallback, QString extraText,
                          QString extraColour) override;
    void refreshVideoQualityOptions() override;
    void refreshHoverBoardWallet() override;
    CallLog& log;
};

class UpdateInfoDialogDouble : public UpdateInfoDialog {
public:
    // The dialog is handed its parent widget, so destroying that widget also destroys the double.
    // This is why Doubles tracks these dialogs through QPointer and not through plain pointers.
    UpdateInfoDialogDouble(CallLog& log, QWidget* parent) : UpdateInfoDialog(parent), log(log) {}
    void setTitle(const QString& title) override;
    void setContent(const QString& size, const QString& content) override;
    void setForceUpdate(bool force) override;
    void showDialog() override;
    CallLog& log;
};

class UpdateDialogDouble : public View::Updater::UpdateDialog {
public:
    // Takes no parent, unlike the update info dialog, so no parent is set through this constructor
    // and the creator has to see to its lifetime.
    explicit UpdateDialogDouble(CallLog& log) : log(log) {}
    void setCloseEnabled(bool enabled) override;
    void setImages(const QStringList& images) override;
    void showProgressPage() override;
    void setProgress(int value) override;
    void setProgressText(const QString& text) override;
    void showFailure(const QString& title, const QString& message, const QString& buttonText) override;
    CallLog& log;
};

// The account SDK facade: keeps a sign-in JSON, records every command, and emits its signals when
// the test asks.
class OstrelSDKWrapperDouble : public OstrelSDKWrapper {
public:
    explicit OstrelSDKWrapperDouble(CallLog& log) : log(log) {}
    void initialize() override;
    // Reads a field that starts as true, so code under test finds the facade ready without a
    // startup step. To exercise the waiting path, set initializedFlag to false before that code
    // runs.
    bool isInitialized() const override { return initializedFlag; }
    // This and the next query are constants, not state. After setTelemetryLogReportEnabled(url,
    // true) this one still answers false, so code that reads the setting back always sees
    // reporting as off; check the setter's log entry instead.
    bool isTelemetryLogReportEnabled() const override { return false; }
    bool isTelemetryKibanaReportEnabled() const override { return false; }
    void setTelemetryLogReportEnabled(const QString& url, bool on) override;
    void setTelemetryKibanaReportEnabled(const QString& url, bool on) override;
    void reportTelemetryLog(const QString& eventName, const QString& jsonText) override;
    void reportTelemetryKibana(const QString& eventName, const QString& jsonText) override;
    QString userAgreementParams(int env) const override;
    void checkUserAgreement(const QString& params) override;
    void showUserAgreement() override;
    void showPrivacyProtocol() override;
    void showMinorsPrivacyProtocol() override;
    void openUserCenter() override;
    // Recorded with the compact JSON of the parameters; the callback is kept in noticeCallback.
    void showCustomNotice(const QJsonObject& params, std::function<void(const char*)> callback) override;
    // Recorded with the address in its encoded form.
    void openCustomUrl(const QUrl& url) override;
    void login() override;
    // Hands out a copy of the stored object, so a caller that edits the result does not change
    // signIn. An empty object is what callers get until sign-in data has been stored.
    QJsonObject loginInfo() const override { return signIn; }
    void logout() override;
    void logoutWithoutConfirm() override;
    void clearLoginInfo() override;
    void setWebViewCookie(const QString& name, const QString& value, const QString& domain,
                          const QString& path, const QString& text5, const QString& text6) override;
    // The facade's own text, recorded.
    QString buildPayParams(int amount, const QString& productName, const QString& productId,
                           const QString& productDesc, const QString& currency, const QString& priceTier,
                           const QString& createOrderUrl, const QString& checkOrderUrl, const QString& appKey,
                           const QString& game, const QString& region, int clientType, const QString& channel,
                           bool preview) const override;
    // Keeps the callback for answerPay; answers payAccepted.
    bool pay(const QString& payJson, std::function<void(const char*)> callback) override;
    void hidePayDialog() override;

    // The SDK's answers and notifications.
    void emitInitialized(const QString& msg, From from = From::OtherThread);
    // The player signs in with this sign-in data, or the sign-in fails or is abandoned.
    void signInNow(const QJsonObject& info, From from = From::GuiThread);
    // With the default the signal is emitted on the GUI thread, so directly connected slots have
    // finished when this returns. With OtherThread, automatic connections to GUI-thread objects
    // are queued, and those slots need the event loop to run before a test can check their effect.
    void failSignIn(From from = From::GuiThread);
    void abortSignIn(From from = From::GuiThread);
    // The SDK confirms a logout and forgets the sign-in.
    void signOutNow(From from = From::GuiThread);
    // Calls the last pay callback with the text; false when there is none.
    bool answerPay(const QString& text, From from = From::OtherThread);

    // Const methods such as buildPayParams can still record through this member, because the
    // constness of the facade does not extend to the object a reference refers to. Turning it into
    // a plain CallLog member would break that.
    CallLog& log;
    // May be filled in directly when a test wants a player who is already signed in, without any
    // sign-in signal being raised.
    QJsonObject signIn;
    bool initializedFlag = true;
    // One slot, not a queue: a second payment replaces the callback of the first, and answerPay
    // then reaches the newer one. Whatever the callback captured stays alive for as long as it is
    // held here.
    std::function<void(const char*)> payCallback;
    // Decides whether a payment request is accepted at the moment it is made. The later outcome is
    // separate and arrives through answerPay, so a refusal and a failed payment are set up
    // differently.
    bool payAccepted = true;
    // Has no answering helper like answerPay, so a test calls it directly. Check that it is set
    // first, because calling an empty std::function throws std::bad_function_call.
    std::function<void(const char*)> noticeCallback;
};

// The core's event handler: records the clears and delivers ping results when the test asks.
class NimbraEventHandlerDouble : public NimbraSDKWrapperSpace::NimbraEventHandler {
public:
    explicit NimbraEventHandlerDouble(CallLog& log) : log(log) {}
    void clearPingResults() override;
    // As the core would: on a thread of its own unless asked otherwise.
    void deliverPingResult(uint32_t bandwidth, const QVector<corvell::PingTestResult>& records,
                           From from = From::OtherThread);
    CallLog& log;
};

// The core bridge: hands out the core object the test gives it (none by default) and answers the
// graphics check with the scripted code.
class NimbraSDKWrapperDouble : public NimbraSDKWrapperSpace::NimbraSDKWrapper {
public:
    // Creates the event handler on the same log, so pings and bridge calls end up in one common
    // order. The handler exists from construction on, which means eventHandler never returns null
    // unless a test clears the field.
    explicit NimbraSDKWrapperDouble(CallLog& log)
        : log(log), handler(QSharedPointer<NimbraEventHandlerDouble>::create(log)) {}
    QString sdkVersion() const override { return version; }
    // Converts to a shared pointer of the base type that shares the same reference count. A caller
    // can thus keep the handler alive after the bridge is gone, but the log it refers to must then
    // still exist.
    QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler> eventHandler() const override {
        return handler;
    }
    corvell::ICorvell* core() override;
    int initPrismet() override;
    CallLog& log;
    // Held as the derived type so that a test can call deliverPingResult without a cast; the code
    // under test sees the base type through eventHandler.
    QSharedPointer<NimbraEventHandlerDouble> handler;
    QString version;
    // A plain pointer that the bridge does not own: there is no destructor here to free it. The
    // test keeps the object alive for as long as code may fetch it through core.
    corvell::ICorvell* coreObject = nullptr;
    int prismetResult = 1;
};

// Answers questions about the current window from fields that are independent of one another.
// Setting kind does not change window, mainWindowInBackground or overlay, so a test has to set
// each one its scenario relies on.
class NimbraWindowManagerDouble : public NimbraWindowManager {
public:
    explicit NimbraWindowManagerDouble(CallLog& log) : log(log) {}
    WindowKind windowKind() const override { return kind; }
    // The QPointer converts to a plain pointer here, so the answer becomes null by itself once the
    // widget has been destroyed.
    QWidget* currentWindow() const override { return window; }
    QScreen* currentScreen() const override;
    QSize currentScreenResolution() const override { return resolution; }
    bool isMainWindowInBackground() const override { return mainWindowInBackground; }
    // Derived from kind and not stored separately, so the two answers cannot disagree: with kind
    // set to GameWindow this is true, and with the default MainWindow it is false.
    bool isGameWindowCurrent() const override { return kind == GameWindow; }
    GameWindowOverlayController* gameOverlayController() const override { return overlay; }
    void showMainWindow() override;
    void showUpdateDialog(QWidget* dialog) override;
    void returnToMainWindow() override;
    void showLoading(bool show, QString text) override;
    void showErrorToast(QString text, bool closeOnClick) override;
    void showInformationDialog(QString title, QString content) override;
    void showMessageBox(QString title, QString content, QString positiveText,
                        std::function<void()> positiveCallback, QString negativeText,
                        std::function<void()> negativeCallback) override;
    void showWidget(QWidget* widget) override;
    void showWebview(QWidget* widget) override;
    void hideWebview(QWidget* widget) override;
    void showActivatedWindow() override;
    CallLog& log;
    WindowKind kind = MainWindow;
    QPointer<QWidget> window;
    // A fixed size, not one read from a real display, so results that depend on the resolution
    // come out the same on every machine. Assign another QSize to test smaller or larger screens.
    QSize resolution = QSize(1920, 1080);
    bool mainWindowInBackground = false;
    // Not owned, and null by default, so callers of gameOverlayController get null until this is
    // set. The object it points to must outlive its use through the window manager.
    GameWindowOverlayController* overlay = nullptr;
};

class SystemTrayDouble : public SystemTray {
public:
    explicit SystemTrayDouble(CallLog& log) : log(log) {}
    void showMessage(std::function<void()> onClick, const QString& title, const QString& text,
                     const QString& iconPath) override;
    CallLog& log;
};

class NimbraPreviewWindowControllerDouble : public NimbraPreviewWindowController {
public:
    explicit NimbraPreviewWindowControllerDouble(CallLog& log) : log(log) {}
    void showPreviewWindow(QSize size) override;
    CallLog& log;
};

// Every double on one call log. While it lives the application hands out its facade, core bridge,
// window manager, tray and preview controller, and the controllers that runners make themselves
// come from it; the launcher-side controllers are here for the test to hand over.
class Doubles {
public:
    // By the time the body runs, the log, the doubles and the scope have all been built, in the
    // order they are declared below.
    Doubles();
    ~Doubles();
    // Copying is ruled out because the doubles refer to the log of the object they sit in; copied
    // references would still write to the log of the source.
    Doubles(const Doubles&) = delete;
    Doubles& operator=(const Doubles&) = delete;

    // Must stay the first member. Members are built in declaration order and destroyed in reverse,
    // so the log exists before a double binds to it and is still there when the last double is
    // destroyed.
    CallLog log;
    OstrelSDKWrapperDouble facade{log};
    NimbraSDKWrapperDouble coreBridge{log};
    NimbraWindowManagerDouble windowManager{log};
    SystemTrayDouble tray{log};
    NimbraPreviewWindowControllerDouble preview{log};
    // Code that asks the window manager for the overlay gets windowManager.overlay, so it reaches
    // this double only while that pointer is set to it.
    GameWindowOverlayControllerDouble overlay{log};
    MainWindowDataControllerDouble mainWindow{log};
    HomePageDataControllerDouble homePage{log};
    ResolutionsOptionDialogDataControllerDouble resolutions{log};
    NodesOptionDialogDataControllerDouble nodes{log};
    QueueingDialogDataControllerDouble queueing{log};
    NetworkStatusDialogDataControllerDouble networkStatus{log};
    CostTipsDialogDataControllerDouble costTips{log};
    GoodsPurchaseDataControllerDouble goodsPurchase{log};
    CurrencyDetailPageDataControllerDouble currencyDetail{log};
    WebViewDataControllerDouble webView{log};
    GameWindowDataControllerDouble gameWindow{log};

    // What the runners made through the factories, while it is alive.
    QList<QPointer<CoinsQueueChooseDialogDataControllerDouble>> coinsQueueChoices;
    QList<QPointer<ReciveCurrencyComponentsDataControllerDouble>> currencyNotices;
    QList<QPointer<UpdateInfoDialogDouble>> updateInfoDialogs;
    QList<QPointer<UpdateDialogDouble>> updateDialogs;

private:
    // Must stay the last member. It is built once all the doubles exist and is destroyed before
    // them, so the application is not left handing out doubles that are already gone.
    NimbraApp::ComponentScope scope;
};

}  // namespace BusinessTest
