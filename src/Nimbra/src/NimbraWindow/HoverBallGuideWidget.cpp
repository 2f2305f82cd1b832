/*
 * Draws the hint bubble beside the hover ball and runs its timed fade. placeBeside() picks the
 * side of the ball that faces into the host, works out the position and rebuilds the outline,
 * which paintEvent() then fills and strokes behind the two labels. Each show starts the animation
 * group from zero: a pause, then an opacity fade whose values reach the graphics effect through a
 * slot. Outline, layout margins and pointer share one inset, so a change to margin, pointerLength
 * or borderWidth moves them together.
 */
#include "NimbraWindow/HoverBallGuideWidget.h"

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>

#include <algorithm>

#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameOverlayComponents/OverlayScale.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "WidgetBuilders/LabelBuilder.h"

namespace {

// Weights each channel by share and rounds to nearest by adding 0.5 before the cast. For #FDDC87
// with white at 0.8, green is 220 * 0.8 + 255 * 0.2 = 227, and the result is #FDE39F.
QString mixedShare(const QColor& colour, const QColor& with, double share) {
    auto channel = [&](int a, int b) { return static_cast<int>(a * share + b * (1 - share) + 0.5); };
    return QColor(channel(colour.red(), with.red()), channel(colour.green(), with.green()),
                  channel(colour.blue(), with.blue()))
        .name(QColor::HexRgb)
        .toUpper();
}

// Result of clampCentred(): start is in the parent's coordinates, pointer is the wanted centre
// measured from start, so it still aims at the centre after start was pushed inwards.
struct Clamped {
    int start;
    int pointer;
};

// A length centred on a point, kept margin away from both ends of the parent's length.
Clamped clampCentred(int centre, int length, int parentLength, int margin) {
    const int lowest = margin;
    // Raised to lowest when the length does not fit, because std::clamp needs its lower bound not
    // above its upper one; an oversized length then starts at the margin.
    const int highest = std::max(lowest, parentLength - length - margin);
    // With centre 20, length 100, parentLength 800 and margin 1, the wanted start of -30 becomes 1
    // and the pointer lands at 19.
    const int start = std::clamp(centre - length / 2, lowest, highest);
    return {start, centre - start};
}

}  // namespace

void FresherWizard::SequentialAnimationGroup::updateCurrentTime(int currentTime) {
    // Sent before the base class advances the children, so listeners hear of a tick before that
    // tick's opacity is applied.
    emit triggerUpdateCurrentTime();
    QSequentialAnimationGroup::updateCurrentTime(currentTime);
}

HoverBallGuideWidget::HoverBallGuideWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HoverBallGuideWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    fontSize = OverlayScale::sS(16, 12);
    // Kept because the horizontal layout margins below use the unscaled radius, while the vertical
    // ones and the outline use the scaled one.
    const int unscaledRadius = radius;
    radius = OverlayScale::sH(15);

    const QColor key(QStringLiteral("#FDDC87"));
    WidgetBuilders::LabelBuilder keyLook;
    keyLook.setBackgroundColors(key.name().toUpper(), mixedShare(key, Qt::white, 0.8),
                                mixedShare(key, Qt::black, 0.8), QString());
    keyLook.setTextColor(QStringLiteral("#7A4A2A"));
    keyLook.setFontSize(OverlayScale::sS(12, 8));
    keyLook.setRadius(2).setPadding(6, 3, 6, 3).setAlignment(Qt::AlignCenter);
    keyLabel = new QLabel(QStringLiteral("Alt+Q"), this);
    keyLabel->setObjectName(QStringLiteral("HoverBallGuideKeyLabel"));
    keyLook.applyTo(keyLabel, keyLabel->objectName());

    tipsLabel = new QLabel(uiText("pc_hover_ball_guide_tips"), this);
    tipsLabel->setObjectName(QStringLiteral("HoverBallGuideTipsLabel"));
    WidgetBuilders::plainLabelBuilder(fontSize, textColor.name().toUpper(), Qt::AlignLeft | Qt::AlignVCenter)
        .applyTo(tipsLabel, tipsLabel->objectName());
    tipsLabel->adjustSize();

    // The effect covers the whole widget, labels included, so one opacity value fades bubble and
    // text together.
    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(1.0);
    setGraphicsEffect(opacityEffect);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    // The contents start past the outline's inset plus a radius, which keeps the labels clear of
    // the rounded corners. With the defaults the side margin is 15 + 1 + 4 + 1 = 21.
    const int side = unscaledRadius + margin + pointerLength + borderWidth;
    const int vertical = radius + margin + pointerLength + borderWidth;
    row->setContentsMargins(side, vertical, side, vertical);
    row->addWidget(keyLabel);
    row->addWidget(tipsLabel);
    // Has to follow the layout setup: placeBeside() computes with width() and height(), so the
    // bubble needs its final size by then.
    adjustSize();
}

