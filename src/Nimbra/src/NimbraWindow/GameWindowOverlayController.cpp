#include "NimbraWindow/GameWindowOverlayController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>

#include <cmath>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Dialogs/BaseMessageBox.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowGuideOverlayController.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/HoverBallGuideWidget.h"
#include "NimbraWindow/GameWindowOverlayKeepPlayingEventFilter.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "Widgets/TextTriggerButton.h"

namespace {

// Feature-switch ids.
constexpr int kOverlayCharge = 1;
constexpr int kFeedback = 3;
constexpr int kOverlayPlayCard = 7;
constexpr int kVideoMode = 12;

constexpr int kBoardSource = 5;
constexpr int kDimAfterMs = 10000;
constexpr int kFadeMs = 200;
constexpr int kGuideDelayMs = 200;
const char kPlainValueColour[] = "rgba(255, 255, 255, 0.9)";

bool functionEnabled(int id) {
    NimbraApp* app = NimbraApp::instance();
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    return switches != nullptr && switches->isFunctionEnabled(id);
}

NimbraWindowScaler* scaler() { return NimbraWindowScaler::instance(); }

int byWidth(int value, bool bounded = false, int a = 0, int b = 0, int c = 0) {
    NimbraWindowScaler* s = scaler();
    return s != nullptr ? s->scaleByWidth(value, bounded, a, b, c) : value;
}

int byHeight(int value, bool bounded = false, int a = 0, int b = 0, int c = 0) {
    NimbraWindowScaler* s = scaler();
    return s != nullptr ? s->scaleByHeight(value, bounded, a, b, c) : value;
}

int bySize(int value, int minimum, int upper) {
    NimbraWindowScaler* s = scaler();
    return s != nullptr ? s->scaleBySize(value, minimum, upper) : value;
}

// 0 to 2 below the first, second and third level, 3 above them all.
template <typename T, typename V>
int levelOf(V value, const T (&levels)[3]) {
    for (int i = 0; i < 3; ++i) {
        if (value < levels[i]) {
            return i;
        }
    }
    return 3;
}

const char* const kDetailedColours[4] = {"#8FBA62", "#FFC013", "#FB9947", "#F96149"};

void reportOpen(int source) {
    HoverBallSettingStartReportWorker report;
    report.reportStart(source);
}

void reportBoardBanner(int type, int op) {
    IngameBannerReportWorker banner(type, op);
    banner.triggerReport();
}

void reportSetting(int kind, int before, int after) {
    HoverBallSettingReportWorker setting;
    setting.reportSetting();
    SettingInfoSummaryReportWorker summary;
    summary.reportNumber(kind, kBoardSource, before, after);
}

void setRechargeEntrance(int entrance) {
    if (ReportDataSource* reports = ReportDataSource::instance()) {
        reports->setRechargeEntrance(entrance);
    }
}

}  // namespace

GameWindowOverlayController::GameWindowOverlayController(QObject* parent) : QObject(parent) {}

GameWindowOverlayController::~GameWindowOverlayController() {
    // The widgets stay with their overlay windows; what this controller made to pop up goes with it.
    for (QWidget* owned : std::initializer_list<QWidget*>{messageBox, informationDialog, toast, hoverBoard,
                                                          loadingDialog, badNetworkNotice}) {
        if (owned != nullptr) {
            disconnect(owned, nullptr, this, nullptr);
            delete owned;
        }
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{hoverBall, startGameTip, networkStatusToast,
                                                           networkStatusSimpleToast}) {
        if (widget != nullptr) {
            disconnect(widget, nullptr, this, nullptr);
        }
    }
    if (guideTimer != nullptr) {
        guideTimer->stop();
        delete guideTimer;
        guideTimer = nullptr;
    }
    if (hoverBallGuide != nullptr) {
        disconnect(hoverBallGuide, nullptr, this, nullptr);
    }
    delete toastController;
    delete keepPlayingFilter;
    keepPlayingDrivers.clear();
}

GameWindowOverlayWidget* GameWindowOverlayController::interactiveOverlay() const { return overlay.data(); }

GameWindowOverlayWidget* GameWindowOverlayController::toastOverlayWidget() const { return toastOverlay.data(); }

BusinessDataSource* GameWindowOverlayController::data() const {
    return sessionData != nullptr ? sessionData : BusinessDataSource::instance();
}

BadNetworkDataBase* GameWindowOverlayController::record() const {
    return badNetworkRecord != nullptr ? badNetworkRecord : BadNetworkDataBase::instance();
}

void GameWindowOverlayController::init(QPointer<GameWindowOverlayWidget> interactive,
                                       QPointer<GameWindowOverlayWidget> toasts) {
    overlay = interactive;
    if (overlay) {
        connect(overlay, &GameWindowOverlayWidget::overlaySizeChanged, this,
                &GameWindowOverlayController::overlayWindow_overlaySizeChanged_slot);
        connect(overlay, &GameWindowOverlayWidget::closeReceived, this,
                &GameWindowOverlayController::closeWindowReceived);
        connect(overlay, &GameWindowOverlayWidget::triggerSystemShuttingDown, this,
                &GameWindowOverlayController::triggerSystemShuttingDown);
    }
    toastOverlay = toasts;
    if (toastOverlay) {
        toastOverlay->setCursorResponseEnable(false);
    }
    createHoverBall();
    if (toastOverlay) {
        networkStatusToast = new GameWindowNetworkStatusToast(toastOverlay.data());
        networkStatusToast->hide();
        networkStatusSimpleToast = new GameWindowNetworkStatusSimpleToast(toastOverlay.data());
        networkStatusSimpleToast->hide();
    }
    int delays[3] = {0, 0, 0};
    if (BusinessDataOperator::getNetStateDelayLevels(delays[0], delays[1], delays[2])) {
        for (int i = 0; i < 3; ++i) {
            delayLevels[i] = static_cast<uint32_t>(delays[i]);
        }
    }
    double losses[3] = {0, 0, 0};
    if (BusinessDataOperator::getNetStateLossLevels(losses[0], losses[1], losses[2])) {
        for (int i = 0; i < 3; ++i) {
            lossLevels[i] = losses[i];
        }
    }
    int window = badNetworkWindow;
    double ratio = badNetworkRatio;
    badNetworkTipEnabled = BusinessDataOperator::getBadNetworkTipConfig(window, ratio);
    if (badNetworkTipEnabled) {
        badNetworkWindow = window;
        badNetworkRatio = ratio;
    }
}

