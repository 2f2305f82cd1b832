/*
 * Puts popups and full-size widgets into the interactive overlay window and the network cards into
 * the toast overlay, and hands the keyboard back to the game when the last tracked one goes. The
 * slots double as state: a set message box or board pointer, or an entry in overlayWidgets, means
 * something is open, so a slot must be cleared before applyFocusRule looks at it. init comes
 * first, since showPopupWidget and addOverlayWidget do nothing without an overlay. Keep-playing
 * requests from the event filter and from the per-widget drivers leave through one signal.
 */
#include "NimbraWindow/GameWindowOverlayController.h"

#include <QWidget>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Dialogs/BaseMessageBox.h"
#include "Logging/Logging.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/GameWindowOverlayKeepPlayingEventFilter.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/HoverBallGuideWidget.h"
#include "TimerOperator/TickTimer.h"

// The controller's lifetime, its overlays and the focus rule, launcher popups and overlay widgets,
// keep-playing. The hover ball and board, the boxes and toasts, the network cards and the stream
// choices are in the files beside this one.

GameWindowOverlayController::GameWindowOverlayController(QObject* parent) : QObject(parent) {}

GameWindowOverlayController::~GameWindowOverlayController() {
    // The widgets stay with their overlay windows; what this controller made to pop up goes with it.
    for (QWidget* owned : std::initializer_list<QWidget*>{messageBox, informationDialog, toast, hoverBoard,
                                                          loadingDialog, badNetworkNotice}) {
        if (owned != nullptr) {
            // Cut the links before deleting: a destroyed handler such as track() installs would
            // clear the slot, refresh the overlays and perhaps emit triggerActiveGameWindow in the
            // middle of this teardown.
            disconnect(owned, nullptr, this, nullptr);
            delete owned;
        }
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{hoverBall, startGameTip, networkStatusToast,
                                                           networkStatusSimpleToast}) {
        // These outlive the controller, so only the connections that lead back to it are removed.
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
    // Either may still be null if it was never needed; deleting null does nothing.
    delete toastController;
    delete keepPlayingFilter;
    keepPlayingDrivers.clear();
}

GameWindowOverlayWidget* GameWindowOverlayController::interactiveOverlay() const { return overlay.data(); }

GameWindowOverlayWidget* GameWindowOverlayController::toastOverlayWidget() const { return toastOverlay.data(); }

// Decided at each call, so a source set after init is used from the next read on.
BusinessDataSource* GameWindowOverlayController::data() const {
    return sessionData != nullptr ? sessionData : BusinessDataSource::instance();
}

BadNetworkDataBase* GameWindowOverlayController::record() const {
    return badNetworkRecord != nullptr ? badNetworkRecord : BadNetworkDataBase::instance();
}

// Either overlay may be null, in which case its wiring is skipped. The hover ball is requested in
// both cases.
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
        // cursorVisibilityChanged_slot addresses only the interactive overlay, so a visible cursor
        // does not undo this.
        toastOverlay->setCursorResponseEnable(false);
    }
    createHoverBall();
    if (toastOverlay) {
        networkStatusToast = new GameWindowNetworkStatusToast(toastOverlay.data());
        networkStatusToast->hide();
        // The cards go with the toast overlay, which may go first.
        connect(
            networkStatusToast, &QObject::destroyed, this, [this] { networkStatusToast = nullptr; },
            Qt::DirectConnection);
        networkStatusSimpleToast = new GameWindowNetworkStatusSimpleToast(toastOverlay.data());
        networkStatusSimpleToast->hide();
        connect(
            networkStatusSimpleToast, &QObject::destroyed, this,
            [this] { networkStatusSimpleToast = nullptr; }, Qt::DirectConnection);
    }
    int delays[3] = {0, 0, 0};
    // Read into a local array and copied only on success: a failed read leaves the defaults 30, 75
    // and 180 in force, whatever it wrote. The loss levels below follow the same rule.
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
    // Both start from the current values, so one that the call leaves unwritten keeps its old
    // value. When the call returns false the tip is off and the members stay at 180 and 0.6.
    int window = badNetworkWindow;
    double ratio = badNetworkRatio;
    badNetworkTipEnabled = BusinessDataOperator::getBadNetworkTipConfig(window, ratio);
    if (badNetworkTipEnabled) {
        badNetworkWindow = window;
        badNetworkRatio = ratio;
    }
}

// The toast overlay is raised last, so it ends up above the interactive one. Hidden windows are
// skipped.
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