void HoverBallGuideWidget::setOpacity(double value) {
    // Stores the value and asks for a repaint; the effect itself changes in
    // onQPropertyAnimation_valueChanged_slot().
    opacityValue = value;
    update();
}

// QPropertyAnimation writes the property before it emits valueChanged, so opacityValue already
// holds the new step here.
void HoverBallGuideWidget::onQPropertyAnimation_valueChanged_slot() { opacityEffect->setOpacity(opacityValue); }

void HoverBallGuideWidget::showEvent(QShowEvent* event) {
    const int inset = margin + pointerLength + borderWidth;
    bodyRect = rect().adjusted(inset, inset, -inset, -inset);
    QWidget::showEvent(event);
    restartAnimation();
}

void HoverBallGuideWidget::restartAnimation() {
    // Built once, on the first show. The pause and fade lengths are read at this point, so
    // setPauseSeconds() has to come earlier to have an effect.
    if (animation == nullptr) {
        animation = new FresherWizard::SequentialAnimationGroup(this);
        animation->addPause(pauseSeconds * 1000);
        auto* fade = new QPropertyAnimation(this, "opacity", animation);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(fadeSeconds * 1000);
        fade->setEasingCurve(QEasingCurve::Linear);
        animation->addAnimation(fade);
        connect(fade, &QPropertyAnimation::valueChanged, this,
                &HoverBallGuideWidget::onQPropertyAnimation_valueChanged_slot);
        connect(animation, &FresherWizard::SequentialAnimationGroup::triggerUpdateCurrentTime, this,
                &HoverBallGuideWidget::triggerFresherWizardRunning);
        // finished comes when the run reaches its end, not when stop() cuts it short, so a restart
        // does not report the bubble as gone.
        connect(animation, &QAbstractAnimation::finished, this, &HoverBallGuideWidget::triggerFresherWizardDisappear);
    }
    // start() does nothing on a running group; stopping first makes a repeated show begin the full
    // pause again.
    animation->stop();
    animation->start();
}

void HoverBallGuideWidget::placeBeside(QWidget* ball) {
    auto* hoverBall = qobject_cast<GameWindowHoverBall*>(ball);
    QWidget* host = parentWidget();
    // Any other kind of widget, or a bubble without a parent, leaves placement, outline and
    // position as they were.
    if (hoverBall == nullptr || host == nullptr) {
        return;
    }
    switch (hoverBall->nearestEdge()) {
        // The bubble goes to the side opposite the edge the ball is nearest to, so it extends into
        // the host.
        case GameWindowHoverBall::LeftEdge:
            placementValue = RightOfBall;
            break;
        case GameWindowHoverBall::RightEdge:
            placementValue = LeftOfBall;
            break;
        case GameWindowHoverBall::TopEdge:
            placementValue = BelowBall;
            break;
        case GameWindowHoverBall::BottomEdge:
            placementValue = AboveBall;
            break;
        default:
            placementValue = NoPlacement;
            break;
    }
    // These are coordinates in the ball's parent, while move() works in the bubble's parent, so
    // the two need the same parent for the result to fit.
    const QRect b = hoverBall->geometry();
    const QSize p = host->size();
    QPoint at(0, 0);
    switch (placementValue) {
        case LeftOfBall:
            at = QPoint(b.x() - width(), clampCentred(b.y() + b.height() / 2, height(), p.height(), margin).start);
            break;
        case RightOfBall:
            at = QPoint(b.x() + b.width(), clampCentred(b.y() + b.height() / 2, height(), p.height(), margin).start);
            break;
        case BelowBall:
        case AboveBall: {
            const Clamped x = clampCentred(b.x() + b.width() / 2, width(), p.width(), margin);
            // Stored before rebuildPath(), which reads it for the pointer above or below. The
            // sideways pointers sit at the body's middle height and do not use it.
            pointerX = x.pointer;
            at = QPoint(x.start, placementValue == BelowBall ? b.y() + b.height() : b.y() - height());
            break;
        }
        default:
            break;
    }
    // The outline is in local coordinates and depends on size and placement, not on position.
    // Nothing else rebuilds it, so a resized bubble needs placeBeside() again.
    rebuildPath();
    move(at);
}