void GameWindowOverlayController::raiseOverlays() {
    for (GameWindowOverlayWidget* window : {overlay.data(), toastOverlay.data()}) {
        if (window != nullptr && window->isVisible()) {
            window->raise();
        }
    }
}

void GameWindowOverlayController::refreshOverlay() {
    for (GameWindowOverlayWidget* window : {overlay.data(), toastOverlay.data()}) {
        if (window != nullptr) {
            window->refreshContent();
        }
    }
    raiseOverlays();
}

void GameWindowOverlayController::applyFocusRule() {
    refreshOverlay();
    if (messageBox == nullptr && hoverBoard == nullptr && overlayWidgets.isEmpty() && overlay &&
        overlay->isActiveWindow()) {
        emit triggerActiveGameWindow();
    }
}

bool GameWindowOverlayController::isOverlayIdle() const {
    return messageBox == nullptr && !isHoverBoardShown() && overlayWidgets.isEmpty();
}

bool GameWindowOverlayController::hasPopup() const {
    return messageBox != nullptr || hoverBoard != nullptr || !overlayWidgets.isEmpty();
}

bool GameWindowOverlayController::isHoverBoardShown() const {
    return hoverBoard != nullptr && hoverBoard->isVisible();
}

// Hover ball.

void GameWindowOverlayController::createHoverBall() {
    if (!overlay) {
        return;
    }
    hoverBall = new GameWindowHoverBall(overlay.data());
    hoverBall->setObjectName(QStringLiteral("GameWindowHoverBall"));
    connect(hoverBall, &GameWindowHoverBall::dockFinished, this,
            &GameWindowOverlayController::gameWindowHoverBall_dockFinished_slot);
    connect(hoverBall, &GameWindowHoverBall::dragMoveFinished, this,
            &GameWindowOverlayController::gameWindowHoverBall_dragMoveFinished_slot);
    connect(hoverBall, &GameWindowHoverBall::manaulClicked, this,
            &GameWindowOverlayController::gameWindowHoverBall_clicked_slot);
    connect(hoverBall, &QObject::destroyed, this, [this] { hoverBall = nullptr; });
    hoverBall->setImages(QStringLiteral(":/images/hover_ball_normal.png"), QStringLiteral(":/images/hover_ball_hover.png"));
    hoverBall->hide();
    GameWindowHoverBall* ball = hoverBall;
    auto rescale = [ball] {
        const int side = byHeight(64);
        ball->setFixedSize(side, side);
    };
    rescale();
    if (NimbraWindowScaler* s = scaler()) {
        s->addScaleCallback(ball, rescale);
    }
}

void GameWindowOverlayController::gameWindowHoverBall_dockFinished_slot(QPoint pos) {
    emit hoverBallPositionChanged(pos, overlay ? overlay->size() : QSize());
}

void GameWindowOverlayController::gameWindowHoverBall_dragMoveFinished_slot() { applyFocusRule(); }

void GameWindowOverlayController::overlayWindow_overlaySizeChanged_slot() { emit refreshHoverBallPosition(); }

void GameWindowOverlayController::gameWindowHoverBall_clicked_slot() {
    reportOpen(1);
    openHoverBoard();
}

void GameWindowOverlayController::moveHoverBall(QPoint pos, QSize storedOverlaySize) {
    const QSize size = overlay ? overlay->size() : QSize();
    const int ballHeight = hoverBall != nullptr ? hoverBall->height() : 0;
    QPoint target;
    if (pos.isNull()) {
        target = QPoint(0, size.height() / 3 - ballHeight / 2);
    } else if (storedOverlaySize == size || storedOverlaySize.width() <= 0 || storedOverlaySize.height() <= 0) {
        target = pos;
    } else {
        target = QPoint(static_cast<int>(static_cast<double>(size.width()) / storedOverlaySize.width() * pos.x()),
                        static_cast<int>(static_cast<double>(size.height()) / storedOverlaySize.height() * pos.y()));
    }
    if (hoverBall != nullptr) {
        hoverBall->moveTo(target);
    }
}

void GameWindowOverlayController::showHoverBallDocked() {
    if (hoverBall == nullptr) {
        return;
    }
    hoverBall->activate();
    hoverBall->show();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(hoverBall, &leave);
    refreshOverlay();
}

void GameWindowOverlayController::receivedFirstFrame() {
    LOG_INFO("Did receive the first frame.");
    if (loadingShown) {
        loadingShown = false;
        createLoadingDialog();
        closeLoadingDialog();
    }
    showStartGameLoadingTip(false, QString());
    if (!firstFrameShown) {
        firstFrameShown = true;
        showHoverBallDocked();
    }
    scheduleGuideOverlay();
}

// First-use guide.

void GameWindowOverlayController::scheduleGuideOverlay() {
    if (guideController == nullptr) {
        guideController = new GameWindowGuideOverlayController(this);
        connect(guideController, &GameWindowGuideOverlayController::hoverboardGuideFinished, this,
                &GameWindowOverlayController::gameWindowGuideOvalay_hoverboardGuideFinished_slot,
                Qt::UniqueConnection);
    }
    if (!GameWindowGuideOverlayController::isGuideNeeded() || guideTimer != nullptr) {
        return;
    }
    guideTimer = TimerOperator::createTimer(this, true);
    connect(guideTimer, &TimerOperator::TickTimer::timeout, this, &GameWindowOverlayController::showGuideOverlay);
    guideTimer->start(kGuideDelayMs);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Wait 200ms to show guide overlay."));
}

