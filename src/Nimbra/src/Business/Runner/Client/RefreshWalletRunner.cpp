/*
 * A successful wallet request ends in applyWallet, which writes the balances into the shared
 * BusinessDataSource first, because the notices choose their texts from that session and not from
 * the reply. The wallet status is stored and compared with the previous one only while the game
 * window is current, so a change that arrives outside the game is noticed at the next refresh
 * during play. A failed request is logged and leaves the session as it was.
 */
#include "Business/Runner/Client/RefreshWalletRunner.h"

#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Operator/Client/WalletNotificationOperators.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowManager.h"

namespace {

// These are values of the status code in the reply, and kNormalWallet belongs to the same set.
// kWalletChargeFunction is a function switch number instead.
constexpr int kWalletPlayCard = 5;
constexpr int kLowFreeTime = 1;
constexpr int kNoFreeTime = 2;
constexpr int kLowCoin = 3;
constexpr int kInsufficientCoin = 4;
constexpr int kFreeTimeLowCoin = 6;
constexpr int kNormalWallet = 0;
constexpr int kWalletChargeFunction = 1;
constexpr int kWalletToastRechargeEntrance = 8;
constexpr int kCountdownSeconds = 7;

// The op value tells the toast events apart: 1 and 2 come from the toast's first two callbacks, 3
// from the purchase button.
void reportBanner(int op) {
    IngameBannerReportWorker banner(2, op);
    banner.triggerReport();
}

// Looked up anew on each call and null when there is no window manager, so every caller tests the
// result.
GameWindowOverlayController* walletOverlay() {
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    return windows != nullptr ? windows->gameOverlayController() : nullptr;
}

}  // namespace

// The controllers are held weakly and may still vanish during the request, which is why the later
// steps test them again.
bool RefreshWalletRunner::check() {
    return !mainWindow.isNull() && !homePage.isNull() && !gameWindow.isNull();
}

bool RefreshWalletRunner::buildOperator() {
    return makeOperator<GetWalletDataOperator>() != nullptr;
}

void RefreshWalletRunner::startOperator() {
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
}

void RefreshWalletRunner::onOperatorSucceed() {
    // The cast gives null for a missing operator as well as for one of another type, and in both
    // cases nothing is applied.
    auto* op = qobject_cast<GetWalletDataOperator*>(businessOperator);
    wallet::GetResp reply;
    if (op != nullptr && op->reply(reply)) {
        applyWallet(reply);
    }
}

void RefreshWalletRunner::onOperatorFailed(QString errorMsg) {
    LOG_ERROR("Refresh wallet failed: {}.", errorMsg);
}

void RefreshWalletRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    LOG_ERROR("Refresh wallet network error: [{}, {}].", networkErrorCode, statusErrorCode);
}

bool RefreshWalletRunner::isGameWindowCurrent() const {
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    return !gameWindow.isNull() && windows != nullptr && windows->isGameWindowCurrent();
}

void RefreshWalletRunner::applyWallet(const wallet::GetResp& reply) {
    // The game window is not tested here, so the balances are stored even when its controller is
    // gone; isGameWindowCurrent covers that case.
    if (mainWindow.isNull() || homePage.isNull()) {
        return;
    }
    BusinessDataSource* session = BusinessDataSource::instance();
    session->setCoinItem(reply.coin());
    session->setFreetimeItem(reply.free_time());
    session->setPlayCardItem(reply.play_card());
    if (refreshHomePage) {
        homePage->refreshFunctionShield();
    }
    if (isGameWindowCurrent()) {
        if (GameWindowOverlayController* board = walletOverlay()) {
            board->refreshHoverBoardWallet();
        }
        // Has to be read before setWalletStatus overwrites it.
        const int oldStatus = session->walletStatusCode();
        const bool changed = session->setWalletStatus(reply.status());
        const int newStatus = reply.status().status();
        // With an old status of -1 the new status is stored without announcing a change.
        if (oldStatus != -1 && changed) {
            showWalletChangeNotice(oldStatus, newStatus);
            // Both messages can follow from one change: 1 to 3 with coins left gives the notice
            // that the free time is used up and then the status toast. A change from 3 to 2 gives
            // neither, as the notice has no text for it and it counts as quiet here.
            const bool quiet = newStatus == kNormalWallet || newStatus == kInsufficientCoin ||
                               newStatus == kWalletPlayCard ||
                               (oldStatus == kLowCoin && newStatus == kNoFreeTime);
            if (!quiet) {
                showWalletStatusToast(newStatus);
            }
        }
    }
    // Outside the game window test, so the signal also goes out when the home page is in front.
    if (requestNotifications) {
        emit triggerRefreshNotification();
    }
}

