/*
 * Creates, shows and destroys the single game window together with its overlay, and scales design
 * sizes to the window's current size. setUpGameWindow connects the window's size signal to the
 * scaler, which stores the new size and then reruns the registered callbacks. createGameWindow has
 * to come before showGameWindow, which does nothing without a window. When the window reports that
 * it was shown, the screen resolution is read as the baseline for later display signals; a
 * difference raises a toast and, in exclusive full screen, makes the window leave and re-enter
 * that state.
 */
#include "NimbraWindow/NimbraWindowController.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraPreviewWindowController.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "win/window_control.h"

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }

// Scales value by current / design: 40 in a window 1280 wide against 1920 gives 26.67, so 27. With
// bounded set, a dimension equal to lowerDimension yields lowerValue, one above upperDimension
// yields value unscaled, and the rest does not fall below lowerValue.
int scaleRule(int value, int current, int design, bool bounded, int lowerDimension, int upperDimension,
              int lowerValue) {
    if (bounded) {
        if (current == lowerDimension) {
            return lowerValue;
        }
        // The comparison is strict, so a dimension equal to upperDimension is still scaled.
        if (current > upperDimension) {
            return value;
        }
    }
    // The division has to be done in float: as integers, 1280 / 1920 would be 0.
    int result = roundHalfAway(value * (static_cast<float>(current) / static_cast<float>(design)));
    if (bounded) {
        result = std::max(result, lowerValue);
    }
    return result;
}

// A scaled value divided by the device pixel ratio of the preview's screen, truncated, while a
// preview is open on a screen scaled above 100 %; unchanged otherwise.
int byPreviewRatio(int value) {
    // Any link of this chain may be null; the ratio then stays 1.0 and the value passes through.
    NimbraApp* app = NimbraApp::instance();
    NimbraPreviewWindowController* previews = app != nullptr ? app->previewWindowController() : nullptr;
    QScreen* screen = previews != nullptr ? previews->previewScreen() : nullptr;
    const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    // At a ratio of 1.5 a value of 25 becomes 16.67 and is cut to 16.
    return ratio > 1.0 ? static_cast<int>(value / ratio) : value;
}

}  // namespace

NimbraWindowScaler::~NimbraWindowScaler() {
    // The map owns the callback lists but not the objects used as keys, so only the lists are
    // deleted.
    qDeleteAll(callbacks);
}

// windowScaler() makes the scaler on demand, so null means that the application or its controller
// is absent.
NimbraWindowScaler* NimbraWindowScaler::instance() {
    NimbraApp* app = NimbraApp::instance();
    NimbraWindowController* controller = app != nullptr ? app->windowController() : nullptr;
    return controller != nullptr ? controller->windowScaler() : nullptr;
}

void NimbraWindowScaler::addScaleCallback(QObject* object, std::function<void()> callback) {
    if (object == nullptr) {
        return;
    }
    auto found = callbacks.find(object);
    if (found != callbacks.end()) {
        // Further callbacks of an object join its list, so destroyed is connected only once per
        // object.
        found.value()->append(std::move(callback));
        return;
    }
    callbacks.insert(object, new QList<std::function<void()>>{std::move(callback)});
    // The object is already being torn down when destroyed arrives, so its pointer serves only as
    // a map key here. take() removes the entry and hands over the list, which keeps later passes
    // of rescaleAll away from a dead object.
    connect(object, &QObject::destroyed, this, [this](QObject* gone) { delete callbacks.take(gone); });
}

void NimbraWindowScaler::rescaleAll() {
    // The loop runs over a snapshot of the keys because a callback may register or destroy objects
    // and so change the map. Objects added during the pass wait for the next one.
    const QList<QObject*> keys = callbacks.keys();
    for (QObject* key : keys) {
        // Looked up again for each key: an earlier callback may have destroyed this object, and
        // its entry is then gone.
        auto found = callbacks.find(key);
        if (found == callbacks.end()) {
            continue;
        }
        // The copy lets a callback add another one for the same object without disturbing this
        // loop.
        const QList<std::function<void()>> list = *found.value();
        for (const auto& callback : list) {
            callback();
        }
    }
}

int NimbraWindowScaler::scaleByWidth(int value, bool bounded, int lowerDimension, int upperDimension,
                                     int lowerValue) const {
    // isEmpty() is true as soon as one side is zero or less, so until a size has been set the
    // result is 0, even for a bounded value.
    if (windowSize.isEmpty()) {
        return 0;
    }
    return byPreviewRatio(
        scaleRule(value, windowSize.width(), 1920, bounded, lowerDimension, upperDimension, lowerValue));
}

