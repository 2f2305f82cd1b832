/*
 * Shows a bubble over a target widget, driven by one event filter installed on both the tooltip
 * and the target. Enter and Leave on the target show and hide the bubble, while a change in either
 * widget's geometry queues a new placement on the event loop. Positions are worked out in the
 * coordinates of the tooltip's parent, so that parent has to contain the target at some depth.
 */
#include "ostrel_sdk_view/kit/OstrelSDKTooltip.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace OstrelSdkQtView {

namespace {
constexpr int kBubbleHeight = 34;
constexpr int kArrowWidth = 14;
constexpr int kArrowHeight = 7;
constexpr int kGap = 3;
}  // namespace

OstrelSDKTooltip::OstrelSDKTooltip(QWidget* parent) : QWidget(parent) {
    installEventFilter(this);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("TooltipLabel"));
    label->setFixedHeight(kBubbleHeight);
    label->setAlignment(Qt::AlignCenter);
    label->setScaledContents(true);

    arrow = new QLabel(this);
    arrow->setObjectName(QStringLiteral("BottomArrowLabel"));
    arrow->setFixedSize(kArrowWidth, kArrowHeight);
    arrow->setScaledContents(true);
    arrow->setPixmap(QPixmap(QStringLiteral(":/passport/bubble_arrow.png")));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // The arrow stands outside the layout; this margin keeps 7 px free for it under the 34 px
    // label, 41 px in all.
    layout->setContentsMargins(0, 0, 0, kArrowHeight);
    layout->addWidget(label, 1);
    refreshStyle();
}

void OstrelSDKTooltip::refreshStyle() {
    label->setStyleSheet(
        QStringLiteral("QLabel#TooltipLabel{color:%1;font-size:%2px;padding:0px %3px 0px %4px;"
                       "border-image: url(%5);}")
            .arg(textColor)
            .arg(fontSize)
            .arg(padding)
            .arg(padding)
            .arg(QStringLiteral(":/passport/bubble_rounded_rect.png")));
}

OstrelSDKTooltip& OstrelSDKTooltip::setTextColor(const QString& color) {
    textColor = color;
    return *this;
}

OstrelSDKTooltip& OstrelSDKTooltip::setFontSize(int pixels) {
    fontSize = pixels;
    return *this;
}

OstrelSDKTooltip& OstrelSDKTooltip::setPadding(int pixels) {
    padding = pixels;
    return *this;
}

void OstrelSDKTooltip::setTarget(QWidget* widget) {
    // The QPointer becomes null when the target is destroyed, so the filter is only taken off a
    // living widget.
    if (target) {
        target->removeEventFilter(this);
    }
    target = widget;
    if (widget != nullptr) {
        widget->installEventFilter(this);
    }
}

void OstrelSDKTooltip::setText(const QString& text) {
    label->setText(text);
    // Applies the pending layout first, so that adjustSize works from the new text's size. A
    // changed size then brings a Resize event, which places the bubble and arrow again.
    if (layout() != nullptr) {
        layout()->activate();
    }
    adjustSize();
}

void OstrelSDKTooltip::showTip() {
    show();
    raise();
    placeLater();
}

void OstrelSDKTooltip::hideTip() {
    hide();
}

void OstrelSDKTooltip::placeLater() {
    // Queued, so the placement reads the geometry after the current event has been handled.
    QMetaObject::invokeMethod(
        this, [this] { placeOverTarget(); }, Qt::QueuedConnection);
}

void OstrelSDKTooltip::placeOverTarget() {
    QWidget* container = parentWidget();
    if (!target || container == nullptr) {
        move(0, 0);
        return;
    }
    QPoint position = target->pos();
    // pos() is relative to the target's own parent; each step lifts the point one level until it
    // is in the container's coordinates.
    for (QWidget* up = target->parentWidget(); up != nullptr && up != container; up = up->parentWidget()) {
        position = up->mapToParent(position);
    }
    // With a target at (100, 200), 40 wide, and a tooltip of 80 x 41: x = 100 + 20 - 40 = 80, y =
    // 200 - 41 - 3 = 156.
    move(position.x() + target->width() / 2 - width() / 2, position.y() - height() - kGap);
}

void OstrelSDKTooltip::placeArrow() {
    // For a size of 80 x 41 this gives (33, 33): the arrow overlaps the label's last pixel row,
    // leaving no seam.
    arrow->move((width() - arrow->width()) / 2, height() - arrow->height() - 1);
}

bool OstrelSDKTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        if (event->type() == QEvent::Resize) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    placeOverTarget();
                    placeArrow();
                },
                Qt::QueuedConnection);
        }
    } else if (watched == target.data()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                placeLater();
                break;
            case QEvent::Enter:
                showTip();
                break;
            case QEvent::Leave:
                hideTip();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace OstrelSdkQtView