void GameWindowOverlayController::showGuideOverlay() {
    if (guideTimer != nullptr) {
        guideTimer->deleteLater();
        guideTimer = nullptr;
    }
    openHoverBoard();
    if (hoverBoard != nullptr && guideController != nullptr && guideController->bindHoverBoard(hoverBoard) &&
        guideController->setupGuideOverlay(overlay.data())) {
        guideController->showGuide();
        KibanaWorker::OnActionStepMsg(QStringLiteral("Show guide overlay."));
    }
}

void GameWindowOverlayController::gameWindowGuideOvalay_hoverboardGuideFinished_slot() {
    if (hoverBoard != nullptr) {
        hoverBoard->closeDialog();
    }
    if (hoverBallGuide == nullptr && toastOverlay) {
        auto* guide = new HoverBallGuideWidget(toastOverlay.data());
        guide->setAttribute(Qt::WA_DeleteOnClose);
        hoverBallGuide = guide;
        connect(guide, &HoverBallGuideWidget::triggerFresherWizardRunning, this, [this] {
            if (hoverBallGuide != nullptr && hoverBall != nullptr) {
                const QRect before = hoverBallGuide->geometry();
                hoverBallGuide->placeBeside(hoverBall);
                hoverBall->keepAwake();
                // The toast overlay only shows what its mask holds.
                if (toastOverlay && hoverBallGuide->geometry() != before) {
                    toastOverlay->refreshContent();
                }
            }
        });
        connect(
            guide, &QObject::destroyed, this,
            [this, guide] {
                if (hoverBallGuide == guide) {
                    hoverBallGuide = nullptr;
                }
            },
            Qt::DirectConnection);
        connect(guide, &HoverBallGuideWidget::triggerFresherWizardDisappear, guide, &QWidget::close);
        if (hoverBall != nullptr) {
            connect(hoverBall, &GameWindowHoverBall::leftButtonPressed, guide, &QWidget::close);
        }
        connect(this, &GameWindowOverlayController::triggerHoverBoardIsShow, guide, &QWidget::close);
        guide->setPauseSeconds(BusinessDataOperator::getDurationFresherWizard());
        if (hoverBall != nullptr) {
            // Made once per bubble.
            connect(hoverBall, &GameWindowHoverBall::dockFinished, guide, [this, guide] {
                guide->show();
                refreshOverlay();
            });
        }
    }
    if (hoverBallGuide != nullptr) {
        hoverBallGuide->hide();
    }
    KibanaWorker::OnActionStepMsg(QStringLiteral("Show hover ball guide toast."));
}

// Hover board.

void GameWindowOverlayController::requestGameWindowHoverBallOpen_slot() {
    if (!firstFrameShown || isHoverBoardShown()) {
        return;
    }
    reportOpen(2);
    openHoverBoard();
}

void GameWindowOverlayController::toggleHoverBoard() {
    if (hoverBoard != nullptr) {
        hoverBoard->closeIfUncovered();
        return;
    }
    if (messageBox != nullptr || !overlayWidgets.isEmpty()) {
        return;
    }
    reportOpen(2);
    openHoverBoard();
}

void GameWindowOverlayController::openHoverBoard() {
    if (!overlay) {
        return;
    }
    if (hoverBall != nullptr) {
        hoverBall->hide();
    }
    if (hoverBoard == nullptr) {
        createHoverBoard();
    }
    refreshVideoQualityMode();
    refreshHoverBoardWallet();
    hoverBoard->show();
    QMetaObject::invokeMethod(hoverBoard, "focus", Qt::QueuedConnection);
    refreshOverlay();
    emit triggerHoverBoardIsShow();
    emit requestKeepPlaying();
}

void GameWindowOverlayController::createHoverBoard() {
    auto* board = new GameWindowHoverBoard(overlay.data());
    using C = GameWindowOverlayController;
    using B = GameWindowHoverBoard;
    connect(board, &BaseRoundedDialog::triggerClose, this, &C::gameWindowHoverBoard_close_slot);
    connect(board, &B::clickedBackToMain, this, &C::gameWindowHoverBoard_backToMain_slot);
    connect(board, &B::clickedPlayCardLabel, this, &C::gameWindowHoverBoard_clickedPlayCardLabel_slot);
    connect(board, &B::clickedPlayCardButton, this, &C::gameWindowHoverBoard_clickedPlayCardButton_slot);
    connect(board, &B::clickedRecharge, this, &C::gameWindowHoverBoard_clickedRecharge_slot);
    connect(board, &B::clickedFeedback, this, &C::triggerOpenFeedback);
    connect(board, &B::clickedFreePlayTimeHelp, this, &C::gameWindowHoverBoard_clickedFreePlayTimeHelp_slot);
    connect(board, &B::toggledNetStatus, this, &C::gameWindowHoverBoard_toggledNetStatus_slot);
    connect(board, &B::switchedNetStatusCard, this, &C::gameWindowHoverBoard_switchedNetStatusCard_slot);
    connect(board, &B::selectVideoQuality, this, &C::gameWindowHoverBoard_selectVideoQuality_slot);
    connect(board, &B::selectVideoQualityMode, this, &C::gameWindowHoverBoard_selectVideoQualityMode_slot);
    connect(board, &B::clickedVideoQualityModeTips, this, &C::gameWindowHoverBoard_clickedVideoQualityModeTips_slot);
    connect(board, &B::selectFpsType, this, &C::gameWindowHoverBoard_selectFpsType_slot);
    connect(
        board, &QObject::destroyed, this,
        [this, board] {
            if (hoverBoard == board) {
                hoverBoard = nullptr;
            }
            applyFocusRule();
        },
        Qt::DirectConnection);
    hoverBoard = board;
    ConfigCenter* config = ConfigCenter::instance();
    board->setNetStatus(config->gameWindowNetToastVisible(), !config->gameWindowNetToastType());
    refreshVideoQualityOptions();
    fpsType = config->gameFpsSetting();
    board->setFpsType(fpsType);
    watchKeepPlaying(board, true);
    board->hide();
}