int NimbraWindowScaler::scaleByHeight(int value, bool bounded, int lowerDimension, int upperDimension,
                                      int lowerValue) const {
    if (windowSize.isEmpty()) {
        return 0;
    }
    return byPreviewRatio(
        scaleRule(value, windowSize.height(), 1080, bounded, lowerDimension, upperDimension, lowerValue));
}

// Takes the larger of the width and height results. In a 1600 x 720 window, 100 gives 83 by width
// and 67 by height, so 83, given a minimum of 50 and an upper dimension of 1920.
int NimbraWindowScaler::scaleBySize(int value, int minimum, int upperDimension) const {
    const int byWidth = windowSize.isEmpty() ? 0
                                             : byPreviewRatio(scaleRule(value, windowSize.width(), 1920, true,
                                                                        minimum, upperDimension, minimum));
    const int byHeight = windowSize.isEmpty()
                             ? 0
                             : byPreviewRatio(scaleRule(value, windowSize.height(), 1080, true, minimum,
                                                        upperDimension, minimum));
    // minimum is applied once more because byPreviewRatio may have shrunk a bounded result below
    // it, and because both results are 0 without a window size.
    return std::max({byWidth, byHeight, minimum});
}

// The height that keeps the aspect ratio: 16 x 9 at width 1000 gives 562.5, rounded to 563. A zero
// aspect width gives 0 instead of a division by zero.
int heightForWidth(QSize aspect, int width) {
    if (aspect.width() == 0) {
        return 0;
    }
    return static_cast<int>(std::round(static_cast<float>(aspect.height()) * width / aspect.width()));
}

NimbraWindowController::NimbraWindowController(QObject* parent) : QObject(parent) {}

// The window and the overlay have no QObject parent and must be deleted here; the scaler is a
// child of the controller and goes with it.
NimbraWindowController::~NimbraWindowController() { destroyGameWindow(); }

NimbraWindow* NimbraWindowController::createGameWindow(bool* created) {
    const bool make = gameWindow == nullptr;
    if (make) {
        setUpGameWindow();
    }
    if (created != nullptr) {
        *created = make;
    }
    return gameWindow;
}

void NimbraWindowController::setUpGameWindow() {
    gameWindow = new NimbraWindow();
    // Connected before applyGameWindowSize below, so that a size change it causes already reaches
    // the scaler. The size is stored before the callbacks run, since they compute from it.
    connect(gameWindow, &NimbraWindow::gameWindowSizeChanged, this, [this](QSize size) {
        NimbraWindowScaler* s = windowScaler();
        s->setWindowSize(size);
        s->rescaleAll();
    });
    connect(gameWindow, &NimbraWindow::triggerShow, this, &NimbraWindowController::resetScreenWatcher);
    ConfigCenter* config = ConfigCenter::instance();
    // Read once per window: showing, refreshing and DPI handling all follow this stored value, so
    // a later change of the setting takes effect with the next window.
    exclusiveFullScreen = config != nullptr && config->gameWindowExclusiveFullscreen();
    NimbraApp* app = NimbraApp::instance();
    NimbraWindowManager* manager = app != nullptr ? app->windowManager() : nullptr;
    QScreen* screen = manager != nullptr ? manager->currentScreen() : nullptr;
    const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    const QSize size = BusinessDataOperator::getGameResolution();
    KibanaWorker::OnActionStepMsg(
        QStringLiteral("Game windows initial, windows size: (%1x%2), is fullscreen: %3, screen dpi:%4.")
            .arg(size.width())
            .arg(size.height())
            .arg(exclusiveFullScreen ? "true" : "false")
            .arg(ratio));
    // Mode and game size must be set before applyGameWindowSize, which works from them. Windowed,
    // 1920 x 1080 at a ratio of 1.5 becomes 1280 x 720 logical.
    gameWindow->setFullScreenMode(exclusiveFullScreen);
    gameWindow->setGameSize(size);
    gameWindow->applyGameWindowSize(ratio);
    createOverlayController();
}

void NimbraWindowController::createOverlayController() {
    overlay = new GameWindowOverlayController();
    overlay->init(gameWindow->interactiveOverlayWidget().data(), gameWindow->toastOverlayWidget().data());
    connect(overlay, &GameWindowOverlayController::triggerActiveGameWindow, gameWindow, &QWidget::activateWindow);
    connect(overlay, &GameWindowOverlayController::enabledGameWindowCloseChanged, gameWindow,
            &NimbraWindow::setCloseEnabled);
    // close() sends a close event, so this request passes through the window's own closeEvent.
    connect(overlay, &GameWindowOverlayController::closeWindowReceived, gameWindow, &QWidget::close);
}

