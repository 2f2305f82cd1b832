/*
 * Turns the settings inherited from the base builder into a style sheet and puts it on a check
 * box. build() makes a new box under the builder's name, while applyTo() styles an existing one.
 * The rules select by object name, so the name passed to applyTo() has to be the one the box
 * carries.
 */
#include "WidgetBuilders/CheckBoxBuilder.h"

#include <QCheckBox>
#include <QCursor>

namespace WidgetBuilders {

namespace {

// The argument list in styleSheet() follows these numbers: paddingTexts() covers %6 to %9, the
// indicator's size %10 and %11, its unchecked picture %12.
const QString kBoxRule = QStringLiteral(
    "QCheckBox#%1{font-size:%2px;font-weight:%3;color:%4;spacing:%5px;padding:%6px %7px %8px %9px;}"
    "QCheckBox::indicator{width:%10px;height:%11px;}QCheckBox::indicator::unchecked{image:url(%12);}");
const QString kUncheckedHoverRule = QStringLiteral("QCheckBox::indicator:unchecked:hover#%1{image:url(%2);}");
const QString kCheckedRule = QStringLiteral("QCheckBox::indicator:checked#%1{image:url(%2);}");
const QString kCheckedHoverRule = QStringLiteral("QCheckBox::indicator:checked:hover#%1{image:url(%2);}");

}  // namespace

QString CheckBoxBuilder::styleSheet(const QString& objectName) {
    return fillTemplate(kBoxRule,
                        QStringList{objectName, QString::number(fontSize), QString::number(fontWeight),
                                    textColors.normal, QString::number(spacing)} +
                            paddingTexts() +
                            QStringList{QString::number(indicatorSize.width()),
                                        QString::number(indicatorSize.height()), indicatorImages[0]}) +
           fillTemplate(kUncheckedHoverRule, {objectName, indicatorImages[1]}) +
           fillTemplate(kCheckedRule, {objectName, indicatorImages[2]}) +
           fillTemplate(kCheckedHoverRule, {objectName, indicatorImages[3]});
}

QCheckBox* CheckBoxBuilder::build(QWidget* parent) {
    auto* checkBox = new QCheckBox(parent);
    // Set before applyTo(), which needs the same name for its selectors.
    checkBox->setObjectName(name());
    applyTo(checkBox, checkBox->objectName());
    return checkBox;
}

void CheckBoxBuilder::applyTo(QCheckBox* checkBox, const QString& objectName) {
    checkBox->setStyleSheet(styleSheet(objectName));
    checkBox->setCursor(QCursor(cursorShape));
    // Keeps the box from taking focus by click or Tab, and so from drawing a focus frame.
    checkBox->setFocusPolicy(Qt::NoFocus);
    // A size with a side of zero or less counts as unset and leaves the sizing to the layout.
    if (!fixedSize.isEmpty()) {
        checkBox->setFixedSize(fixedSize);
    }
}

}  // namespace WidgetBuilders
