/*
 * Draws a picture turning about the widget's centre. setPixmap stores the picture and creates the
 * animation on first use; each animation step stores an angle and requests a repaint, and
 * paintEvent draws with that angle. Showing and hiding the widget resume and pause the animation.
 */
#include "ostrel_sdk_view/kit/LoadingWidget.h"

#include <QPainter>
#include <QVariantAnimation>

namespace OstrelSdkQtView {

namespace {
// One full turn, so 500 ms moves the picture by 90 degrees.
constexpr int kTurnMs = 2000;
}

LoadingWidget::LoadingWidget(QWidget* parent) : QWidget(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(50, 50);
}

LoadingWidget::~LoadingWidget() {
    if (rotation != nullptr) {
        // The animation is a child object and is deleted after this class's own members, so it is
        // stopped while they still exist.
        rotation->stop();
    }
}

void LoadingWidget::setPixmap(const QPixmap& pixmap) {
    if (rotation != nullptr && rotation->state() == QAbstractAnimation::Running) {
        // Stopping here makes the start below begin at angle 0 with the new picture.
        rotation->stop();
    }
    picture = std::make_unique<QPixmap>(pixmap);
    if (rotation == nullptr) {
        rotation = new QVariantAnimation(this);
        // The values are doubles so that the animation interpolates fractions; integers would turn
        // in whole degrees.
        rotation->setStartValue(0.0);
        rotation->setEndValue(360.0);
        rotation->setDuration(kTurnMs);
        rotation->setEasingCurve(QEasingCurve::Linear);
        connect(rotation, &QVariantAnimation::valueChanged, this,
                &LoadingWidget::rotateVariantAnimation_valueChanged_slot);
        // Restarting at the end makes the turning endless. A stop() partway does not emit
        // finished, so it really ends the motion.
        connect(rotation, &QAbstractAnimation::finished, rotation, [this] { rotation->start(); });
    }
    currentAngle = 0;
    // A hidden spinner keeps no timer: it starts turning when it is shown.
    if (isVisible()) {
        rotation->start();
    }
    update();
}

void LoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a picture there is nothing to turn; setPixmap starts the animation later if the
    // widget is visible then.
    if (rotation == nullptr || !picture) {
        return;
    }
    if (rotation->state() == QAbstractAnimation::Paused) {
        // Continues from the angle at which hideEvent paused, while a picture set during hiding
        // left the animation stopped and starts afresh.
        rotation->resume();
    } else if (rotation->state() == QAbstractAnimation::Stopped) {
        rotation->start();
    }
}

void LoadingWidget::hideEvent(QHideEvent* event) {
    if (rotation != nullptr && rotation->state() == QAbstractAnimation::Running) {
        rotation->pause();
    }
    QWidget::hideEvent(event);
}

bool LoadingWidget::isTurning() const {
    return rotation != nullptr && rotation->state() == QAbstractAnimation::Running;
}

void LoadingWidget::rotateVariantAnimation_valueChanged_slot(const QVariant& value) {
    currentAngle = value.toDouble();
    if (isVisible()) {
        update();
    }
}

void LoadingWidget::paintEvent(QPaintEvent* event) {
    // A null picture has no size to scale, so plain widget painting is used instead.
    if (!picture || picture->isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::transparent);
    painter.setBrush(Qt::transparent);

    // A 100x50 picture in the 50x50 widget becomes 50x25, and the area below then starts at (0,
    // 12).
    const QSize target = picture->size().scaled(size(), Qt::KeepAspectRatio);
    // Scaled once per size, not once per frame.
    if (picture->size() != target) {
        *picture = picture->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QRect area(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    const QPoint centre(width() / 2, height() / 2);
    // The painter rotates about its origin, so the origin moves to the centre, the rotation is
    // applied, and the origin moves back. In another order the picture would swing around the
    // corner.
    painter.translate(centre);
    painter.rotate(currentAngle);
    painter.translate(-centre);
    painter.drawPixmap(area, *picture);
}

}  // namespace OstrelSdkQtView
