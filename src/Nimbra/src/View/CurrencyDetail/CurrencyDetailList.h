/*
 * Declares the record list, its painted end footer and one list type per record kind. An owner
 * connects to requestMoreDatas before the list is first shown, then reports each result by adding
 * rows or by calling showRequestFailed or showNoMoreDatas. The list decides from its row count
 * which hint to display, so the owner keeps no display state.
 */
#pragma once

#include <QBrush>
#include <QColor>
#include <QLine>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class ScrollArea;

// The painted "已经到底了" footer under the last record.
class QNoMoreAreaWidget : public QWidget {
    Q_OBJECT
public:
    QNoMoreAreaWidget(QWidget* parent, int areaHeight, int radius);

    const QString text = QStringLiteral("已经到底了");

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The fully revealed height, kept apart from the widget's current height, which the list
    // shrinks while scrolling.
    int areaHeight;
    int radius;
    QColor textColor{QStringLiteral("#C0C5C8")};
    QColor backgroundColor{QStringLiteral("#F1F1F1")};
    // Built from backgroundColor, so it must stay declared after it: members are initialised in
    // declaration order.
    QBrush backgroundBrush{backgroundColor};
    int fontPixelSize = 12;
    int lineLength = 28;
    int lineGap = 4;
    // The lines and the text rectangle are worked out afresh in each paintEvent.
    QLine leftLine;
    QLine rightLine;
    QRect textRect;
};

// A QWidget with the object name, background and rounded bottom corners.
QWidget* createRoundedBottomWidget(QWidget* parent, const QString& objectName, const QString& background,
                                   int bottomLeftRadius, int bottomRightRadius);

// A scrolling list of wallet records that asks its owner for more pages as the player scrolls.
class CurrencyDetailList : public QWidget {
    Q_OBJECT
public:
    explicit CurrencyDetailList(QWidget* parent = nullptr);

    void addCostDetailItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount);
    void addGratisTimeLengthDetailItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount);
    void addGiftDetailItem(const QString& name, qint64 time, qint64 amount);
    void showRequestFailed(bool failed);
    void showNoMoreDatas();

    // Public so that a page can replace the default text with wording for its own record kind.
    QLabel* noItemsHintLabel = nullptr;

    int rowCount() const { return rows; }
    ScrollArea* scrollArea() const { return scroll; }
    QWidget* noItemsHint() const { return mNoItemsHint; }
    QWidget* firstRequestLoadingHint() const { return mFirstRequestLoadingHint; }
    QWidget* firstRequestErrorHint() const { return mFirstRequestErrorHint; }
    QWidget* bottomLoadingOverlay() const { return bottomLoading; }
    QWidget* noMoreOverlay() const { return noMore; }
    QNoMoreAreaWidget* noMoreArea() const { return noMoreAreaWidget; }
    QWidget* trailingSpacer() const { return spacer; }
    QPushButton* retryButton() const { return retry; }

signals:
    void requestMoreDatas();

protected slots:
    void onScrollToMaximun();
    void onScrollBarValueChanged(int value);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Defined in the source file, so it can be instantiated there and not from other files.
    template <typename Item>
    Item* appendRow();
    void hideHints();
    void startFirstRequest();

    // Shared by the footer, the spacer and the loading strip, which have to match in height.
    const int noMoreAreaHeight = 82;
    const int bottomLeftRadius = 10;
    const int bottomRightRadius = 10;
    const int rowHeight = 84;
    const int separatorHeight = 1;
    // Counts records, not separators. Zero means that no record has arrived yet.
    int rows = 0;

    QWidget* noMore = nullptr;
    QNoMoreAreaWidget* noMoreAreaWidget = nullptr;
    ScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* rowsLayout = nullptr;
    QWidget* spacer = nullptr;
    QWidget* mNoItemsHint = nullptr;
    QWidget* mFirstRequestLoadingHint = nullptr;
    QWidget* mFirstRequestErrorHint = nullptr;
    QWidget* bottomLoading = nullptr;
    QPushButton* retry = nullptr;
};

// The record kinds: cloud-currency spending, received free time, spent free time.
class CostDetailList : public CurrencyDetailList {
    Q_OBJECT
public:
    using CurrencyDetailList::CurrencyDetailList;
};

// The list types add no behaviour. All three inherit every add method, so the caller must pick the
// one that suits the kind.
class GiftDetailList : public CurrencyDetailList {
    Q_OBJECT
public:
    using CurrencyDetailList::CurrencyDetailList;
};

class GratisTimeLengthDetailList : public CurrencyDetailList {
    Q_OBJECT
public:
    using CurrencyDetailList::CurrencyDetailList;
};
