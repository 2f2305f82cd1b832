#pragma once

#include "Dialogs/BaseRoundedDialog.h"

namespace TimerOperator {
class TickTimer;
}

// A rounded dialog without mask that closes itself after its display time or at the next click
// anywhere in the application.
class ToastBaseWidget : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit ToastBaseWidget(QWidget* parent);
    ~ToastBaseWidget() override;

    // Applies to the next show() that arms the display timer.
    void setDisplayTime(int milliseconds);
    void setAutoClose(bool enabled);
    void setClickToClose(bool enabled);

public slots:
    // Arms the display timer once, then shows the toast.
    void show();
    void Timer_timeout_slot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    TimerOperator::TickTimer* displayTimer = nullptr;
    int displayTime = 3000;
    bool autoClose = true;
    bool clickToClose = true;

private:
    void releaseDisplayTimer();
    void watchApplication(bool enabled);

    bool closed = false;
};
