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
}

SystemTray::~SystemTray() {
    setVisible(false);
    trayMenu->deleteLater();
}

void SystemTray::addAction(const QString& text, QObject* receiver, const char* slot,
                           const QString& iconPath) {
    if (text.isEmpty() || receiver == nullptr || slot == nullptr) {
        return;
    }
    QAction* action =
        iconPath.isEmpty() ? trayMenu->addAction(text) : trayMenu->addAction(QIcon(iconPath), text);
    connect(action, SIGNAL(triggered()), receiver, slot);
}

void SystemTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        emit leftButtonClick();
    }
}
