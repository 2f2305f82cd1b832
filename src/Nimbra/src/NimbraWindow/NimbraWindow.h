#pragma once

#include <QPointF>
#include <QPoint>
#include <QSharedPointer>
#include <QSize>
#include <QWidget>

#include <cstdint>

class GameWindowOverlayWidget;
class QScreen;

namespace TimerOperator {
class TickTimer;
}

// The top-level native window the core presents the streamed picture into. It paints nothing
// itself, so nothing of the client ever covers the picture; it turns the player's input and the
// window's state into signals. Mouse positions leave it as fractions of its logical size.
class NimbraWindow : public QWidget {
    Q_OBJECT
public:
    NimbraWindow();
    ~NimbraWindow() override;

    QSize gameSize() const { return gameSizeValue; }
    void setGameSize(QSize size) { gameSizeValue = size; }
    bool isFullScreenMode() const { return fullScreenMode; }
    void setFullScreenMode(bool on) { fullScreenMode = on; }
    // Full screen on the monitor (the window's own screen when none is named): the window covers it
    // exactly, whatever the game size and the desktop's scale.
    void enterFullScreen(const QScreen* monitor = nullptr);
    void setCloseEnabled(bool enabled) { closeEnabled = enabled; }
    // Windowed: the game size in physical pixels divided by the ratio. Full screen: the monitor's size.
    void applyGameWindowSize(double devicePixelRatio);
    // Moves the window for the client; only the player's moves count as a move loop.
    void placeAt(QPoint position);
    // Moves closer together than this belong to one move loop.
    static constexpr int kMoveLoopQuietMs = 300;
    void updateCompositionWindow();

    // The native id the core presents into.
    uint64_t nativeWindowHandle() const { return nativeHandle; }
    // False on a platform without X11 windows, where the handle is a display-layer registry id.
    bool isX11Window() const { return !registered; }
    QSharedPointer<GameWindowOverlayWidget> interactiveOverlayWidget() const { return interactiveOverlay; }
    QSharedPointer<GameWindowOverlayWidget> toastOverlayWidget() const { return toastOverlay; }

    // The fraction of the window's logical size at a local position.
    QPointF normalised(QPointF local) const;
    // Windows virtual-key code of a key event; 0 when it has none.
    static int virtualKeyOf(const QKeyEvent* event);
    // A screen position in the device pixels the pointer moves by: relative motion is counted in
    // these, so that the game gets the pointer's own motion whatever the display's scale.
    static QPoint devicePixels(const QPointF& screenPos, qreal devicePixelRatio);

    QPaintEngine* paintEngine() const override { return nullptr; }

signals:
    void triggerActive(bool isActive, bool clickInNonClientArea);
    void triggerWindowMove(bool startMove);
    void triggerEnterIdle(bool enterIdle);
    void triggerMousePress(Qt::MouseButton button, QPointF pos);
    void triggerMouseRelease(Qt::MouseButton button, QPointF pos);
    void triggerMouseMove(QPointF pos, QSize relative);
    void triggerMouseWheel(int delta);
    void triggerKeyDown(int keyCode);
    void triggerKeyUp(int keyCode);
    void triggerIMEInput(QString text);
    void triggerAltQPress();
    void triggerCloseGameWindow();
    void gameWindowSizeChanged(QSize size);
    void triggerShow();
    void triggerDisplayChange();
    void triggerDpiChange();

public slots:
    void triggerClipCursor_slot(bool clip);
    void triggerMoveCursorPercent_slot(float x, float y);
    void triggerActivateIME_slot(bool isActivate);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    QPoint centre() const;
    void watchScreen(QScreen* screen);
    void fixSize(QSize size);

    QSize gameSizeValue{0, 0};
    QSize windowSize;
    uint64_t nativeHandle = 0;
    QSharedPointer<GameWindowOverlayWidget> interactiveOverlay;
    QSharedPointer<GameWindowOverlayWidget> toastOverlay;
    bool closeEnabled = true;
    bool fullScreenMode = false;
    bool registered = false;  // a registry window of the display layer (no X11 window)
    bool clipped = false;
    bool hasLastPos = false;
    QPoint lastGlobalPos;  // in device pixels
    int wheelRemainder = 0;
    // Move loop: the first move of the player's starts it, a pause of kMoveLoopQuietMs ends it.
    TimerOperator::TickTimer* moveQuiet = nullptr;
    bool moveLoop = false;
    bool placing = false;
    qint64 placedAtMs = -1;  // process clock of the last placement
    bool hasPosition = false;
    QPoint lastPosition;
    QMetaObject::Connection screenDpiWatch;
    qreal screenRatio = 0;
    qreal screenDpi = 0;
};
