#include "NimbraWindow/GameWindowOverlayController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"

GameWindowOverlayController::GameWindowOverlayController(QObject* parent) : QObject(parent) {}

GameWindowOverlayController::~GameWindowOverlayController() {
    delete messageBox.data();
    delete loading.data();
    delete hoverBoard.data();
    delete informationDialog.data();
}

void GameWindowOverlayController::init(GameWindowOverlayWidget* interactive, GameWindowOverlayWidget* toast) {
    interactiveOverlay = interactive;
    toastOverlay = toast;
    if (interactive != nullptr) {
        connect(interactive, &GameWindowOverlayWidget::closeReceived, this,
                &GameWindowOverlayController::closeWindowReceived);
        connect(interactive, &GameWindowOverlayWidget::triggerSystemShuttingDown, this,
                &GameWindowOverlayController::triggerSystemShuttingDown);
    }
    if (toast != nullptr) {
        toast->setCursorResponseEnable(false);
    }
}

void GameWindowOverlayController::raiseOverlays() {
    for (GameWindowOverlayWidget* overlay : {interactiveOverlay.data(), toastOverlay.data()}) {
        if (overlay != nullptr && overlay->isVisible()) {
            overlay->raise();
        }
    }
}

void GameWindowOverlayController::refreshOverlay() {
    if (interactiveOverlay) {
        interactiveOverlay->refreshContent();
        raiseOverlays();
    }
}

