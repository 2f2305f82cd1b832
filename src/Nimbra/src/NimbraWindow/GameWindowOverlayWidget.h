#pragma once

#include <QHash>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <optional>

class QVariantAnimation;

// A transparent top-level window that sits exactly over the game window and follows it. It shows
// what its children draw and nothing else: the window is only mapped while a child is shown, and
// shaped to the children that are shown, again whenever one moves, resizes, shows, hides or repaints.
// Where no compositing manager blends it with the game below, translucent pixels would be drawn
// black: there the shape holds only what the children draw more than half opaque, and the cards
// draw themselves opaque (blends()).
class GameWindowOverlayWidget : public QWidget {
    Q_OBJECT
public:
    explicit GameWindowOverlayWidget(QWidget* gameWindow);
    ~GameWindowOverlayWidget() override;

    // Whether translucent overlay windows blend with the game below: true unless Qt runs on X11
    // without a compositing manager. Asked again at every attach to a shown game window.
    static bool blends();
    // Fixes the answer (tests); no value asks the display again.
    static void setBlendsForTest(std::optional<bool> value);

    void setFadeIn(bool on);
    QWidget* gameWindow() const { return game.data(); }
    // Shapes the window to the children shown and maps it, or unmaps it when none is shown.
    void refreshContent();
    // The region the window shows, in its own coordinates; empty while it is not mapped.
    QRegion shownRegion() const { return shown; }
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
    // Once, at the next turn of the event loop, however many changes come before it.
    void scheduleRefresh();
    bool watchesChild(QObject* object) const;
    // The part of a child that the window shows, in the child's coordinates.
    QRegion outlineOf(QWidget* child, bool blending);
    QRegion drawnRegion(QWidget* child);

    QPointer<QWidget> game;
    QVariantAnimation* fadeIn = nullptr;
    bool attached = false;  // the game window is shown
    bool refreshPending = false;
    bool rendering = false;  // a child is being drawn for its outline
    bool closing = false;
    QRegion shown;
    // What each child draws more than half opaque, kept until it resizes, restyles or repaints.
    QHash<QObject*, QRegion> drawn;
};