void RefreshWalletRunner::showWalletChangeNotice(int oldStatus, int newStatus) {
    BusinessDataSource* session = BusinessDataSource::instance();
    QString text;
    // From 5 to 1 with 30 free minutes and coins not preferred, the text names the free time. With
    // coins preferred and a coin balance above zero it names the coins. If neither fits, the text
    // stays empty and no toast appears.
    if (oldStatus == kWalletPlayCard && newStatus != kWalletPlayCard) {
        if (session->freeTimeMinutes() > 0 && !session->isCoinPreferred()) {
            text = QStringLiteral("畅玩卡已到期，开始使用免费时长进行游戏。");
        } else if (session->coinNum() > 0) {
            text = QStringLiteral("畅玩卡已到期，开始使用晶云币进行游戏。");
        }
    } else if (oldStatus == kLowFreeTime && newStatus == kLowCoin && session->coinNum() > 0) {
        text = QStringLiteral("您的免费时长已用完，开始使用晶云币进行游戏。");
    }
    GameWindowOverlayController* board = walletOverlay();
    if (text.isEmpty() || board == nullptr) {
        return;
    }
    board->showMessageToast(text, [] { reportBanner(1); }, [] { reportBanner(2); }, QStringLiteral("我知道了"),
                            kCountdownSeconds, QString(), {}, QString(), QString());
}

void RefreshWalletRunner::showWalletStatusToast(int newStatus) {
    GameWindowOverlayController* board = walletOverlay();
    if (board == nullptr) {
        return;
    }
    BusinessDataSource* session = BusinessDataSource::instance();
    const QString message = session->walletStatusMsg();
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    // Without a switch center, charging counts as off and the toast gets only its acknowledge
    // button.
    const bool chargeOn = switches != nullptr && switches->isFunctionEnabled(kWalletChargeFunction);
    const bool offersPurchase =
        (newStatus == kLowFreeTime || newStatus == kLowCoin || newStatus == kFreeTimeLowCoin) && chargeOn;
    if (!offersPurchase) {
        board->showMessageToast(message, [] { reportBanner(1); }, [] { reportBanner(2); },
                                QStringLiteral("我知道了"), kCountdownSeconds, QString(), {}, QString(), QString());
        return;
    }
    QString extraText;
    QString extraColour;
    // The extra line is for status 6 alone, when the player prefers coins although free time is
    // left.
    if (newStatus == kFreeTimeLowCoin && session->isCoinPreferred() && session->freeTimeMinutes() != 0) {
        extraText = uiText(QStringLiteral("wallet_status_toast_tip_coins_privilege"));
        extraColour = QStringLiteral("#F96149");
    }
    // The toast may outlive the controller and this runner, so the callback takes a weak pointer
    // and does not capture the runner.
    QPointer<GameWindowDataController> game = gameWindow;
    board->showMessageToast(
        message, [] { reportBanner(1); }, [] { reportBanner(2); }, QString(), kCountdownSeconds,
        QStringLiteral("前往购买"),
        [game] {
            reportBanner(3);
            // Set before the signal, so that directly connected receivers already find the
            // entrance recorded.
            ReportDataSource::instance()->setRechargeEntrance(kWalletToastRechargeEntrance);
            if (!game.isNull()) {
                emit game->triggerRequestPurchase();
            }
        },
        extraText, extraColour);
}
