#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QPushButton;
class QWidget;

namespace WidgetBuilders {

// Rules for normal, hover, pressed and disabled, and for checked when checkable.
class PushButtonBuilder : public WidgetBaseBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("PushButtonBuilder"); }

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

// The buttons of a pop-up dialog's button bar.
class PopupDialogPureWhiteButtonBuilder : public PushButtonBuilder {
public:
    PopupDialogPureWhiteButtonBuilder();
    QString name() override { return QStringLiteral("PopupDialogPureWhiteButtonBuilder"); }
};

class PopupDialogGrayDarkButtonBuilder : public PushButtonBuilder {
public:
    PopupDialogGrayDarkButtonBuilder();
    QString name() override { return QStringLiteral("PopupDialogGrayDarkButtonBuilder"); }
};

}  // namespace WidgetBuilders
