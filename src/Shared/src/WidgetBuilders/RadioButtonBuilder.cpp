/*
 * Builds the style sheet of a QRadioButton from font, spacing and padding values, two text colours
 * and four indicator images, then applies it together with cursor and optional fixed size. build()
 * names a new button after the builder and passes it to applyTo(), which calls styleSheet().
 * Backgrounds, borders and radii, as well as the pressed, checked and disabled text colours, are
 * not read here.
 */
#include "WidgetBuilders/RadioButtonBuilder.h"

#include <QCursor>
#include <QRadioButton>

namespace WidgetBuilders {

namespace {

const QString kRadioButtonRule = QStringLiteral(
    "QRadioButton#%1{font-size:%2px;font-weight:%3;color:%4;spacing:%5px;padding:%6px;}"
    "QRadioButton::indicator{width:%7px;height:%8px;}QRadioButton::indicator::unchecked{image:url(%9);}");
// Continues at %3 because it is joined to a rule whose %2 is the image, and both are filled from
// one list.
const QString kRadioHoverRule = QStringLiteral(
    "QRadioButton#%1::hover{font-size:%3px;font-weight:%4;color:%5;spacing:%6px;padding:%7px;}");
const QString kRadioUncheckedHoverRule =
    QStringLiteral("QRadioButton::indicator:unchecked:hover#%1{image:url(%2);}");
const QString kRadioCheckedRule = QStringLiteral("QRadioButton::indicator:checked#%1{image:url(%2);}");
const QString kRadioCheckedHoverRule =
    QStringLiteral("QRadioButton::indicator:checked:hover#%1{image:url(%2);}");

}  // namespace

QString RadioButtonBuilder::styleSheet(const QString& objectName) {
    const QString size = QString::number(fontSize);
    const QString weight = QString::number(fontWeight);
    const QString gap = QString::number(spacing);
    const QString pad = QString::number(indicatorPadding);
    // Covers both joined templates: name and image first, then the five values of the hover text.
    const QStringList hover{objectName, indicatorImages[1], size, weight, textColors.hover, gap, pad};
    return fillTemplate(kRadioButtonRule, {objectName, size, weight, textColors.normal, gap, pad,
                                           QString::number(indicatorSize.width()),
                                           QString::number(indicatorSize.height()), indicatorImages[0]}) +
           fillTemplate(kRadioUncheckedHoverRule + kRadioHoverRule, hover) +
           fillTemplate(kRadioCheckedRule, {objectName, indicatorImages[2]}) +
           fillTemplate(kRadioCheckedHoverRule + kRadioHoverRule,
                        {objectName, indicatorImages[3], size, weight, textColors.hover, gap, pad});
}

QRadioButton* RadioButtonBuilder::build(QWidget* parent) {
    auto* button = new QRadioButton(parent);
    button->setObjectName(name());
    applyTo(button, button->objectName());
    return button;
}

void RadioButtonBuilder::applyTo(QRadioButton* button, const QString& objectName) {
    button->setStyleSheet(styleSheet(objectName));
    button->setCursor(QCursor(cursorShape));
    button->setFocusPolicy(Qt::NoFocus);
    // Either side at zero or less counts as empty and leaves the size unfixed.
    if (!fixedSize.isEmpty()) {
        button->setFixedSize(fixedSize);
    }
}

}  // namespace WidgetBuilders
