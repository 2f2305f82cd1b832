/*
 * Tracks in kind which window the application currently presents, and sends screen queries,
 * toasts, dialogs and web views to the matching target. The launcher takes them directly, while
 * the game window takes them through its overlay controller. Methods that switch windows set kind,
 * show or hide what is concerned and call watchCurrentScreen, so that screen changes are reported
 * for the right window. Most requests are silently dropped when the current kind has no target for
 * them. The application object must exist before the manager, since its pointer is used without a
 * test.
 */
#include "NimbraWindow/NimbraWindowManager.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraPreviewWindow.h"
#include "NimbraWindow/NimbraPreviewWindowController.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "View/MainWindowController.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

NimbraWindowManager::NimbraWindowManager(QObject* parent) : QObject(parent) {
    // Only a launcher that exists at this moment is connected; one made later is not picked up
    // here.
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        // The hidden launcher's screen says nothing while another window is current.
        connect(launcher, &MainWindow::triggerScreenChanged, this, [this](QScreen* screen) {
            if (kind == None || kind == MainWindow) {
                emit triggerScreenChanged(screen);
            }
        });
    }
}

// Moves the screen watch to the current window. Only the game window is watched this way; the
// launcher reports through the constructor's connection.
void NimbraWindowManager::watchCurrentScreen() {
    // The old connection goes first, so at most one is alive and a window no longer current stops
    // reporting.
    disconnect(screenWatch);
    QWidget* window = nullptr;
    if (kind == GameWindow) {
        if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
            window = games->gameWindowIfAny();
        }
    }
    // A widget has no window handle until its native window exists, so this has to run after the
    // game window is created. Without a handle the watch stays off.
    QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
    if (handle != nullptr) {
        screenWatch = connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            LOG_INFO("Current window moved to screen {}.", screen != nullptr ? screen->name() : QString());
            emit triggerScreenChanged(screen);
        });
    }
}

QWidget* NimbraWindowManager::currentWindow() const {
    QWidget* window = nullptr;
    switch (kind) {
        case MainWindow:
            window = NimbraApp::instance()->mainWindowController();
            break;
        case GameWindow:
            if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
                // This query creates the game window when there is none. Use gameWindowIfAny()
                // where that side effect is unwanted.
                window = games->createGameWindow();
            }
            break;
        case UpdateDialog:
            window = updateDialog.data();
            break;
        case PreviewWindow:
            if (NimbraPreviewWindowController* preview = NimbraApp::instance()->previewWindowController()) {
                window = preview->previewWindow();
            }
            break;
        default:
            break;
    }
    // Falls back to whichever window of the application is active, which can be null, so callers
    // have to test the result.
    return window != nullptr ? window : QApplication::activeWindow();
}

// Unlike currentWindow, this does not create a game window. That matters because the controller
// asks for the current screen while it is still setting the window up.
QScreen* NimbraWindowManager::currentScreen() const {
    QWidget* window = nullptr;
    if (kind == MainWindow) {
        window = NimbraApp::instance()->mainWindowController();
    } else if (kind == UpdateDialog) {
        window = updateDialog.data();
    } else if (kind == GameWindow) {
        if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
            window = games->gameWindowIfAny();
        }
    } else if (kind == PreviewWindow) {
        NimbraPreviewWindowController* preview = NimbraApp::instance()->previewWindowController();
        QScreen* screen = preview != nullptr ? preview->previewScreen() : nullptr;
        // The preview's controller names the screen itself, so no widget is needed; the primary
        // screen stands in when it names none.
        return screen != nullptr ? screen : QGuiApplication::primaryScreen();
    }
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// Goes through currentWindow, so with the game window current it can create that window.
QSize NimbraWindowManager::currentScreenResolution() const {
    return BusinessDataOperator::getScreenResolution(currentWindow());
}

// A launcher that is visible but lacks focus counts as being in the background, and so does a
// missing one.
bool NimbraWindowManager::isMainWindowInBackground() const {
    const QWidget* window = NimbraApp::instance()->mainWindowController();
    return window == nullptr || window->isMinimized() || !window->isActiveWindow() || !window->isVisible();
}

bool NimbraWindowManager::isGameWindowCurrent() const {
    return kind == GameWindow;
}