void GameWindowOverlayController::gameWindowHoverBoard_close_slot() {
    hoverBoard = nullptr;
    showHoverBallDocked();
}

void GameWindowOverlayController::gameWindowHoverBoard_backToMain_slot() { emit triggerCloseGameWindow(); }

void GameWindowOverlayController::gameWindowHoverBoard_clickedPlayCardLabel_slot() {
    setRechargeEntrance(5);
    emit triggerOpenPlayCard();
}

void GameWindowOverlayController::gameWindowHoverBoard_clickedPlayCardButton_slot() {
    setRechargeEntrance(6);
    emit triggerOpenPlayCard();
}

void GameWindowOverlayController::gameWindowHoverBoard_clickedRecharge_slot() {
    setRechargeEntrance(7);
    emit triggerRequestChargeCoin();
}

void GameWindowOverlayController::gameWindowHoverBoard_clickedFreePlayTimeHelp_slot() {
    showInformationDialog(uiText("title_wallet_free_time_description_dialog"),
                          uiText("content_wallet_free_time_description_dialog"));
}

void GameWindowOverlayController::refreshHoverBoardWallet() {
    if (hoverBoard == nullptr) {
        return;
    }
    BusinessDataSource* session = data();
    hoverBoard->setAccountId(session->openId());
    hoverBoard->setCoin(session->coinNum());
    int freeHours = 0;
    int freeMinutes = 0;
    session->freeTime(freeHours, freeMinutes);
    QString freeText;
    if (freeHours == 0) {
        freeText = QStringLiteral("%1分钟").arg(freeMinutes);
    } else if (freeMinutes == 0) {
        freeText = QStringLiteral("%1小时").arg(freeHours);
    } else {
        freeText = QStringLiteral("%1小时%2分钟").arg(freeHours).arg(freeMinutes);
    }
    hoverBoard->setFreeTimeText(freeText);
    hoverBoard->setPlayCardState(session->playCardExpireState(), session->playCardShortMsg());
    if (BusinessDataOperator::isFloatViewGamingTimeEnabled()) {
        int hours = 0;
        int minutes = 0;
        session->playedTime(hours, minutes);
        int consumeType = 2;
        if (session->isCoinQueue()) {
            consumeType = session->isPlayCardValid() ? 0 : 2;
        } else if (session->isPlayCardValid()) {
            consumeType = 0;
        } else if (freeHours > 0 || freeMinutes > 0) {
            consumeType = 1;
        }
        hoverBoard->setCurrentGameInfoVisible(true);
        hoverBoard->setCurrentGameInfo(hours, minutes, consumeType);
    } else {
        hoverBoard->setCurrentGameInfoVisible(false);
    }
    hoverBoard->setNodeName(ConfigCenter::instance()->lastSelectedNodeRegionAlias());
    hoverBoard->setFeedbackVisible(functionEnabled(kFeedback));
    hoverBoard->setRechargeVisible(functionEnabled(kOverlayCharge));
    hoverBoard->setPlayCardVisible(functionEnabled(kOverlayPlayCard) && functionEnabled(kOverlayCharge));
}

void GameWindowOverlayController::cursorVisibilityChanged_slot(bool visible) {
    if (overlay) {
        overlay->setCursorResponseEnable(visible);
    }
}

void GameWindowOverlayController::triggerActivateOverlayWindow_slot() {
    if (hoverBoard != nullptr) {
        hoverBoard->activateWindow();
    } else if (overlay) {
        overlay->activateWindow();
    }
}

// Boxes and dialogs.

BaseMessageBox* GameWindowOverlayController::newMessageBox(int buttonLayoutMode) {
    if (messageBox != nullptr) {
        BaseMessageBox* old = messageBox;
        messageBox = nullptr;
        old->closeDialog();
        applyFocusRule();
    }
    auto* box = new BaseMessageBox(overlay.data(), buttonLayoutMode);
    connect(
        box, &QObject::destroyed, this,
        [this](QObject* gone) {
            if (gone == messageBox) {
                messageBox = nullptr;
                applyFocusRule();
                emit enabledGameWindowCloseChanged(true);
            }
        },
        Qt::DirectConnection);
    box->setFixedWidth(byWidth(418, true, 1280, 418, 280));
    box->setBorderRadius(byWidth(6, true, 1280, 6, 4));
    box->setTitleFontSize(bySize(24, 16, 24));
    box->setContentFontSize(bySize(21, 14, 21));
    return box;
}

void GameWindowOverlayController::openMessageBox(BaseMessageBox* box, const QString& title, const QString& content) {
    box->setTitle(title);
    box->setContent(content);
    messageBox = box;
    box->adjustDialog();
    box->show();
    refreshOverlay();
    emit enabledGameWindowCloseChanged(false);
    if (overlay) {
        overlay->activateWindow();
    }
}

void GameWindowOverlayController::showAlertMessageBox(QString title, QString content, QString buttonText,
                                                      std::function<void()> action) {
    showMessageBox(title, content, buttonText, std::move(action), QString(), nullptr, QString(), QString(),
                   QString());
}