void NimbraWindowController::showGameWindow(QScreen* screen) {
    if (gameWindow == nullptr) {
        return;
    }
    // Asked before show(), which may itself change the foreground. Without X11 windows the
    // application counts as owning it.
    const bool ownsForeground = !gameWindow->isX11Window() || winplatform::ownsForeground();
    gameWindow->show();
    QScreen* target = screen != nullptr ? screen : gameWindow->screen();
    const QRect geometry = target != nullptr ? target->geometry() : QRect();
    // QRectF gives the exact middle, where QRect's centre would be rounded down. On a 1920 x 1080
    // screen at the origin it is (960, 540), which puts a 1280 x 720 window at (320, 180).
    const QPointF centre = QRectF(geometry).center();
    const QPoint movePoint(static_cast<int>(centre.x() - gameWindow->width() * 0.5),
                           static_cast<int>(centre.y() - gameWindow->height() * 0.5));
    gameWindow->placeAt(movePoint);
    KibanaWorker::OnActionStepMsg(
        QStringLiteral("Show game window, window size:(%1,%2), center point:(%3,%4), screen valid:%5, screen "
                       "geometry:(%6,%7,%8,%9), is full screen:%10, window move point:(%11,%12).")
            .arg(gameWindow->width())
            .arg(gameWindow->height())
            .arg(centre.x())
            .arg(centre.y())
            .arg(screen != nullptr ? "true" : "false")
            .arg(geometry.x())
            .arg(geometry.y())
            .arg(geometry.width())
            .arg(geometry.height())
            .arg(exclusiveFullScreen ? 1 : 0)
            .arg(movePoint.x())
            .arg(movePoint.y()));
    if (exclusiveFullScreen) {
        gameWindow->enterFullScreen(target);
        bringGameWindowToFront();
    } else if (ownsForeground) {
        bringGameWindowToFront();
    } else {
        // Windowed and not in the foreground, the window only asks for attention and takes no
        // focus from the program in use.
        alertGameWindow();
    }
    // Comes last, so that raising the game window above does not leave it over its overlays.
    if (overlay != nullptr) {
        overlay->raiseOverlays();
    }
}

void NimbraWindowController::bringGameWindowToFront() {
    if (gameWindow == nullptr) {
        return;
    }
    if (gameWindow->isMinimized()) {
        gameWindow->showNormal();
    }
    gameWindow->activateWindow();
    gameWindow->raise();
    // Only on X11 is the handle a window id that raiseWindow can use; elsewhere it is a registry
    // id.
    if (gameWindow->isX11Window()) {
        winplatform::raiseWindow(gameWindow->nativeWindowHandle());
    }
}

bool NimbraWindowController::isGameWindowActive() const {
    return gameWindow != nullptr && gameWindow->isActiveWindow();
}

// Can be called repeatedly. The pointers are reset because the other methods test them, and
// createGameWindow builds a new window only when it finds null.
void NimbraWindowController::destroyGameWindow() {
    if (gameWindow != nullptr) {
        gameWindow->hide();
        delete gameWindow;
        gameWindow = nullptr;
    }
    delete overlay;
    overlay = nullptr;
}

void NimbraWindowController::alertGameWindow() {
    if (gameWindow != nullptr) {
        // A duration of 0 keeps the alert up until the window becomes active.
        QApplication::alert(gameWindow, 0);
    }
}

// Made on first use and kept when the game window is destroyed, so registered callbacks carry over
// to the next window.
NimbraWindowScaler* NimbraWindowController::windowScaler() {
    if (scaler == nullptr) {
        scaler = new NimbraWindowScaler(this);
    }
    return scaler;
}

