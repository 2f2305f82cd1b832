#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QVariantAnimation;

// A transparent top-level window that sits exactly over the game window and follows it. Without a
// compositing manager an invisible window would still be drawn over the picture, so the overlay
// is only mapped while something on it is shown, and masked to what is shown.
class GameWindowOverlayWidget : public QWidget {
    Q_OBJECT
public:
    explicit GameWindowOverlayWidget(QWidget* gameWindow);
    ~GameWindowOverlayWidget() override;

    void setFadeIn(bool on);
    QWidget* gameWindow() const { return game.data(); }
    // Maps the overlay when a child is shown, unmaps it otherwise.
    void refreshContent();
    // The native window that owns the overlay; 0 without one (or off X11).
    uint64_t nativeOwner() const;

signals:
    void overlaySizeChanged();
    void closeReceived();
    void triggerSystemShuttingDown();

public slots:
    void setCursorResponseEnable(bool enable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void attachToGameWindow();
    void attachOwner();
    void followGameWindow();

    QPointer<QWidget> game;
    QVariantAnimation* fadeIn = nullptr;
    bool attached = false;  // the game window is shown
};
