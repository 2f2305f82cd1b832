#include "Widgets/SwitchButton.h"

#include <QPainter>

SwitchButton::SwitchButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("SwitchButton"));
}

void SwitchButton::setKnobColor(const QString& color) {
    knobColor = QColor(color);
    update();
}

void SwitchButton::setBackgroundColors(const QString& unchecked, const QString& checked) {
    uncheckedColor = QColor(unchecked);
    checkedColor = QColor(checked);
    update();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    const int side = qMin(width(), height());
    const int half = side / 2;
    if (knobMargin >= half) {
        knobMargin = 1;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? checkedColor : uncheckedColor);
    painter.drawRoundedRect(rect(), half, half);
    const int diameter = side - 2 * knobMargin;
    const int x = isChecked() ? width() - side + knobMargin : knobMargin;
    painter.setBrush(knobColor);
    painter.drawEllipse(QRect(x, knobMargin, diameter, diameter));
}