QCursor NimbraWindowController::createGameCursor() {
    if (gameWindow == nullptr) {
        return QCursor();
    }
    QScreen* screen = gameWindow->screen();
    const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    int height = 32;
    if (!qFuzzyCompare(ratio, 1.0) && screen != nullptr) {
        height = static_cast<int>(32.0 * ratio);
        const QSize physical(roundHalfAway(screen->size().width() * ratio),
                             roundHalfAway(screen->size().height() * ratio));
        // Compares game height with physical screen height. At ratio 1.5 on a screen 2160 pixels
        // high the cursor starts at 48; a game height of 1620 gives 0.75, so 36. A factor above 1
        // is ignored.
        const float f = static_cast<float>(gameWindow->gameSize().height()) / static_cast<float>(physical.height());
        if (!qFuzzyCompare(f, 1.0f) && f <= 1.0f) {
            height = static_cast<int>(height * f);
        }
    }
    qInfo().noquote() << QStringLiteral("Generator cursor, current dpi:%1, current cursor height:%2.")
                             .arg(ratio)
                             .arg(height);
    // Kept between 32 and 64 pixels: a height of 24 becomes 32, and 80 becomes 64.
    const int side = std::min(64, std::max(32, height));
    QPixmap pixmap(QStringLiteral(":/cursors/cursor_arrow64x64.png"));
    if (pixmap.isNull()) {
        return QCursor(Qt::ArrowCursor);
    }
    pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Marks the pixels as physical, so 36 of them at a ratio of 1.5 cover 24 logical units.
    pixmap.setDevicePixelRatio(ratio);
    return QCursor(pixmap, 0, 0);
}

void NimbraWindowController::resetScreenWatcher() {
    if (gameWindow == nullptr) {
        return;
    }
    screenSize = BusinessDataOperator::getScreenResolution(gameWindow);
    if (QWindow* handle = gameWindow->windowHandle()) {
        // The window can be shown many times; UniqueConnection prevents duplicate connections and
        // needs a member function, not a lambda. Queued delivery lets the current event finish
        // before the screen is read.
        connect(handle, &QWindow::screenChanged, this, &NimbraWindowController::screenChanged_slot,
                static_cast<Qt::ConnectionType>(Qt::UniqueConnection | Qt::QueuedConnection));
    } else {
        LOG_ERROR("Reset screen watcher error.");
    }
    connect(gameWindow, &NimbraWindow::triggerDisplayChange, this, &NimbraWindowController::onDisplayChanged,
            static_cast<Qt::ConnectionType>(Qt::UniqueConnection | Qt::QueuedConnection));
    connect(gameWindow, &NimbraWindow::triggerDpiChange, this, &NimbraWindowController::triggerDpiChange_slot,
            static_cast<Qt::ConnectionType>(Qt::UniqueConnection | Qt::QueuedConnection));
    KibanaWorker::OnActionStepMsg(QStringLiteral("After show Nimbra window,current screen resolution is: (%1,%2)")
                                      .arg(screenSize.width())
                                      .arg(screenSize.height()));
}

// The screen argument is not needed, because onDisplayChanged reads the resolution afresh.
void NimbraWindowController::screenChanged_slot(QScreen*) { onDisplayChanged(); }

void NimbraWindowController::onDisplayChanged() {
    LOG_INFO("Game window attach Display is changed.");
    if (gameWindow == nullptr) {
        return;
    }
    const QSize newSize = BusinessDataOperator::getScreenResolution(gameWindow);
    LOG_INFO("Current screen size:({},{}), New screen size:({},{}).", screenSize.width(), screenSize.height(),
             newSize.width(), newSize.height());
    // Several signals can report one change. The first stores the new size, so the others find no
    // difference; moving to a screen of equal resolution does nothing either.
    if (newSize != screenSize) {
        screenSize = newSize;
        showResolutionChangedTip();
        refreshFullScreen();
    }
}

void NimbraWindowController::showResolutionChangedTip() {
    LOG_INFO("Attach game window display screen size changed.");
    if (overlay != nullptr) {
        overlay->showToast(uiText("pc_game_window_resolution_changed_tips"), false, 3000);
    }
}

void NimbraWindowController::refreshFullScreen() {
    if (!exclusiveFullScreen || gameWindow == nullptr) {
        return;
    }
    LOG_INFO("Game window is refresh on full screen mode, set normal state now.");
    gameWindow->showNormal();
    // Full screen is entered again only after the event loop has had time to process the return to
    // normal. With this as context, the call is dropped if the controller is destroyed first.
    QTimer::singleShot(100, this, [this] {
        // destroyGameWindow may have run during the delay.
        if (gameWindow == nullptr) {
            return;
        }
        LOG_INFO("Game window is refresh on full screen mode,set full screen state now.");
        QScreen* screen = gameWindow->screen();
        gameWindow->applyGameWindowSize(screen != nullptr ? screen->devicePixelRatio() : 1.0);
        gameWindow->enterFullScreen();
    });
}

void NimbraWindowController::triggerDpiChange_slot() {
    LOG_INFO("Game window attach DPI is changed.");
    if (exclusiveFullScreen) {
        refreshFullScreen();
    } else if (gameWindow != nullptr) {
        QScreen* screen = gameWindow->screen();
        gameWindow->applyGameWindowSize(screen != nullptr ? screen->devicePixelRatio() : 1.0);
    }
}
