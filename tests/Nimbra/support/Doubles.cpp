/*
 * Replaces the client's windows, dialogs, SDK facade and core bridge with doubles that write their
 * calls to a log instead of showing or starting anything. Lines carry the name of the replaced
 * class, so a test reads them as calls to the real one. Where a caller needs an answer, the double
 * returns a value the test has set beforehand; where it waits for an event, the test triggers it
 * through methods such as signInNow or answerPay, from a thread of its choice. The Doubles bundle
 * puts the objects in place and removes its factories again when it is destroyed.
 */
#include "Doubles.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>

#include <thread>

namespace BusinessTest {

// Runs the function in the calling thread for From::GuiThread, so the test itself must be on the
// GUI thread for that name to hold. Otherwise it uses a new thread and waits for it. A signal
// emitted there reaches receivers living in the GUI thread through the event queue, so with
// automatic connections their slots run only after this returns and events are processed.
void runFrom(From from, const std::function<void()>& function) {
    if (from == From::GuiThread) {
        function();
        return;
    }
    std::thread thread(function);
    // The wait means the function has finished on return. It also means the function must not wait
    // for the calling thread, for example through a blocking queued connection, or both would
    // hang.
    thread.join();
}

// Launcher window.

void MainWindowDataControllerDouble::showLoading(bool visible, QString text) {
    // Arguments are logged in the order given here: true with the text "Wait" reads
    // "MainWindowDataController::showLoading(true, Wait)" in Call::text().
    log.record("MainWindowDataController::showLoading", visible, text);
}
void MainWindowDataControllerDouble::hideLoading() {
    log.record("MainWindowDataController::hideLoading");
}
void MainWindowDataControllerDouble::showMessageBox(QString title, QString content, QString firstText,
                                                    std::function<void()> firstAction, QString secondText,
                                                    std::function<void()> secondAction, bool isFinal) {
    log.record("MainWindowDataController::showMessageBox", title, content, firstText, firstAction, secondText,
               secondAction, isFinal);
}
void MainWindowDataControllerDouble::showSingleButtonMessageBox(QString title, QString content,
                                                                QString buttonText,
                                                                std::function<void()> action, bool isFinal) {
    // With one action in the call, press(0) is the button, and press(1) returns false.
    log.record("MainWindowDataController::showSingleButtonMessageBox", title, content, buttonText, action,
               isFinal);
}
void MainWindowDataControllerDouble::closeMessageBox() {
    log.record("MainWindowDataController::closeMessageBox");
}
void MainWindowDataControllerDouble::showToast(QString text, bool flag, int durationMs) {
    // The duration is only written down; no timer starts, so nothing closes the toast later.
    log.record("MainWindowDataController::showToast", text, flag, durationMs);
}
void MainWindowDataControllerDouble::showInformationDialog(QString title, QString content) {
    log.record("MainWindowDataController::showInformationDialog", title, content);
}
void MainWindowDataControllerDouble::showSettings(bool visible) {
    log.record("MainWindowDataController::showSettings", visible);
}
void MainWindowDataControllerDouble::setHomePanelVisible(bool visible) {
    log.record("MainWindowDataController::setHomePanelVisible", visible);
}
void MainWindowDataControllerDouble::setContentLoadingVisible(bool visible) {
    log.record("MainWindowDataController::setContentLoadingVisible", visible);
}
void MainWindowDataControllerDouble::setLaunchScreenVisible(bool visible) {
    log.record("MainWindowDataController::setLaunchScreenVisible", visible);
}
void MainWindowDataControllerDouble::setBackgroundPicture(QString path) {
    log.record("MainWindowDataController::setBackgroundPicture", path);
}
void MainWindowDataControllerDouble::showBetaTip() {
    log.record("MainWindowDataController::showBetaTip");
}

void HomePageDataControllerDouble::refreshFunctionShield() {
    log.record("HomePageDataController::refreshFunctionShield");
}
void HomePageDataControllerDouble::refreshWalletBoard() {
    log.record("HomePageDataController::refreshWalletBoard");
}
void HomePageDataControllerDouble::resetHomePage() {
    log.record("HomePageDataController::resetHomePage");
}
void HomePageDataControllerDouble::setAnnouncementIcon(int kind, const QString& path) {
    log.record("HomePageDataController::setAnnouncementIcon", kind, path);
    // Setting an icon marks the tips as shown just as showAnnouncementTips does; the flag stays
    // true until clearAnnouncementTips.
    announcementTipsShown = true;
}
void HomePageDataControllerDouble::showAnnouncementTips(const QString& text, int defaultStyle) {
    log.record("HomePageDataController::showAnnouncementTips", text, defaultStyle);
    announcementTipsShown = true;
}
void HomePageDataControllerDouble::clearAnnouncementTips() {
    log.record("HomePageDataController::clearAnnouncementTips");
    announcementTipsShown = false;
}
void HomePageDataControllerDouble::setAnnouncementRedDotVisible(bool visible) {
    log.record("HomePageDataController::setAnnouncementRedDotVisible", visible);
}

// Dialogs.

void ResolutionsOptionDialogDataControllerDouble::showDialog() {
    log.record("ResolutionsOptionDialogDataController::showDialog");
}
void ResolutionsOptionDialogDataControllerDouble::triggerLogoutIsKicked_slot() {
    // The same slot exists in several dialog doubles, and the class name in the line tells which
    // of them were reached.
    log.record("ResolutionsOptionDialogDataController::triggerLogoutIsKicked_slot");
}

// Records the call and then lets the real class handle it, so whatever the base keeps about the
// wait is still kept. The line is written first and therefore precedes any that the base call may
// cause.
void NodesOptionDialogDataControllerDouble::setWaitSeconds(int seconds) {
    log.record("NodesOptionDialogDataController::setWaitSeconds", seconds);
    NodesOptionDialogDataController::setWaitSeconds(seconds);
}
void NodesOptionDialogDataControllerDouble::showDialog(QList<dispatcher::NodeInfo> list) {
    // The whole list becomes one argument, a JSON array of the nodes in their order; an empty list
    // is logged as "[]".
    log.record("NodesOptionDialogDataController::showDialog", list);
}
void NodesOptionDialogDataControllerDouble::closeDialog() {
    log.record("NodesOptionDialogDataController::closeDialog");
}
void NodesOptionDialogDataControllerDouble::triggerLogoutIsKicked_slot() {
    log.record("NodesOptionDialogDataController::triggerLogoutIsKicked_slot");
}

void QueueingDialogDataControllerDouble::showQueueInfo(dispatcher::DispatchQueueInfo info, int& queueState) {
    log.record("QueueingDialogDataController::showQueueInfo", info);
    // Hands the caller the state the test chose in shownQueueState. The value the caller passed in
    // is overwritten without being logged, so only the queue info appears in the line.
    queueState = shownQueueState;
}
void QueueingDialogDataControllerDouble::closeDialog() {
    log.record("QueueingDialogDataController::closeDialog");
}

void CoinsQueueChooseDialogDataControllerDouble::showDialog(int coinQueueLength, int ordinaryQueueLength) {
    // The coin queue comes first: lengths 3 and 40 are logged as "(3, 40)", which lets a test
    // notice swapped arguments.
    log.record("CoinsQueueChooseDialogDataController::showDialog", coinQueueLength, ordinaryQueueLength);
}
void CoinsQueueChooseDialogDataControllerDouble::closeDialog() {
    log.record("CoinsQueueChooseDialogDataController::closeDialog");
}

void NetworkStatusDialogDataControllerDouble::showDialog(NetworkValue current, NetworkValue minimum,
                                                         NetworkValue recommended) {
    log.record("NetworkStatusDialogDataController::showDialog", current, minimum, recommended);
}
void NetworkStatusDialogDataControllerDouble::triggerLogoutIsKicked_slot() {
    log.record("NetworkStatusDialogDataController::triggerLogoutIsKicked_slot");
}

bool CostTipsDialogDataControllerDouble::isCostTipsVisible() {
    log.record("CostTipsDialogDataController::isCostTipsVisible");
    // The answer is the test's to set. showCostTips below only records and does not turn it on, so
    // a test that needs the tips to count as visible afterwards must set the flag itself.
    return costTipsVisible;
}
void CostTipsDialogDataControllerDouble::showCostTips(QString sdkParam, QString sessionID,
                                                      QPair<QString, QString> aliasNRegionID) {
    // The pair is one argument in brackets: "a" and "b" are logged as "(a, b)", so the call has
    // three arguments, not four.
    log.record("CostTipsDialogDataController::showCostTips", sdkParam, sessionID, aliasNRegionID);
}

// Purchase, wallet detail and web pages.

void GoodsPurchaseDataControllerDouble::openPurchaseView(int type) {
    log.record("GoodsPurchaseDataController::openPurchaseView", type);
}
void GoodsPurchaseDataControllerDouble::closePurchaseView() {
    log.record("GoodsPurchaseDataController::closePurchaseView");
}
void GoodsPurchaseDataControllerDouble::refreshGoodsList() {
    log.record("GoodsPurchaseDataController::refreshGoodsList");
}
// Looks the goods up in the table the test filled. Only the id is logged, since the other
// parameters are outputs. For an unknown id it returns false and leaves all the outputs as the
// caller had them.
bool GoodsPurchaseDataControllerDouble::findPriceTier(const QString& goodsId, int& amount, QString& name,
                                                      QString& productId, QString& description,
                                                      QString& currency, QString& priceTier) {
    log.record("GoodsPurchaseDataController::findPriceTier", goodsId);
    if (!priceTiers.contains(goodsId)) {
        return false;
    }
    // The check above must come first: operator[] on a map that can be changed adds an empty entry
    // for a missing key, and the id would then count as known on the next call.
    const PriceTier& entry = priceTiers[goodsId];
    amount = entry.amount;
    name = entry.name;
    productId = entry.productId;
    description = entry.description;
    currency = entry.currency;
    priceTier = entry.priceTier;
    return true;
}
void GoodsPurchaseDataControllerDouble::triggerLogoutIsKicked_slot() {
    log.record("GoodsPurchaseDataController::triggerLogoutIsKicked_slot");
}

void CurrencyDetailPageDataControllerDouble::openCostDetail() {
    log.record("CurrencyDetailPageDataController::openCostDetail");
}
void CurrencyDetailPageDataControllerDouble::openGratisTimeLengthDetail() {
    log.record("CurrencyDetailPageDataController::openGratisTimeLengthDetail");
}

void WebViewDataControllerDouble::openLicenseChild() {
    log.record("WebViewDataController::openLicenseChild");
}
void WebViewDataControllerDouble::openLicenseUser() {
    log.record("WebViewDataController::openLicenseUser");
}
void WebViewDataControllerDouble::openLicensePrivacy() {
    log.record("WebViewDataController::openLicensePrivacy");
}
void WebViewDataControllerDouble::openUserCenter() {
    log.record("WebViewDataController::openUserCenter");
}
void WebViewDataControllerDouble::openFeedback() {
    log.record("WebViewDataController::openFeedback");
}
void WebViewDataControllerDouble::openAnnouncement() {
    log.record("WebViewDataController::openAnnouncement");
}

void ReciveCurrencyComponentsDataControllerDouble::parseNotification(const QString& msg) {
    // The message is logged as received and not parsed, so malformed text gets through here
    // without an error.
    log.record("ReciveCurrencyComponentsDataController::parseNotification", msg);
}
void ReciveCurrencyComponentsDataControllerDouble::showOnGame() {
    log.record("ReciveCurrencyComponentsDataController::showOnGame");
}
void ReciveCurrencyComponentsDataControllerDouble::showOnHomePage() {
    log.record("ReciveCurrencyComponentsDataController::showOnHomePage");
}

// Game window and overlay.

bool GameWindowDataControllerDouble::startGame(QString sdkParam, QString sessionID,
                                               QPair<QString, QString> aliasNRegionID) {
    log.record("GameWindowDataController::startGame", sdkParam, sessionID, aliasNRegionID);
    // Only the return value tells the caller whether the start worked; no signal follows from
    // here, so a test that needs later game events has to emit them.
    return startGameResult;
}
void GameWindowDataControllerDouble::stopGame() {
    log.record("GameWindowDataController::stopGame");
}
bool GameWindowDataControllerDouble::stopCoreGame() {
    log.record("GameWindowDataController::stopCoreGame");
    // Set apart from startGameResult, so a test can let the start succeed and the stop fail;
    // stopGame above returns nothing and only records.
    return stopCoreGameResult;
}
void GameWindowDataControllerDouble::reconnectGame() {
    log.record("GameWindowDataController::reconnectGame");
    // A code other than 0 plays a refused reconnect: with 7, the call is logged and the failure
    // signal carries 7. It is emitted inside this call, so directly connected slots run before the
    // caller gets control back. With 0 only the line is written, and the outcome is left to the
    // test.
    if (reconnectRefusalCode != 0) {
        emit triggerReconnectGameFailed(reconnectRefusalCode,
                                        QStringLiteral("调用reconnectGameServer返回错误"));
    }
}
void GameWindowDataControllerDouble::clearReconnecting() {
    log.record("GameWindowDataController::clearReconnecting");
}
void GameWindowDataControllerDouble::destroyGameWindow() {
    log.record("GameWindowDataController::destroyGameWindow");
}
void GameWindowDataControllerDouble::sendDeviceStatsInfo() {
    log.record("GameWindowDataController::sendDeviceStatsInfo");
}

void GameWindowOverlayControllerDouble::showAlertMessageBox(QString title, QString content,
                                                            QString buttonText,
                                                            std::function<void()> action) {
    log.record("GameWindowOverlayController::showAlertMessageBox", title, content, buttonText, action);
}
void GameWindowOverlayControllerDouble::showMessageBox(QString title, QString content, QString positiveText,
                                                       std::function<void()> positiveAction,
                                                       QString negativeText,
                                                       std::function<void()> negativeAction, QString tipText,
                                                       QString tipStyle, QString tipTextStyle) {
    // Actions have an index of their own, apart from the arguments: the negative action is args[5]
    // but press(1), and the positive one is args[3] but press(0). The tip texts after them do not
    // shift this.
    log.record("GameWindowOverlayController::showMessageBox", title, content, positiveText, positiveAction,
               negativeText, negativeAction, tipText, tipStyle, tipTextStyle);
}
void GameWindowOverlayControllerDouble::closeMessageBox() {
    log.record("GameWindowOverlayController::closeMessageBox");
}
void GameWindowOverlayControllerDouble::showLoading(bool show, QString text, int countdownSeconds) {
    // The countdown does not run; its seconds are just an argument in the line.
    log.record("GameWindowOverlayController::showLoading", show, text, countdownSeconds);
}
void GameWindowOverlayControllerDouble::hideLoading() {
    log.record("GameWindowOverlayController::hideLoading");
}
void GameWindowOverlayControllerDouble::showMessageToast(
    QString message, std::function<void()> closeClickCallback, std::function<void()> countdownEndCallback,
    QString closeText, int countdownSeconds, QString actionText, std::function<void()> actionCallback,
    QString extraText, QString extraColour) {
    // The three actions are pressed in parameter order: 0 for the close click, 1 for the end of
    // the countdown, 2 for the extra action. No time passes here, so a test plays the end of the
    // countdown with press(1).
    log.record("GameWindowOverlayController::showMessageToast", message, closeClickCallback,
               countdownEndCallback, closeText, countdownSeconds, actionText, actionCallback, extraText,
               extraColour);
}
void GameWindowOverlayControllerDouble::refreshVideoQualityOptions() {
    log.record("GameWindowOverlayController::refreshVideoQualityOptions");
}
void GameWindowOverlayControllerDouble::refreshHoverBoardWallet() {
    log.record("GameWindowOverlayController::refreshHoverBoardWallet");
}

// Update dialogs.

void UpdateInfoDialogDouble::setTitle(const QString& title) {
    log.record("UpdateInfoDialog::setTitle", title);
}
void UpdateInfoDialogDouble::setContent(const QString& size, const QString& content) {
    log.record("UpdateInfoDialog::setContent", size, content);
}
void UpdateInfoDialogDouble::setForceUpdate(bool force) {
    log.record("UpdateInfoDialog::setForceUpdate", force);
}
void UpdateInfoDialogDouble::showDialog() {
    log.record("UpdateInfoDialog::showDialog");
}

void UpdateDialogDouble::setCloseEnabled(bool enabled) {
    log.record("UpdateDialog::setCloseEnabled", enabled);
}
void UpdateDialogDouble::setImages(const QStringList& images) {
    // Joined into one argument because CallLog has no append for a list of strings: "a.png" and
    // "b.png" are logged as "a.png,b.png", and an empty list as empty text.
    log.record("UpdateDialog::setImages", images.join(","));
}
void UpdateDialogDouble::showProgressPage() {
    log.record("UpdateDialog::showProgressPage");
}
void UpdateDialogDouble::setProgress(int value) {
    // The value is logged as it comes, with no check of its range, and repeated values each add a
    // line.
    log.record("UpdateDialog::setProgress", value);
}
void UpdateDialogDouble::setProgressText(const QString& text) {
    log.record("UpdateDialog::setProgressText", text);
}
void UpdateDialogDouble::showFailure(const QString& title, const QString& message,
                                     const QString& buttonText) {
    log.record("UpdateDialog::showFailure", title, message, buttonText);
}

// Account SDK facade.

void OstrelSDKWrapperDouble::initialize() {
    log.record("OstrelSDKWrapper::initialize");
}
void OstrelSDKWrapperDouble::setTelemetryLogReportEnabled(const QString& url, bool on) {
    log.record("OstrelSDKWrapper::setTelemetryLogReportEnabled", url, on);
}
void OstrelSDKWrapperDouble::setTelemetryKibanaReportEnabled(const QString& url, bool on) {
    log.record("OstrelSDKWrapper::setTelemetryKibanaReportEnabled", url, on);
}
void OstrelSDKWrapperDouble::reportTelemetryLog(const QString& eventName, const QString& jsonText) {
    log.record("OstrelSDKWrapper::reportTelemetryLog", eventName, jsonText);
}
void OstrelSDKWrapperDouble::reportTelemetryKibana(const QString& eventName, const QString& jsonText) {
    log.record("OstrelSDKWrapper::reportTelemetryKibana", eventName, jsonText);
}
// The text comes from the real class, so callers work with genuine parameters; the double only
// adds the line with the environment number.
QString OstrelSDKWrapperDouble::userAgreementParams(int env) const {
    log.record("OstrelSDKWrapper::userAgreementParams", env);
    return OstrelSDKWrapper::userAgreementParams(env);
}
void OstrelSDKWrapperDouble::checkUserAgreement(const QString& params) {
    // No result is reported from here: a caller that waits for the outcome of the check gets
    // nothing until the test supplies it.
    log.record("OstrelSDKWrapper::checkUserAgreement", params);
}
void OstrelSDKWrapperDouble::showUserAgreement() {
    log.record("OstrelSDKWrapper::showUserAgreement");
}
void OstrelSDKWrapperDouble::showPrivacyProtocol() {
    log.record("OstrelSDKWrapper::showPrivacyProtocol");
}
void OstrelSDKWrapperDouble::showMinorsPrivacyProtocol() {
    log.record("OstrelSDKWrapper::showMinorsPrivacyProtocol");
}
void OstrelSDKWrapperDouble::openUserCenter() {
    log.record("OstrelSDKWrapper::openUserCenter");
}
void OstrelSDKWrapperDouble::showCustomNotice(const QJsonObject& params,
                                              std::function<void(const char*)> callback) {
    // Written as compact JSON so that the parameters stay on a single line of the log.
    log.record("OstrelSDKWrapper::showCustomNotice",
               QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)));
    // Kept for the test to run later and not called here; a further notice replaces it.
    noticeCallback = std::move(callback);
}
void OstrelSDKWrapperDouble::openCustomUrl(const QUrl& url) {
    // Fully encoded, so a space in the path is logged as %20 and a test must expect the encoded
    // form.
    log.record("OstrelSDKWrapper::openCustomUrl", url.toString(QUrl::FullyEncoded));
}
void OstrelSDKWrapperDouble::login() {
    // Starts nothing. The test decides how the sign-in ends by calling signInNow, failSignIn or
    // abortSignIn.
    log.record("OstrelSDKWrapper::login");
}
void OstrelSDKWrapperDouble::signInNow(const QJsonObject& info, From from) {
    // Stored before the signal goes out, so slots that look at the sign-in while handling it
    // already find the new data. It is set in the calling thread, even when the signal comes from
    // another one.
    signIn = info;
    runFrom(from, [this] { emit triggerLoginSucceed(); });
}
void OstrelSDKWrapperDouble::failSignIn(From from) {
    // Leaves signIn alone, so a failed attempt does not remove an earlier sign-in; abortSignIn
    // behaves the same.
    runFrom(from, [this] { emit triggerLoginFailed(); });
}
void OstrelSDKWrapperDouble::abortSignIn(From from) {
    runFrom(from, [this] { emit triggerAbortLogin(); });
}
void OstrelSDKWrapperDouble::signOutNow(From from) {
    // Emptied before the signal, so that slots reacting to the sign-out no longer find the
    // account. logout() below only records: the test must call this method to complete it.
    signIn = QJsonObject();
    runFrom(from, [this] { emit triggerLogoutSucceed(); });
}
void OstrelSDKWrapperDouble::logout() {
    log.record("OstrelSDKWrapper::logout");
}
void OstrelSDKWrapperDouble::logoutWithoutConfirm() {
    log.record("OstrelSDKWrapper::logoutWithoutConfirm");
}
void OstrelSDKWrapperDouble::clearLoginInfo() {
    log.record("OstrelSDKWrapper::clearLoginInfo");
    // Drops the sign-in without a signal, unlike signOutNow, so listeners are not told.
    signIn = QJsonObject();
}
void OstrelSDKWrapperDouble::setWebViewCookie(const QString& name, const QString& value,
                                              const QString& domain, const QString& path,
                                              const QString& text5, const QString& text6) {
    log.record("OstrelSDKWrapper::setWebViewCookie", name, value, domain, path, text5, text6);
}
QString OstrelSDKWrapperDouble::buildPayParams(int amount, const QString& productName,
                                               const QString& productId, const QString& productDesc,
                                               const QString& currency, const QString& priceTier,
                                               const QString& createOrderUrl, const QString& checkOrderUrl,
                                               const QString& appKey, const QString& game,
                                               const QString& region, int clientType, const QString& channel,
                                               bool preview) const {
    // The real class builds the text first, because that result is what gets logged: one argument
    // in place of the fourteen inputs. A test can compare it with the text that pay() receives.
    const QString params = OstrelSDKWrapper::buildPayParams(
        amount, productName, productId, productDesc, currency, priceTier, createOrderUrl, checkOrderUrl,
        appKey, game, region, clientType, channel, preview);
    log.record("OstrelSDKWrapper::buildPayParams", params);
    return params;
}
bool OstrelSDKWrapperDouble::pay(const QString& payJson, std::function<void(const char*)> callback) {
    log.record("OstrelSDKWrapper::pay", payJson);
    // The attempt is logged even when it is refused. A refusal drops the new callback and keeps
    // one from an earlier accepted payment, so answerPay would still reach that older one.
    if (!payAccepted) {
        return false;
    }
    payCallback = std::move(callback);
    return true;
}
void OstrelSDKWrapperDouble::hidePayDialog() {
    // The stored pay callback stays, so a payment can still be answered after its dialog was
    // hidden.
    log.record("OstrelSDKWrapper::hidePayDialog");
}

