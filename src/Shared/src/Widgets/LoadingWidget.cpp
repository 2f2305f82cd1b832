#include "Widgets/LoadingWidget.h"

#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

LoadingWidget::LoadingWidget(QWidget* parent) : QWidget(parent) {
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(50, 50);
}

LoadingWidget::~LoadingWidget() {
    stopRotation();
}

void LoadingWidget::setPixmap(const QPixmap& picture) {
    stopRotation();
    pixmap = picture;
    startRotation();
    update();
}

void LoadingWidget::rotateVariantAnimation_valueChanged_slot(const QVariant& value) {
    angle = value.toDouble();
    if (isVisible()) {
        update();
    }
}

void LoadingWidget::startRotation() {
    if (!rotateAnimation) {
        rotateAnimation = new QVariantAnimation(this);
        rotateAnimation->setDuration(2000);
        rotateAnimation->setStartValue(0.0);
        rotateAnimation->setEndValue(360.0);
        rotateAnimation->setEasingCurve(QEasingCurve::Linear);
        connect(rotateAnimation, &QVariantAnimation::valueChanged, this,
                &LoadingWidget::rotateVariantAnimation_valueChanged_slot);
        connect(rotateAnimation, &QVariantAnimation::finished, rotateAnimation,
                [this] { rotateAnimation->start(); });
    }
    // A hidden spinner keeps no timer: it starts turning when it is shown.
    if (rotateAnimation->state() != QAbstractAnimation::Running && isVisible()) {
        rotateAnimation->start();
    }
}

void LoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!rotateAnimation || pixmap.isNull()) {
        return;
    }
    if (rotateAnimation->state() == QAbstractAnimation::Paused) {
        rotateAnimation->resume();
    } else {
        startRotation();
    }
}

void LoadingWidget::hideEvent(QHideEvent* event) {
    if (rotateAnimation && rotateAnimation->state() == QAbstractAnimation::Running) {
        rotateAnimation->pause();
    }
    QWidget::hideEvent(event);
}

void LoadingWidget::stopRotation() {
    if (rotateAnimation && rotateAnimation->state() == QAbstractAnimation::Running) {
        rotateAnimation->stop();
    }
}

void LoadingWidget::paintEvent(QPaintEvent* event) {
    if (pixmap.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::transparent);
    painter.setBrush(Qt::transparent);
    const QSize target = pixmap.size().scaled(size(), Qt::KeepAspectRatio);
    // Scaled once per size, not at every frame.
    if (pixmap.size() != target) {
        pixmap = pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QRect area = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, target, rect());
    painter.translate(width() / 2, height() / 2);
    painter.rotate(angle);
    painter.translate(-(width() / 2), -(height() / 2));
    painter.drawPixmap(area, pixmap);
}
