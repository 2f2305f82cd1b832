/*
 * Declares fluent builders for push buttons: a general one, an image-based one and presets whose
 * constructors fill in a colour scheme. Each setter stores a value through the base and returns
 * the same object, so calls can be chained before build() or applyTo() reads the values. Both go
 * through the virtual styleSheet(), and build() also through name(), so a preset keeps its look
 * and name after a setter has returned it as PushButtonBuilder&. Copying that reference into a
 * PushButtonBuilder value slices it: an IconButtonBuilder would then produce the ordinary button
 * sheet.
 */
#pragma once

#include "WidgetBuilders/WidgetBaseBuilder.h"

class QPushButton;
class QWidget;

namespace WidgetBuilders {

// Rules for normal, hover, pressed and disabled, and for checked when checkable.
class PushButtonBuilder : public WidgetBaseBuilder {
public:
    QString styleSheet(const QString& objectName) override;
    // build() uses this as the object name. Renaming a button afterwards leaves its sheet keyed to
    // the old name, so the rules stop matching.
    QString name() override { return QStringLiteral("PushButtonBuilder"); }

    // The base's setters, returning the push-button builder so that a chain can end in build().
    PushButtonBuilder& setBackgroundColors(const QString& normal, const QString& hover, const QString& pressed,
                                           const QString& checked) {
        // The base name is spelled out because this method hides the base's; an unqualified call
        // would recurse without end.
        WidgetBaseBuilder::setBackgroundColors(normal, hover, pressed, checked);
        return *this;
    }
    // Leaves borderColors.disabled alone; while that is empty, the disabled rule uses the normal
    // border.
    PushButtonBuilder& setBorderColors(const QString& normal, const QString& hover, const QString& pressed,
                                       const QString& checked) {
        WidgetBaseBuilder::setBorderColors(normal, hover, pressed, checked);
        return *this;
    }
    // Unlike the two above, also sets the disabled colour, so a second call replaces one set
    // earlier.
    PushButtonBuilder& setTextColors(const QString& normal, const QString& hover, const QString& pressed,
                                     const QString& checked, const QString& disabled) {
        WidgetBaseBuilder::setTextColors(normal, hover, pressed, checked, disabled);
        return *this;
    }
    PushButtonBuilder& setTextColor(const QString& color) {
        WidgetBaseBuilder::setTextColor(color);
        return *this;
    }
    // Takes effect in applyTo() when both sides are above zero; the default of 0 by 0 fixes
    // nothing.
    PushButtonBuilder& setFixedSize(const QSize& size) {
        WidgetBaseBuilder::setFixedSize(size);
        return *this;
    }
    PushButtonBuilder& setRadius(int radius) {
        WidgetBaseBuilder::setRadius(radius);
        return *this;
    }
    PushButtonBuilder& setRadii(int topLeft, int topRight, int bottomRight, int bottomLeft) {
        WidgetBaseBuilder::setRadii(topLeft, topRight, bottomRight, bottomLeft);
        return *this;
    }
    PushButtonBuilder& setBorderWidth(double width) {
        WidgetBaseBuilder::setBorderWidth(width);
        return *this;
    }
    // Left first, as in QMargins; the sheet gets them reordered to top, right, bottom, left.
    PushButtonBuilder& setPadding(int left, int top, int right, int bottom) {
        WidgetBaseBuilder::setPadding(left, top, right, bottom);
        return *this;
    }
    PushButtonBuilder& setFontSize(int pixels) {
        WidgetBaseBuilder::setFontSize(pixels);
        return *this;
    }
    PushButtonBuilder& setFontWeight(int weight) {
        WidgetBaseBuilder::setFontWeight(weight);
        return *this;
    }
    // Read by IconButtonBuilder. Images have no fallback between states: an empty hover image is
    // not replaced by the normal one.
    PushButtonBuilder& setIconImages(const QString& normal, const QString& hover, const QString& pressed,
                                     const QString& checked, const QString& disabled) {
        WidgetBaseBuilder::setIconImages(normal, hover, pressed, checked, disabled);
        return *this;
    }
    PushButtonBuilder& setIndicatorSize(const QSize& size) {
        WidgetBaseBuilder::setIndicatorSize(size);
        return *this;
    }
    PushButtonBuilder& setSpacing(int pixels) {
        WidgetBaseBuilder::setSpacing(pixels);
        return *this;
    }
    PushButtonBuilder& setIndicatorPadding(int pixels) {
        WidgetBaseBuilder::setIndicatorPadding(pixels);
        return *this;
    }
    PushButtonBuilder& setIndicatorImages(const QString& unchecked, const QString& uncheckedHover,
                                          const QString& checked, const QString& checkedHover) {
        WidgetBaseBuilder::setIndicatorImages(unchecked, uncheckedHover, checked, checkedHover);
        return *this;
    }
    PushButtonBuilder& setCursorShape(Qt::CursorShape shape) {
        WidgetBaseBuilder::setCursorShape(shape);
        return *this;
    }
    PushButtonBuilder& setAlignment(Qt::Alignment value) {
        WidgetBaseBuilder::setAlignment(value);
        return *this;
    }
    // Both adds the checked rule to the sheet and makes the button checkable in applyTo().
    PushButtonBuilder& setCheckable(bool value) {
        WidgetBaseBuilder::setCheckable(value);
        return *this;
    }

    // A new button named after the builder; the caller owns it.
    QPushButton* build(QWidget* parent);
    // Styles an existing button, keyed to objectName; its own object name stays.
    void applyTo(QPushButton* button, const QString& objectName);
};

// An image per state instead of border, text, font and padding.
class IconButtonBuilder : public PushButtonBuilder {
public:
    // Ignores border, text, font and padding even when set; an empty background becomes
    // transparent.
    QString styleSheet(const QString& objectName) override;
    QString name() override { return QStringLiteral("IconButtonBuilder"); }
};

// Dark grey with gold text; brings its own light disabled background and border and a grey
// disabled text.
class GrayDarkButtonBuilder : public PushButtonBuilder {
public:
    GrayDarkButtonBuilder();
    QString name() override { return QStringLiteral("GrayDarkButtonBuilder"); }
};

// Orange with cream text; it has no disabled colours of its own, so the disabled rule repeats the
// normal ones.
class DeepOrangeButtonBuilder : public PushButtonBuilder {
public:
    DeepOrangeButtonBuilder();
    QString name() override { return QStringLiteral("DeepOrangeButtonBuilder"); }
};

// The translucent buttons of the toasts over the game.
class TipsButtonBuilder : public PushButtonBuilder {
public:
    TipsButtonBuilder();
    QString name() override { return QStringLiteral("TipsButtonBuilder"); }
};

// The buttons of a pop-up dialog's button bar.
class PopupDialogPureWhiteButtonBuilder : public PushButtonBuilder {
public:
    PopupDialogPureWhiteButtonBuilder();
    QString name() override { return QStringLiteral("PopupDialogPureWhiteButtonBuilder"); }
};

// A text-only button: no background, border, paddings or radii; a link of a dialog's text.
class PureTextButtonBuilder : public PushButtonBuilder {
public:
    PureTextButtonBuilder();
    QString name() override { return QStringLiteral("PureTextButtonBuilder"); }
};

// Like GrayDarkButtonBuilder but with a darker pressed colour, rounded corners and no separate
// disabled colours.
class PopupDialogGrayDarkButtonBuilder : public PushButtonBuilder {
public:
    PopupDialogGrayDarkButtonBuilder();
    QString name() override { return QStringLiteral("PopupDialogGrayDarkButtonBuilder"); }
};

}  // namespace WidgetBuilders
