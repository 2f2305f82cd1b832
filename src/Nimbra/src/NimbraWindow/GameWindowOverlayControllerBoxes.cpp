// Message boxes, the information dialog, toasts and their queue, the loading dialog and the
// start-game tip.
#include "NimbraWindow/GameWindowOverlayController.h"

#include <QPixmap>

#include <cmath>

#include "Dialogs/BaseMessageBox.h"
#include "Logging/Logging.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayControllerParts.h"
#include "NimbraWindow/GameWindowOverlayKeepPlayingEventFilter.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "Widgets/TextTriggerButton.h"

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
    box->setFixedWidth(OverlayParts::byWidth(418, true, 1280, 418, 280));
    box->setBorderRadius(OverlayParts::byWidth(6, true, 1280, 6, 4));
    box->setTitleFontSize(OverlayParts::bySize(24, 16, 24));
    box->setContentFontSize(OverlayParts::bySize(21, 14, 21));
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
    const QSize buttonSize(0, OverlayParts::byHeight(54, true, 720, 1080, 36));
    const int buttonFont = OverlayParts::bySize(21, 14, 21);
    if (!negativeText.isEmpty()) {
        box->addPureWhiteButton(negativeText, buttonSize, std::move(negativeAction), true, buttonFont);
    }
    if (!positiveText.isEmpty()) {
        box->addGrayDarkButton(positiveText, buttonSize, std::move(positiveAction), true, buttonFont);
    }
    if (!tipText.isEmpty()) {
        box->setTipsStyle(OverlayParts::bySize(12, 12, 19), tipTextColour, tipBackgroundColour);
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
    const QSize buttonSize(0, OverlayParts::byHeight(54, true, 720, 1080, 36));
    const int buttonFont = OverlayParts::bySize(21, 14, 21);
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
    const int width = OverlayParts::byWidth(545, true, 1280, 545, 352);
    dialog->setFixedWidth(width);
    dialog->setBorderRadius(OverlayParts::byWidth(6, true, 1280, 6, 4));
    dialog->setTitleFontSize(OverlayParts::bySize(24, 16, 24));
    dialog->setContentFontSize(OverlayParts::bySize(21, 14, 21));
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
    shown->setMaximumWidth(OverlayParts::byWidth(545, true, 1280, 545, 352));
    shown->setFontSize(OverlayParts::bySize(21, 16, 21));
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
    notice->setTopOffset(OverlayParts::byHeight(55) + 24);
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
    currency->setTopOffset(OverlayParts::byHeight(55) + 24);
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
