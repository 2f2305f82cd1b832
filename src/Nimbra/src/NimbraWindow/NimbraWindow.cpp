/*
 * Hosts the game's picture in a native window and turns Qt events into signals for the rest of the
 * program. Mouse positions leave as fractions of the window, keys as Windows virtual-key codes,
 * and moves as the start and end of a drag. Placement, fixed size, pointer confinement and input
 * method state are driven from outside through methods and slots. The event handlers share cached
 * state such as windowSize, the last pointer position and the screen's scale, so that state has to
 * be updated before the signals that depend on it.
 */
#include "NimbraWindow/NimbraWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

#include "Logging/Logging.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "display/windows.h"
#include "win/window_control.h"

namespace {

// Windows virtual-key codes, the form in which key state is recorded and key signals are sent on
// every platform here.
constexpr int kWindowVkShift = 0x10;
constexpr int kWindowVkControl = 0x11;
constexpr int kWindowVkMenu = 0x12;
constexpr int kVkLWin = 0x5B;
constexpr int kVkRWin = 0x5C;

bool windowOnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Offscreen platforms give no keysym: the Qt key decides.
int virtualKeyOfQtKey(int key) {
    // Letters and digits use their ASCII values as codes: Key_C gives 'A' + 2 = 0x43. F5 likewise
    // gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return 'A' + (key - Qt::Key_A);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return '0' + (key - Qt::Key_0);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return 0x70 + (key - Qt::Key_F1);
    }
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift:
        return kWindowVkShift;
    case Qt::Key_Control:
        return kWindowVkControl;
    case Qt::Key_Alt:
        return kWindowVkMenu;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    // Zero means there is no code, and the key handlers then send nothing.
    default: return 0;
    }
}

// The left/right variant a generic modifier key event was, from its keysym.
int variantOfKeysym(uint32_t keysym) {
    switch (keysym) {
    case 0xffe1: return 0xA0;  // Shift_L
    case 0xffe2: return 0xA1;  // Shift_R
    case 0xffe3: return 0xA2;  // Control_L
    case 0xffe4: return 0xA3;  // Control_R
    case 0xffe9: return 0xA4;  // Alt_L
    case 0xffea: return 0xA5;  // Alt_R
    // Any other key has no left/right variant.
    default: return 0;
    }
}

}  // namespace

// Builds the native window, its two overlays and the watches for moves and screen changes. The
// order matters: winId() forces the native window into being, and the registration, the overlays
// and windowHandle() below rely on it.
NimbraWindow::NimbraWindow() : QWidget(nullptr) {
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // The core's presents are the only pixels of this window.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    resize(1280, 720);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Text input stays off until triggerActivateIME_slot() turns it on.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Delivers move events even when no button is held, which relative motion depends on.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    nativeHandle = static_cast<uint64_t>(winId());
    if (!windowOnX11()) {
        // Without an X server the display layer's registry stands for the native window.
        registered = display::registerWindow(reinterpret_cast<WindowHandle>(nativeHandle), 1280, 720);
    }
    // With deleteLater as the deleter, dropping the last reference destroys the overlay at a later
    // turn of the event loop, not inside the caller.
    interactiveOverlay = QSharedPointer<GameWindowOverlayWidget>(new GameWindowOverlayWidget(this),
                                                                 &QObject::deleteLater);
    interactiveOverlay->refreshContent();
    toastOverlay = QSharedPointer<GameWindowOverlayWidget>(new GameWindowOverlayWidget(this), &QObject::deleteLater);
    toastOverlay->refreshContent();
    moveQuiet = TimerOperator::createTimer(this, true);
    // Runs once no move has come for the quiet period, which is taken as the end of the drag.
    connect(moveQuiet, &TimerOperator::TickTimer::timeout, this, [this] {
        moveLoop = false;
        emit triggerWindowMove(false);
    });
    if (QWindow* handle = windowHandle()) {
        // Fills screenRatio and screenDpi first, so the handler below has values to compare
        // against.
        watchScreen(handle->screen());
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            // The old values are saved because watchScreen() overwrites them; moving to a screen
            // with the same scale then sends no signal.
            const qreal ratio = screenRatio;
            const qreal dpi = screenDpi;
            watchScreen(screen);
            if (!qFuzzyCompare(ratio, screenRatio) || !qFuzzyCompare(dpi, screenDpi)) {
                emit triggerDpiChange();
            }
        });
    }
}