void OstrelSDKWrapperDouble::emitInitialized(const QString& msg, From from) {
    // Emits the real signal with the given message; the call itself leaves no line in the log.
    runFrom(from, [this, msg] { emit initialized(msg); });
}

bool OstrelSDKWrapperDouble::answerPay(const QString& text, From from) {
    // False means that no payment with a callback has been accepted yet. The callback is not
    // cleared after use, so a test can answer the same payment twice.
    if (!payCallback) {
        return false;
    }
    // The callback takes a plain pointer, so the UTF-8 bytes are held here while it runs. The
    // pointer is good only during the call, and a callback that needs the text later must copy it.
    const QByteArray bytes = text.toUtf8();
    runFrom(from, [this, bytes] { payCallback(bytes.constData()); });
    return true;
}

// Core bridge.

void NimbraEventHandlerDouble::clearPingResults() {
    log.record("NimbraEventHandler::clearPingResults");
    // The real clearing still happens after the line is written, so results delivered earlier do
    // not stay behind in the handler.
    NimbraEventHandler::clearPingResults();
}

void NimbraEventHandlerDouble::deliverPingResult(uint32_t bandwidth,
                                                 const QVector<corvell::PingTestResult>& records, From from) {
    runFrom(from, [this, bandwidth, records] {
        // Passes the records as pointer and count, the form this entry point takes. The lambda
        // owns its copy of the vector, so the pointer holds during the call but not after it. An
        // empty vector arrives with a count of 0.
        onPingResult(bandwidth, records.constData(), static_cast<uint32_t>(records.size()));
    });
}

