/*
 * Connects the home page widget with the rest of the program: clicks leave as request signals,
 * while function switches, session data and announcement state are pushed into the page. The page
 * is looked up anew for each operation, and without one the updates are skipped.
 * refreshFunctionShield applies the switches, shows the content and then fills the wallet board;
 * resetHomePage hides the content again. The announcementTipsShown flag remembers whether an icon
 * or tips were set, so that a click on the announcement button can clear them.
 */
#include "Business/ViewDataController/HomePageDataController.h"

#include <QVariant>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "View/FreePlayCardInfosBoard.h"
#include "View/HomePageWalletBoard.h"
#include "View/HomePageWidget.h"

namespace {

// Ids asked of the FunctionSwitchCenter in refreshFunctionShield.
constexpr int kHomeChargeFunction = 1;
constexpr int kHomeAnnouncementFunction = 2;
constexpr int kFeedbackFunction = 3;
constexpr int kPlayCardFunction = 7;

// Where the purchase view was opened from, for its report.
constexpr int kPlayCardButtonEntrance = 1;
constexpr int kChargeCoinEntrance = 2;
constexpr int kPlayCardTextEntrance = 12;

// The announcement icon kinds of the announcement runner.
constexpr int kHomeIconFile = 0;
// The announcement tips style of the default font: the dark bubble.
constexpr int kDefaultFontTips = 1;

// May return null, so callers test the result before using it.
HomePageWidget* homePage() {
    return NimbraApp::instance()->homePageWidget();
}

// A missing box value counts as on.
bool homeBoxFlag(const char* key) {
    const QVariant value = BoxCenter::currentValue(QString::fromLatin1(key));
    return value.isNull() || !value.isValid() || value.toBool();
}

}  // namespace

HomePageDataController::HomePageDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
    // The page has to exist before this controller is constructed: the clicks are connected only
    // here, and without a page none of them are forwarded.
    HomePageWidget* page = homePage();
    if (page == nullptr) {
        return;
    }
    connect(page, &HomePageWidget::clickedStartGame, this, &HomePageDataController::requestStartGame);
    connect(page, &HomePageWidget::clickedNotification, this, &HomePageDataController::clickedNotification_slot);
    connect(page, &HomePageWidget::clickedFeedback, this, &HomePageDataController::requestFeedback);
    connect(page, &HomePageWidget::clickedSetting, this, &HomePageDataController::requestOpenSetting);
    connect(page, &HomePageWidget::clickedLogout, this, &HomePageDataController::requestLogout);
    connect(page, &HomePageWidget::clickedLoginButton, this, &HomePageDataController::requestShowLoginView);
    HomePageWalletBoard* board = page->walletBoard();
    connect(board, &HomePageWalletBoard::clickedChargeCoin, this, [this] {
        // The entrance is stored before the signal goes out, so a receiver that opens the purchase
        // view directly already finds the right one. The same order holds for the two play card
        // handlers below.
        ReportDataSource::instance()->setRechargeEntrance(kChargeCoinEntrance);
        emit requestChargeCoin();
    });
    connect(board, &HomePageWalletBoard::clickedOpenPlayCardText, this, [this] {
        ReportDataSource::instance()->setRechargeEntrance(kPlayCardTextEntrance);
        emit requestOpenPlayCard();
    });
    connect(board, &HomePageWalletBoard::clickedOpenPlayCardButton, this, [this] {
        ReportDataSource::instance()->setRechargeEntrance(kPlayCardButtonEntrance);
        emit requestOpenPlayCard();
    });
    connect(board, &HomePageWalletBoard::clickedFreeTimeTips, this, &HomePageDataController::requestFreeTimeTips);
    connect(board, &HomePageWalletBoard::clickedGlintCloudCoinTips, this,
            &HomePageDataController::requestGlintCloudCoinTips);
}

void HomePageDataController::refreshFunctionShield() {
    HomePageWidget* page = homePage();
    if (page == nullptr) {
        return;
    }
    if (HomePageWalletBoard* board = page->walletBoard()) {
        // Everything off until the switches are known.
        FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
        // A missing switch center answers false for every id, which hides all four controls.
        auto enabled = [switches](int id) { return switches != nullptr && switches->isFunctionEnabled(id); };
        const bool announcement = enabled(kHomeAnnouncementFunction);
        const bool feedback = enabled(kFeedbackFunction);
        const bool charge = enabled(kHomeChargeFunction);
        const bool playCard = enabled(kPlayCardFunction);
        page->setAnnouncementButtonVisible(announcement);
        page->setFeedbackButtonVisible(feedback);
        board->setChargeButtonVisible(charge);
        // Buying a play card is a charge too: with function 7 on but function 1 off the card stays
        // hidden.
        board->setPlayCardVisible(playCard && charge);
    }
    // Shown only after the switches were applied, so the content does not appear with buttons that
    // are about to vanish.
    page->setHomeContentVisible(true);
    refreshWalletBoard();
}