void NimbraWindow::watchScreen(QScreen* screen) {
    // Otherwise a DPI change on the screen just left would overwrite the values of the current
    // one.
    disconnect(screenDpiWatch);
    if (screen == nullptr) {
        return;
    }
    screenRatio = screen->devicePixelRatio();
    screenDpi = screen->logicalDotsPerInch();
    screenDpiWatch = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this, screen](qreal dpi) {
        // Both values are refreshed before the signal, so receivers see the new scale.
        screenDpi = dpi;
        screenRatio = screen->devicePixelRatio();
        emit triggerDpiChange();
    });
}

// Moves the window from code without it counting as a drag. The flag covers move events delivered
// inside move(), and the time stamp covers the window system's later answer.
void NimbraWindow::placeAt(QPoint position) {
    placing = true;
    move(position);
    placing = false;
    placedAtMs = TimerOperator::processMSecs();
    lastPosition = pos();
    // A hidden window has no position to compare with, so the first move after showing is just
    // recorded.
    hasPosition = isVisible();
}

bool NimbraWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (eventType == "xcb_generic_event_t") {
        const int idle = winplatform::menuIdleChangeOf(message);
        // A negative result means the event says nothing about menu idling. Each event still goes
        // on to Qt.
        if (idle >= 0) {
            emit triggerEnterIdle(idle == 1);
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

NimbraWindow::~NimbraWindow() {
    // The pointer is given back while the window still exists.
    if (clipped) {
        winplatform::releasePointer();
    }
    interactiveOverlay.reset();
    toastOverlay.reset();
    if (registered) {
        display::destroyWindow(reinterpret_cast<WindowHandle>(nativeHandle));
    }
}

QPointF NimbraWindow::normalised(QPointF local) const {
    const float width = static_cast<float>(windowSize.width());
    const float height = static_cast<float>(windowSize.height());
    // Avoids dividing by zero while the window has no area.
    if (width <= 0 || height <= 0) {
        return QPointF(0, 0);
    }
    // In a 1280x720 window, (640, 180) becomes (0.5, 0.25). Nothing is clamped, so a drag beyond
    // the window gives values below 0 or above 1.
    return QPointF(static_cast<float>(local.x()) / width, static_cast<float>(local.y()) / height);
}

int NimbraWindow::virtualKeyOf(const QKeyEvent* event) {
    // The keysym has priority; the Qt key is consulted when it yields no code.
    const int fromKeysym = winplatform::virtualKeyFromKeysym(event->nativeVirtualKey());
    return fromKeysym != 0 ? fromKeysym : virtualKeyOfQtKey(event->key());
}

QPoint NimbraWindow::centre() const { return QPoint(width() / 2, height() / 2); }

bool NimbraWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate: {
        LOG_DEBUG("WM_ACTIVATE: {}.", 1);
        // geometry() leaves out the frame, so activating through the title bar counts as outside
        // and the second argument is true.
        const bool inside = frameGeometry().contains(QCursor::pos()) && geometry().contains(QCursor::pos());
        emit triggerActive(true, !inside);
        break;
    }
    case QEvent::WindowDeactivate:
        LOG_DEBUG("WM_ACTIVATE: {}.", 0);
        emit triggerActive(false, false);
        break;
    case QEvent::ScreenChangeInternal:
        emit triggerDisplayChange();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void NimbraWindow::mousePressEvent(QMouseEvent* event) {
    // Sends the position with no relative motion first, so receivers know where the pointer is
    // before the button goes down.
    emit triggerMouseMove(normalised(event->localPos()), QSize(0, 0));
    emit triggerMousePress(event->button(), normalised(event->localPos()));
}

void NimbraWindow::mouseReleaseEvent(QMouseEvent* event) {
    emit triggerMouseRelease(event->button(), normalised(event->localPos()));
}

QPoint NimbraWindow::devicePixels(const QPointF& screenPos, qreal devicePixelRatio) {
    // Scales before rounding, which keeps the fraction: 100.5 at ratio 1.5 is 150.75 and becomes
    // 151.
    return (screenPos * devicePixelRatio).toPoint();
}

void NimbraWindow::mouseMoveEvent(QMouseEvent* event) {
    // Relative motion is the pointer's own delta; while the cursor is held, it is warped back to the
    // middle after every step so the delta never runs out at the edge.
    const QPoint global = event->globalPos();
    const qreal ratio = devicePixelRatioF();
    const QPoint device = devicePixels(event->screenPos(), ratio);
    QSize relative(0, 0);
    // The first event has nothing to be measured from and reports zero motion.
    if (hasLastPos) {
        relative = QSize(device.x() - lastGlobalPos.x(), device.y() - lastGlobalPos.y());
    }
    lastGlobalPos = device;
    hasLastPos = true;
    if (clipped) {
        const QPoint middle = mapToGlobal(centre());
        // lastGlobalPos was already updated above, so dropping this event loses no reference
        // point.
        if (global == middle) {
            return;  // our own warp
        }
        QCursor::setPos(screen(), middle);
        // The next delta has to start from the middle. With the middle at (640, 360) and ratio 1,
        // a move to (645, 360) reports (5, 0); without this line the way back would count as
        // motion too.
        lastGlobalPos = devicePixels(middle, ratio);
    }
    emit triggerMouseMove(normalised(event->localPos()), relative);
}

void NimbraWindow::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Purely horizontal scrolling has a zero y and sends nothing, though the event is still
    // accepted.
    if (delta != 0) {
        emit triggerMouseWheel(delta);
    }
    event->accept();
}

void NimbraWindow::keyPressEvent(QKeyEvent* event) {
    // There is no return, so Q also goes through the ordinary key handling below.
    if (event->key() == Qt::Key_Q && (event->modifiers() & Qt::AltModifier)) {
        emit triggerAltQPress();
        event->ignore();
    }
    // While a Windows key is held, other presses are neither recorded nor sent.
    if (winplatform::isKeyDown(kVkLWin) || winplatform::isKeyDown(kVkRWin)) {
        return;
    }
    const int code = virtualKeyOf(event);
    // The left or right variant is recorded beside the code itself, so both can be queried; the
    // signal below carries just the code.
    if (const int variant = variantOfKeysym(event->nativeVirtualKey())) {
        winplatform::setKeyDown(variant, true);
    }
    if (code == kVkLWin || code == kVkRWin) {
        winplatform::setKeyDown(code, true);
        return;
    }
    if (code != 0) {
        winplatform::setKeyDown(code, true);
        if (code == 0x14 || code == 0x90 || code == 0x91) {
            // Lock keys flip once per physical press; counting repeats would make the state
            // flicker while the key is held.
            if (!event->isAutoRepeat()) {
                winplatform::setLockToggled(code, !winplatform::isLockToggled(code));
            }
        }
        emit triggerKeyDown(code);
    }
}

void NimbraWindow::keyReleaseEvent(QKeyEvent* event) {
    const int code = virtualKeyOf(event);
    // A held key therefore sends many triggerKeyDown signals but one triggerKeyUp.
    if (event->isAutoRepeat()) {
        return;  // Windows repeats downs only
    }
    if (const int variant = variantOfKeysym(event->nativeVirtualKey())) {
        winplatform::setKeyDown(variant, false);
    }
    // Has to come before the check below: the key is still marked as down here, and that check
    // would return without clearing it.
    if (code == kVkLWin || code == kVkRWin) {
        winplatform::setKeyDown(code, false);
        return;
    }
    if (winplatform::isKeyDown(kVkLWin) || winplatform::isKeyDown(kVkRWin)) {
        return;
    }
    if (code != 0) {
        winplatform::setKeyDown(code, false);
        emit triggerKeyUp(code);
    }
}

void NimbraWindow::inputMethodEvent(QInputMethodEvent* event) {
    // Text still being composed has no commit string and is not forwarded.
    if (!event->commitString().isEmpty()) {
        emit triggerIMEInput(event->commitString());
    }
    event->accept();
}

QVariant NimbraWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        // A zero-width rectangle along the left edge is offered as the text cursor, since the
        // window has no text field of its own.
        return QRect(0, 1, 0, height());
    }
    if (query == Qt::ImEnabled) {
        // Answers from the attribute that triggerActivateIME_slot() sets.
        return testAttribute(Qt::WA_InputMethodEnabled);
    }
    return QWidget::inputMethodQuery(query);
}