void HoverBallGuideWidget::rebuildPath() {
    const int inset = margin + pointerLength + borderWidth;
    bodyRect = rect().adjusted(inset, inset, -inset, -inset);
    path = QPainterPath();
    // The path stays empty here, and paintEvent() then draws no bubble.
    if (placementValue == NoPlacement || bodyRect.isEmpty()) {
        return;
    }
    const qreal left = bodyRect.left();
    const qreal top = bodyRect.top();
    const qreal right = bodyRect.right();
    const qreal bottom = bodyRect.bottom();
    // Capped at half the shorter side, since larger corner arcs would overlap. A body 20 high with
    // radius 15 gets 10.
    const qreal r = std::min<qreal>(radius, std::min(bodyRect.width(), bodyRect.height()) / 2.0);
    const qreal midY = top + bodyRect.height() / 2.0;
    // The tip stops this far from the widget's edge, leaving room for the stroke. With the
    // defaults the body is inset by 6 and the tip by 2, so the pointer is 4 long on the top and
    // left.
    const qreal tipGap = margin + borderWidth;
    const qreal half = pointerWidth / 2.0;
    // From the top-right corner counter-clockwise: top, left, bottom, right sides.
    path.moveTo(right, top + r);
    // Qt measures arc angles counter-clockwise from three o'clock, so this arc begins at the
    // moveTo point and ends on the top side.
    path.arcTo(QRectF(right - 2 * r, top, 2 * r, 2 * r), 0, 90);
    if (placementValue == BelowBall) {
        // Each pointer's corners follow the direction of travel, here right to left; swapping them
        // would make the outline cross itself.
        path.lineTo(pointerX + half, top);
        path.lineTo(pointerX, tipGap);
        path.lineTo(pointerX - half, top);
    }
    path.lineTo(left + r, top);
    path.arcTo(QRectF(left, top, 2 * r, 2 * r), 90, 90);
    if (placementValue == RightOfBall) {
        path.lineTo(left, midY - half);
        path.lineTo(tipGap, midY);
        path.lineTo(left, midY + half);
    }
    path.lineTo(left, bottom - r);
    path.arcTo(QRectF(left, bottom - 2 * r, 2 * r, 2 * r), 180, 90);
    if (placementValue == AboveBall) {
        path.lineTo(pointerX - half, bottom);
        path.lineTo(pointerX, height() - tipGap);
        path.lineTo(pointerX + half, bottom);
    }
    path.lineTo(right - r, bottom);
    path.arcTo(QRectF(right - 2 * r, bottom - 2 * r, 2 * r, 2 * r), 270, 90);
    if (placementValue == LeftOfBall) {
        path.lineTo(right, midY + half);
        path.lineTo(width() - tipGap, midY);
        path.lineTo(right, midY - half);
    }
    path.closeSubpath();
}

void HoverBallGuideWidget::paintEvent(QPaintEvent*) {
    if (parentWidget() == nullptr || path.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(backgroundColor);
    painter.setPen(QPen(borderColor, borderWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}
