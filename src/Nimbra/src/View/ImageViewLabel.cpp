/*
 * Cross-fades a list of pictures with one endlessly looping animation group: a hold, then a fade.
 * setImages builds the group once, resets it and makes the first swap; after that each new loop
 * calls onChangeImage, and each fade step stores opacity and repaints. The label's own pixmap is
 * the picture on show, with next drawn over it at that opacity.
 */
#include "View/ImageViewLabel.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

ImageViewLabel::ImageViewLabel(QWidget* parent) : QLabel(parent) {
    setScaledContents(true);
}

void ImageViewLabel::buildAnimation() {
    if (group != nullptr) {
        return;
    }
    group = new QSequentialAnimationGroup(this);
    group->setLoopCount(-1);
    connect(group, &QAbstractAnimation::currentLoopChanged, this, &ImageViewLabel::onChangeImage);

    // Nothing listens to hold; it only fills the first half of the cycle, while opacity stays 0.
    hold = new QVariantAnimation(group);
    hold->setStartValue(0);
    hold->setEndValue(10);
    hold->setDuration(cycle / 2);
    group->addAnimation(hold);

    fade = new QPropertyAnimation(this, QByteArray(), group);
    fade->setDirection(QAbstractAnimation::Forward);
    fade->setStartValue(0.0f);
    fade->setEndValue(1.0f);
    fade->setEasingCurve(QEasingCurve::Linear);
    fade->setDuration(cycle / 2);
    connect(fade, &QVariantAnimation::valueChanged, this, &ImageViewLabel::onOpacityChanged);
    group->addAnimation(fade);
}

void ImageViewLabel::setImages(const QStringList& paths, int seconds) {
    current = 0;
    previous = 0;
    // Zero-length halves would make a group that loops forever without time passing.
    cycle = qMax(1, seconds) * 1000;
    pictures = paths;
    buildAnimation();
    group->stop();
    hold->setDuration(cycle / 2);
    fade->setDuration(cycle / 2);
    if (pictures.isEmpty()) {
        return;
    }
    if (pictures.size() == 1) {
        setPixmap(QPixmap(pictures.first()));
        next = QPixmap();
        update();
        return;
    }
    group->start();
    // Starting the group does not report a loop change, so the first pair is loaded by hand.
    onChangeImage();
}

void ImageViewLabel::onChangeImage() {
    if (pictures.isEmpty()) {
        return;
    }
    opacity = 0.0;
    previous = current;
    // With three pictures current runs 1, 2, 0, 1; the picture that has just faded in becomes the
    // base.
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
    painter.save();
    painter.setOpacity(opacity);
    painter.drawPixmap(rect(), next);
    painter.restore();
}