void GameWindowOverlayController::showMessageBox(QString title, QString content, QString positiveText,
                                                 std::function<void()> positiveAction, QString negativeText,
                                                 std::function<void()> negativeAction, QString tipText,
                                                 QString tipTextColour, QString tipBackgroundColour) {
    LOG_INFO("In-game message box: {}.", title);
    lastTitle = title;
    lastContent = content;
    if (!overlay) {
        return;
    }
    BaseMessageBox* box = newMessageBox(1);
    const QSize buttonSize(0, byHeight(54, true, 720, 1080, 36));
    const int buttonFont = bySize(21, 14, 21);
    if (!negativeText.isEmpty()) {
        box->addPureWhiteButton(negativeText, buttonSize, std::move(negativeAction), true, buttonFont);
    }
    if (!positiveText.isEmpty()) {
        box->addGrayDarkButton(positiveText, buttonSize, std::move(positiveAction), true, buttonFont);
    }
    if (!tipText.isEmpty()) {
        box->setTipsStyle(bySize(12, 12, 19), tipTextColour, tipBackgroundColour);
        box->setTips(tipText);
    }
    openMessageBox(box, title, content);
}

void GameWindowOverlayController::showConfirmMessageBox(QString title, QString content, QString buttonText,
                                                        std::function<void()> buttonAction, QString linkText,
                                                        std::function<void()> linkAction) {
    LOG_INFO("In-game confirm box: {}.", title);
    lastTitle = title;
    lastContent = content;
    if (!overlay) {
        return;
    }
    BaseMessageBox* box = newMessageBox(2);
    const QSize buttonSize(0, byHeight(54, true, 720, 1080, 36));
    const int buttonFont = bySize(21, 14, 21);
    box->addGrayDarkButton(buttonText, buttonSize, std::move(buttonAction), true, buttonFont);
    auto* link = new TextTriggerButton(box);
    link->setFontSize(buttonFont);
    link->setLinkText(linkText);
    box->addButton(link, buttonSize, std::move(linkAction), true);
    openMessageBox(box, title, content);
}

void GameWindowOverlayController::closeMessageBox() {
    if (messageBox == nullptr) {
        return;
    }
    BaseMessageBox* box = messageBox;
    messageBox = nullptr;
    box->closeDialog();
    applyFocusRule();
    // The box's own destroyed handler no longer sees it as current.
    emit enabledGameWindowCloseChanged(true);
}

void GameWindowOverlayController::showInformationDialog(QString title, QString content) {
    LOG_INFO("In-game information dialog: {}.", title);
    lastTitle = title;
    lastContent = content;
    closeTracked(informationDialog);
    if (!overlay) {
        return;
    }
    auto* dialog = new GameWindowInformationDialog(overlay.data());
    track(informationDialog, dialog);
    const int width = byWidth(545, true, 1280, 545, 352);
    dialog->setFixedWidth(width);
    dialog->setBorderRadius(byWidth(6, true, 1280, 6, 4));
    dialog->setTitleFontSize(bySize(24, 16, 24));
    dialog->setContentFontSize(bySize(21, 14, 21));
    dialog->setContentHeightRange(static_cast<int>(std::lround(80.0 * width / 352)),
                                  static_cast<int>(std::lround(214.0 * width / 352)));
    dialog->setTitle(title);
    dialog->setContent(content);
    dialog->adjustDialog();
    dialog->show();
    refreshOverlay();
    overlay->activateWindow();
}

void GameWindowOverlayController::showToast(QString message, bool closeOnClick, int durationMs) {
    LOG_INFO("In-game toast: {}.", message);
    closeTracked(toast);
    if (!overlay) {
        return;
    }
    auto* shown = new GameWindowMessageBox(overlay.data());
    track(toast, shown);
    shown->setMaximumWidth(byWidth(545, true, 1280, 545, 352));
    shown->setFontSize(bySize(21, 16, 21));
    shown->setDisplayTime(durationMs);
    shown->setClickToClose(closeOnClick);
    shown->setAutoClose(true);
    shown->setText(message);
    shown->show();
    refreshOverlay();
}

void GameWindowOverlayController::showMessageToast(QString message, std::function<void()> closeClickCallback,
                                                   std::function<void()> countdownEndCallback, QString closeText,
                                                   int countdownSeconds, QString actionText,
                                                   std::function<void()> actionCallback, QString extraText,
                                                   QString extraColour) {
    LOG_INFO("In-game message toast: {}.", message);
    if (!overlay) {
        return;
    }
    auto* notice = new GameWindowMessageToast(overlay.data());
    connect(notice, &GameWindowBaseToast::triggerClose, this, &GameWindowOverlayController::applyFocusRule);
    notice->setTopOffset(byHeight(55) + 24);
    notice->setButton(closeText, std::move(closeClickCallback), std::move(countdownEndCallback));
    notice->setText(message);
    notice->setCount(countdownSeconds);
    notice->setPositiveButton(actionText, std::move(actionCallback));
    if (!extraText.isEmpty()) {
        notice->setTips(extraText, extraColour);
    }
    notice->hide();
    addToast(notice, false);
    refreshOverlay();
}

GameWindowReciveCurrencyToast* GameWindowOverlayController::createReciveCurrencyToast() {
    if (!overlay) {
        return nullptr;
    }
    auto* currency = new GameWindowReciveCurrencyToast(overlay.data());
    currency->setTopOffset(byHeight(55) + 24);
    currency->setButton(QStringLiteral("我知道了"), nullptr, nullptr);
    currency->hide();
    return currency;
}

void GameWindowOverlayController::addToast(QWidget* queued, bool countWhileQueued) {
    if (queued == nullptr) {
        return;
    }
    if (toastController == nullptr) {
        toastController = new GameWindowOverlayToastController();
    }
    toastController->addToast(queued, countWhileQueued);
    refreshOverlay();
}

// Loading.

void GameWindowOverlayController::createLoadingDialog() {
    if (loadingDialog != nullptr || !overlay) {
        return;
    }
    track(loadingDialog, new GameWindowLoadingDialogWithCountTimer(overlay.data()));
    loadingDialog->setMaskEnabled(false);
    loadingDialog->setLoadingImage(QPixmap(QStringLiteral(":/images/loading.png")), QSize(50, 50));
    loadingDialog->setFixedSize(280, 146);
}

void GameWindowOverlayController::closeLoadingDialog() {
    if (loadingDialog == nullptr) {
        return;
    }
    GameWindowLoadingDialogWithCountTimer* dialog = loadingDialog;
    loadingDialog = nullptr;
    dialog->closeDialog();
    applyFocusRule();
}