corvell::ICorvell* NimbraSDKWrapperDouble::core() {
    log.record("NimbraSDKWrapper::core");
    // Each request is logged, so the count of these lines shows how often the core was asked for,
    // whether or not it was then used.
    return coreObject;
}

int NimbraSDKWrapperDouble::initPrismet() {
    log.record("NimbraSDKWrapper::initPrismet");
    // Returns the code the test set and initialises nothing, which lets a test play success or
    // failure.
    return prismetResult;
}

// Window manager, tray and preview.

QScreen* NimbraWindowManagerDouble::currentScreen() const {
    // Answers with the real primary screen and writes no line, so a test cannot count these
    // requests.
    return QGuiApplication::primaryScreen();
}
void NimbraWindowManagerDouble::showMainWindow() {
    log.record("NimbraWindowManager::showMainWindow");
    // kind follows the window that would be in front: this call and returnToMainWindow set
    // MainWindow, showUpdateDialog sets UpdateDialog. The other calls, such as showWidget and
    // showWebview, leave it unchanged.
    kind = MainWindow;
}
void NimbraWindowManagerDouble::showUpdateDialog(QWidget* dialog) {
    // A widget is logged as "<object>" or "<null>", not by identity. QWidget must be a complete
    // type here: with only a forward declaration, the pointer would convert to bool and be logged
    // as "true".
    log.record("NimbraWindowManager::showUpdateDialog", dialog);
    kind = UpdateDialog;
}
void NimbraWindowManagerDouble::returnToMainWindow() {
    log.record("NimbraWindowManager::returnToMainWindow");
    kind = MainWindow;
}
void NimbraWindowManagerDouble::showLoading(bool show, QString text) {
    log.record("NimbraWindowManager::showLoading", show, text);
}
void NimbraWindowManagerDouble::showErrorToast(QString text, bool closeOnClick) {
    log.record("NimbraWindowManager::showErrorToast", text, closeOnClick);
}
void NimbraWindowManagerDouble::showInformationDialog(QString title, QString content) {
    log.record("NimbraWindowManager::showInformationDialog", title, content);
}
void NimbraWindowManagerDouble::showMessageBox(QString title, QString content, QString positiveText,
                                               std::function<void()> positiveCallback, QString negativeText,
                                               std::function<void()> negativeCallback) {
    // Only recorded, like the launcher's message box: press(0) is the positive button and press(1)
    // the negative one, and kind does not change.
    log.record("NimbraWindowManager::showMessageBox", title, content, positiveText, positiveCallback,
               negativeText, negativeCallback);
}
void NimbraWindowManagerDouble::showWidget(QWidget* widget) {
    log.record("NimbraWindowManager::showWidget", widget);
}
void NimbraWindowManagerDouble::showWebview(QWidget* widget) {
    log.record("NimbraWindowManager::showWebview", widget);
}
void NimbraWindowManagerDouble::hideWebview(QWidget* widget) {
    log.record("NimbraWindowManager::hideWebview", widget);
}
void NimbraWindowManagerDouble::showActivatedWindow() {
    log.record("NimbraWindowManager::showActivatedWindow");
}