void NimbraWindow::updateCompositionWindow() {
    if (QInputMethod* method = QGuiApplication::inputMethod()) {
        method->update(Qt::ImCursorRectangle);
    }
}

void NimbraWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The cursor rectangle's place on the screen moves with the window, so the input method is
    // asked to read it again.
    updateCompositionWindow();
    if (!isVisible()) {
        hasPosition = false;
        return;
    }
    // The window system's answer to a placement (a clamp into the screen, the frame) comes as
    // its own move, soon after.
    const bool settling = event->spontaneous() && placedAtMs >= 0 &&
                          TimerOperator::processMSecs() - placedAtMs < kMoveLoopQuietMs;
    // A drag is a real change of position that neither placeAt() nor the window system's reply to
    // it caused. The first such move sends true, and each one restarts the quiet timer.
    if (!placing && !settling && hasPosition && event->pos() != lastPosition) {
        if (!moveLoop) {
            moveLoop = true;
            emit triggerWindowMove(true);
        }
        moveQuiet->start(kMoveLoopQuietMs);
    }
    // Updated for ignored moves as well, so the next comparison starts from where the window
    // really is.
    lastPosition = event->pos();
    hasPosition = true;
}

void NimbraWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Set before the signal, so mouse positions normalised by then use the new size.
    windowSize = size();
    if (registered) {
        // Registers the same handle again with its new size.
        display::registerWindow(reinterpret_cast<WindowHandle>(nativeHandle), static_cast<uint32_t>(width()),
                                static_cast<uint32_t>(height()));
    }
    emit gameWindowSizeChanged(windowSize);
}

