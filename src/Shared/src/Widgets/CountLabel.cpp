#include "Widgets/CountLabel.h"

#include "TimerOperator/CountTimer.h"
#include "WidgetBuilders/WidgetBaseBuilder.h"

CountLabel::CountLabel(QWidget* parent) : QLabel(parent) {
    countTimer = new TimerOperator::CountTimer(this);
    connect(countTimer, &TimerOperator::CountTimer::countOut, this, &CountLabel::countOut_slot);
    connect(countTimer, &TimerOperator::CountTimer::countTextChanged, this,
            &CountLabel::countTextChanged_slot);
}

void CountLabel::setCountText(const QString& textTemplate, int count, const QString& unit) {
    if (countTimer->isCounting()) {
        countTimer->stop();
    }
    this->textTemplate = textTemplate;
    countTimer->setCount(count);
    countTimer->setUnit(unit);
    countTextChanged_slot(countTimer->countText());
}

void CountLabel::startCount() {
    countTimer->start();
}

void CountLabel::countTextChanged_slot(QString countText) {
    setText(WidgetBuilders::fillTemplate(textTemplate, {countText}));
}

void CountLabel::countOut_slot() {
    countTimer->stop();
    emit countOut();
}