void SystemTrayDouble::showMessage(std::function<void()> onClick, const QString& title, const QString& text,
                                   const QString& iconPath) {
    log.record("SystemTray::showMessage", onClick, title, text, iconPath);
}

void NimbraPreviewWindowControllerDouble::showPreviewWindow(QSize size) {
    // A size is one argument: 800 by 600 is logged as "showPreviewWindow(800x600)" after the class
    // name.
    log.record("NimbraPreviewWindowController::showPreviewWindow", size);
}

// The bundle.

Doubles::Doubles() {
    // These doubles exist once per bundle and are handed over by address, so the bundle must
    // outlive the code that uses them.
    scope.setOstrelSdkWrapper(&facade)
        .setNimbraSdkWrapper(&coreBridge)
        .setWindowManager(&windowManager)
        .setSystemTray(&tray)
        .setPreviewWindowController(&preview);
    // Objects of these four classes are made on demand by the client, so a factory is replaced
    // instead of an object. Each one made writes to the shared log and is added to a list, where
    // the test finds it in order of creation. The function holds the bundle's address, which is
    // why the destructor must remove it.
    CoinsQueueChooseDialogDataController::Factory::set([this](QObject* parent) {
        auto* made = new CoinsQueueChooseDialogDataControllerDouble(log, parent);
        coinsQueueChoices << made;
        return made;
    });
    ReciveCurrencyComponentsDataController::Factory::set([this](QObject* parent) {
        auto* made = new ReciveCurrencyComponentsDataControllerDouble(log, parent);
        currencyNotices << made;
        return made;
    });
    UpdateInfoDialog::Factory::set([this](QWidget* parent) {
        auto* made = new UpdateInfoDialogDouble(log, parent);
        updateInfoDialogs << made;
        return made;
    });
    // This factory gets no parent, and nothing here deletes the dialog, so its lifetime is in the
    // hands of the code that asked for it.
    View::Updater::UpdateDialog::Factory::set([this] {
        auto* made = new UpdateDialogDouble(log);
        updateDialogs << made;
        return made;
    });
}

// Removes the functions that point into this bundle; one left behind would use a destroyed object
// the next time a dialog is made. They are emptied, not set back to earlier ones, so keep one
// bundle at a time: a second would replace the functions of the first, and whichever went first
// would clear them for both.
Doubles::~Doubles() {
    CoinsQueueChooseDialogDataController::Factory::set({});
    ReciveCurrencyComponentsDataController::Factory::set({});
    UpdateInfoDialog::Factory::set({});
    View::Updater::UpdateDialog::Factory::set({});
}

}  // namespace BusinessTest
