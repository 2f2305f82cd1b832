/*
 * Turns mouse input into motion of a button inside its parent: a drag moves it with the cursor, a
 * release glides it to the nearest edge, and an idle timeout then pushes it partly past that edge.
 * Two animations write the same position, so dockToEdge and the press handler stop both before
 * they move the ball. The active flag picks the picture and decides whether a timeout or a leaving
 * cursor has an effect. Docking is paired with a fresh idle countdown, and a press suspends that
 * countdown until the release.
 */
#include "NimbraWindow/GameWindowHoverBall.h"

#include <QCursor>
#include <QMouseEvent>
#include <QRegion>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdlib>

#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

// Must stay well above kMoveMs: slideToIdle does not stop dockAnimation, it counts on the glide
// started alongside the timer being over.
constexpr int kIdleMs = 3000;
constexpr int kMoveMs = 300;
// Gap kept to the docked edge. In a parent 1280 wide the right-hand resting place is x = 1280 - 64
// - 22 = 1194.
constexpr int kDockInset = 22;
// Pixels per axis, inclusive: a release 3 right and 3 down of the press is still a click, 4 in
// either direction is not.
constexpr int kClickSlop = 3;

}  // namespace

GameWindowHoverBall::GameWindowHoverBall(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("GameWindowHoverBall"));
    // Move events now arrive with no button held, so mouseMoveEvent has to tell a drag from a
    // hover.
    setAttribute(Qt::WA_MouseTracking);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(64, 64);
    idleAnimation = new QVariantAnimation(this);
    idleAnimation->setObjectName(QStringLiteral("idleAnimation"));
    dockAnimation = new QVariantAnimation(this);
    dockAnimation->setObjectName(QStringLiteral("dockAnimation"));
    for (QVariantAnimation* animation : {idleAnimation, dockAnimation}) {
        animation->setDuration(kMoveMs);
        animation->setEasingCurve(QEasingCurve::Linear);
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { move(value.toPoint()); });
    }
    // finished comes when a glide reaches its end, not when stop() cuts it short, so a dock
    // interrupted by a press reports no position.
    connect(dockAnimation, &QVariantAnimation::finished, this, [this] { emit dockFinished(pos()); });
}

void GameWindowHoverBall::setImages(const QString& normal, const QString& activeOne) {
    normalImage = normal;
    activeImage = activeOne;
    refreshStyle();
}

// Leaves the idle timer alone: a countdown already running still slides the ball away, and without
// one it stays out.
void GameWindowHoverBall::activate() {
    active = true;
    refreshStyle();
}

void GameWindowHoverBall::keepAwake() {
    active = true;
    refreshStyle();
    restartIdleTimer();
}

// The point is only where the glide starts. The ball comes to rest at the edge nearest to it, and
// dockFinished reports that place.
void GameWindowHoverBall::moveTo(QPoint point) {
    moveWithin(point);
    active = true;
    refreshStyle();
    dockToEdge();
    restartIdleTimer();
}

// The distances stand in the order of the Edge values, so LeftEdge + index names the edge. With a
// 1280x720 parent and the ball at (600, 20) the centre is (631, 51), the distances are 631, 649,
// 51 and 669, and index 2 gives TopEdge.
int GameWindowHoverBall::nearestEdge() const {
    const QWidget* host = parentWidget();
    if (host == nullptr) {
        return NoEdge;
    }
    const QPoint c = geometry().center();
    const QRect r = host->rect();
    const int distances[4] = {c.x() - r.x(), r.width() - c.x(), c.y() - r.y(), r.height() - c.y()};
    // Later edges win ties: bottom over top over right over left.
    int edge = LeftEdge;
    int best = distances[0];
    for (int index = 1; index < 4; ++index) {
        if (distances[index] <= best) {
            best = distances[index];
            edge = LeftEdge + index;
        }
    }
    return edge;
}

// Clamps so that the whole ball stays inside: in a parent 1280 wide, x = 1300 becomes 1216 and x =
// -5 becomes 0. Without a parent the point is taken as it is.
void GameWindowHoverBall::moveWithin(QPoint point) {
    const QWidget* host = parentWidget();
    if (host == nullptr) {
        move(point);
        return;
    }
    const QRect r = host->rect();
    const int x = point.x() < r.x() ? r.x() : std::min(point.x(), r.width() - width());
    const int y = point.y() < r.y() ? r.y() : std::min(point.y(), r.height() - height());
    move(x, y);
}

void GameWindowHoverBall::dockToEdge() {
    dockAnimation->stop();
    // A slide that was still running would pull the ball away from where it docks.
    idleAnimation->stop();
    QPoint end(0, 0);
    if (const QWidget* host = parentWidget()) {
        const QRect r = host->rect();
        switch (nearestEdge()) {
            case LeftEdge:
                end = QPoint(kDockInset, y());
                break;
            case RightEdge:
                end = QPoint(r.width() - width() - kDockInset, y());
                break;
            case TopEdge:
                end = QPoint(x(), kDockInset);
                break;
            case BottomEdge:
                end = QPoint(x(), r.height() - height() - kDockInset);
                break;
            default:
                break;
        }
    }
    dockAnimation->setStartValue(pos());
    dockAnimation->setEndValue(end);
    dockAnimation->start();
}

