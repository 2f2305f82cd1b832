/*
 * Styles a plain QWidget with a single rule, either with border and padding or, in the icon
 * variant, with an image. build() creates the widget, names it with name() and calls applyTo(),
 * which sets the attribute, sheet, focus policy and size; since styleSheet() and name() are
 * virtual, the icon variant reuses both methods unchanged.
 */
#include "WidgetBuilders/WidgetBuilder.h"

#include <QWidget>

namespace WidgetBuilders {

namespace {

const QString kWidgetRule = QStringLiteral(
    "QWidget#%1{border:%2px solid %3;background-color:%4;padding:%5px %6px %7px %8px;"
    "border-top-left-radius:%9px;border-top-right-radius:%10px;border-bottom-right-radius:%11px;"
    "border-bottom-left-radius:%12px;}");

const QString kIconWidgetRule = QStringLiteral(
    "QWidget#%1{image: url(%2);background-color:%3;border-top-left-radius:%4px;border-top-right-radius:%5px;"
    "border-bottom-right-radius:%6px;border-bottom-left-radius:%7px;}");

// An empty colour would leave its declaration in the sheet without a value.
QString orTransparent(const QString& value) {
    return value.isEmpty() ? QStringLiteral("transparent") : value;
}

}  // namespace

QString WidgetBuilder::styleSheet(const QString& objectName) {
    // Name, border width and two colours fill %1 to %4, paddings %5 to %8 and radii %9 to %12.
    return fillTemplate(kWidgetRule,
                        QStringList{objectName, borderWidthText(), orTransparent(borderColors.normal),
                                    orTransparent(backgroundColors.normal)} +
                            paddingTexts() + radiiTexts());
}

QWidget* WidgetBuilder::build(QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name());
    applyTo(widget, widget->objectName());
    return widget;
}

void WidgetBuilder::applyTo(QWidget* widget, const QString& objectName) {
    // A plain QWidget paints its style sheet's background only with this attribute.
    widget->setAttribute(Qt::WA_StyledBackground);
    // The rule matches when the widget's own name equals objectName, which the caller has to
    // ensure.
    widget->setStyleSheet(styleSheet(objectName));
    widget->setFocusPolicy(Qt::NoFocus);
    if (!fixedSize.isEmpty()) {
        widget->setFixedSize(fixedSize);
    }
}

QString IconWidgetBuilder::styleSheet(const QString& objectName) {
    // Border and padding values are left out; the image goes in as given, even when empty.
    return fillTemplate(kIconWidgetRule, QStringList{objectName, iconImages.normal,
                                                     orTransparent(backgroundColors.normal)} +
                                             radiiTexts());
}

}  // namespace WidgetBuilders
