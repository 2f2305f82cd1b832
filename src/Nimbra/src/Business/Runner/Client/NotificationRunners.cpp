/*
 * Holds two runners: one refreshes the stored notification list, the other pops up wallet
 * notifications one at a time. The refresh starts its operator after a delay and stores a
 * non-empty reply. The popup runner works as a loop: the operator triggers a notification, a
 * notice is shown over the game or on the home page, and closing it starts the operator again for
 * the next. The currencyNotice pointer marks a notice as open and must be cleared before the loop
 * goes on.
 */
#include "Business/Runner/Client/NotificationRunners.h"

#include "Business/BusinessData/NotificationDataSource.h"
#include "Business/Operator/Client/WalletNotificationOperators.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/ReciveCurrencyComponentsDataController.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TimerOperator/TimeSource.h"

namespace {
constexpr int kListDelayMs = 1500;
}

bool RefreshNotificationRunner::check() {
    return !mainWindow.isNull() && !gameWindow.isNull();
}

bool RefreshNotificationRunner::buildOperator() {
    return makeOperator<GetNotificationDataOperator>() != nullptr;
}

void RefreshNotificationRunner::startOperator() {
    BusinessAbstractOperator* op = businessOperator;
    if (op == nullptr) {
        return;
    }
    // The lambda captures the operator itself, not the runner, so the delayed start does not
    // depend on the runner's pointer.
    TimerOperator::callLater(kListDelayMs, op, [op] { op->start(); });
}

void RefreshNotificationRunner::onOperatorSucceed() {
    auto* op = qobject_cast<GetNotificationDataOperator*>(businessOperator);
    gamer::ListNotificationsResp reply;
    // An empty or unreadable reply leaves the list already stored untouched instead of clearing
    // it.
    if (op != nullptr && op->reply(reply) && reply.list_size() > 0) {
        NotificationDataSource::instance()->setNotifications(reply);
    }
}

void RefreshNotificationRunner::onOperatorFailed(QString errorMsg) {
    if (!mainWindow.isNull()) {
        mainWindow->showSingleButtonMessageBox(QStringLiteral("错误"), errorMsg, QStringLiteral("好的"), {}, false);
    }
}

bool PopupNotificationRunner::check() {
    return !mainWindow.isNull() && !gameWindow.isNull();
}

bool PopupNotificationRunner::buildOperator() {
    auto* op = makeOperator<PopupNotificationOperator>();
    if (op == nullptr) {
        return false;
    }
    // Connected at build time because triggerNotification is this operator's own signal, outside
    // those the base connects.
    connect(op, &PopupNotificationOperator::triggerNotification, this,
            [this](gamer::Notification notification) {
                showNotification(QString::fromStdString(notification.msg()));
            });
    return true;
}

void PopupNotificationRunner::startOperator() {
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
}

void PopupNotificationRunner::onOperatorFailed(QString errorMsg) {
    LOG_ERROR("Popup notification operation failed: {}.", errorMsg);
}

void PopupNotificationRunner::showNotification(const QString& msg) {
    // One notice at a time: a notification that arrives while one is open is ignored here, not
    // queued.
    if (currencyNotice != nullptr) {
        return;
    }
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    // The game is used only if its controller exists and its window is current. With the game
    // current the main window may be missing; with another window current the notice goes to the
    // home page.
    const bool inGame = !gameWindow.isNull() && windows != nullptr && windows->isGameWindowCurrent();
    if (!inGame && mainWindow.isNull()) {
        // Nowhere to show it: the next one is taken so the run does not stall.
        LOG_INFO("No window to popup notification on.");
        popupNext();
        return;
    }
    currencyNotice = ReciveCurrencyComponentsDataController::create(this);
    // The close signal is connected and the message parsed before the notice is shown, so it
    // appears with its content and an immediate close is still noticed.
    connect(currencyNotice, &ReciveCurrencyComponentsDataController::triggerNotificationClose, this,
            &PopupNotificationRunner::onNotificationClosed);
    currencyNotice->parseNotification(msg);
    if (inGame) {
        currencyNotice->showOnGame();
    } else {
        currencyNotice->showOnHomePage();
    }
}

void PopupNotificationRunner::onNotificationClosed() {
    // A second close of the same notice takes nothing more.
    if (currencyNotice == nullptr || sender() != currencyNotice) {
        return;
    }
    // deleteLater() is needed because the notice is still emitting the signal that led here. The
    // pointer is cleared before popupNext(): if start() triggered the next notification at once,
    // showNotification() would otherwise take the old notice as open, ignore the new one and the
    // loop would stop.
    currencyNotice->deleteLater();
    currencyNotice = nullptr;
    popupNext();
}

void PopupNotificationRunner::popupNext() {
    if (businessOperator == nullptr) {
        LOG_ERROR("Business operator is null!");
        return;
    }
    LOG_INFO("Try to popup next notification.");
    // The same operator is started again for each notification, so its connections from
    // buildOperator() and the base stay in use.
    businessOperator->start();
}
