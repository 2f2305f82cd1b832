#pragma once

#include <QColor>
#include <QPushButton>

// An on/off switch painted as a rounded track with a round knob.
class SwitchButton : public QPushButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent);

    void setKnobColor(const QString& color);
    void setBackgroundColors(const QString& unchecked, const QString& checked);

protected:
    void paintEvent(QPaintEvent* event) override;

    QColor knobColor{QStringLiteral("#FFFFFF")};
    QColor uncheckedColor{QStringLiteral("#8592A3")};
    QColor checkedColor{QStringLiteral("#D06B33")};
    int knobMargin = 1;
};
