#include "Widgets/CountButton.h"

#include "TimerOperator/CountTimer.h"

CountButton::CountButton(QWidget* parent) : QPushButton(parent) {
    countTimer = new TimerOperator::CountTimer(this);
    connect(countTimer, &TimerOperator::CountTimer::countOut, this, &CountButton::countOut_slot);
    connect(countTimer, &TimerOperator::CountTimer::countTextChanged, this,
            &CountButton::countTextChanged_slot);
    connect(this, &QPushButton::clicked, this, &CountButton::stopCount);
}

void CountButton::setButtonText(const QString& text) {
    if (countTimer->isCounting()) {
        countTimer->stop();
    }
    buttonText = text;
    setText(buttonText);
}

void CountButton::setCount(int count) {
    countTimer->setCount(count);
}

void CountButton::setCountUnit(const QString& unit) {
    countTimer->setUnit(unit);
}

void CountButton::setCountTextHidden(bool hidden) {
    countTextHidden = hidden;
}

void CountButton::startCount() {
    countTimer->start();
}

void CountButton::stopCount() {
    countTimer->stop();
    setText(buttonText);
}

void CountButton::countTextChanged_slot(QString countText) {
    if (!countTextHidden) {
        setText(QStringLiteral("%1 (%2)").arg(buttonText, countText));
    }
}

void CountButton::countOut_slot() {
    countTimer->stop();
    setText(buttonText);
    emit countOut();
}
