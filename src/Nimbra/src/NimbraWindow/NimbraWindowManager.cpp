#include "NimbraWindow/NimbraWindowManager.h"

#include <QApplication>
#include <QWidget>

#include "NimbraApp.h"
#include "View/MainWindowController.h"

NimbraWindowManager::NimbraWindowManager(QObject* parent) : QObject(parent) {}

QWidget* NimbraWindowManager::currentWindow() const {
    if (current) {
        return current->window();
    }
    return QApplication::activeWindow();
}

void NimbraWindowManager::showActivatedWindow() {
    QWidget* window = currentWindow();
    if (window == nullptr) {
        return;
    }
    if (auto* launcher = qobject_cast<MainWindowController*>(window)) {
        launcher->activateToFront();
        return;
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void NimbraWindowManager::showMainWindow() {
    MainWindowController* launcher = NimbraApp::instance()->mainWindowController();
    if (launcher == nullptr) {
        return;
    }
    current = launcher;
    launcher->show();
}

void NimbraWindowManager::placeOverCurrentWindow(QWidget* widget) {
    QWidget* window = currentWindow();
    if (widget == nullptr || window == nullptr) {
        return;
    }
    if (widget->parentWidget() != window) {
        widget->setParent(window, widget->windowFlags() & ~Qt::Window);
    }
    widget->move((window->width() - widget->width()) / 2, (window->height() - widget->height()) / 2);
    widget->show();
    widget->raise();
}

void NimbraWindowManager::showWidget(QWidget* widget) {
    placeOverCurrentWindow(widget);
}

void NimbraWindowManager::showWebview(QWidget* widget) {
    placeOverCurrentWindow(widget);
}

void NimbraWindowManager::hideWebview(QWidget* widget) {
    if (widget != nullptr) {
        widget->hide();
    }
}
