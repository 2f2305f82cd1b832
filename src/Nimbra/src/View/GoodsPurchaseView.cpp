/*
 * Assembles the purchase dialog from a tab bar and a stack with a play-card page and a coin page,
 * passing data in and signals out. Setters and add methods forward to the matching page, whose
 * pay, help and agreement signals are re-emitted as the dialog's own. A checked tab reaches
 * triggerCurrentChanged_slot, which switches the stack and announces the page type. The chips'
 * tooltips belong to the dialog's parent instead of the dialog, so the code tracks them in a list,
 * moves them when the parent changes and deletes them itself.
 */
#include "View/GoodsPurchaseView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "View/GlintCoinPurchasePage.h"
#include "View/GoodsPurchaseTabBar.h"
#include "View/PlaycardPurchasePage.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/CustomTooltip.h"

GoodsPurchaseView::GoodsPurchaseView(QWidget* parent) : BaseRoundedDialog(parent) {
    // Closing also deletes the dialog, so pointers to it held elsewhere must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    setBackgroundColor(QStringLiteral("transparent"));
    setBorderRadius(0);
    // The dialog filters its own events to notice a change of parent; see eventFilter.
    installEventFilter(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    purchaseTabBar = new GoodsPurchaseTabBar(this);
    purchaseTabBar->setFixedSize(kWidth, kTabBarHeight);

    WidgetBuilders::IconButtonBuilder closeBuilder;
    const QString close = QStringLiteral(":/images/goods_purchase_icon_close.png");
    closeBuilder.setIconImages(close, close, close, close, close);
    closeBuilder.setFixedSize(QSize(16, 16));
    closeBuilder.setCursorShape(Qt::PointingHandCursor);
    tabCloseButton = closeBuilder.build(purchaseTabBar);
    // Needs the fixed size set above, since width() is read here: 540 - 31 = 509, and the 16 px
    // icon then ends 15 px from the right edge.
    tabCloseButton->move(purchaseTabBar->width() - 31, 15);

    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("StackedWidget"));
    stackedWidget->setStyleSheet(
        QStringLiteral("QStackedWidget#StackedWidget{background-color: #FFFFFF;"
                       "border-bottom-left-radius: %1px;border-bottom-right-radius: %1px;}")
            .arg(kStackBottomRadius));
    mainLayout->addWidget(purchaseTabBar);
    mainLayout->addWidget(stackedWidget);

    // The tab id is used as the stack index, so tabs and pages must be added in the same order:
    // play card 0, coins 1.
    purchaseTabBar->addTab(QStringLiteral("畅玩卡"), firstTabId);
    playcardPage = new PlaycardPurchasePage(stackedWidget);
    stackedWidget->addWidget(playcardPage);
    purchaseTabBar->addTab(QStringLiteral("晶云币"), firstTabId + 1);
    glintCoinPurchasePage = new GlintCoinPurchasePage(stackedWidget);
    stackedWidget->addWidget(glintCoinPurchasePage);

    connect(playcardPage, &GoodsPurchasePage::triggerPayClicked, this,
            &GoodsPurchaseView::triggerPlayCardPay);
    connect(playcardPage, &GoodsPurchasePage::triggerGoodsHelpClicked, this,
            &GoodsPurchaseView::triggerPlayCardHelp);
    connect(playcardPage, &GoodsPurchasePage::triggerOpenPayLicense, this,
            &GoodsPurchaseView::triggerOpenPayLicense);
    connect(glintCoinPurchasePage, &GoodsPurchasePage::triggerPayClicked, this,
            &GoodsPurchaseView::triggerGlintCoinPay);
    connect(glintCoinPurchasePage, &GoodsPurchasePage::triggerGoodsHelpClicked, this,
            &GoodsPurchaseView::triggerGlintCoinHelp);
    connect(glintCoinPurchasePage, &GoodsPurchasePage::triggerOpenPayLicense, this,
            &GoodsPurchaseView::triggerOpenPayLicense);
    connect(purchaseTabBar, &GoodsPurchaseTabBar::triggerCurrentChanged, this,
            &GoodsPurchaseView::triggerCurrentChanged_slot);
    connect(tabCloseButton, &QPushButton::clicked, this, &BaseRoundedDialog::closeDialog);

    // Runs after the connects so that the stack follows to the coin page. No caller can have
    // connected yet, so the triggerTabPageChanged signal of this first switch goes unheard
    // outside.
    purchaseTabBar->setCurrentId(firstTabId + 1);
}

// The tooltips are not children of the dialog and would otherwise outlive it; a null pointer means
// that the tooltip has already been deleted, for instance with its parent.
GoodsPurchaseView::~GoodsPurchaseView() {
    for (const QPointer<CustomTooltip>& tooltip : qAsConst(tooltips)) {
        if (!tooltip.isNull()) {
            tooltip->deleteLater();
        }
    }
}

void GoodsPurchaseView::setCurrentTab(int id) {
    purchaseTabBar->setCurrentId(id);
}

// Hides the tab button but keeps the page in the stack, so the coin page keeps index 1.
void GoodsPurchaseView::setPlayCardTabVisible(bool visible) {
    if (playcardPage != nullptr) {
        purchaseTabBar->setTabVisible(firstTabId, visible);
    }
}