void GameWindowOverlayController::showLoading(bool show, QString loadingText, int countdownSeconds) {
    loadingShown = show;
    createLoadingDialog();
    if (loadingDialog == nullptr) {
        return;
    }
    if (show) {
        lastLoading = loadingText;
        loadingDialog->setButton(QString(), nullptr);
        loadingDialog->setWhiteStyle();
        loadingDialog->setText(loadingText);
        loadingDialog->adjustDialog();
        loadingDialog->show();
        loadingDialog->startCount(countdownSeconds);
        refreshOverlay();
    } else {
        loadingDialog->stopCount();
        closeLoadingDialog();
    }
}

void GameWindowOverlayController::showLoadingWithButton(bool show, QString loadingText, QString buttonText,
                                                        std::function<void()> action) {
    loadingShown = show;
    createLoadingDialog();
    if (loadingDialog == nullptr) {
        return;
    }
    if (show) {
        lastLoading = loadingText;
        loadingDialog->setBlackStyle();
        loadingDialog->setText(loadingText);
        loadingDialog->setButton(buttonText, std::move(action));
        loadingDialog->adjustDialog();
        loadingDialog->show();
        refreshOverlay();
    } else {
        closeLoadingDialog();
    }
}

void GameWindowOverlayController::hideLoading() {
    if (!loadingShown) {
        return;
    }
    loadingShown = false;
    createLoadingDialog();
    closeLoadingDialog();
}

void GameWindowOverlayController::showStartGameLoadingTip(bool show, QString tips) {
    if (startGameTip == nullptr && toastOverlay) {
        startGameTip = new GameWindowStartGameLoadingTip(toastOverlay.data());
        connect(
            startGameTip, &QObject::destroyed, this, [this] { startGameTip = nullptr; }, Qt::DirectConnection);
    }
    if (startGameTip == nullptr) {
        return;
    }
    if (show) {
        startGameTip->setTipText(tips, 45);
        startGameTip->show();
    } else {
        startGameTip->close();
    }
    refreshOverlay();
}

// Popups and overlay widgets.

void GameWindowOverlayController::showPopupWidget(QWidget* widget) {
    if (widget == nullptr || !overlay) {
        return;
    }
    widget->setParent(overlay.data(), widget->windowFlags() & ~Qt::Window);
    widget->raise();
    widget->show();
    refreshOverlay();
    overlay->activateWindow();
    QMetaObject::invokeMethod(widget, "focus", Qt::QueuedConnection);
    connect(widget, &QObject::destroyed, this, &GameWindowOverlayController::applyFocusRule, Qt::UniqueConnection);
}

void GameWindowOverlayController::addOverlayWidget(QWidget* widget) {
    if (widget == nullptr || !overlay) {
        return;
    }
    watchKeepPlaying(widget, false);
    widget->setParent(overlay.data(), widget->windowFlags() & ~Qt::Window);
    widget->setFixedSize(overlay->size());
    widget->move(0, 0);
    widget->raise();
    widget->show();
    startKeepPlayingDriver(widget);
    overlayWidgets.insert(widget);
    refreshOverlay();
    overlay->activateWindow();
}

void GameWindowOverlayController::removeOverlayWidget(QWidget* widget) {
    if (widget == nullptr || !overlayWidgets.contains(widget)) {
        return;
    }
    overlayWidgets.remove(widget);
    if (keepPlayingFilter != nullptr) {
        widget->removeEventFilter(keepPlayingFilter);
    }
    applyFocusRule();
    stopKeepPlayingDriver(widget);
}

// Keep playing.

void GameWindowOverlayController::watchKeepPlaying(QObject* object, bool recursive) {
    if (object == nullptr) {
        return;
    }
    if (keepPlayingFilter == nullptr) {
        keepPlayingFilter = new GameWindowOverlayKeepPlayingEventFilter(this);
        connect(keepPlayingFilter, &GameWindowOverlayKeepPlayingEventFilter::requestKeepPlaying, this,
                &GameWindowOverlayController::requestKeepPlaying);
    }
    keepPlayingFilter->watch(object, recursive);
}

void GameWindowOverlayController::startKeepPlayingDriver(QObject* object) {
    if (object == nullptr) {
        return;
    }
    if (keepPlayingDrivers.contains(object)) {
        LOG_ERROR("Keep playing: start keep playing timer failed. {} have a driver!", object->objectName());
        stopKeepPlayingDriver(object);
    }
    auto driver = std::make_shared<GameKeepPlayingDriver>();
    keepPlayingDrivers.insert(object, driver);
    connect(driver.get(), &GameKeepPlayingDriver::requestKeepPlaying, this,
            &GameWindowOverlayController::requestKeepPlaying);
    driver->start();
}

void GameWindowOverlayController::stopKeepPlayingDriver(QObject* object) {
    auto found = keepPlayingDrivers.find(object);
    if (found == keepPlayingDrivers.end()) {
        LOG_ERROR("Keep playing: stop keep playing timer failed. Not found {}",
                  object != nullptr ? object->objectName() : QString());
        return;
    }
    found.value()->stop();
    keepPlayingDrivers.erase(found);
}

// Statistics and the network cards.

void GameWindowOverlayController::updateStatisticInfo(int ping, float loss, uint32_t speed, int renderFps) {
    if (hoverBoard != nullptr) {
        hoverBoard->setDelayText(QStringLiteral("延迟:%1ms").arg(ping));
    }
    updateNetworkStatusToast(ping, loss, speed, renderFps);
    checkBadNetwork(ping, loss);
}