void NimbraWindow::closeEvent(QCloseEvent* event) {
    // A close request does not close the window; it is passed on as a signal when closeEnabled
    // allows it.
    event->ignore();
    if (closeEnabled) {
        emit triggerCloseGameWindow();
    }
}

void NimbraWindow::showEvent(QShowEvent* event) {
    // Deferred to the next turn of the event loop, so receivers run after the show has been
    // handled.
    QTimer::singleShot(0, this, [this] { emit triggerShow(); });
    QWidget::showEvent(event);
}

// Empty because anything painted here would land on top of the presented frames.
void NimbraWindow::paintEvent(QPaintEvent*) {}

void NimbraWindow::enterFullScreen(const QScreen* monitor) {
    // Remembered so that applyGameWindowSize() later uses the monitor's size instead of the
    // game's.
    fullScreenMode = true;
    if (monitor == nullptr) {
        monitor = screen();
    }
    // The fixed size is the monitor's in logical pixels: the game size, in physical pixels, would
    // reach past the monitor at any scale above 100 %.
    if (monitor != nullptr) {
        fixSize(monitor->geometry().size());
        // Placed on the target monitor before going full screen there. A 3840x2160 monitor at
        // ratio 2.0 has a geometry of 1920x1080.
        placeAt(monitor->geometry().topLeft());
    }
    showFullScreen();
}

void NimbraWindow::applyGameWindowSize(double devicePixelRatio) {
    QSize size = gameSizeValue;
    if (size.isEmpty()) {
        // No game resolution could be chosen: the window keeps the size it has.
        LOG_WARN("Game window size is invalid: ({},{}).", size.width(), size.height());
        return;
    }
    // In full screen the game size has to be valid but does not set the window's size.
    if (fullScreenMode && screen() != nullptr) {
        size = screen()->geometry().size();
    } else if (devicePixelRatio > 0) {
        // 1600x900 at ratio 1.25 becomes 1280x720 logical pixels. A ratio of zero or less leaves
        // the size undivided.
        size = QSize(static_cast<int>(std::round(size.width() / devicePixelRatio)),
                     static_cast<int>(std::round(size.height() / devicePixelRatio)));
    }
    fixSize(size);
}

void NimbraWindow::fixSize(QSize size) {
    // With equal minimum and maximum the user cannot resize the window, and the size changes
    // through this method.
    setMaximumSize(size);
    setMinimumSize(size);
    setFixedSize(size);
    LOG_INFO("Game window size is update: ({},{}).", size.width(), size.height());
}

void NimbraWindow::triggerClipCursor_slot(bool clip) {
    if (nativeHandle == 0) {
        return;
    }
    if (clip) {
        // Holds what confinePointer() reports, and mouseMoveEvent() warps the cursor back just
        // while it is true.
        clipped = winplatform::confinePointer(this);
        QCursor::setPos(screen(), mapToGlobal(centre()));
        // Makes the middle the reference point, so the jump there is not reported as motion.
        lastGlobalPos = devicePixels(mapToGlobal(centre()), devicePixelRatioF());
        hasLastPos = true;
    } else {
        if (clipped) {
            winplatform::releasePointer();
        }
        clipped = false;
    }
}

void NimbraWindow::triggerMoveCursorPercent_slot(float x, float y) {
    // The reverse of normalised(): (0.5, 0.25) in a 1280x720 window is the point (640, 180).
    const QPoint point(static_cast<int>(windowSize.width() * x), static_cast<int>(windowSize.height() * y));
    QCursor::setPos(screen(), mapToGlobal(point));
}

void NimbraWindow::triggerActivateIME_slot(bool isActivate) {
    // Set before the update below, because the input method then queries ImEnabled, which reads
    // this attribute.
    setAttribute(Qt::WA_InputMethodEnabled, isActivate);
    if (isActivate) {
        if (nativeHandle != 0) {
            updateCompositionWindow();
        } else {
            LOG_ERROR("WID not created.");
        }
    }
    if (QInputMethod* method = QGuiApplication::inputMethod()) {
        method->update(Qt::ImEnabled);
    }
}
