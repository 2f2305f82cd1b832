#pragma once

#include <QString>

#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"

class QGraphicsOpacityEffect;
class QLabel;
class QSequentialAnimationGroup;

namespace TimerOperator {
class TickTimer;
}

namespace OstrelSdkQtView {

// A toast over its window that never dims it: it closes by itself after its display time (counted from
// when it has been shown) and, while click to close is on, at any mouse release or window activation
// elsewhere in the application.
class ToastBaseWidget : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit ToastBaseWidget(QWidget* parent = nullptr);
    ~ToastBaseWidget() override;

    void setAutoClose(bool on);
    void setClickToClose(bool on);
    bool isAutoClose() const { return autoClose; }
    bool isClickToClose() const { return clickToClose; }
    int displayTime() const { return displayTimeMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

protected slots:
    void afterShowOperation() override;
    void Timer_timeout_slot();

private:
    int displayTimeMs = 3000;
    bool autoClose = true;
    bool clickToClose = true;
    TimerOperator::TickTimer* displayTimer = nullptr;
};

// A dark toast with one line of white text.
class PassportMessageToast : public ToastBaseWidget {
    Q_OBJECT
public:
    explicit PassportMessageToast(QWidget* parent = nullptr);
    void setText(const QString& text);
    QLabel* textLabel() const { return label; }

private:
    QLabel* label = nullptr;
};

// The light toast that greets a signed-in player: it slides in from the top, stays a second, slides
// out and closes; it ignores clicks and has no timer.
class PassportLoginSuccessToast : public ToastBaseWidget {
    Q_OBJECT
public:
    explicit PassportLoginSuccessToast(QWidget* parent = nullptr);
    ~PassportLoginSuccessToast() override;

    // An empty path hides the icon.
    void setIcon(const QString& imagePath);
    void setText(const QString& text);
    QLabel* iconLabel() const { return icon; }
    QLabel* textLabel() const { return label; }
    QSequentialAnimationGroup* sequence() const { return sequenceGroup; }

signals:
    // Once, when the sequence has run to its end.
    void toastEnd();

protected slots:
    void afterShowOperation() override;

private:
    QLabel* icon = nullptr;
    QLabel* label = nullptr;
    QGraphicsOpacityEffect* opacity = nullptr;
    QSequentialAnimationGroup* sequenceGroup = nullptr;
    bool ended = false;
};

}  // namespace OstrelSdkQtView