void GameWindowOverlayController::updateNetworkStatusToast(int rtt, float loss, uint32_t speed, int renderFps) {
    ConfigCenter* config = ConfigCenter::instance();
    if (!firstFrameShown || !config->gameWindowNetToastVisible()) {
        return;
    }
    const float lossPercent = loss * 100.0f;
    const uint32_t halfFps = static_cast<uint32_t>(fpsType) / 2;
    const uint32_t delay = rtt < 0 ? 0u : static_cast<uint32_t>(rtt);
    const bool fpsLow = renderFps < 0 || static_cast<uint32_t>(renderFps) < halfFps;
    if (config->gameWindowNetToastType() && networkStatusToast != nullptr) {
        networkStatusToast->setDelay(QString::number(delay), kDetailedColours[levelOf(delay, delayLevels)]);
        networkStatusToast->setPacketLoss(QString::number(lossPercent, 'f', 1),
                                          kDetailedColours[levelOf(static_cast<double>(lossPercent), lossLevels)]);
        const QString bandwidth =
            speed < 8192 ? QStringLiteral("%1KB/s").arg(QString::number(speed * 0.125, 'f', 0))
                         : QStringLiteral("%1MB/s").arg(QString::number(speed / 8192.0, 'f', 2));
        networkStatusToast->setBandwidth(bandwidth, kPlainValueColour);
        networkStatusToast->setFps(QString::number(renderFps),
                                   fpsLow ? QStringLiteral("red") : QString::fromLatin1(kPlainValueColour));
        networkStatusToast->show();
        const bool bad = delay >= delayLevels[2] || lossPercent >= lossLevels[2] || fpsLow;
        if (bad) {
            if (networkDimTimer == nullptr) {
                networkDimTimer = TimerOperator::createTimer(this, true);
                GameWindowNetworkStatusToast* card = networkStatusToast;
                connect(networkDimTimer, &TimerOperator::TickTimer::timeout, this, [this, card] {
                    if (card == networkStatusToast && card != nullptr) {
                        card->fadeTo(0.5, kFadeMs);
                    }
                    if (networkDimTimer != nullptr) {
                        networkDimTimer->deleteLater();
                        networkDimTimer = nullptr;
                    }
                });
            }
            if (!networkDimTimer->isActive()) {
                networkStatusToast->fadeTo(1.0, kFadeMs);
            }
            networkDimTimer->start(kDimAfterMs);
        }
    } else if (networkStatusSimpleToast != nullptr) {
        QString shown = QStringLiteral("%1ms").arg(delay);
        QString colour = QStringLiteral("#F75A41");
        QString icon = QStringLiteral("url(:/images/wifi_red.png)");
        if (delay < delayLevels[0] && lossPercent < lossLevels[0]) {
            colour = QStringLiteral("#8FBA62");
            icon = QStringLiteral("url(:/images/wifi_green.png)");
        } else if (delay < delayLevels[1] && lossPercent < lossLevels[1]) {
            colour = QStringLiteral("#FFC013");
            icon = QStringLiteral("url(:/images/wifi_yellow.png)");
        } else if (delay < delayLevels[2] && lossPercent < lossLevels[2]) {
            colour = QStringLiteral("#FB9947");
            icon = QStringLiteral("url(:/images/wifi_orange.png)");
        } else {
            shown = QStringLiteral("网络较差");
        }
        networkStatusSimpleToast->setIcon(icon);
        networkStatusSimpleToast->setText(shown, colour);
        networkStatusSimpleToast->show();
    }
    refreshOverlay();
}

void GameWindowOverlayController::checkBadNetwork(int rtt, float loss) {
    if (!badNetworkTipEnabled) {
        return;
    }
    if (data()->badNetworkTipCount() >= BusinessDataOperator::getBadNetworkTipLimitPerGame()) {
        return;
    }
    const qint64 now = TimerOperator::currentSecsSinceEpoch();
    if (!record()->canShowTip()) {
        return;
    }
    const uint32_t delay = rtt < 0 ? 0u : static_cast<uint32_t>(rtt);
    const bool good = delay < delayLevels[2] && loss * 100.0f < lossLevels[2];
    if (networkSamples.size() >= badNetworkWindow && !networkSamples.isEmpty()) {
        if (!networkSamples.takeFirst()) {
            --badSampleCount;
        }
    }
    networkSamples.append(good);
    if (!good) {
        ++badSampleCount;
    }
    if (badSampleCount < 0) {
        LOG_ERROR("Count of bad network point failed: {}.", badSampleCount);
        return;
    }
    if (static_cast<double>(badSampleCount) / badNetworkWindow >= badNetworkRatio && badNetworkNotice == nullptr) {
        showBadNetworkNotice(now);
    }
}

void GameWindowOverlayController::showBadNetworkNotice(qint64 now) {
    if (!overlay) {
        return;
    }
    auto* notice = new GameWindowMessageToast(overlay.data());
    notice->setObjectName(QStringLiteral("GameWindowBadNetworkNotice"));
    badNetworkNotice = notice;
    int bannerType = 5;
    QString closeText;
    if (SpeedLimitDataSource::instance()->isLastGearSelected()) {
        notice->setText(uiText("notice_worse_network"));
        closeText = QStringLiteral("我知道了");
        bannerType = 9;
    } else {
        notice->setText(uiText("notice_bad_network"));
        notice->setPositiveButton(QStringLiteral("调整画质"), [this] {
            reportBoardBanner(5, 3);
            reportOpen(3);
            openHoverBoard();
            if (hoverBoard != nullptr) {
                hoverBoard->showVideoQualityPage();
            }
        });
    }
    notice->setButton(
        closeText, [bannerType] { reportBoardBanner(bannerType, 1); },
        [bannerType] { reportBoardBanner(bannerType, 2); });
    notice->setTopOffset(byHeight(55) + 24);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    connect(
        notice, &QObject::destroyed, this,
        [this](QObject* gone) {
            if (gone == badNetworkNotice) {
                badNetworkNotice = nullptr;
            }
        },
        Qt::DirectConnection);
    connect(notice, &GameWindowBaseToast::triggerClose, this, &GameWindowOverlayController::applyFocusRule);
    data()->addBadNetworkTip();
    record()->recordShown(now);
    record()->save();
    notice->hide();
    addToast(notice, false);
    networkSamples.clear();
    badSampleCount = 0;
}