// Null before the game window is set up and after it is destroyed, because the overlay controller
// lives and dies with it. Callers have to test it.
GameWindowOverlayController* NimbraWindowManager::gameOverlayController() const {
    NimbraWindowController* games = NimbraApp::instance()->windowController();
    return games != nullptr ? games->overlayController() : nullptr;
}

// Asks the window itself and not kind, so it is false while the game window is current but another
// window has the focus.
bool NimbraWindowManager::isGameWindowActive() const {
    NimbraWindowController* games = NimbraApp::instance()->windowController();
    return games != nullptr && games->overlayController() != nullptr && games->isGameWindowActive();
}

void NimbraWindowManager::showGameWindow() {
    // Read before kind changes and the launcher is hidden, so the game opens on the monitor of the
    // window used until now. Afterwards currentScreen would ask the game window instead.
    QScreen* screen = currentScreen();
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->hide();
    }
    kind = GameWindow;
    if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
        // Shows a window that createGameWindow has already made; the controller returns at once
        // when there is none.
        games->showGameWindow(screen);
    }
    // Runs after the show, when the window has a handle to connect to.
    watchCurrentScreen();
}

void NimbraWindowManager::closeGameWindow() {
    // A repeated call ends here, because the first one sets kind back to MainWindow.
    if (kind != GameWindow) {
        return;
    }
    if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
        games->destroyGameWindow();
    }
    kind = MainWindow;
    // With kind already changed, this only drops the watch on the destroyed window.
    watchCurrentScreen();
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->activateToFront();
    }
}

// Leaves kind alone: it brings an existing game window forward without making it the current one.
void NimbraWindowManager::activateGameWindow() {
    if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
        games->bringGameWindowToFront();
    }
}

void NimbraWindowManager::showMainWindow() {
    MainWindowController* launcher = NimbraApp::instance()->mainWindowController();
    // Without a launcher the state stays as it was, so kind does not name a window that cannot be
    // shown.
    if (launcher == nullptr) {
        return;
    }
    kind = MainWindow;
    launcher->activateToFront();
    watchCurrentScreen();
}

// Records the dialog and hides the launcher; showing the dialog is left to the caller.
void NimbraWindowManager::showUpdateDialog(QWidget* dialog) {
    kind = UpdateDialog;
    updateDialog = dialog;
    watchCurrentScreen();
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->hide();
    }
}

void NimbraWindowManager::showPreviewWindow() {
    // Set before the launcher is hidden, so a screen change the launcher reports from now on is
    // filtered out by the constructor's connection.
    kind = PreviewWindow;
    watchCurrentScreen();
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->hide();
    }
    if (NimbraPreviewWindowController* preview = NimbraApp::instance()->previewWindowController()) {
        preview->showPreview();
    }
}

// Differs from showMainWindow in forgetting the update dialog and in resetting kind even when
// there is no launcher. It does not hide the dialog or the preview itself.
void NimbraWindowManager::returnToMainWindow() {
    updateDialog = nullptr;
    kind = MainWindow;
    watchCurrentScreen();
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->activateToFront();
    }
}

void NimbraWindowManager::showActivatedWindow() {
    if (kind == GameWindow) {
        activateGameWindow();
        return;
    }
    if (kind == PreviewWindow) {
        if (NimbraPreviewWindowController* preview = NimbraApp::instance()->previewWindowController()) {
            preview->showPreview();
        }
        return;
    }
    // With the update dialog current, or no window yet, nothing is brought forward; in particular
    // the hidden launcher stays hidden.
    if (kind != MainWindow) {
        return;
    }
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->activateToFront();
    }
}

// Shown only over the game window or the launcher; in the other states the request is dropped.
void NimbraWindowManager::showLoading(bool show, QString text) {
    if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->showLoading(show, text, 0);
        }
    } else if (kind == MainWindow) {
        if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
            launcher->showLoading(show, text);
        }
    }
}

// closeOnClick reaches only the launcher's toast; the overlay is called with fixed arguments
// instead.
void NimbraWindowManager::showErrorToast(QString text, bool closeOnClick) {
    if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->showToast(text, true, 1500);
        }
        return;
    }
    if (kind == MainWindow) {
        if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
            launcher->showToast(text, closeOnClick, 1500);
        }
    }
}

void NimbraWindowManager::showInformationDialog(QString title, QString content) {
    if (kind == MainWindow) {
        if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
            launcher->showInformationDialog(title, content);
        }
    } else if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->showInformationDialog(title, content);
        }
    }
}

