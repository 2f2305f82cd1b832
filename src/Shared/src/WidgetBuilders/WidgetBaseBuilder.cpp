/*
 * Stores the values that derived builders print into style sheets and supplies the helpers they
 * share for colour mixing and template filling. The setters write the public fields and return the
 * object for chaining; the colour setters also derive missing state colours at that moment, so
 * changing the normal colour later through the field does not update hover or pressed. The text
 * helpers turn border width, radii and paddings into strings, and the order of their lists has to
 * match the placeholder numbers in the builders' templates.
 */
#include "WidgetBuilders/WidgetBaseBuilder.h"

#include <QColor>

namespace WidgetBuilders {

namespace {

QColor parsed(const QString& text) {
    const QColor color(text);
    return color.isValid() ? color : QColor(0, 0, 0, 255);
}

void applyColorRule(StateStrings& colors, const QString& normal, const QString& hover, const QString& pressed,
                    const QString& checked) {
    colors.normal = normal;
    // A normal of #FF646464 (100 per channel) gives 0.8 * 100 + 0.2 * 255 = 131, hover #FF838383;
    // pressed gets 0.8 * 100 = 80, #FF505050. An empty normal stays empty but is mixed as black,
    // giving hover #FF333333.
    colors.hover = hover.isEmpty() ? mixColor(0.8, normal, QStringLiteral("#FFFFFF")) : hover;
    colors.pressed = pressed.isEmpty() ? mixColor(0.8, normal, QStringLiteral("#000000")) : pressed;
    // Has to follow the line above, since it falls back to the pressed colour just resolved, given
    // or mixed.
    colors.checked = checked.isEmpty() ? colors.pressed : checked;
}

}  // namespace

QString mixColor(double ratio, const QString& first, const QString& second) {
    const QColor a = parsed(first);
    const QColor b = parsed(second);
    auto mix = [ratio](double x, double y) { return ratio * x + (1 - ratio) * y; };
    QColor result;
    // Alpha is mixed as well: transparent black with opaque white at ratio 0.8 comes out with
    // alpha 0.2.
    result.setAlphaF(mix(a.alphaF(), b.alphaF()));
    result.setRedF(mix(a.redF(), b.redF()));
    result.setGreenF(mix(a.greenF(), b.greenF()));
    result.setBlueF(mix(a.blueF(), b.blueF()));
    // The #AARRGGBB form keeps the alpha, which the default name format drops.
    return result.name(QColor::HexArgb);
}

QString fillTemplate(const QString& pattern, const QStringList& values) {
    QString out;
    // A guess at the final length that saves reallocations; a longer result still fits.
    out.reserve(pattern.size() + 16 * values.size());
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == '%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            int number = pattern.at(i + 1).digitValue();
            int end = i + 2;
            // A second digit is taken when present, so %12 is value 12 and not value 1 followed by
            // a 2; a template therefore cannot put a literal digit right after a one-digit
            // placeholder.
            if (end < pattern.size() && pattern.at(end).isDigit()) {
                number = number * 10 + pattern.at(end).digitValue();
                ++end;
            }
            // A number without a value, such as %0, or %9 with four values, stays in the output as
            // written.
            if (number >= 1 && number <= values.size()) {
                out += values.at(number - 1);
                // Stops on the last digit because the loop's ++i steps past it.
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

WidgetBaseBuilder& WidgetBaseBuilder::setBackgroundColors(const QString& normal, const QString& hover,
                                                          const QString& pressed, const QString& checked) {
    applyColorRule(backgroundColors, normal, hover, pressed, checked);
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setBorderColors(const QString& normal, const QString& hover,
                                                      const QString& pressed, const QString& checked) {
    applyColorRule(borderColors, normal, hover, pressed, checked);
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setTextColors(const QString& normal, const QString& hover,
                                                    const QString& pressed, const QString& checked,
                                                    const QString& disabled) {
    applyColorRule(textColors, normal, hover, pressed, checked);
    // Overwrites a disabled colour left by an earlier call or a preset.
    textColors.disabled = disabled.isEmpty() ? normal : disabled;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setTextColor(const QString& color) {
    // Passing the colour for each state avoids the hover and pressed mixing; the empty disabled
    // text resolves to the same colour.
    return setTextColors(color, color, color, color, QString());
}

WidgetBaseBuilder& WidgetBaseBuilder::setFixedSize(const QSize& size) {
    fixedSize = size;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setRadius(int radius) {
    return setRadii(radius, radius, radius, radius);
}

WidgetBaseBuilder& WidgetBaseBuilder::setRadii(int topLeft, int topRight, int bottomRight, int bottomLeft) {
    radii[0] = topLeft;
    radii[1] = topRight;
    radii[2] = bottomRight;
    radii[3] = bottomLeft;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setBorderWidth(double width) {
    borderWidth = width;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setPadding(int left, int top, int right, int bottom) {
    padding = QMargins(left, top, right, bottom);
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setFontSize(int pixels) {
    fontSize = pixels;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setFontWeight(int weight) {
    fontWeight = weight;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setIconImages(const QString& normal, const QString& hover,
                                                    const QString& pressed, const QString& checked,
                                                    const QString& disabled) {
    iconImages = {normal, hover, pressed, checked, disabled};
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setIndicatorSize(const QSize& size) {
    indicatorSize = size;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setSpacing(int pixels) {
    spacing = pixels;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setIndicatorPadding(int pixels) {
    indicatorPadding = pixels;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setIndicatorImages(const QString& unchecked, const QString& uncheckedHover,
                                                         const QString& checked, const QString& checkedHover) {
    indicatorImages[0] = unchecked;
    indicatorImages[1] = uncheckedHover;
    indicatorImages[2] = checked;
    indicatorImages[3] = checkedHover;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setCursorShape(Qt::CursorShape shape) {
    cursorShape = shape;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setAlignment(Qt::Alignment value) {
    alignment = value;
    return *this;
}

WidgetBaseBuilder& WidgetBaseBuilder::setCheckable(bool value) {
    checkable = value;
    return *this;
}

QString WidgetBaseBuilder::borderWidthText() const {
    return QString::number(borderWidth, 'g');
}

QStringList WidgetBaseBuilder::radiiTexts() const {
    return {QString::number(radii[0]), QString::number(radii[1]), QString::number(radii[2]),
            QString::number(radii[3])};
}

QStringList WidgetBaseBuilder::paddingTexts() const {
    // setPadding(1, 2, 3, 4) comes out as 2, 3, 4, 1.
    return {QString::number(padding.top()), QString::number(padding.right()),
            QString::number(padding.bottom()), QString::number(padding.left())};
}

}  // namespace WidgetBuilders
