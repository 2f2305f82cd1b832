/*
 * Declares the common base of the play-card and coin pages. The base owns the widgets and handles
 * selection and payment, while a subclass decides through two virtuals whether the pay button is
 * enabled and what it says otherwise. Outside code fills the page with the add methods and listens
 * to the signals.
 */
#pragma once

#include <QString>
#include <QWidget>

class CustomFlowLayout;
class GoodsListView;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One tab of the purchase view: the holding, the goods row, the privilege chips, the payment
// notice with the agreement link and the pay button.
class GoodsPurchasePage : public QWidget {
    Q_OBJECT
public:
    explicit GoodsPurchasePage(QWidget* parent = nullptr);

    // May the player buy more of this kind; the text shown on the pay button instead.
    virtual bool isUnderHoldLimit() = 0;
    virtual QString holdLimitTips() = 0;

    // Returns the new chip so that a caller can attach something to it, as GoodsPurchaseView does
    // with a tooltip.
    QPushButton* addPrivilege(const QString& title, const QString& icon);
    void clearGoods();
    void clearPrivileges();
    void restoreSelection();
    void addPlayCardGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                          qint64 regularPrice, const QString& symbol, const QString& regularSymbol);
    void addGlintCoinGoods(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                           qint64 regularPrice, const QString& symbol, const QString& regularSymbol);

    // The getters lend out widgets that the page still owns.
    QLabel* tipLabel() const { return goodsTipLabel; }
    QLabel* valueLabel() const { return goodsValueLabel; }
    QLabel* stateLabel() const { return goodsStateLabel; }
    QPushButton* payButton() const { return goodsPayButton; }
    QPushButton* agreementButton() const { return goodsAgreementButton; }
    QPushButton* helpButton() const { return goodsHelpButton; }
    GoodsListView* goodsList() const { return goodsListView; }
    QWidget* mask() const { return translucentMask; }
    CustomFlowLayout* privilegeLayout() const { return privilegeFlowLayout; }

signals:
    // Carries the id from the latest selection signal, not one read from the list at the click.
    void triggerPayClicked(QString goodsId);
    void triggerGoodsHelpClicked();
    void triggerOpenPayLicense();

public slots:
    void onPayButtonClicked();
    void onGoodsItemCurrentChanged(QString goodsId, qlonglong price, QString symbol);
    void triggerMaskVisible_slot(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    // Lets a subclass replace the picture that the constructor puts in the header.
    void setHeaderIcon(const QString& icon);

    QVBoxLayout* pageLayout = nullptr;
    // Side margin in pixels of the header, chips and agreement row; the card row does without it.
    int horizontalMargin = 15;
    QWidget* iconWidget = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* goodsStateLabel = nullptr;
    QLabel* goodsTipLabel = nullptr;
    QLabel* goodsValueLabel = nullptr;
    QPushButton* goodsHelpButton = nullptr;
    GoodsListView* goodsListView = nullptr;
    CustomFlowLayout* privilegeFlowLayout = nullptr;
    QPushButton* goodsAgreementButton = nullptr;
    QPushButton* goodsPayButton = nullptr;
    QWidget* translucentMask = nullptr;
    // Written by onGoodsItemCurrentChanged; clearGoods does not reset it.
    QString currentGoodsId;
    qint64 currentPrice = 0;
};
