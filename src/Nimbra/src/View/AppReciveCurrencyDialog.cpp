/*
 * Builds a notice with a title, a currency icon, an amount of up to two number and unit pairs, and
 * an optional tips line. The constructor creates the whole widget tree once, with the second pair
 * and the tips row hidden; the setters then fill in texts and decide which of those parts show.
 * Each setter ends in adjustSizes, so they can be called in any order. A click reported by the
 * base dialog closes the notice.
 */
#include "View/AppReciveCurrencyDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Utils/ImageLoader.h"
#include "Widgets/ImageLabel.h"

namespace {

const QSize kContentSize(540, 114);
// 23 more than without tips: the column gap of 10 plus 13 for the line of 10px text.
const QSize kContentWithTipsSize(540, 137);

// The name has to equal the #name selector inside the sheet, or the rule does not match the label.
// Plain text format shows any markup in a text literally instead of rendering it.
QLabel* styledLabel(QWidget* parent, const QString& name, const QString& sheet) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(sheet);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The gradient runs left to right, from transparent to white when fadingIn is true and the reverse
// otherwise, so one line on each side of the close hint gives a mirrored pair.
QLabel* fadeLine(QWidget* parent, bool fadingIn) {
    auto* line = new QLabel(parent);
    line->setFixedSize(44, 2);
    const QString from = fadingIn ? QStringLiteral("rgba(255, 255, 255, 0)") : QStringLiteral("rgba(255, 255, 255, 255)");
    const QString to = fadingIn ? QStringLiteral("rgba(255, 255, 255, 255)") : QStringLiteral("rgba(255, 255, 255, 0)");
    line->setStyleSheet(QStringLiteral("QLabel{background-color: qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, "
                                       "y2:0.5, stop:0 %1, stop:1 %2);border-radius:1px;border:0px solid #ffffff;}")
                            .arg(from, to));
    return line;
}

}  // namespace

AppReciveCurrencyDialog::AppReciveCurrencyDialog(QWidget* parent) : BaseBlurBgDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the equal stretch given to bottomColumn share the spare height, which keeps
    // the content near the vertical middle.
    layout->addStretch(1);

    content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    content->setAttribute(Qt::WA_StyledBackground);
    // Clicks on the content are not clicks outside it.
    content->setAttribute(Qt::WA_NoMousePropagation);
    content->setFixedSize(kContentSize);
    content->setStyleSheet(QStringLiteral(
        "QWidget#contentWidget{background-color: qlineargradient(spread:pad, x1:0, y1:0.75, x2:1, y2:0.75, stop:0 "
        "rgba(0, 0, 0, 0), stop:0.4 rgba(55, 55, 55, 175), stop:0.6 rgba(55, 55, 55, 175),stop:1 rgba(0, 0, 0, "
        "0));}"));
    auto* contentRow = new QHBoxLayout();
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->addStretch(1);
    contentRow->addWidget(content, 2);
    contentRow->addStretch(1);
    layout->addLayout(contentRow);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    titleLabel = styledLabel(content, QStringLiteral("TitleLabel"),
                             QStringLiteral("QLabel#TitleLabel{font-size:12px;color:#FFFFFF;}"));
    titleLabel->setFixedHeight(12);
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    splitLine = new QLabel(content);
    splitLine->setFixedSize(246, 6);
    splitLine->setPixmap(QPixmap(QStringLiteral(":/images/split_line246x6.png")));
    splitLine->setScaledContents(true);
    column->addWidget(splitLine, 0, Qt::AlignHCenter);

    auto* amountRow = new QHBoxLayout();
    amountRow->setContentsMargins(0, 0, 0, 0);
    amountRow->setSpacing(0);
    amountRow->addStretch();
    auto* iconColumn = new QVBoxLayout();
    iconColumn->setSpacing(4);
    currencyIcon = new ImageLabel(content);
    currencyIcon->setFixedSize(33, 32);
    iconColumn->addWidget(currencyIcon, 0, Qt::AlignHCenter);
    // Qt reads an eight-digit colour with the alpha first: 0x66 is 102 of 255, so this is white at
    // 40 percent.
    currencyName = styledLabel(content, QStringLiteral("CurrencyNameLabel"),
                               QStringLiteral("QLabel#CurrencyNameLabel{color:#66FFFFFF;font-size:10px;}"));
    currencyName->setMaximumHeight(10);
    currencyName->setAlignment(Qt::AlignCenter);
    iconColumn->addWidget(currencyName);
    amountRow->addLayout(iconColumn);
    amountRow->addSpacing(17);
    xLabel = styledLabel(content, QStringLiteral("xLabel"), QStringLiteral("QLabel#xLabel{color:#FFDEBC60;font-size:16px;}"));
    xLabel->setText(QStringLiteral("x"));
    xLabel->setFixedHeight(24);
    xLabel->setAlignment(Qt::AlignCenter);
    number = styledLabel(content, QStringLiteral("CurrencyNumberLabel"),
                         QStringLiteral("QLabel#CurrencyNumberLabel{color:#FFDEBC60;font-size:20px;}"));
    unit = styledLabel(content, QStringLiteral("CurrencyNumberUnitLabel"),
                       QStringLiteral("QLabel#CurrencyNumberUnitLabel{color:#FFDEBC60;font-size:12px;}"));
    secondNumber = styledLabel(content, QStringLiteral("CurrencySecondNumberLabel"),
                               QStringLiteral("QLabel#CurrencySecondNumberLabel{color:#FFDEBC60;font-size:20px;}"));
    secondUnit = styledLabel(content, QStringLiteral("CurrencySecondNumberUnitLabel"),
                             QStringLiteral("QLabel#CurrencySecondNumberUnitLabel{color:#FFDEBC60;font-size:12px;}"));
    for (QLabel* label : {number, secondNumber}) {
        label->setFixedHeight(24);
        label->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    }
    for (QLabel* label : {unit, secondUnit}) {
        label->setFixedHeight(24);
        label->setAlignment(Qt::AlignCenter);
    }
    // Hidden labels take no width in the row, but the fixed 4px gaps around them stay.
    secondNumber->hide();
    secondUnit->hide();
    amountRow->addWidget(xLabel);
    amountRow->addSpacing(4);
    amountRow->addWidget(number);
    amountRow->addSpacing(4);
    amountRow->addWidget(unit);
    amountRow->addSpacing(4);
    amountRow->addWidget(secondNumber);
    amountRow->addSpacing(4);
    amountRow->addWidget(secondUnit);
    amountRow->addStretch();
    column->addLayout(amountRow);

    tipsRow = new QWidget(content);
    auto* tipsLayout = new QHBoxLayout(tipsRow);
    tipsLayout->setContentsMargins(0, 0, 0, 0);
    tipsLayout->setSpacing(0);
    tipsLabel = styledLabel(tipsRow, QStringLiteral("TipsLabel"), QString());
    tipsLabel->setAlignment(Qt::AlignCenter);
    tipsLayout->addStretch();
    tipsLayout->addWidget(tipsLabel);
    tipsLayout->addStretch();
    tipsRow->hide();
    column->addWidget(tipsRow);

    // The stretch inside this column pushes the hint down, and the spacing of 50 after it holds it
    // that far above the lower edge.
    auto* bottomColumn = new QVBoxLayout();
    bottomColumn->addStretch();
    // A child of the dialog, not of content, so the attribute that stops mouse propagation on
    // content does not cover the hint.
    bottomRow = new QWidget(this);
    bottomRow->setObjectName(QStringLiteral("BottomWidget"));
    auto* bottomLayout = new QHBoxLayout(bottomRow);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(10);
    bottomLayout->addStretch();
    bottomLayout->addWidget(fadeLine(bottomRow, true));
    auto* closeTips = styledLabel(bottomRow, QStringLiteral("CloseTipsLabel"),
                                  QStringLiteral("QLabel#CloseTipsLabel{font-size:16px;color:white;}"));
    closeTips->setText(QStringLiteral("点击空白区域关闭"));
    closeTips->setAlignment(Qt::AlignCenter);
    bottomLayout->addWidget(closeTips, 5);
    bottomLayout->addWidget(fadeLine(bottomRow, false));
    bottomLayout->addStretch();
    bottomColumn->addWidget(bottomRow, 0, Qt::AlignHCenter);
    bottomColumn->addSpacing(50);
    layout->addLayout(bottomColumn, 1);

    connect(this, &BaseBlurBgDialog::clicked, this, &QWidget::close);
}

