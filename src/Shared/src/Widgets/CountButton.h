#pragma once

#include <QPushButton>

namespace TimerOperator {
class CountTimer;
}

// A push button that shows its text followed by a countdown in brackets, "Retry (3s)".
class CountButton : public QPushButton {
    Q_OBJECT
public:
    explicit CountButton(QWidget* parent);

    void setButtonText(const QString& text);
    void setCount(int count);
    void setCountUnit(const QString& unit);
    // A hidden count leaves the text alone; countOut still comes.
    void setCountTextHidden(bool hidden);
    void startCount();
    // Also what a click does.
    void stopCount();

signals:
    void countOut();

public slots:
    void countOut_slot();
    void countTextChanged_slot(QString countText);

protected:
    TimerOperator::CountTimer* countTimer = nullptr;
    QString buttonText;
    bool countTextHidden = false;
};
