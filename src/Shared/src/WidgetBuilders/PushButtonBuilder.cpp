/*
 * Turns a builder's collected colours, font, padding and radii into a QPushButton style sheet with
 * one rule per state, then applies it to a button along with cursor and size. build() creates and
 * names the button and hands it to applyTo(), which asks the virtual styleSheet() for the text, so
 * a derived builder changes the look by overriding that method or by setting other values in its
 * constructor. Values have to be set first, since a later change does not reach a button already
 * styled.
 */
#include "WidgetBuilders/PushButtonBuilder.h"

#include <QCursor>
#include <QPushButton>

namespace WidgetBuilders {

namespace {

// The selector put in front supplies %1; %8 to %11 take the paddings as top, right, bottom, left,
// and %12 to %15 the radii clockwise from top-left.
const QString kButtonRule = QStringLiteral(
    "{border:%2px solid %3;background-color:%4;color:%5;font-size:%6px;font-weight:%7;padding:%8px %9px "
    "%10px "
    "%11px;border-top-left-radius:%12px;border-top-right-radius:%13px;border-bottom-right-radius:%14px;"
    "border-bottom-left-radius:%15px;}");

const QString kIconRule = QStringLiteral(
    "{image: url(%2);background-color:%3;border-top-left-radius:%4px;border-top-right-radius:%5px;"
    "border-bottom-right-radius:%6px;border-bottom-left-radius:%7px;}");

// Leaves %1 unfilled for fillTemplate(), so name and values go in during one pass: "::hover" gives
// QPushButton#%1::hover.
QString selector(const char* state) {
    return QStringLiteral("QPushButton#%1") + QLatin1String(state);
}

QString orNormal(const QString& value, const QString& normal) {
    return value.isEmpty() ? normal : value;
}

QString buttonColorOrTransparent(const QString& value) {
    return value.isEmpty() ? QStringLiteral("transparent") : value;
}

}  // namespace

QString PushButtonBuilder::styleSheet(const QString& objectName) {
    auto rule = [&](const char* state, const QString& border, const QString& background,
                    const QString& text) {
        // The list order is the placeholder numbering: seven single values, four paddings and four
        // radii make fifteen.
        return fillTemplate(selector(state) + kButtonRule,
                            QStringList{objectName, borderWidthText(), border, background, text,
                                        QString::number(fontSize), QString::number(fontWeight)} +
                                paddingTexts() + radiiTexts());
    };
    // Hover stands before pressed because a pressed button is normally hovered too, and of two
    // equally specific matching rules Qt applies the later one.
    QString sheet = rule("", borderColors.normal, backgroundColors.normal, textColors.normal) +
                    rule("::hover", borderColors.hover, backgroundColors.hover, textColors.hover) +
                    rule("::pressed", borderColors.pressed, backgroundColors.pressed, textColors.pressed) +
                    rule("::disabled", orNormal(borderColors.disabled, borderColors.normal),
                         orNormal(backgroundColors.disabled, backgroundColors.normal),
                         orNormal(textColors.disabled, textColors.normal));
    if (checkable) {
        sheet += rule("::checked", borderColors.checked, backgroundColors.checked, textColors.checked);
    }
    return sheet;
}

QPushButton* PushButtonBuilder::build(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name());
    applyTo(button, button->objectName());
    return button;
}

void PushButtonBuilder::applyTo(QPushButton* button, const QString& objectName) {
    button->setStyleSheet(styleSheet(objectName));
    button->setCursor(QCursor(cursorShape));
    button->setFocusPolicy(Qt::NoFocus);
    // QSize::isEmpty() holds when either side is zero or less, so QSize(80, 0) fixes nothing.
    if (!fixedSize.isEmpty()) {
        button->setFixedSize(fixedSize);
    }
    button->setCheckable(checkable);
}

