/*
 * Shows a toast strip over the game that styles, places and fades itself. The colour and border
 * setters rebuild the whole style sheet. An event filter on the toast and its parent drives the
 * geometry: a layout request runs relayout, and a resize of either widget runs reposition. Whether
 * the overlay blends decides between translucent colours with a drawn opacity effect and opaque
 * colours without one.
 */
#include "NimbraWindow/GameOverlayComponents/GameWindowBaseToast.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "NimbraWindow/GameWindowOverlayWidget.h"

GameWindowBaseToast::GameWindowBaseToast(QWidget* parent, int layoutMode)
    : QWidget(parent), layoutMode(layoutMode) {
    installEventFilter(this);
    if (parent != nullptr) {
        parent->installEventFilter(this);
    }
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // The style sheet selects by this name, so a toast given another name loses its background and
    // border.
    setObjectName(QStringLiteral("GameWindowBaseToast"));
    updateStyleSheet();
    if (layoutMode == 1) {
        toastLayout = new QHBoxLayout(this);
    } else if (layoutMode == 2) {
        toastLayout = new QVBoxLayout(this);
    }
    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(1.0);
    opacityEffect->setEnabled(GameWindowOverlayWidget::blends());
    setGraphicsEffect(opacityEffect);
}

// Each channel is multiplied by the alpha, which equals blending over black: #80FF0000 has an
// alpha of 128/255, about 0.5, so red 255 becomes 128 and the result is #800000. The keyword
// transparent is returned as it is, since it would otherwise turn into solid black.
QString GameWindowBaseToast::drawnColour(const QString& colour) {
    const QColor given(colour);
    if (GameWindowOverlayWidget::blends() || !given.isValid() || given.alpha() == 255 ||
        colour == "transparent") {
        return colour;
    }
    const double alpha = given.alphaF();
    return QColor::fromRgbF(given.redF() * alpha, given.greenF() * alpha, given.blueF() * alpha)
        .name(QColor::HexRgb);
}

void GameWindowBaseToast::setBackgroundColor(const QString& color) {
    backgroundColor = color;
    updateStyleSheet();
}

void GameWindowBaseToast::setBorderRadius(int radius) {
    borderRadius = radius;
    updateStyleSheet();
}

void GameWindowBaseToast::setBorderWidth(int width) {
    borderWidth = width;
    updateStyleSheet();
}

void GameWindowBaseToast::setTopOffset(int offset) {
    offsetTop = offset;
    reposition();
}

void GameWindowBaseToast::updateStyleSheet() {
    style()->unpolish(this);
    setStyleSheet(QStringLiteral("QWidget#GameWindowBaseToast{background-color: %1;border-radius: %2px;"
                                 "border-width: %3px;border-style: solid;border-color: %4;}")
                      .arg(drawnColour(backgroundColor), QString::number(borderRadius),
                           QString::number(borderWidth), drawnColour(borderColor)));
    style()->polish(this);
}

double GameWindowBaseToast::opacity() const {
    return opacityEffect->opacity();
}

// A running fade is reused: it is stopped and started again from the opacity reached so far, so a
// change of direction makes no jump.
void GameWindowBaseToast::fadeTo(double opacity, double durationMs) {
    if (!fadeAnimation) {
        fadeAnimation = new QVariantAnimation(this);
        fadeAnimation->setObjectName(QStringLiteral("fadeAnimation"));
        QVariantAnimation* animation = fadeAnimation;
        connect(animation, &QVariantAnimation::finished, this, [this, animation] {
            // The animation is still emitting its signal here, so its deletion waits for the event
            // loop; the check below keeps a newer animation from being forgotten.
            animation->deleteLater();
            if (fadeAnimation == animation) {
                fadeAnimation = nullptr;
            }
        });
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacityEffect->setOpacity(value.toDouble());
            update();
        });
    }
    fadeAnimation->stop();
    fadeAnimation->setStartValue(opacityEffect->opacity());
    fadeAnimation->setEndValue(opacity);
    fadeAnimation->setDuration(static_cast<int>(durationMs));
    fadeAnimation->start();
}

void GameWindowBaseToast::reposition() {
    QWidget* host = parentWidget();
    // Shown on an overlay window that is not mapped yet, the toast is placed all the same.
    if (isHidden() || host == nullptr) {
        return;
    }
    // For example, a 300 pixel wide toast on a 1000 pixel wide host goes to x = 350.
    const QPoint target((host->width() - width()) / 2, offsetTop);
    if (pos() != target) {
        move(target);
    }
}

void GameWindowBaseToast::relayout() {
    adjustSize();
}

// Events are watched here, not consumed. A hidden toast skips them, and ShowToParent makes up for
// a top offset or parent size changed meanwhile. The filter runs before the toast's own handler,
// so triggerClose is emitted before the toast closes and deletes itself.
bool GameWindowBaseToast::eventFilter(QObject* watched, QEvent* event) {
    if (isHidden()) {
        return QWidget::eventFilter(watched, event);
    }
    if (watched == this) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::ShowToParent:
                reposition();
                break;
            case QEvent::Show:
                emit triggerShow();
                break;
            case QEvent::Close:
                emit triggerClose();
                break;
            case QEvent::LayoutRequest:
                relayout();
                break;
            default:
                break;
        }
    } else if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
    }
    return QWidget::eventFilter(watched, event);
}
