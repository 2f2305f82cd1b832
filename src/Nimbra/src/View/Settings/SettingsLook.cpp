/*
 * Builds the label and radio button styles that settings sections share, by filling a builder with
 * fixed sizes, fonts and images and letting it create the widget under the given parent. Changing
 * a value here changes the look for each caller.
 */
#include "View/Settings/SettingsLook.h"

#include <QLabel>
#include <QRadioButton>

#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/RadioButtonBuilder.h"

namespace View::Settings {

QLabel* sectionTitle(QWidget* parent, const QString& text) {
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#393B40"), Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* label = builder.build(parent);
    label->setText(text);
    return label;
}

// Only the normal and hover text colours come from the caller; font, indicator and spacing are
// fixed here so that radio buttons match between sections.
QRadioButton* sectionRadioButton(QWidget* parent, const QString& textColor, const QString& hoverColor) {
    WidgetBuilders::RadioButtonBuilder builder;
    builder.setCheckable(true);
    builder.setTextColors(textColor, hoverColor, QString(), QString(), QString());
    builder.setFontSize(12);
    builder.setFontWeight(400);
    builder.setIndicatorSize(QSize(14, 14));
    builder.setSpacing(8);
    // The order matters: unchecked normal, unchecked hover, checked normal, checked hover.
    builder.setIndicatorImages(QStringLiteral(":/images/radio_button_unchecked_normal.png"),
                               QStringLiteral(":/images/radio_button_unchecked_hover.png"),
                               QStringLiteral(":/images/radio_button_checked_normal.png"),
                               QStringLiteral(":/images/radio_button_checked_hover.png"));
    return builder.build(parent);
}

}  // namespace View::Settings