QString IconButtonBuilder::styleSheet(const QString& objectName) {
    auto rule = [&](const char* state, const QString& image, const QString& background) {
        return fillTemplate(
            selector(state) + kIconRule,
            QStringList{objectName, image, buttonColorOrTransparent(background)} + radiiTexts());
    };
    QString sheet = rule("", iconImages.normal, backgroundColors.normal) +
                    rule("::hover", iconImages.hover, backgroundColors.hover) +
                    rule("::pressed", iconImages.pressed, backgroundColors.pressed);
    if (checkable) {
        sheet += rule("::checked", iconImages.checked, backgroundColors.checked);
    }
    // Disabled comes last so that its image wins over the checked one; it reuses the normal
    // background.
    return sheet + rule("::disabled", iconImages.disabled, backgroundColors.normal);
}

GrayDarkButtonBuilder::GrayDarkButtonBuilder() {
    // Direct assignment in the order normal, hover, pressed, checked, disabled skips the setters'
    // colour mixing and sets a disabled background, which setBackgroundColors() cannot.
    backgroundColors = {"#FF393B40", "#FF4D4F53", "#FF333539", "#FF333539", "#FFEFF1F4"};
    borderColors = backgroundColors;
    const QString gold = QStringLiteral("#FFDEBC60");
    textColors = {gold, gold, gold, gold, QStringLiteral("#FFC8C7C0")};
}

DeepOrangeButtonBuilder::DeepOrangeButtonBuilder() {
    // The empty disabled entry falls back to normal in styleSheet(), here #FFD06B33.
    backgroundColors = {"#FFD06B33", "#FFD9885B", "#FFA65528", "#FFA65528", QString()};
    borderColors = backgroundColors;
    const QString cream = QStringLiteral("#FFFFEFD4");
    textColors = {cream, cream, cream, cream, QString()};
}

TipsButtonBuilder::TipsButtonBuilder() {
    // The first two of eight digits are the alpha: 4D is 77 of 255, about 30 percent.
    setBackgroundColors("#4D000000", "#4DFFFFFF", "#1AFFFFFF", "#1AFFFFFF");
    setBorderColors("#4DFFFFFF", "#66FFFFFF", "#33FFFFFF", "#33FFFFFF");
    setTextColors("#FFFFFF", "#FFFFFF", "#FFCCCCCC", "#FFCCCCCC", QString());
    setRadius(8);
    setBorderWidth(1.0);
    setFontSize(16);
}

PopupDialogPureWhiteButtonBuilder::PopupDialogPureWhiteButtonBuilder() {
    setBackgroundColors("#FFFFFFFF", "#FFFCF9F0", "#FFF5F0DF", "#FFF5F0DF");
    setBorderColors("#FFCCCCCC", "#FFCCCCCC", "#FFCCCCCC", "#FFCCCCCC");
    setBorderWidth(1.0);
    setTextColor("#FFDEBC60");
    setRadius(4);
}

PureTextButtonBuilder::PureTextButtonBuilder() {
    const QString none = QStringLiteral("transparent");
    // Hover and pressed are spelled out because an empty hover would be mixed from transparent and
    // white into #33333333, a visible tint.
    setBackgroundColors(none, none, none, none);
    setBorderColors(none, none, none, none);
    const QString pressed = QStringLiteral("#FFC4A866");
    setTextColors("#FFDEBC60", pressed, pressed, pressed, QString());
    setFontSize(14);
    // Replaces the default padding of 5 on each side.
    setPadding(0, 0, 0, 0);
    setRadius(0);
}

PopupDialogGrayDarkButtonBuilder::PopupDialogGrayDarkButtonBuilder() {
    setBackgroundColors("#FF393B40", "#FF4D4F53", "#FF1C1D1F", "#FF1C1D1F");
    setBorderColors("#FF393B40", "#FF4D4F53", "#FF1C1D1F", "#FF1C1D1F");
    setTextColor("#FFDEBC60");
    setRadius(4);
}

}  // namespace WidgetBuilders
