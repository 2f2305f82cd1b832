/*
 * Styles a label from the base builder's settings, with one rule for its normal look and one for
 * the mouse being over it. Both rules are tied to the object name, so applyTo() must be given the
 * name the label really has; build() sees to that itself.
 */
#include "WidgetBuilders/LabelBuilder.h"

#include <QLabel>

namespace WidgetBuilders {

namespace {

// Filled in order: paddingTexts() covers %6 to %9, the border %10 and %11, and radiiTexts() %12 to
// %15, clockwise from the top left corner.
const QString kNormalRule = QStringLiteral(
    "QLabel#%1{background-color:%2;color:%3;font-size:%4px;font-weight:%5;padding:%6px %7px %8px %9px;"
    "border:%10px solid %11;border-top-left-radius:%12px;border-top-right-radius:%13px;"
    "border-bottom-right-radius:%14px;border-bottom-left-radius:%15px;}");
// Replaces only colours and font; padding, border and radii carry over from the normal rule.
const QString kHoverRule =
    QStringLiteral("QLabel#%1::hover{background-color:%2;color:%3;font-size:%4px;font-weight:%5;}");

}  // namespace

QString LabelBuilder::styleSheet(const QString& objectName) {
    const QString size = QString::number(fontSize);
    const QString weight = QString::number(fontWeight);
    const QString normal = fillTemplate(
        kNormalRule, QStringList{objectName, backgroundColors.normal, textColors.normal, size, weight} +
                         paddingTexts() + QStringList{borderWidthText(), borderColors.normal} + radiiTexts());
    return normal +
           fillTemplate(kHoverRule, {objectName, backgroundColors.hover, textColors.hover, size, weight});
}

QLabel* LabelBuilder::build(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name());
    applyTo(label, label->objectName());
    return label;
}

void LabelBuilder::applyTo(QLabel* label, const QString& objectName) {
    label->setStyleSheet(styleSheet(objectName));
    label->setFocusPolicy(Qt::NoFocus);
    label->setAlignment(alignment);
    // An empty size leaves the label free to follow its text and layout.
    if (!fixedSize.isEmpty()) {
        label->setFixedSize(fixedSize);
    }
}

}  // namespace WidgetBuilders