QWidget* GameWindowOverlayController::buildBox(const QString& title, const QString& content) {
    auto* box = new QWidget(interactiveOverlay.data());
    box->setObjectName(QStringLiteral("GameWindowMessageBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#GameWindowMessageBox{background:#FFFFFF;border-radius:8px;}"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    if (!title.isEmpty()) {
        layout->addWidget(new QLabel(title, box));
    }
    auto* text = new QLabel(content, box);
    text->setWordWrap(true);
    layout->addWidget(text);
    return box;
}

void GameWindowOverlayController::showAlertMessageBox(QString title, QString content, QString buttonText,
                                                      std::function<void()> action) {
    showMessageBox(title, content, buttonText, std::move(action), QString(), nullptr, QString(), QString(),
                   QString());
}

void GameWindowOverlayController::showMessageBox(QString title, QString content, QString positiveText,
                                                 std::function<void()> positiveAction, QString negativeText,
                                                 std::function<void()> negativeAction, QString tipText, QString,
                                                 QString) {
    LOG_INFO("In-game message box: {}.", title);
    closeMessageBox();
    lastTitle = title;
    lastContent = content;
    if (!interactiveOverlay) {
        return;
    }
    QWidget* box = buildBox(title, content);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    if (!tipText.isEmpty()) {
        layout->addWidget(new QLabel(tipText, box));
    }
    auto* buttons = new QHBoxLayout();
    auto addButton = [this, box, buttons](const QString& text, std::function<void()> action) {
        if (text.isEmpty()) {
            return;
        }
        auto* button = new QPushButton(text, box);
        connect(button, &QPushButton::clicked, this, [this, action] {
            closeMessageBox();
            if (action) {
                action();
            }
        });
        buttons->addWidget(button);
    };
    addButton(positiveText, std::move(positiveAction));
    addButton(negativeText, std::move(negativeAction));
    layout->addLayout(buttons);
    box->adjustSize();
    box->move((interactiveOverlay->width() - box->width()) / 2, (interactiveOverlay->height() - box->height()) / 2);
    box->show();
    messageBox = box;
    refreshOverlay();
}

void GameWindowOverlayController::closeMessageBox() {
    if (messageBox) {
        messageBox->hide();
        messageBox->deleteLater();
        messageBox = nullptr;
        refreshOverlay();
    }
}

void GameWindowOverlayController::showLoading(bool show, QString text, int countdownSeconds) {
    showLoadingDialog(show, text, QString(), nullptr, countdownSeconds);
}

void GameWindowOverlayController::showLoadingWithButton(bool show, QString text, QString buttonText,
                                                        std::function<void()> action) {
    showLoadingDialog(show, text, buttonText, std::move(action), 0);
}

void GameWindowOverlayController::showLoadingDialog(bool show, const QString& text, const QString& buttonText,
                                                    std::function<void()> action, int countdownSeconds) {
    hideLoading();
    if (!show) {
        return;
    }
    lastLoading = text;
    if (!interactiveOverlay) {
        return;
    }
    GameWindowLoadingDialog* dialog = nullptr;
    if (countdownSeconds > 0) {
        auto* counting = new GameWindowLoadingDialogWithCountTimer(interactiveOverlay.data());
        counting->startCount(countdownSeconds);
        dialog = counting;
    } else {
        dialog = new GameWindowLoadingDialog(interactiveOverlay.data());
    }
    dialog->setWhiteStyle();
    dialog->setText(text);
    dialog->setButton(buttonText, std::move(action));
    dialog->adjustSize();
    dialog->move((interactiveOverlay->width() - dialog->width()) / 2,
                 (interactiveOverlay->height() - dialog->height()) / 2);
    dialog->show();
    loading = dialog;
    refreshOverlay();
}

void GameWindowOverlayController::showStartGameLoadingTip(bool show, QString tips) {
    LOG_INFO("Start game loading tip: {}, {}.", show, tips);
}

void GameWindowOverlayController::hideLoading() {
    if (loading) {
        // Closing takes the dialog's dimming layer away with it; a hidden dialog would leave it up.
        if (auto* dialog = qobject_cast<BaseRoundedDialog*>(loading.data())) {
            dialog->closeDialog();
        } else {
            loading->hide();
            loading->deleteLater();
        }
        loading = nullptr;
        refreshOverlay();
    }
}

void GameWindowOverlayController::receivedFirstFrame() { hideLoading(); }

void GameWindowOverlayController::moveHoverBall(QPoint, QSize) {}

void GameWindowOverlayController::showToast(QString text, bool, int) { LOG_INFO("In-game toast: {}.", text); }

void GameWindowOverlayController::showMessageToast(QString message, std::function<void()>, std::function<void()>,
                                                   QString, int, QString, std::function<void()>, QString,
                                                   QString) {
    LOG_INFO("In-game message toast: {}.", message);
}

bool GameWindowOverlayController::hasPopup() const { return !messageBox.isNull() || !hoverBoard.isNull(); }

bool GameWindowOverlayController::isOverlayIdle() const {
    return messageBox.isNull() && loading.isNull() && !isHoverBoardShown();
}

bool GameWindowOverlayController::isHoverBoardShown() const { return hoverBoard && hoverBoard->isVisible(); }

void GameWindowOverlayController::requestGameWindowHoverBallOpen_slot() { LOG_VIEW_CALL(); }

void GameWindowOverlayController::toggleHoverBoard() {
    if (hoverBoard) {
        hoverBoard->closeIfUncovered();
        if (!hoverBoard->isVisible()) {
            hoverBoardClosed();
        }
        return;
    }
    if (messageBox) {
        return;
    }
    HoverBallSettingStartReportWorker report;
    report.reportStart(2);
    openHoverBoard();
}

void GameWindowOverlayController::openHoverBoard() {
    if (!interactiveOverlay) {
        return;
    }
    if (!hoverBoard) {
        auto* board = new GameWindowHoverBoard(interactiveOverlay.data());
        connect(board, &GameWindowHoverBoard::triggerClose, this, [this, board] {
            if (hoverBoard == board) {
                hoverBoardClosed();
            }
        });
        connect(board, &GameWindowHoverBoard::clickedBackToMain, this,
                &GameWindowOverlayController::triggerCloseGameWindow);
        connect(board, &GameWindowHoverBoard::clickedFeedback, this, &GameWindowOverlayController::triggerOpenFeedback);
        connect(board, &GameWindowHoverBoard::clickedRecharge, this,
                &GameWindowOverlayController::triggerRequestChargeCoin);
        connect(board, &GameWindowHoverBoard::clickedPlayCardButton, this,
                &GameWindowOverlayController::triggerOpenPlayCard);
        connect(board, &GameWindowHoverBoard::clickedPlayCardLabel, this,
                &GameWindowOverlayController::triggerOpenPlayCard);
        connect(board, &QObject::destroyed, this, [this] { refreshOverlay(); }, Qt::DirectConnection);
        hoverBoard = board;
    }
    refreshHoverBoardWallet();
    hoverBoard->show();
    QMetaObject::invokeMethod(hoverBoard.data(), "focus", Qt::QueuedConnection);
    refreshOverlay();
    emit triggerHoverBoardIsShow();
    emit requestKeepPlaying();
}

void GameWindowOverlayController::hoverBoardClosed() {
    hoverBoard = nullptr;
    refreshOverlay();
    if (messageBox.isNull() && interactiveOverlay && interactiveOverlay->isActiveWindow()) {
        emit triggerActiveGameWindow();
    }
}

void GameWindowOverlayController::showInformationDialog(QString title, QString content) {
    LOG_INFO("In-game information dialog: {}.", title);
    lastTitle = title;
    lastContent = content;
    if (informationDialog) {
        informationDialog->close();
        informationDialog = nullptr;
    }
    if (!interactiveOverlay) {
        return;
    }
    auto* dialog = new GameWindowInformationDialog(interactiveOverlay.data());
    connect(dialog, &QObject::destroyed, this, [this] { refreshOverlay(); }, Qt::DirectConnection);
    dialog->setTitle(title);
    dialog->setContent(content);
    dialog->adjustSize();
    dialog->move((interactiveOverlay->width() - dialog->width()) / 2,
                 (interactiveOverlay->height() - dialog->height()) / 2);
    dialog->show();
    informationDialog = dialog;
    refreshOverlay();
    interactiveOverlay->activateWindow();
}

void GameWindowOverlayController::updateStatisticInfo(int, float, uint32_t, int) {}

void GameWindowOverlayController::refreshVideoQualityOptions() {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::refreshHoverBoardWallet() {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::cursorVisibilityChanged_slot(bool) {}

void GameWindowOverlayController::triggerActivateOverlayWindow_slot() {
    if (interactiveOverlay && interactiveOverlay->isVisible()) {
        interactiveOverlay->activateWindow();
    }
}
