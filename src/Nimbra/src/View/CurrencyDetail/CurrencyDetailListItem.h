#pragma once

#include <QWidget>

class QLabel;

// One wallet record row: title, duration and time on the left, amount with its icon and unit on the right.
class CurrencyDetailListItem : public QWidget {
    Q_OBJECT
public:
    CurrencyDetailListItem(QWidget* parent, const QString& iconUrl);

    QLabel* titleLabel = nullptr;
    QLabel* durationLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* amountLabel = nullptr;
    QLabel* unitLabel = nullptr;
    QWidget* iconWidget = nullptr;
};

class CostDetailListItem : public CurrencyDetailListItem {
    Q_OBJECT
public:
    explicit CostDetailListItem(QWidget* parent);
};

class GratisTimeLengthDetailListItem : public CurrencyDetailListItem {
    Q_OBJECT
public:
    explicit GratisTimeLengthDetailListItem(QWidget* parent);
};

class GiftDetailListItem : public CurrencyDetailListItem {
    Q_OBJECT
public:
    explicit GiftDetailListItem(QWidget* parent);
};