// The callbacks are moved into whichever target takes the box. Without a target no box appears and
// neither callback runs, so a caller must not depend on getting an answer.
void NimbraWindowManager::showMessageBox(QString title, QString content, QString positiveText,
                                         std::function<void()> positiveCallback, QString negativeText,
                                         std::function<void()> negativeCallback) {
    if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->showMessageBox(title, content, positiveText, std::move(positiveCallback), negativeText,
                                    std::move(negativeCallback), QString(), QString(), QString());
        }
    } else if (kind == MainWindow) {
        if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
            launcher->showMessageBox(title, content, positiveText, std::move(positiveCallback), negativeText,
                                     std::move(negativeCallback), false);
        }
    }
}

void NimbraWindowManager::placeOverCurrentWindow(QWidget* widget) {
    QWidget* window = currentWindow();
    if (widget == nullptr || window == nullptr) {
        return;
    }
    // Clearing Qt::Window makes the widget a child inside the window, so that move() below counts
    // from the window's corner and not from the screen's. The test avoids reparenting on repeated
    // calls.
    if (widget->parentWidget() != window) {
        widget->setParent(window, widget->windowFlags() & ~Qt::Window);
    }
    // Centres the widget: 400 x 300 in a 1280 x 720 window goes to (440, 210). A widget larger
    // than the window gets negative coordinates and is cut off evenly on both sides.
    widget->move((window->width() - widget->width()) / 2, (window->height() - widget->height()) / 2);
    // setParent() hides a widget, so it has to be shown explicitly afterwards.
    widget->show();
    widget->raise();
}

// Over the game the overlay takes the widget, because the game window itself is kept free for the
// streamed picture.
void NimbraWindowManager::showWidget(QWidget* widget) {
    if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->showPopupWidget(widget);
        }
        return;
    }
    placeOverCurrentWindow(widget);
}

void NimbraWindowManager::showWebview(QWidget* widget) {
    KibanaWorker::OnActionStepMsg(QStringLiteral("Show webview on window manager."));
    if (widget == nullptr) {
        return;
    }
    if (kind == MainWindow) {
        MainWindowController* launcher = NimbraApp::instance()->mainWindowController();
        if (launcher == nullptr) {
            return;
        }
        if (widget->parentWidget() != launcher) {
            widget->setParent(launcher, widget->windowFlags() & ~Qt::Window);
        }
        // Covers the launcher as it is sized now; a later resize of the launcher is not followed
        // here.
        widget->setFixedSize(launcher->size());
        widget->move(0, 0);
        widget->raise();
        widget->show();
        markNavigationButtons(widget, true);
    } else if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->addOverlayWidget(widget);
        }
    }
}

// Follows the kind current at the time of the call, so it belongs before a switch to another
// window; otherwise the web view is not taken off the place where showWebview put it.
void NimbraWindowManager::hideWebview(QWidget* widget) {
    KibanaWorker::OnActionStepMsg(QStringLiteral("Hide webview on window manager."));
    if (widget == nullptr) {
        return;
    }
    if (kind == MainWindow) {
        markNavigationButtons(widget, false);
    } else if (kind == GameWindow) {
        if (GameWindowOverlayController* overlay = gameOverlayController()) {
            overlay->removeOverlayWidget(widget);
        }
        widget->hide();
    }
}

// Sets the hit-test state of the web view's navigation buttons on the launcher, true from
// showWebview and false from hideWebview. It needs both the launcher and the SDK wrapper, and does
// nothing if either is missing.
void NimbraWindowManager::markNavigationButtons(QWidget* webView, bool clickable) {
    MainWindowController* launcher = NimbraApp::instance()->mainWindowController();
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    if (launcher == nullptr || sdk == nullptr) {
        return;
    }
    for (QWidget* button : sdk->webViewNavigationButtons(webView)) {
        // Before :: the compiler looks only for types and namespaces, so MainWindow means the
        // class here, although it is a value of kind elsewhere in these methods.
        MainWindow::setHitTestVisible(launcher, button, clickable);
    }
}

// Only the launcher and the game window can ask for attention; in the other states the call has no
// effect.
void NimbraWindowManager::alertCurrentWindow() {
    if (kind == MainWindow) {
        if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
            QApplication::alert(launcher, 0);
        }
    } else if (kind == GameWindow) {
        if (NimbraWindowController* games = NimbraApp::instance()->windowController()) {
            games->alertGameWindow();
        }
    }
}
