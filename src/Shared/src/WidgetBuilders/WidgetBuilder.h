#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QWidget;

namespace WidgetBuilders {

// A plain widget with border, background, paddings and radii.
class WidgetBuilder : public WidgetBaseBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("WidgetBuilder"); }

    // A new widget named after the builder; the caller owns it.
    QWidget* build(QWidget* parent);
    // Styles an existing widget, keyed to objectName; its own object name stays.
    void applyTo(QWidget* widget, const QString& objectName);
};

// A plain widget that shows one picture (the normal image) over its background.
class IconWidgetBuilder : public WidgetBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("IconWidgetBuilder"); }
};

}  // namespace WidgetBuilders
