/*
 * Pins the style sheets the widget builders produce, as exact text. Tests set colours, fonts,
 * borders and padding on a builder, then compare its sheet for a given object name with rules
 * written out by hand. State colours that are not given are derived from the normal one, and the
 * tests trace that mixing too. The later tests build real widgets and check that the sheet, object
 * name, cursor and size reach them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"

using namespace WidgetBuilders;

namespace {

// The push-button rule, written out from its template for one state.
QString buttonRule(const QString& selector, const QString& border, const QString& background,
                   const QString& text,
                   const QString& tail =
                       "font-size:14px;font-weight:400;padding:5px 5px 5px 5px;"
                       "border-top-left-radius:0px;border-top-right-radius:0px;"
                       "border-bottom-right-radius:0px;border-bottom-left-radius:0px;}",
                   const QString& width = "0") {
    // The tail has to bring the closing brace, so a caller passing its own must end it with one.
    // Empty colours leave a property without a value: the defaults with background #1E1F20 begin
    // "{border:0px solid ;background-color:#1E1F20;color:;". The width is text so that "1.5" can
    // be given.
    return selector + "{border:" + width + "px solid " + border + ";background-color:" + background +
           ";color:" + text + ";" + tail;
}

// Each channel, alpha included, is ratio times the first colour plus the rest of the second,
// rounded. For 0.8 of #1E1F20 with white, red is 0.8 * 30 + 0.2 * 255 = 75, or 4b, and green is
// 75.8, rounded to 76, or 4c. A first colour that is empty or unreadable counts as opaque black,
// which leaves 0.2 * 255 = 51, or 33. The result is lower case with alpha in front.
TEST(WidgetBuilders, MixColorExamples) {
    const struct {
        double ratio;
        const char* first;
        const char* second;
        const char* expected;
    } table[] = {
        {0.8, "#1E1F20", "#FFFFFF", "#ff4b4c4d"}, {0.8, "#1E1F20", "#000000", "#ff18191a"},
        {0.8, "#FFFFFF", "#000000", "#ffcccccc"}, {0.5, "#80FF0000", "#800000FF", "#80800080"},
        {0.8, "", "#FFFFFF", "#ff333333"},        {0.8, "not a colour", "#FFFFFF", "#ff333333"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(mixColor(row.ratio, row.first, row.second), QString(row.expected)) << row.first;
    }
}

// Hover is mixed with white, pressed and checked with black, each keeping 0.8 of the normal
// colour. The disabled field stays empty, and the sheet uses the normal colour in its place.
TEST(WidgetBuilders, PushButtonStatesFromTheNormalBackground) {
    PushButtonBuilder builder;
    builder.setBackgroundColors("#1E1F20", "", "", "");
    EXPECT_EQ(builder.backgroundColors.hover, QString("#ff4b4c4d"));
    EXPECT_EQ(builder.backgroundColors.pressed, QString("#ff18191a"));
    EXPECT_EQ(builder.backgroundColors.checked, QString("#ff18191a"));
    EXPECT_TRUE(builder.backgroundColors.disabled.isEmpty());

    // The order of the rules counts as well as their text: when several states match at once, Qt
    // lets the later of equally specific rules win.
    const QString four = buttonRule("QPushButton#b", "", "#1E1F20", "") +
                         buttonRule("QPushButton#b::hover", "", "#ff4b4c4d", "") +
                         buttonRule("QPushButton#b::pressed", "", "#ff18191a", "") +
                         buttonRule("QPushButton#b::disabled", "", "#1E1F20", "");
    EXPECT_EQ(builder.styleSheet("b"), four);

    // The checked rule is added only for a checkable button and comes after the disabled one, so a
    // button that is both shows the checked colours.
    builder.setCheckable(true);
    EXPECT_EQ(builder.styleSheet("b"), four + buttonRule("QPushButton#b::checked", "", "#ff18191a", ""));
}

TEST(WidgetBuilders, PushButtonLayoutValuesInTemplateOrder) {
    PushButtonBuilder builder;
    builder.setBorderColors("#111111", "#222222", "#333333", "#444444");
    builder.setTextColors("#DEBC60", "", "", "", "");
    // The setter takes left, top, right, bottom while the sheet wants top, right, bottom, left, so
    // 5, 2, 3, 4 becomes "2px 3px 4px 5px". The radii need no such turn: they start at the top
    // left and go clockwise in both.
    builder.setPadding(5, 2, 3, 4);
    builder.setRadii(1, 2, 3, 4);
    builder.setBorderWidth(1.5);
    builder.setFontSize(12);
    builder.setFontWeight(700);
    const QString tail =
        "font-size:12px;font-weight:700;padding:2px 3px 4px 5px;border-top-left-radius:1px;"
        "border-top-right-radius:2px;border-bottom-right-radius:3px;border-bottom-left-radius:4px;}";
    // The disabled rule repeats the normal border #111111. The fourth border colour does not show
    // up, as the button is not checkable and has no checked rule.
    const QString expected =
        buttonRule("QPushButton#x", "#111111", "", "#DEBC60", tail, "1.5") +
        buttonRule("QPushButton#x::hover", "#222222", "", mixColor(0.8, "#DEBC60", "#FFFFFF"), tail, "1.5") +
        buttonRule("QPushButton#x::pressed", "#333333", "", mixColor(0.8, "#DEBC60", "#000000"), tail,
                   "1.5") +
        buttonRule("QPushButton#x::disabled", "#111111", "", "#DEBC60", tail, "1.5");
    EXPECT_EQ(builder.styleSheet("x"), expected);
}

// Compares the two ways of setting text colours: one value for all five states, or separate values
// whose gaps are derived from the normal colour.
TEST(WidgetBuilders, TextColourSetters) {
    PushButtonBuilder one;
    one.setTextColor("#DEBC60");
    for (const QString& c : {one.textColors.normal, one.textColors.hover, one.textColors.pressed,
                             one.textColors.checked, one.textColors.disabled}) {
        EXPECT_EQ(c, QString("#DEBC60"));
    }
    // An empty disabled text colour is filled with the normal one in the field itself, while for
    // backgrounds the field stays empty and the sheet does the replacing.
    PushButtonBuilder derived;
    derived.setTextColors("#DEBC60", "", "", "", "");
    EXPECT_EQ(derived.textColors.hover, mixColor(0.8, "#DEBC60", "#FFFFFF"));
    EXPECT_EQ(derived.textColors.pressed, mixColor(0.8, "#DEBC60", "#000000"));
    EXPECT_EQ(derived.textColors.checked, derived.textColors.pressed);
    EXPECT_EQ(derived.textColors.disabled, QString("#DEBC60"));
    // Colours that are given are taken as they are, without mixing.
    derived.setTextColors("#010101", "#020202", "", "#040404", "#050505");
    EXPECT_EQ(derived.textColors.hover, QString("#020202"));
    EXPECT_EQ(derived.textColors.checked, QString("#040404"));
    EXPECT_EQ(derived.textColors.disabled, QString("#050505"));
}

// Here the checked rule stands before the disabled one, the reverse of the push button, so a
// checked icon button still shows its disabled image when disabled.
TEST(WidgetBuilders, IconButtonPutsCheckedBeforeDisabledAndDefaultsToTransparent) {
    IconButtonBuilder builder;
    builder.setIconImages(":/n.png", ":/h.png", ":/p.png", ":/c.png", ":/d.png");
    builder.setRadius(6);
    builder.setCheckable(true);
    // Both values go in with one arg() call, so a percent sign inside the first could not be taken
    // for the second placeholder.
    auto rule = [](const char* state, const char* image) {
        return QString(
                   "QPushButton#i%1{image: url(%2);background-color:transparent;border-top-left-radius:6px;"
                   "border-top-right-radius:6px;border-bottom-right-radius:6px;"
                   "border-bottom-left-radius:6px;}")
            .arg(state, image);
    };
    EXPECT_EQ(builder.styleSheet("i"), rule("", ":/n.png") + rule("::hover", ":/h.png") +
                                           rule("::pressed", ":/p.png") + rule("::checked", ":/c.png") +
                                           rule("::disabled", ":/d.png"));

    // Once backgrounds are given they replace "transparent", and the disabled rule takes the
    // normal one, #FF101010.
    builder.setBackgroundColors("#FF101010", "#FF202020", "#FF303030", "#FF404040");
    builder.setCheckable(false);
    const QString sheet = builder.styleSheet("i");
    EXPECT_FALSE(sheet.contains("::checked"));
    // endsWith() also proves that no rule follows the disabled one.
    EXPECT_TRUE(
        sheet.endsWith("QPushButton#i::disabled{image: url(:/d.png);background-color:#FF101010;"
                       "border-top-left-radius:6px;border-top-right-radius:6px;"
                       "border-bottom-right-radius:6px;border-bottom-left-radius:6px;}"))
        << sheet.toStdString();
}

// A label has two rules. The hover rule repeats colours and font but leaves out padding and
// border, so those come from the base rule while hovering.
TEST(WidgetBuilders, LabelRulesFromTheTemplates) {
    LabelBuilder builder;
    EXPECT_EQ(
        builder.styleSheet("l"),
        QString("QLabel#l{background-color:;color:;font-size:14px;font-weight:400;padding:5px 5px 5px 5px;"
                "border:0px solid ;border-top-left-radius:0px;border-top-right-radius:0px;"
                "border-bottom-right-radius:0px;border-bottom-left-radius:0px;}"
                "QLabel#l::hover{background-color:;color:;font-size:14px;font-weight:400;}"));
    // The single text colour appears in both rules, whereas the hover background is its own.
    // Padding is turned as for buttons: 1, 2, 3, 4 becomes "2px 3px 4px 1px".
    builder.setBackgroundColors("#FF000000", "#FF111111", "", "");
    builder.setTextColor("#FFFFFFFF");
    builder.setBorderColors("#FF222222", "", "", "");
    builder.setBorderWidth(1);
    builder.setPadding(1, 2, 3, 4);
    EXPECT_EQ(builder.styleSheet("l"),
              QString("QLabel#l{background-color:#FF000000;color:#FFFFFFFF;font-size:14px;font-weight:400;"
                      "padding:2px 3px 4px 1px;border:1px solid #FF222222;border-top-left-radius:0px;"
                      "border-top-right-radius:0px;border-bottom-right-radius:0px;"
                      "border-bottom-left-radius:0px;}"
                      "QLabel#l::hover{background-color:#FF111111;color:#FFFFFFFF;font-size:14px;"
                      "font-weight:400;}"));
}

// Presets must give a full sheet without any setter being called. The gray one has disabled
// colours of its own, the orange one has none.
TEST(WidgetBuilders, PresetsCarryTheirColoursAndNames) {
    GrayDarkButtonBuilder gray;
    DeepOrangeButtonBuilder orange;
    EXPECT_EQ(gray.name(), QString("GrayDarkButtonBuilder"));
    EXPECT_EQ(orange.name(), QString("DeepOrangeButtonBuilder"));
    const QString graySheet = gray.styleSheet("g");
    EXPECT_TRUE(
        graySheet.contains(buttonRule("QPushButton#g::disabled", "#FFEFF1F4", "#FFEFF1F4", "#FFC8C7C0")))
        << graySheet.toStdString();
    // The normal rule has to come first, since the state rules override it only by following or by
    // being more specific.
    EXPECT_TRUE(graySheet.startsWith(buttonRule("QPushButton#g", "#FF393B40", "#FF393B40", "#FFDEBC60")));
    // Without a disabled colour the normal one stands in.
    EXPECT_TRUE(orange.styleSheet("o").endsWith(
        buttonRule("QPushButton#o::disabled", "#FFD06B33", "#FFD06B33", "#FFFFEFD4")));
}

// Alpha is the first pair of digits: 4D is 77 of 255, about 30 percent, 66 is 40, 33 is 20 and 1A
// about 10. Hovering makes the border more opaque, and pressing makes it fainter.
TEST(WidgetBuilders, TipsButtonsAreTranslucentWithAThinLightBorder) {
    TipsButtonBuilder tips;
    EXPECT_EQ(tips.name(), QString("TipsButtonBuilder"));
    const QString tail =
        "font-size:16px;font-weight:400;padding:5px 5px 5px 5px;border-top-left-radius:8px;"
        "border-top-right-radius:8px;border-bottom-right-radius:8px;border-bottom-left-radius:8px;}";
    const QString sheet = tips.styleSheet("t");
    // contains() leaves the order and the disabled rule open, so a preset change there would not
    // fail this test.
    for (const QString& rule :
         {buttonRule("QPushButton#t", "#4DFFFFFF", "#4D000000", "#FFFFFF", tail, "1"),
          buttonRule("QPushButton#t::hover", "#66FFFFFF", "#4DFFFFFF", "#FFFFFF", tail, "1"),
          buttonRule("QPushButton#t::pressed", "#33FFFFFF", "#1AFFFFFF", "#FFCCCCCC", tail, "1")}) {
        EXPECT_TRUE(sheet.contains(rule)) << rule.toStdString() << "\n" << sheet.toStdString();
    }
    // The checked state looks exactly like the pressed one.
    tips.setCheckable(true);
    EXPECT_TRUE(tips.styleSheet("t").contains(
        buttonRule("QPushButton#t::checked", "#33FFFFFF", "#1AFFFFFF", "#FFCCCCCC", tail, "1")));
}

// The selector names the object, so the sheet has an effect only if the widget carries the same
// object name that styleSheet() was given.
TEST(WidgetBuilders, BuildAndApplyToKeyTheSheetToTheObjectName) {
    QWidget parent;
    const struct {
        QSize fixed;
        bool applied;
    } sizes[] = {{QSize(0, 0), false}, {QSize(0, 30), false}, {QSize(-5, 30), false}, {QSize(120, 30), true}};
    // A fixed size takes effect only when both sides are positive: 0x30 and -5x30 are ignored as a
    // whole, not applied to the height alone.
    for (const auto& row : sizes) {
        PushButtonBuilder builder;
        builder.setFixedSize(row.fixed);
        builder.setCheckable(true);
        // The parent owns the built button and deletes it at the end of the test; the builder may
        // go earlier.
        QPushButton* button = builder.build(&parent);
        EXPECT_EQ(button->parent(), &parent);
        EXPECT_EQ(button->objectName(), QString("PushButtonBuilder"));
        EXPECT_EQ(button->styleSheet(), builder.styleSheet("PushButtonBuilder"));
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(button->isCheckable());
        // Both limits are compared because an untouched widget already has a minimum of 0x0, which
        // would make the first row look applied.
        EXPECT_EQ(button->minimumSize() == row.fixed && button->maximumSize() == row.fixed, row.applied)
            << row.fixed.width() << "x" << row.fixed.height();
    }

    // Declared after the parent so that it is destroyed first and leaves the parent's child list;
    // otherwise the parent would try to delete an object on the stack.
    QPushButton existing(&parent);
    existing.setObjectName("mine");
    IconButtonBuilder icon;
    icon.setCursorShape(Qt::ArrowCursor);
    // applyTo() works on a widget that exists already and uses the name passed in, not the
    // builder's own.
    icon.applyTo(&existing, "mine");
    EXPECT_EQ(existing.objectName(), QString("mine"));
    EXPECT_EQ(existing.styleSheet(), icon.styleSheet("mine"));
    EXPECT_EQ(existing.cursor().shape(), Qt::ArrowCursor);

    // Labels follow the same rules for name, sheet, focus and fixed size, with the alignment in
    // addition.
    LabelBuilder labelBuilder;
    labelBuilder.setFixedSize(QSize(50, 20));
    labelBuilder.setAlignment(Qt::AlignCenter);
    QLabel* label = labelBuilder.build(&parent);
    EXPECT_EQ(label->objectName(), QString("LabelBuilder"));
    EXPECT_EQ(label->styleSheet(), labelBuilder.styleSheet("LabelBuilder"));
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(label->maximumSize(), QSize(50, 20));
}

// Every setter of a push-button builder returns it, so a chain ends in build(); the indicator
// values are kept for the check-box and radio-button builders and stay out of a button's sheet.
TEST(WidgetBuilders, PushButtonSettersChainIntoBuildAndKeepTheIndicatorValues) {
    QWidget parent;
    GrayDarkButtonBuilder preset;
    // The calls change the preset itself and not a copy, so its own sheet can be compared with the
    // button's afterwards. The preset's name survives the chain even though its normal colours are
    // replaced.
    QPushButton* button = preset.setBackgroundColors("#1E1F20", "", "", "")
                              .setBorderColors("#111111", "", "", "")
                              .setTextColor("#DEBC60")
                              .setRadius(6)
                              .setPadding(5, 2, 3, 4)
                              .setFontSize(12)
                              .setFixedSize(QSize(120, 30))
                              .setCheckable(true)
                              .setIndicatorSize(QSize(18, 16))
                              .setSpacing(4)
                              .setIndicatorPadding(2)
                              .setIndicatorImages(":/u", ":/uh", ":/c", ":/ch")
                              .build(&parent);
    EXPECT_EQ(button->objectName(), QString("GrayDarkButtonBuilder"));
    EXPECT_EQ(button->styleSheet(), preset.styleSheet("GrayDarkButtonBuilder"));
    EXPECT_TRUE(button->styleSheet().startsWith(buttonRule(
        "QPushButton#GrayDarkButtonBuilder", "#111111", "#1E1F20", "#DEBC60",
        "font-size:12px;font-weight:400;padding:2px 3px 4px 5px;border-top-left-radius:6px;"
        "border-top-right-radius:6px;border-bottom-right-radius:6px;border-bottom-left-radius:6px;}")));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_EQ(button->maximumSize(), QSize(120, 30));
    EXPECT_EQ(preset.indicatorSize, QSize(18, 16));
    EXPECT_EQ(preset.spacing, 4);
    EXPECT_EQ(preset.indicatorPadding, 2);
    // The extra parentheses are needed: the preprocessor would split the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((QStringList{preset.indicatorImages[0], preset.indicatorImages[1], preset.indicatorImages[2],
                           preset.indicatorImages[3]}),
              (QStringList{":/u", ":/uh", ":/c", ":/ch"}));
    // This prefix covers both ":/u" and ":/uh".
    EXPECT_FALSE(button->styleSheet().contains(":/u"));

    // An untouched builder shows the defaults, which the values set above were chosen to differ
    // from.
    const PushButtonBuilder fresh;
    EXPECT_EQ(fresh.indicatorSize, QSize(14, 14));
    EXPECT_EQ(fresh.spacing, 8);
    EXPECT_EQ(fresh.indicatorPadding, 0);
    EXPECT_TRUE(fresh.indicatorImages[0].isEmpty() && fresh.indicatorImages[3].isEmpty());
}

// The text is filled in a single pass. For "a%1b%2c%10" the first value is "%2", which stays as it
// is instead of being replaced by "x", and %10 is read as the tenth value, not as %1 followed by
// 0. Chained arg() calls would replace the inserted "%2". A percent sign without a number is kept.
TEST(WidgetBuilders, TemplateValuesAreInsertedOnce) {
    EXPECT_EQ(fillTemplate("a%1b%2c%10", {"%2", "x", "3", "4", "5", "6", "7", "8", "9", "ten"}),
              QString("a%2bxcten"));
    EXPECT_EQ(fillTemplate("100%", {}), QString("100%"));
}

}  // namespace

// Border and background are transparent in every state and the padding is 0, so only the text
// colour changes. Hover and pressed share one colour, and disabled falls back to the normal one.
TEST(WidgetBuilders, PureTextButtonIsTextOnlyAndTakesTheLinkColour) {
    PureTextButtonBuilder builder;
    EXPECT_EQ(builder.name(), "PureTextButtonBuilder");
    const QString tail =
        "font-size:14px;font-weight:400;padding:0px 0px 0px 0px;border-top-left-radius:0px;"
        "border-top-right-radius:0px;border-bottom-right-radius:0px;border-bottom-left-radius:0px;}";
    EXPECT_EQ(builder.styleSheet("p"),
              buttonRule("QPushButton#p", "transparent", "transparent", "#FFDEBC60", tail) +
                  buttonRule("QPushButton#p::hover", "transparent", "transparent", "#FFC4A866", tail) +
                  buttonRule("QPushButton#p::pressed", "transparent", "transparent", "#FFC4A866", tail) +
                  buttonRule("QPushButton#p::disabled", "transparent", "transparent", "#FFDEBC60", tail));

    // The agreement link of the purchase pages.
    const QString gold = "#BA933D";
    // The same colour for the first four states removes the hover effect.
    builder.setTextColors(gold, gold, gold, gold, QString());
    builder.setFontSize(12);
    // Built without a parent, the button belongs to the test, which deletes it below.
    QPushButton* link = builder.build(nullptr);
    EXPECT_EQ(link->objectName(), "PureTextButtonBuilder");
    EXPECT_TRUE(link->styleSheet().contains("QPushButton#PureTextButtonBuilder::hover{border:0px solid transparent;"
                                            "background-color:transparent;color:#BA933D;font-size:12px;"));
    delete link;
}
