/*
 * Declares the purchase dialog through which callers fill two pages and hear what the player does.
 * A refill clears the goods, adds them again and then restores the selection of the page
 * concerned. Privileges are cleared in two steps, since chips and their tooltips are kept apart.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Dialogs/BaseRoundedDialog.h"

class CustomTooltip;
class GlintCoinPurchasePage;
class GoodsPurchaseTabBar;
class PlaycardPurchasePage;
class QPushButton;
class QStackedWidget;

// The purchase dialog: play-card and coin tabs over a stack of their pages.
class GoodsPurchaseView : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit GoodsPurchaseView(QWidget* parent = nullptr);
    ~GoodsPurchaseView() override;

    // Takes 0 for play card and 1 for coins; other ids are ignored.
    void setCurrentTab(int id);
    void setPlayCardTabVisible(bool visible);
    void setGlintCoinTabVisible(bool visible);
    // Empties both pages, so both need a refill.
    void clearGoods();
    void clearPrivileges();
    // Separate from clearPrivileges, which deletes the chips but leaves their tooltips.
    void clearPrivilegeTooltips();
    void setPlayCardState(const QString& msg);
    void addPlayCardPrivilege(const QString& title, const QString& icon, const QString& tooltip);
    void addGlintCoinPrivilege(const QString& title, const QString& icon, const QString& tooltip);
    void setGlintCoinTitle(const QString& title);
    void setGlintCoinCount(const QString& count);
    void addPlayCardGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                          qint64 regularPrice, const QString& symbol, const QString& regularSymbol);
    void addGlintCoinGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                           qint64 regularPrice, const QString& symbol, const QString& regularSymbol);
    void restorePlayCardSelection();
    void restoreGlintCoinSelection();

    GoodsPurchaseTabBar* tabBar() const { return purchaseTabBar; }
    QStackedWidget* stack() const { return stackedWidget; }
    PlaycardPurchasePage* playCardPage() const { return playcardPage; }
    GlintCoinPurchasePage* glintCoinPage() const { return glintCoinPurchasePage; }
    QPushButton* closeTabButton() const { return tabCloseButton; }
    QList<CustomTooltip*> privilegeTooltips() const;

signals:
    // Comes from the play-card page; the coin page has its own signal, so the receiver knows which
    // kind of goods the id belongs to.
    void triggerPlayCardPay(QString goodsId);
    void triggerPlayCardHelp();
    void triggerGlintCoinPay(QString goodsId);
    void triggerGlintCoinHelp();
    void triggerOpenPayLicense();
    void triggerTabPageChanged(GoodsPurchaseType type);

public slots:
    void triggerCurrentChanged_slot(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachTooltip(QWidget* chip, const QString& text);

    GoodsPurchaseTabBar* purchaseTabBar = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    PlaycardPurchasePage* playcardPage = nullptr;
    GlintCoinPurchasePage* glintCoinPurchasePage = nullptr;
    QPushButton* tabCloseButton = nullptr;
    // Tab id of the play card; coins take the next one. The ids double as stack indexes, and the
    // page type is chosen by 0 and 1, so this has to stay 0.
    int firstTabId = 0;
    // They live in the view's parent, which may delete them first.
    QList<QPointer<CustomTooltip>> tooltips;
    // The tab bar's header picture is placed for this size: it starts at x = 352 and is 188 wide
    // and 46 high.
    static constexpr int kWidth = 540;
    static constexpr int kTabBarHeight = 46;
    static constexpr int kStackBottomRadius = 5;
};