// Run after something has closed. The game gets the keyboard only if no message box, board or
// overlay widget remains and the overlay is the active window; if the player has switched to
// another program, nothing is pulled to the front.
void GameWindowOverlayController::applyFocusRule() {
    refreshOverlay();
    if (messageBox == nullptr && hoverBoard == nullptr && overlayWidgets.isEmpty() && overlay &&
        overlay->isActiveWindow()) {
        emit triggerActiveGameWindow();
    }
}

// Goes by whether the board is visible, while hasPopup goes by whether it exists. With a hidden
// board and nothing else open both return true.
bool GameWindowOverlayController::isOverlayIdle() const {
    return messageBox == nullptr && !isHoverBoardShown() && overlayWidgets.isEmpty();
}

bool GameWindowOverlayController::hasPopup() const {
    return messageBox != nullptr || hoverBoard != nullptr || !overlayWidgets.isEmpty();
}

bool GameWindowOverlayController::isHoverBoardShown() const {
    return hoverBoard != nullptr && hoverBoard->isVisible();
}


void GameWindowOverlayController::cursorVisibilityChanged_slot(bool visible) {
    if (overlay) {
        overlay->setCursorResponseEnable(visible);
    }
}

// An existing board takes precedence over the overlay window that is otherwise activated.
void GameWindowOverlayController::triggerActivateOverlayWindow_slot() {
    if (hoverBoard != nullptr) {
        hoverBoard->activateWindow();
    } else if (overlay) {
        overlay->activateWindow();
    }
}

// Popups and overlay widgets.

void GameWindowOverlayController::showPopupWidget(QWidget* widget) {
    if (widget == nullptr || !overlay) {
        return;
    }
    // Without the window flag the widget becomes a child drawn inside the overlay, which from then
    // on deletes it. Reparenting also hides a widget, hence the show() below.
    widget->setParent(overlay.data(), widget->windowFlags() & ~Qt::Window);
    widget->raise();
    widget->show();
    refreshOverlay();
    overlay->activateWindow();
    // Queued, so it runs from the event loop after the activation has been requested. Qt drops the
    // call if the widget is destroyed before that.
    QMetaObject::invokeMethod(widget, "focus", Qt::QueuedConnection);
    // UniqueConnection keeps a widget that is shown twice from applying the focus rule twice. The
    // popup is not entered in overlayWidgets, so hasPopup and isOverlayIdle do not count it.
    connect(widget, &QObject::destroyed, this, &GameWindowOverlayController::applyFocusRule, Qt::UniqueConnection);
}

// Must be paired with removeOverlayWidget before the widget is deleted: its destruction is not
// watched here, and an entry left in overlayWidgets would keep applyFocusRule from returning the
// keyboard.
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
    // Adding the same widget again replaces its driver and logs an error; the set still holds it
    // once.
    startKeepPlayingDriver(widget);
    overlayWidgets.insert(widget);
    refreshOverlay();
    overlay->activateWindow();
}

// Only ends the bookkeeping; hiding or deleting the widget is left to the caller. A repeated call
// returns early and so does not reach the driver's not-found error.
void GameWindowOverlayController::removeOverlayWidget(QWidget* widget) {
    if (widget == nullptr || !overlayWidgets.contains(widget)) {
        return;
    }
    // Has to precede applyFocusRule, which would otherwise still find this widget and keep the
    // keyboard from the game.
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
    // One filter serves all watched objects. Creating and connecting it together, once, keeps a
    // single event from being forwarded several times.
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
        // The insert below would overwrite the old entry and drop that driver without a stop().
        stopKeepPlayingDriver(object);
    }
    auto driver = std::make_shared<GameKeepPlayingDriver>();
    keepPlayingDrivers.insert(object, driver);
    connect(driver.get(), &GameKeepPlayingDriver::requestKeepPlaying, this,
            &GameWindowOverlayController::requestKeepPlaying);
    // Started after the connection, so a request sent during start() is not lost.
    driver->start();
}

void GameWindowOverlayController::stopKeepPlayingDriver(QObject* object) {
    auto found = keepPlayingDrivers.find(object);
    // A null object ends here too: it never gets a driver, so it is logged with an empty name.
    if (found == keepPlayingDrivers.end()) {
        LOG_ERROR("Keep playing: stop keep playing timer failed. Not found {}",
                  object != nullptr ? object->objectName() : QString());
        return;
    }
    // Stop comes before erase, because the map may hold the last reference and erasing would then
    // destroy the driver.
    found.value()->stop();
    keepPlayingDrivers.erase(found);
}