void AppReciveCurrencyDialog::setTitle(const QString& text) {
    // The title comes from the service.
    titleLabel->setText(text);
    adjustSizes();
}

// An empty iconPath skips the load and leaves the current icon in place; the name is replaced in
// either case.
void AppReciveCurrencyDialog::setCurrency(const QString& iconPath, const QString& name) {
    if (!iconPath.isEmpty()) {
        ImageLoader::loadToLabel(currencyIcon, iconPath, 0, QSize(), 0, Qt::transparent);
    }
    currencyName->setText(name);
    adjustSizes();
}

// Only the second number depends on its value: (3, 20) shows both, (3, 0) shows just 3, and a main
// of 0 is still shown as 0. The units are not touched, so a caller that drops the second number
// also passes an empty second unit to setUnits.
void AppReciveCurrencyDialog::setAmount(int main, int second) {
    number->setText(QString::number(main));
    secondNumber->setText(QString::number(second));
    secondNumber->setVisible(second != 0);
    adjustSizes();
}

// The second unit follows its own text, not the second number, so the two have to be given as a
// matching pair.
void AppReciveCurrencyDialog::setUnits(const QString& first, const QString& second) {
    unit->setText(first);
    secondUnit->setText(second);
    secondUnit->setVisible(!second.isEmpty());
    adjustSizes();
}

// The colour is pasted into the style sheet as it is, so it must be in a form Qt style sheets
// accept. The row is shown and the content grows from 114 to 137 high even for an empty text, and
// no setter here reverses that.
void AppReciveCurrencyDialog::setTips(const QString& text, const QString& colour) {
    tipsLabel->setStyleSheet(QStringLiteral("QLabel#TipsLabel{font-size:10px;color:%1;}").arg(colour));
    tipsLabel->setText(text);
    tipsRow->show();
    content->setFixedSize(kContentWithTipsSize);
    adjustSizes();
}

// Labels with a fixed height keep it and change only in width. Hidden labels are resized as well,
// so they already fit when they are shown.
void AppReciveCurrencyDialog::adjustSizes() {
    for (QLabel* label : {titleLabel, currencyName, number, unit, secondNumber, secondUnit, tipsLabel}) {
        label->adjustSize();
    }
}
