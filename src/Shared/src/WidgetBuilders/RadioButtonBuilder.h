#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QRadioButton;
class QWidget;

namespace WidgetBuilders {

// Text font, colours (normal and hover), spacing and padding of a radio button, and its indicator's
// size and four pictures (unchecked, unchecked hovered, checked, checked hovered).
class RadioButtonBuilder : public WidgetBaseBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("RadioButtonBuilder"); }

    QRadioButton* build(QWidget* parent);
    void applyTo(QRadioButton* button, const QString& objectName);
};

}  // namespace WidgetBuilders
