#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// Prices in hundredths as the goods cards and pay buttons show them: whole units with the
// hundredths trimmed of trailing zeros (19.9, 20, 12345.67); below one unit the card keeps two
// decimals (0.50) while the pay button trims them (0.5).
QString goodsPriceText(qint64 hundredths, bool keepSubUnitDecimals);

// One goods card: amount and unit, symbol and price, the struck-through regular price, the price
// tag below and the purchase-limit badge above.
class GoodsListItemView : public QWidget {
    Q_OBJECT
public:
    explicit GoodsListItemView(QWidget* parent = nullptr);

    void setSelected(bool selected);
    void setTopTip(const QString& text);
    void setPriceTag(const QString& text);
    void setIcon(const QString& icon);
    void setAmountText(const QString& text);
    void setUnitText(const QString& text);
    void setSymbolText(const QString& text);
    void setPriceText(const QString& text);
    void setRegularPriceText(const QString& text);

    QPushButton* button() const { return cardButton; }
    QLabel* amountTextLabel() const { return amountLabel; }
    QLabel* unitTextLabel() const { return unitLabel; }
    QLabel* symbolTextLabel() const { return symbolLabel; }
    QLabel* priceTextLabel() const { return priceLabel; }
    QLabel* regularPriceTextLabel() const { return regularPriceLabel; }
    QLabel* priceTagTextLabel() const { return priceTagLabel; }
    QWidget* priceTagBox() const { return priceTagContainer; }
    QLabel* topTipTextLabel() const { return topTipLabel; }

    QString goodsId;
    qint64 price = 0;
    int amount = 0;
    QString symbol;

private:
    QPushButton* cardButton = nullptr;
    QWidget* iconWidget = nullptr;
    QLabel* amountLabel = nullptr;
    QLabel* unitLabel = nullptr;
    QLabel* symbolLabel = nullptr;
    QLabel* priceLabel = nullptr;
    QLabel* regularPriceLabel = nullptr;
    QWidget* priceTagContainer = nullptr;
    QLabel* priceTagLabel = nullptr;
    QLabel* topTipLabel = nullptr;
    int borderWidth = 2;
    int borderRadius = 5;
    QString checkedBorderColor = QStringLiteral("#BA933D");
    QString normalBorderColor = QStringLiteral("#DBDBDC");
};
