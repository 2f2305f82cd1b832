/*
 * Runs a slideshow by painting the coming picture over the current one with rising opacity. An
 * endlessly looping group plays a pause and then a fade; fade values arrive in onOpacityChanged,
 * and each new loop calls onChangeImage to move one picture on. The base label paints the still
 * picture, and paintEvent lays next on top.
 */
#include "ImageViewLabel.h"

#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

ImageViewLabel::ImageViewLabel(QWidget* parent) : QLabel(parent) {
    setScaledContents(true);
}

bool ImageViewLabel::isRunning() const {
    // The group does not exist before the first setImages, and it stays stopped for an empty or
    // single-picture list.
    return group != nullptr && group->state() == QAbstractAnimation::Running;
}

void ImageViewLabel::setImages(const QStringList& images, int seconds) {
    current = 0;
    previous = 0;
    // In milliseconds: 4 seconds become 4000, split into a 2000 pause and a 2000 fade.
    interval = seconds * 1000;
    pictures = images;
    buildAnimation();
    group->stop();
    if (pictures.isEmpty()) {
        return;
    }
    if (pictures.size() == 1) {
        setPixmap(QPixmap(pictures.first()));
        // A null next makes paintEvent stop after the base label, so a single picture gets no
        // overlay.
        next = QPixmap();
        update();
        return;
    }
    // The halves change with the interval, so the group's parts are given them on every start.
    auto* pause = static_cast<QVariantAnimation*>(group->animationAt(0));
    pause->setDuration(interval / 2);
    fade->setDuration(interval / 2);
    group->start();
    // currentLoopChanged is not emitted for the first loop, so the first pair is loaded by hand:
    // previous 0, current 1.
    onChangeImage();
}

void ImageViewLabel::stop() {
    if (group != nullptr) {
        group->stop();
    }
}

void ImageViewLabel::buildAnimation() {
    if (group != nullptr) {
        return;
    }
    group = new QSequentialAnimationGroup(this);
    group->setLoopCount(-1);
    auto* pause = new QVariantAnimation(group);
    pause->setStartValue(0);
    pause->setEndValue(10);
    pause->setDuration(interval / 2);
    group->addAnimation(pause);
    // The empty property name means the animation sets nothing itself; only its valueChanged
    // signal is used.
    fade = new QPropertyAnimation(this, QByteArray(), group);
    fade->setDuration(interval / 2);
    fade->setEasingCurve(QEasingCurve::Linear);
    fade->setStartValue(0.0f);
    fade->setEndValue(1.0f);
    connect(fade, &QVariantAnimation::valueChanged, this, &ImageViewLabel::onOpacityChanged);
    group->addAnimation(fade);
    connect(group, &QAbstractAnimation::currentLoopChanged, this, &ImageViewLabel::onChangeImage);
}

void ImageViewLabel::onChangeImage() {
    if (pictures.isEmpty()) {
        return;
    }
    // Hides the new next until the fade starts; the old value of 1 would show it at once.
    opacity = 0;
    previous = current;
    // Wraps at the end: with three pictures and current 2, previous becomes 2 and current 0.
    current = (current + 1) % pictures.size();
    next = QPixmap(pictures.at(current));
    setPixmap(QPixmap(pictures.at(previous)));
    update();
}

void ImageViewLabel::onOpacityChanged(QVariant value) {
    opacity = value.toDouble();
    update();
}

void ImageViewLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (next.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    painter.drawPixmap(rect(), next);
}
