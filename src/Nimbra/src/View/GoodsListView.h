#pragma once

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class GoodsListItemView;

// The horizontally scrolling row of goods cards; one card is selected at a time.
class GoodsListView : public QScrollArea {
    Q_OBJECT
public:
    explicit GoodsListView(QWidget* parent = nullptr);

    GoodsListItemView* addGoodsItem(const QString& goodsId, int purchaseLimit, qint64 price, int amount,
                                    qint64 regularPrice, const QString& symbol, const QString& regularSymbol);
    GoodsListItemView* addPlayCardItem(const QString& goodsId, int purchaseLimit, qint64 price, int days,
                                       qint64 regularPrice, const QString& symbol,
                                       const QString& regularSymbol);
    GoodsListItemView* addGlintCoinItem(const QString& goodsId, int purchaseLimit, qint64 price, int coins,
                                        qint64 regularPrice, const QString& symbol,
                                        const QString& regularSymbol);
    // Selects the card of the current goods id, else the first card of the latest fill.
    void restoreSelection();
    // The current goods id survives, so a refill selects the same goods again.
    void clear();

    QString currentGoodsId() const { return currentId; }
    QList<GoodsListItemView*> cards() const;

signals:
    void triggerGoodsItemCurrentChanged(QString goodsId, qlonglong price, QString symbol);
    void triggerMaskVisible(bool visible);

public slots:
    void ButtomGroup_buttonToggled_slot(QAbstractButton* button, bool flag);
    void horizontalScrollBar_valueChanged_slot(int value);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* contentWidget = nullptr;
    QHBoxLayout* contentLayout = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QHash<QAbstractButton*, GoodsListItemView*> cardOfButton;
    int leftMargin = 15;
    QString currentId;
    QWidget* trailingSpacer = nullptr;
    QPointer<GoodsListItemView> firstCard;
};
