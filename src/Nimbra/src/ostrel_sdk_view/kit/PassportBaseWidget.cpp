/*
 * Paints a panel from a style sheet that is rebuilt whole on each change of colour or radius, and
 * turns resize, show and hide events into signals.
 */
#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

#include <QResizeEvent>

namespace OstrelSdkQtView {

PassportBaseWidget::PassportBaseWidget(QWidget* parent) : QWidget(parent) {
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("PassportBaseWidget"));
    applyStyle();
}

void PassportBaseWidget::setBackgroundColor(const QString& color) {
    backgroundColor = color;
    applyStyle();
}

void PassportBaseWidget::setBorderRadius(int radius) {
    borderRadius = radius;
    applyStyle();
}

void PassportBaseWidget::applyStyle() {
    // The selector matches by object name, which keeps the style off child widgets; renaming the
    // object would lose the background and rounding.
    setStyleSheet(QStringLiteral("QWidget#PassportBaseWidget{background-color:%1;border-radius:%2px;"
                                 "border:0px solid #FFFFFF;}")
                      .arg(backgroundColor)
                      .arg(borderRadius));
}

void PassportBaseWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit triggerResize(event->size(), event->oldSize());
}

void PassportBaseWidget::showEvent(QShowEvent* event) {
    emit triggerShow(this);
    QWidget::showEvent(event);
}

void PassportBaseWidget::hideEvent(QHideEvent* event) {
    emit triggerHide(this);
    QWidget::hideEvent(event);
}

}  // namespace OstrelSdkQtView
