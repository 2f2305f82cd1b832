/*
 * Puts a region prefix and a thin separator in front of the inherited field and narrows what can
 * be typed. The constructor adds both parts to the base class's layout and sets the input rules.
 * Later calls replace only text or style: one writes the prefix, one the number, and the style
 * refresh covers the prefix before handing over to the base.
 */
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExpValidator>

namespace OstrelSdkQtView {

PhoneNumberLineEdit::PhoneNumberLineEdit() {
    auto* regionLayout = new QHBoxLayout();
    regionLayout->setContentsMargins(0, 12, 12, 12);
    regionLayout->setSpacing(0);
    region = new QLabel(this);
    region->setObjectName(QStringLiteral("RegionNumber"));
    region->setText(QStringLiteral("+86"));
    region->setStyleSheet(
        QStringLiteral("QLabel#RegionNumber{background-color:transparent;border:0px solid "
                       "transparent;color:#FF333333;font-size:28px;}"));
    splitLine = new QFrame(this);
    splitLine->setObjectName(QStringLiteral("SplitLine"));
    splitLine->setFixedSize(1, 12);
    splitLine->setStyleSheet(QStringLiteral("QFrame#SplitLine{background-color:#FFEDEDEE;}"));
    regionLayout->addWidget(region, 5);
    regionLayout->addSpacing(12);
    regionLayout->addWidget(splitLine);
    // Index 0 places the prefix before whatever the base constructor has already put in the
    // layout.
    mainLayout->insertLayout(0, regionLayout);

    // The pattern also accepts a half-typed number such as 138, so matching it does not mean the
    // number is complete.
    setValidator(new QRegExpValidator(QRegExp(QStringLiteral("1\\d*")), this));
    setMaxLength(11);
    setInputMethodEnabled(false);
}

void PhoneNumberLineEdit::setRegionCode(int code) {
    // The plus sign is added here, so callers pass the bare code: 86 gives "+86".
    region->setText(QStringLiteral("+%1").arg(code));
}

void PhoneNumberLineEdit::setNumber(qint64 number) {
    edit->setText(QString::number(number));
}

void PhoneNumberLineEdit::refreshStyle() {
    region->setStyleSheet(QStringLiteral("QLabel#RegionNumber{background-color:transparent;border:0px solid "
                                         "transparent;color:%1;font-size:%2px;}")
                              .arg(textColor)
                              .arg(fontSize));
    LineEdit::refreshStyle();
}

}  // namespace OstrelSdkQtView
