/*
 * Builds one purchase page and keeps its pay button in step with the goods card selected in the
 * list. A selection in the list arrives at onGoodsItemCurrentChanged, which stores the goods id
 * and asks the subclass whether more may be bought; a later click on the pay button sends that
 * stored id out. The fading strip over the card row lies outside the layouts, so it is placed by
 * hand when the page is shown.
 */
#include "View/GoodsPurchasePage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "View/GoodsListItemView.h"
#include "View/GoodsListView.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "WidgetBuilders/WidgetBuilder.h"
#include "Widgets/CustomFlowLayout.h"

namespace {

// The style names the label, so a label that takes another name is styled under that name.
QLabel* headerLabel(QWidget* parent, int fontSize, const QString& color, const QString& text,
                    const QString& objectName = QString()) {
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* label = builder.build(parent);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
        builder.applyTo(label, objectName);
    }
    // QLabel guesses the format by default; plain text keeps a string with tags in it from being
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

GoodsPurchasePage::GoodsPurchasePage(QWidget* parent) : QWidget(parent) {
    // A QWidget subclass needs this attribute to paint a style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    pageLayout = new QVBoxLayout(this);
    // No side margins here, so the card row can run the full width; the header, chip and agreement
    // layouts add horizontalMargin themselves.
    pageLayout->setContentsMargins(0, 15, 0, 15);
    pageLayout->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(horizontalMargin, 0, horizontalMargin, 0);
    header->setSpacing(0);
    WidgetBuilders::IconWidgetBuilder iconBuilder;
    iconBuilder.setFixedSize(QSize(17, 17));
    iconBuilder.setIconImages(QStringLiteral(":/images/goods_purchase_icon_card.png"), QString(), QString(),
                              QString(), QString());
    iconWidget = iconBuilder.build(this);
    header->addWidget(iconWidget);
    header->addSpacing(5);
    titleLabel = headerLabel(this, 14, QStringLiteral("#999999"), QStringLiteral("畅玩卡："));
    header->addWidget(titleLabel);
    goodsStateLabel = headerLabel(this, 14, QStringLiteral("#BA933D"), QStringLiteral("已开通"));
    header->addWidget(goodsStateLabel);
    goodsTipLabel = headerLabel(this, 12, QStringLiteral("#999999"), QStringLiteral("畅玩卡：已到期"),
                                QStringLiteral("GoodsTip"));
    header->addWidget(goodsTipLabel);
    goodsValueLabel = headerLabel(this, 14, QStringLiteral("#BA933D"), QStringLiteral("0"));
    header->addWidget(goodsValueLabel);
    header->addSpacing(5);
    WidgetBuilders::IconButtonBuilder helpBuilder;
    const QString help = QStringLiteral(":/images/icon_illustrate_gray.png");
    helpBuilder.setIconImages(help, help, help, help, help);
    helpBuilder.setFixedSize(QSize(14, 14));
    goodsHelpButton = helpBuilder.build(this);
    header->addWidget(goodsHelpButton);
    header->addStretch();
    pageLayout->addLayout(header);

    goodsListView = new GoodsListView(this);
    // Same height as translucentMask, which covers the right end of this row; change both
    // together.
    goodsListView->setFixedHeight(129);
    pageLayout->addWidget(goodsListView);

    privilegeFlowLayout = new CustomFlowLayout(0, 10, 10);
    privilegeFlowLayout->setContentsMargins(horizontalMargin, 0, horizontalMargin, 0);
    pageLayout->addLayout(privilegeFlowLayout);
    pageLayout->addStretch();

    auto* agreementRow = new QWidget(this);
    agreementRow->setFixedHeight(14);
    auto* agreementLayout = new QHBoxLayout(agreementRow);
    agreementLayout->setContentsMargins(horizontalMargin, 1, horizontalMargin, 1);
    agreementLayout->setSpacing(0);
    agreementLayout->addWidget(headerLabel(agreementRow, 12, QStringLiteral("#999999"),
                                           QStringLiteral("请适度娱乐，理性消费，付费前请阅读")));
    WidgetBuilders::PureTextButtonBuilder linkBuilder;
    const QString gold = QStringLiteral("#BA933D");
    linkBuilder.setTextColors(gold, gold, gold, gold, QString());
    linkBuilder.setPadding(0, 0, 0, 0);
    linkBuilder.setFontSize(12);
    goodsAgreementButton = linkBuilder.build(agreementRow);
    goodsAgreementButton->setText(QStringLiteral("《用户协议》"));
    agreementLayout->addWidget(goodsAgreementButton);
    agreementLayout->addStretch();
    pageLayout->addWidget(agreementRow);

    WidgetBuilders::GrayDarkButtonBuilder payBuilder;
    payBuilder.setRadius(4);
    payBuilder.setFontSize(14);
    // In the 540 px wide purchase dialog, centring leaves (540 - 510) / 2 = 15 px on either side,
    // the same as horizontalMargin.
    payBuilder.setFixedSize(QSize(510, 48));
    goodsPayButton = payBuilder.build(this);
    goodsPayButton->setText(QStringLiteral("立刻支付 ¥ 20"));
    pageLayout->addWidget(goodsPayButton, 0, Qt::AlignHCenter);

    translucentMask = new QWidget(this);
    translucentMask->setObjectName(QStringLiteral("TranslucentMask"));
    translucentMask->setAttribute(Qt::WA_StyledBackground);
    // Fades from transparent white on the left to solid white on the right, so the cards seem to
    // run out at the page edge.
    translucentMask->setStyleSheet(
        QStringLiteral("QWidget#%1{background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0,stop: 0 #00FFFFFF, "
                       "stop: 1.0 #FFFFFFFF);border-radius: 1px;}")
            .arg(translucentMask->objectName()));
    translucentMask->setFixedSize(70, 129);
    // Mouse events go through to the cards beneath.
    translucentMask->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(goodsHelpButton, &QPushButton::clicked, this, &GoodsPurchasePage::triggerGoodsHelpClicked);
    connect(goodsAgreementButton, &QPushButton::clicked, this, &GoodsPurchasePage::triggerOpenPayLicense);
    connect(goodsPayButton, &QPushButton::clicked, this, &GoodsPurchasePage::onPayButtonClicked);
    connect(goodsListView, &GoodsListView::triggerGoodsItemCurrentChanged, this,
            &GoodsPurchasePage::onGoodsItemCurrentChanged);
    connect(goodsListView, &GoodsListView::triggerMaskVisible, this,
            &GoodsPurchasePage::triggerMaskVisible_slot);
}

// Restyles the existing icon widget under its current object name, so the widget, its place in the
// header and pointers to it stay the same.
void GoodsPurchasePage::setHeaderIcon(const QString& icon) {
    WidgetBuilders::IconWidgetBuilder iconBuilder;
    iconBuilder.setFixedSize(QSize(17, 17));
    iconBuilder.setIconImages(icon, QString(), QString(), QString(), QString());
    iconBuilder.applyTo(iconWidget, iconWidget->objectName());
}

// The chip belongs to the page and stays valid until clearPrivileges deletes it, so a caller must
// not use the pointer beyond that.
QPushButton* GoodsPurchasePage::addPrivilege(const QString& title, const QString& icon) {
    WidgetBuilders::PushButtonBuilder builder;
    const QString cream = QStringLiteral("#FCF5E5");
    const QString gold = QStringLiteral("#BA933D");
    builder.setBackgroundColors(cream, cream, cream, cream);
    builder.setBorderWidth(0.5);
    builder.setBorderColors(cream, gold, gold, gold);
    builder.setTextColors(gold, gold, gold, gold, QString());
    builder.setRadius(10);
    builder.setPadding(2, 0, 8, 0);
    builder.setFontSize(10);
    QPushButton* chip = builder.build(this);
    chip->setFixedHeight(20);
    chip->setIconSize(QSize(16, 16));
    chip->setIcon(QIcon(icon));
    chip->setText(title);
    privilegeFlowLayout->addWidget(chip);
    return chip;
}

void GoodsPurchasePage::clearGoods() {
    goodsListView->clear();
}

void GoodsPurchasePage::clearPrivileges() {
    // By the QLayout contract takeAt gives up the item and returns null once the layout is empty,
    // which ends the loop. Deleting an item does not delete its widget, so both go, the widget
    // first because it is reached through the item.
    while (QLayoutItem* item = privilegeFlowLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void GoodsPurchasePage::restoreSelection() {
    goodsListView->restoreSelection();
}

// The amount is a number of days here, as the list's addPlayCardItem names it.
void GoodsPurchasePage::addPlayCardGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                                         qint64 regularPrice, const QString& symbol,
                                         const QString& regularSymbol) {
    goodsListView->addPlayCardItem(goodsId, purchaseLimit, price, amount, regularPrice, symbol,
                                   regularSymbol);
}

void GoodsPurchasePage::addGlintCoinGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                                          qint64 regularPrice, const QString& symbol,
                                          const QString& regularSymbol) {
    goodsListView->addGlintCoinItem(goodsId, purchaseLimit, price, amount, regularPrice, symbol,
                                    regularSymbol);
}

// Sends the id stored by the last selection, which is empty if none has been reported yet.
void GoodsPurchasePage::onPayButtonClicked() {
    emit triggerPayClicked(currentGoodsId);
}

void GoodsPurchasePage::onGoodsItemCurrentChanged(QString goodsId, qlonglong price, QString symbol) {
    currentGoodsId = goodsId;
    currentPrice = price;
    // The limit is asked when a selection arrives, so a changed holding shows on the button after
    // the next selection signal.
    if (isUnderHoldLimit()) {
        goodsPayButton->setEnabled(true);
        // Both values go into one arg call, so a percent sign in the symbol is not taken for a
        // placeholder.
        goodsPayButton->setText(QStringLiteral("立即支付%1%2").arg(symbol, goodsPriceText(price, false)));
    } else {
        // A disabled button emits no clicked signal for user clicks, so triggerPayClicked stays
        // silent.
        goodsPayButton->setEnabled(false);
        goodsPayButton->setText(holdLimitTips());
    }
}

void GoodsPurchasePage::triggerMaskVisible_slot(bool visible) {
    translucentMask->setVisible(visible);
}

// At a page width of 540 px the 70 px strip starts at x = 470 and ends at the right edge. The
// position is worked out on show, not on a later resize. Raising the strip keeps it above siblings
// created after it, such as chips.
void GoodsPurchasePage::showEvent(QShowEvent* event) {
    translucentMask->move(width() - translucentMask->width(), 41);
    translucentMask->raise();
    QWidget::showEvent(event);
}