void HomePageDataController::refreshWalletBoard() {
    HomePageWidget* page = homePage();
    if (page == nullptr) {
        return;
    }
    HomePageWalletBoard* board = page->walletBoard();
    board->reset();
    const BusinessDataSource* session = BusinessDataSource::instance();
    board->setPlayerId(session->openId());
    // Start at 0 so the board gets defined numbers even if freeTime leaves them unset.
    int hours = 0;
    int minutes = 0;
    session->freeTime(hours, minutes);
    board->setFreeTime(hours, minutes);
    board->setCoinBalance(session->coinNum());

    FreePlayCardInfosBoard* playCard = board->playCardBoard();
    const bool valid = session->isPlayCardValid();
    playCard->setPlayCardApplied(valid);
    QString text;
    // The order matters: having no card is tested first, then a valid card, then an expired one.
    // If none applies the text stays empty.
    if (session->hasNoPlayCard()) {
        text = QStringLiteral("开通即享不限时长");
    } else if (valid) {
        text = session->playCardMsg();
    } else if (session->isPlayCardExpired()) {
        text = QStringLiteral("已过期");
    }
    QString color;
    // States 3 and 2 get their own warning colours. The default is in Qt's #AARRGGBB form: alpha
    // 80 (128 of 255) makes the brown 7A4A2A about half transparent.
    switch (session->playCardExpireState()) {
        case 3:
            color = QStringLiteral("#FB9947");
            break;
        case 2:
            color = QStringLiteral("#F96149");
            break;
        default:
            color = QStringLiteral("#807A4A2A");
            break;
    }
    playCard->setPlayCardText(text, color);

    const bool unlimited = homeBoxFlag("enable_unlimited_play_time_icon");
    const bool fast = homeBoxFlag("enable_fast_channel_icon");
    QString lead;
    // The lead text introduces the privilege icons, so it stays empty when both are off. With at
    // least one on, a valid card gives "privilege_has_got" and otherwise "privilege_will_get".
    if (unlimited || fast) {
        lead = valid ? uiText("privilege_has_got") : uiText("privilege_will_get");
    }
    playCard->setPrivileges(lead, unlimited, uiText("unlimited_play_time_title"), fast,
                            uiText("fast_channel_title"));
    // Logs only whether a player id is present, not the id itself.
    LOG_INFO("Home page wallet board refreshed{}.", session->openId().isEmpty() ? "" : " for the signed-in player");
}

// Counterpart of refreshFunctionShield, which makes the content visible again.
void HomePageDataController::resetHomePage() {
    if (HomePageWidget* page = homePage()) {
        page->resetWalletBoard();
        page->setHomeContentVisible(false);
    }
}

void HomePageDataController::setAnnouncementIcon(int kind, const QString& path) {
    if (HomePageWidget* page = homePage()) {
        // Kind 0 shows the image at path; any other kind ignores path and passes true with an
        // empty one, the same call clearAnnouncementTips uses to go back.
        if (kind == kHomeIconFile) {
            page->setAnnouncementIcon(false, path);
        } else {
            page->setAnnouncementIcon(true, QString());
        }
    }
    // Set even without a page, so the next click on the announcement button still runs the
    // clearing branch.
    announcementTipsShown = true;
}

// Style 1 selects the default font bubble; every other value passes false.
void HomePageDataController::showAnnouncementTips(const QString& text, int defaultStyle) {
    if (HomePageWidget* page = homePage()) {
        page->showAnnouncementTips(text, defaultStyle == kDefaultFontTips);
    }
    announcementTipsShown = true;
}

void HomePageDataController::clearAnnouncementTips() {
    // Does nothing unless an icon or tips were set since the last clearing, so repeated calls are
    // harmless. The red dot is not touched and has its own setter.
    if (!announcementTipsShown) {
        return;
    }
    announcementTipsShown = false;
    if (HomePageWidget* page = homePage()) {
        page->setAnnouncementIcon(true, QString());
        page->showAnnouncementTips(QString(), false);
    }
}

void HomePageDataController::setAnnouncementRedDotVisible(bool visible) {
    if (HomePageWidget* page = homePage()) {
        page->setAnnouncementRedDotVisible(visible);
    }
}

void HomePageDataController::clickedNotification_slot() {
    // Tested before clearing, because clearAnnouncementTips resets the flag. The first click after
    // tips were set also stores in ConfigCenter that they are no longer visible; later clicks just
    // open the announcement.
    if (announcementTipsShown) {
        clearAnnouncementTips();
        ConfigCenter::instance()->setAnnouncementTipsVisible(false);
    }
    emit requestOpenAnnouncement();
}
