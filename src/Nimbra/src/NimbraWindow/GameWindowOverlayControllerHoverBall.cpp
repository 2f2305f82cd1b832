// The hover ball, the first frame, the first-use guide's scheduling and the hover board.
#include "NimbraWindow/GameWindowOverlayController.h"

#include <QCoreApplication>
#include <QEvent>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Config/ConfigCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameWindowGuideOverlayController.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/GameWindowOverlayControllerParts.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/HoverBallGuideWidget.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

// Feature-switch ids.
constexpr int kOverlayCharge = 1;
constexpr int kFeedback = 3;
constexpr int kOverlayPlayCard = 7;

constexpr int kGuideDelayMs = 200;

void setRechargeEntrance(int entrance) {
    if (ReportDataSource* reports = ReportDataSource::instance()) {
        reports->setRechargeEntrance(entrance);
    }
}

}  // namespace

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
        const int side = OverlayParts::byHeight(64);
        ball->setFixedSize(side, side);
    };
    rescale();
    if (NimbraWindowScaler* s = OverlayParts::scaler()) {
        s->addScaleCallback(ball, rescale);
    }
}

void GameWindowOverlayController::gameWindowHoverBall_dockFinished_slot(QPoint pos) {
    emit hoverBallPositionChanged(pos, overlay ? overlay->size() : QSize());
}

void GameWindowOverlayController::gameWindowHoverBall_dragMoveFinished_slot() { applyFocusRule(); }

void GameWindowOverlayController::overlayWindow_overlaySizeChanged_slot() { emit refreshHoverBallPosition(); }

void GameWindowOverlayController::gameWindowHoverBall_clicked_slot() {
    OverlayParts::reportOpen(1);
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
    OverlayParts::reportOpen(2);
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
    OverlayParts::reportOpen(2);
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
            // Gone before its queued close reached the controller: the ball comes back all the same.
            if (hoverBoard == board) {
                hoverBoard = nullptr;
                showHoverBallDocked();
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
    hoverBoard->setFeedbackVisible(OverlayParts::functionEnabled(kFeedback));
    hoverBoard->setRechargeVisible(OverlayParts::functionEnabled(kOverlayCharge));
    hoverBoard->setPlayCardVisible(OverlayParts::functionEnabled(kOverlayPlayCard) &&
                                   OverlayParts::functionEnabled(kOverlayCharge));
}
