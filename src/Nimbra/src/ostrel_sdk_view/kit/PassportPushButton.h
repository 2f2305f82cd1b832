#pragma once

#include <QPushButton>

namespace TimerOperator {
class TickTimer;
}

namespace OstrelSdkQtView {

// A push button that, with its guard on, ignores mouse presses for a while after each click, so a
// quick double click yields one click. Clicks through the keyboard or click() always go through.
class PassportPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PassportPushButton(QWidget* parent = nullptr);

    void setClickGuard(bool enabled, int intervalMs = 777);
    // Starts the blocking now, with the guard on or off.
    void blockClicks();
    bool isBlocked() const { return blocked; }

public slots:
    void clicked_slot();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void startBlocking();

    bool guardEnabled = false;
    bool blocked = false;
    int blockInterval = 777;
    // From the shared time source, so tests step it.
    TimerOperator::TickTimer* blockTimer = nullptr;
};

}  // namespace OstrelSdkQtView