// The player's stream choices.

void GameWindowOverlayController::refreshVideoQualityOptions() {
    SpeedLimitDataSource* gears = SpeedLimitDataSource::instance();
    if (hoverBoard == nullptr || gears->gears().isEmpty()) {
        return;
    }
    QList<QPair<QString, QString>> options;
    for (const SpeedLimitGear& gear : gears->gears()) {
        options.append(qMakePair(gear.name, gear.id));
    }
    hoverBoard->setVideoQualityOptions(options, gears->currentGearKey());
    watchKeepPlaying(hoverBoard->videoQualityBoard(), true);
}

void GameWindowOverlayController::gameWindowHoverBoard_selectVideoQuality_slot(QString gearKey) {
    SpeedLimitDataSource* gears = SpeedLimitDataSource::instance();
    if (gears->gears().isEmpty() || gearKey == gears->currentGearKey()) {
        return;
    }
    ReportDataSource* reports = ReportDataSource::instance();
    const int before = reports != nullptr ? reports->imageQuality() : -1;
    SpeedLimitGear gear;
    if (!gears->findGear(gear, gearKey)) {
        LOG_ERROR("Get speed limit item failed.");
        return;
    }
    ConfigCenter::instance()->setGameLastSpeedLimitGear(gearKey);
    gears->setCurrentGearKey(gearKey);
    const uint32_t minimum = static_cast<uint32_t>(std::max(gear.bottom, 0));
    const uint32_t maximum = static_cast<uint32_t>(std::max(gear.top, 0));
    LOG_INFO("Set bitrate: {}, {}.", minimum, maximum);
    emit setBitrate(minimum, maximum);
    reportSetting(7, before, reports != nullptr ? reports->imageQuality() : -1);
}

void GameWindowOverlayController::refreshVideoQualityMode() {
    if (hoverBoard == nullptr) {
        return;
    }
    const bool enabled = functionEnabled(kVideoMode);
    hoverBoard->setVideoQualityModeVisible(enabled);
    if (enabled) {
        hoverBoard->setVideoQualityMode(ConfigCenter::instance()->gameVideoQualityMode() == 0);
    }
}

void GameWindowOverlayController::gameWindowHoverBoard_selectVideoQualityMode_slot(bool isQualityPrior) {
    ConfigCenter* config = ConfigCenter::instance();
    const int newMode = isQualityPrior ? 0 : 1;
    if (config->gameFirstSettingSmoothPrior() && newMode == 1) {
        refreshVideoQualityMode();
        showConfirmMessageBox(
            uiText("title_game_smooth_prior_tips"), uiText("content_game_smooth_prior_tips"),
            QStringLiteral("确认切换"),
            [this] {
                ConfigCenter::instance()->setGameVideoQualityMode(1);
                emit triggerVideoQualityModeChanged();
                refreshVideoQualityMode();
                reportSetting(9, qualityModeReportValue(0), qualityModeReportValue(1));
            },
            QStringLiteral("暂不切换"), nullptr);
        config->setGameFirstSettingSmoothPrior(false);
        return;
    }
    const int old = config->gameVideoQualityMode();
    if (newMode == old) {
        return;
    }
    config->setGameVideoQualityMode(newMode);
    emit triggerVideoQualityModeChanged();
    reportSetting(9, qualityModeReportValue(old), qualityModeReportValue(newMode));
}

void GameWindowOverlayController::gameWindowHoverBoard_clickedVideoQualityModeTips_slot() {
    showInformationDialog(uiText("title_video_quality_mode_tips"), uiText("content_video_quality_mode_tips"));
}

void GameWindowOverlayController::gameWindowHoverBoard_selectFpsType_slot(int choice) {
    ConfigCenter* config = ConfigCenter::instance();
    const int old = config->gameFpsSetting();
    if (choice == old) {
        return;
    }
    fpsType = choice;
    config->setGameFpsSetting(choice);
    emit triggerFpsTypeChanged();
    reportSetting(6, old, choice);
}

void GameWindowOverlayController::gameWindowHoverBoard_toggledNetStatus_slot(bool toggled) {
    ConfigCenter* config = ConfigCenter::instance();
    const bool old = config->gameWindowNetToastVisible();
    if (toggled == old) {
        return;
    }
    config->setGameWindowNetToastVisible(toggled);
    const bool detailed = config->gameWindowNetToastType();
    QWidget* card = detailed ? static_cast<QWidget*>(networkStatusToast) : networkStatusSimpleToast;
    if (card != nullptr) {
        card->setVisible(toggled);
    }
    refreshOverlay();
    HoverBallSettingReportWorker setting;
    SettingInfoSummaryReportWorker summary;
    summary.reportNumber(8, kBoardSource, netToastReportValue(old, detailed), netToastReportValue(toggled, detailed));
    setting.reportSetting();
}

void GameWindowOverlayController::gameWindowHoverBoard_switchedNetStatusCard_slot(bool simpled) {
    ConfigCenter* config = ConfigCenter::instance();
    if (!config->gameWindowNetToastVisible()) {
        return;
    }
    if (networkStatusSimpleToast != nullptr) {
        networkStatusSimpleToast->setVisible(simpled);
    }
    if (networkStatusToast != nullptr) {
        networkStatusToast->setVisible(!simpled);
    }
    refreshOverlay();
    const bool detailed = !simpled;
    const bool old = config->gameWindowNetToastType();
    if (detailed == old) {
        return;
    }
    config->setGameWindowNetToastType(detailed);
    SettingInfoSummaryReportWorker summary;
    summary.reportNumber(8, kBoardSource, netToastReportValue(true, old), netToastReportValue(true, detailed));
    HoverBallSettingReportWorker setting;
    setting.reportSetting();
}
