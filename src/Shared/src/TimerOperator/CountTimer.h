#pragma once

#include <QObject>
#include <QString>

namespace TimerOperator {

class TickTimer;

// Counts whole seconds down from a start value and reports each remaining count as text.
class CountTimer : public QObject {
    Q_OBJECT
public:
    explicit CountTimer(QObject* parent = nullptr);

    void setCount(int count);
    void setUnit(const QString& text);
    bool isCounting() const;
    // The remaining count followed by the unit, as countTextChanged reports it.
    QString countText() const;
    // Reports the start value at once, then one value a second; does nothing while counting.
    void start();
    // Back to the start value, ready to start again.
    void stop();

signals:
    void countOut();
    void countTextChanged(QString countText);

public slots:
    void timer_timeout_slot();

protected:
    TickTimer* timer = nullptr;
    int totalCount = 0;
    int remainingCount = 0;
    QString unit = QStringLiteral("s");

private:
    void releaseTimer();
};

}  // namespace TimerOperator
