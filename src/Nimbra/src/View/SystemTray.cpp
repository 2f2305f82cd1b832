/*
 * Wraps the system tray icon with a menu that callers fill and balloons that can run a callback.
 * Menu entries go straight to the receiver's slot, a plain click on the icon becomes
 * leftButtonClick, and a balloon click runs the one stored callback.
 */
#include "View/SystemTray.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>

SystemTray::SystemTray(QObject* parent) : QSystemTrayIcon(parent), trayMenu(new QMenu()) {
    setIcon(QIcon(QStringLiteral(":/logo/logo.png")));
    setToolTip(QGuiApplication::applicationDisplayName());
    setContextMenu(trayMenu);
    connect(this, &QSystemTrayIcon::activated, this, &SystemTray::onActivated);
    connect(this, &QSystemTrayIcon::messageClicked, this, &SystemTray::onMessageClicked);
}

SystemTray::~SystemTray() {
    setVisible(false);
    // setContextMenu does not take ownership and the menu has no parent, so it must be released
    // here.
    trayMenu->deleteLater();
}

void SystemTray::addAction(const QString& text, QObject* receiver, const char* slot,
                           const QString& iconPath) {
    if (text.isEmpty() || receiver == nullptr || slot == nullptr || trayMenu == nullptr) {
        return;
    }
    auto* action = new QAction(text, this);
    if (!iconPath.isEmpty()) {
        action->setIcon(QIcon(iconPath));
    }
    trayMenu->addAction(action);
    // The string-based connect needs a slot written with the SLOT macro; a mismatch shows up only
    // at run time, as a warning.
    connect(action, SIGNAL(triggered()), receiver, slot);
}

void SystemTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the right click that opens the menu, are ignored.
    if (reason == QSystemTrayIcon::Trigger) {
        emit leftButtonClick();
    }
}

void SystemTray::showMessage(std::function<void()> onClick, const QString& title, const QString& text,
                             const QString& iconPath) {
    balloonCallback = std::move(onClick);
    QSystemTrayIcon::showMessage(title, text, iconPath.isEmpty() ? icon() : QIcon(iconPath), 10000);
}

void SystemTray::onMessageClicked() {
    if (balloonCallback) {
        // Cleared first: the callback may show the next balloon.
        std::function<void()> callback = std::move(balloonCallback);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly to keep
        // a second click from running it.
        balloonCallback = nullptr;
        callback();
    }
}
