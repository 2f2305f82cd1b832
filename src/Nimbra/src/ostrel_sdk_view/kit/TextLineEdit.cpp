/*
 * Puts a centred caption in front of the inherited field. The constructor inserts it into the base
 * class's layout, and a style refresh gives it the field's text colour and size before the base
 * does its own part.
 */
#include "ostrel_sdk_view/kit/TextLineEdit.h"

#include <QHBoxLayout>
#include <QLabel>

namespace OstrelSdkQtView {

TextLineEdit::TextLineEdit() {
    caption = new QLabel(this);
    caption->setObjectName(QStringLiteral("DescribeTextLabel"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(
        QStringLiteral("QLabel#DescribeTextLabel{background-color:transparent;border:0px solid "
                       "transparent;color:#FF666666;font-size:28px;}"));
    mainLayout->insertWidget(0, caption);
    // Index 1 lies between the caption and the base class's first item, so the 20 px gap separates
    // the two.
    mainLayout->insertSpacing(1, 20);
}

void TextLineEdit::setDescribeText(const QString& text) {
    caption->setText(text);
    caption->adjustSize();
}

void TextLineEdit::setDescribeWidth(int width) {
    // A fixed width lets the fields of several rows line up although their captions differ in
    // length.
    caption->setFixedWidth(width);
}

void TextLineEdit::refreshStyle() {
    caption->setStyleSheet(QStringLiteral("QLabel#DescribeTextLabel{background-color:transparent;border:0px "
                                          "solid transparent;color:%1;font-size:%2px;}")
                               .arg(textColor)
                               .arg(fontSize));
    LineEdit::refreshStyle();
}

}  // namespace OstrelSdkQtView