// Hides about 35% of the ball: at width 64 the left edge gives x = -22, and the right edge of a
// parent 1280 wide gives x = 1238, which leaves 42 pixels to grab on either side.
void GameWindowHoverBall::slideToIdle() {
    active = false;
    refreshStyle();
    QPoint end(0, 0);
    if (const QWidget* host = parentWidget()) {
        const QRect r = host->rect();
        switch (nearestEdge()) {
            case LeftEdge:
                end = QPoint(static_cast<int>(-(width() * 0.35)), y());
                break;
            case RightEdge:
                end = QPoint(static_cast<int>(r.width() - width() * 0.65), y());
                break;
            case TopEdge:
                end = QPoint(x(), static_cast<int>(-(height() * 0.35)));
                break;
            case BottomEdge:
                end = QPoint(x(), static_cast<int>(r.height() - height() * 0.65));
                break;
            default:
                break;
        }
    }
    idleAnimation->setStartValue(pos());
    idleAnimation->setEndValue(end);
    idleAnimation->start();
}

void GameWindowHoverBall::restartIdleTimer() {
    if (idleTimer == nullptr) {
        idleTimer = TimerOperator::createTimer(this, true);
        connect(idleTimer, &TimerOperator::TickTimer::timeout, this, [this] {
            // The ball may have gone idle since the countdown began; a second slide is then
            // pointless.
            if (active) {
                slideToIdle();
            }
        });
    }
    if (idleTimer->isActive()) {
        idleTimer->stop();
    }
    idleTimer->start(kIdleMs);
}

void GameWindowHoverBall::refreshStyle() {
    // Without a border of its own the style would draw a button frame around the picture.
    setStyleSheet(
        QStringLiteral(
            "QPushButton#GameWindowHoverBall{image: url(%1);background-color:transparent;border:none;}")
            .arg(active ? activeImage : normalImage));
}

void GameWindowHoverBall::enterEvent(QEvent* event) {
    QPushButton::enterEvent(event);
}

// An idle ball stays tucked away when the cursor merely crosses it; a press is what wakes it.
void GameWindowHoverBall::leaveEvent(QEvent* event) {
    if (active) {
        dockToEdge();
        restartIdleTimer();
    }
    QPushButton::leaveEvent(event);
}

void GameWindowHoverBall::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit leftButtonPressed();
        if (!active) {
            active = true;
            refreshStyle();
        }
        if (!pressed) {
            // The ball follows the cursor from here; a glide still running would fight it.
            dockAnimation->stop();
            idleAnimation->stop();
            // Global coordinates, because local ones shift as the ball itself moves.
            pressCursorPos = QCursor::pos();
            pressPos = pos();
            pressed = true;
            // Otherwise a ball held for three seconds would slide out from under the cursor.
            if (idleTimer != nullptr && idleTimer->isActive()) {
                idleTimer->stop();
            }
        }
    }
    QPushButton::mousePressEvent(event);
}

void GameWindowHoverBall::mouseMoveEvent(QMouseEvent* event) {
    if (pressed) {
        // Measured from the press, not from the last event, so overshoot at a border is not lost:
        // pressed at x = 1200, dragged 50 right it stops at 1216, and 40 back puts it at 1210.
        moveWithin(pressPos + (event->globalPos() - pressCursorPos));
        return;
    }
    const QRegion ellipse(rect().adjusted(1, 1, -1, -1), QRegion::Ellipse);
    if (ellipse.contains(event->pos())) {
        QPushButton::mouseMoveEvent(event);
    }
}

void GameWindowHoverBall::mouseReleaseEvent(QMouseEvent* event) {
    bool blocked = false;
    bool wasBlocked = false;
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        const QPoint d = QCursor::pos() - pressCursorPos;
        // Net distance from the press decides. No shift sends manaulClicked, a shift of 2 pixels
        // sends both manaulClicked and dragMoveFinished, and a shift of 10 sends dragMoveFinished
        // alone.
        if (std::abs(d.x()) <= kClickSlop && std::abs(d.y()) <= kClickSlop) {
            emit manaulClicked();
        }
        if (!d.isNull()) {
            emit dragMoveFinished();
            // A moved ball is not clicked: QAbstractButton's released and clicked stay unsent.
            wasBlocked = blockSignals(true);
            blocked = true;
        }
        if (active) {
            dockToEdge();
            restartIdleTimer();
        }
    }
    // The base class has to see the release even after a drag, or the button would stay down.
    QPushButton::mouseReleaseEvent(event);
    if (blocked) {
        blockSignals(wasBlocked);
    }
}