void GoodsPurchaseView::setGlintCoinTabVisible(bool visible) {
    if (glintCoinPurchasePage != nullptr) {
        purchaseTabBar->setTabVisible(firstTabId + 1, visible);
    }
}

void GoodsPurchaseView::clearGoods() {
    glintCoinPurchasePage->clearGoods();
    playcardPage->clearGoods();
}

void GoodsPurchaseView::clearPrivileges() {
    glintCoinPurchasePage->clearPrivileges();
    playcardPage->clearPrivileges();
}

// Hides first because deleteLater acts once control is back in the event loop. Clearing the list
// keeps tooltips that await deletion from being handled again.
void GoodsPurchaseView::clearPrivilegeTooltips() {
    for (const QPointer<CustomTooltip>& tooltip : qAsConst(tooltips)) {
        if (!tooltip.isNull()) {
            tooltip->hide();
            tooltip->deleteLater();
        }
    }
    tooltips.clear();
}

void GoodsPurchaseView::setPlayCardState(const QString& msg) {
    playcardPage->setPlayCardState(msg);
}

void GoodsPurchaseView::addPlayCardPrivilege(const QString& title, const QString& icon,
                                             const QString& tooltip) {
    if (playcardPage != nullptr) {
        attachTooltip(playcardPage->addPrivilege(title, icon), tooltip);
    }
}

void GoodsPurchaseView::addGlintCoinPrivilege(const QString& title, const QString& icon,
                                              const QString& tooltip) {
    if (glintCoinPurchasePage != nullptr) {
        attachTooltip(glintCoinPurchasePage->addPrivilege(title, icon), tooltip);
    }
}

// Creates a hidden tooltip for the chip. If the dialog has a parent, setParent makes the tooltip a
// plain child of that widget, so it is not clipped to the dialog; otherwise it stays parentless
// until eventFilter moves it.
void GoodsPurchaseView::attachTooltip(QWidget* chip, const QString& text) {
    auto* tooltip = new CustomTooltip(nullptr);
    tooltip->setFixedWidth(184);
    tooltip->setBackgroundColor(QStringLiteral("#CC000000"))
        .setTextColor(QStringLiteral("#FFFFFF"))
        .setFontSize(12)
        .setPadding(12);
    tooltip->refreshStyle();
    tooltip->setText(text);
    tooltip->setTarget(chip);
    tooltip->hide();
    if (QWidget* host = parentWidget()) {
        tooltip->setParent(host);
        tooltip->hide();
    }
    tooltips << tooltip;
}

void GoodsPurchaseView::setGlintCoinTitle(const QString& title) {
    // The text goes to the tip label before the count, not to the page's titleLabel.
    glintCoinPurchasePage->tipLabel()->setText(title);
}

void GoodsPurchaseView::setGlintCoinCount(const QString& count) {
    glintCoinPurchasePage->valueLabel()->setText(count);
}

void GoodsPurchaseView::addPlayCardGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                                         qint64 regularPrice, const QString& symbol,
                                         const QString& regularSymbol) {
    playcardPage->addPlayCardGoods(goodsId, purchaseLimit, price, amount, regularPrice, symbol,
                                   regularSymbol);
}

void GoodsPurchaseView::addGlintCoinGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                                          qint64 regularPrice, const QString& symbol,
                                          const QString& regularSymbol) {
    glintCoinPurchasePage->addGlintCoinGoods(goodsId, purchaseLimit, price, amount, regularPrice, symbol,
                                             regularSymbol);
}

void GoodsPurchaseView::restorePlayCardSelection() {
    playcardPage->restoreSelection();
}

void GoodsPurchaseView::restoreGlintCoinSelection() {
    glintCoinPurchasePage->restoreSelection();
}

// Leaves out tooltips that have already been deleted. The raw pointers are for immediate use.
QList<CustomTooltip*> GoodsPurchaseView::privilegeTooltips() const {
    QList<CustomTooltip*> live;
    for (const QPointer<CustomTooltip>& tooltip : tooltips) {
        if (!tooltip.isNull()) {
            live << tooltip.data();
        }
    }
    return live;
}

void GoodsPurchaseView::triggerCurrentChanged_slot(int index) {
    stackedWidget->setCurrentIndex(index);
    // An index other than 0 or 1 is reported as GoodsPurchaseNone.
    GoodsPurchaseType type = GoodsPurchaseNone;
    if (index == 0) {
        type = GoodsPurchasePlayCard;
    } else if (index == 1) {
        type = GoodsPurchaseCoin;
    }
    emit triggerTabPageChanged(type);
}

bool GoodsPurchaseView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::ParentChange) {
        // The move is queued so that it runs after the reparenting is done; the guarded pointer
        // covers a dialog deleted in the meantime.
        QPointer<GoodsPurchaseView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self.isNull() || self->parentWidget() == nullptr) {
                    return;
                }
                for (CustomTooltip* tooltip : self->privilegeTooltips()) {
                    // setParent hides a widget, so its visibility is read before and put back
                    // after.
                    const bool visible = tooltip->isVisible();
                    tooltip->setParent(self->parentWidget());
                    tooltip->setVisible(visible);
                }
            },
            Qt::QueuedConnection);
    }
    return BaseRoundedDialog::eventFilter(watched, event);
}
