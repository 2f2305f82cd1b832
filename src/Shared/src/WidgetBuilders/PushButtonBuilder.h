#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QPushButton;
class QWidget;

namespace WidgetBuilders {

// Rules for normal, hover, pressed and disabled, and for checked when checkable.
class PushButtonBuilder : public WidgetBaseBuilder {
public:
    PushButtonBuilder() = default;

    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("PushButtonBuilder"); }

    PushButtonBuilder& setBackgroundColors(const QString& normal, const QString& hover,
                                           const QString& pressed, const QString& checked);
    PushButtonBuilder& setBorderColors(const QString& normal, const QString& hover, const QString& pressed,
                                       const QString& checked);

    // A new button named after the builder; the caller owns it.
    QPushButton* build(QWidget* parent);
    // Styles an existing button, keyed to objectName; its own object name stays.
    void applyTo(QPushButton* button, const QString& objectName);
};

// An image per state instead of border, text, font and padding.
class IconButtonBuilder : public PushButtonBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("IconButtonBuilder"); }
};

class GrayDarkButtonBuilder : public PushButtonBuilder {
public:
    GrayDarkButtonBuilder();
    QString name() override { return QStringLiteral("GrayDarkButtonBuilder"); }
};

class DeepOrangeButtonBuilder : public PushButtonBuilder {
public:
    DeepOrangeButtonBuilder();
    QString name() override { return QStringLiteral("DeepOrangeButtonBuilder"); }
};

}  // namespace WidgetBuilders
