#pragma once

#include <QLabel>

namespace TimerOperator {
class CountTimer;
}

// A label that shows a countdown inside a text template ("%1" stands for the count).
class CountLabel : public QLabel {
    Q_OBJECT
public:
    explicit CountLabel(QWidget* parent);

    void setCountText(const QString& textTemplate, int count, const QString& unit);
    void startCount();

signals:
    void countOut();

public slots:
    void countOut_slot();
    void countTextChanged_slot(QString countText);

protected:
    TimerOperator::CountTimer* countTimer = nullptr;
    QString textTemplate;
};
