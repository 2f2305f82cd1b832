#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QCheckBox;
class QWidget;

namespace WidgetBuilders {

// Text font, colour, spacing and padding of a check box, and its indicator's size and four pictures
// (unchecked, unchecked hovered, checked, checked hovered).
class CheckBoxBuilder : public WidgetBaseBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("CheckBoxBuilder"); }

    QCheckBox* build(QWidget* parent);
    void applyTo(QCheckBox* checkBox, const QString& objectName);
};

}  // namespace WidgetBuilders
