#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QLabel;
class QWidget;

namespace WidgetBuilders {

// A normal rule with background, text, font, padding, border and radii, and a hover rule.
class LabelBuilder : public WidgetBaseBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("LabelBuilder"); }

    QLabel* build(QWidget* parent);
    void applyTo(QLabel* label, const QString& objectName);
};

}  // namespace WidgetBuilders
