/*
 * Declares a popup that shows billing text with a countdown, an opt-out box and an exit choice.
 * Its signals report a checkbox change, a button press or the end of the wait, so the owner
 * connects to them before starting the countdown.
 */
#pragma once

#include "Dialogs/BasePopupDialog.h"

class CountButton;
class QCheckBox;
class QLabel;
class TextTriggerButton;

// "计费提示": how the coming session is paid, "不再提醒", a counting "进入游戏" and "退出游戏".
class CostTipsDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit CostTipsDialog(QWidget* parent);

    void setContent(const QString& content);
    void startCountdown(int seconds);

    // The accessors hand out the dialog's own widgets, not copies.
    QLabel* titleText() const { return titleLabel; }
    QLabel* contentText() const { return contentLabel; }
    QCheckBox* neverTipsBox() const { return neverTips; }
    CountButton* enterButton() const { return enter; }
    TextTriggerButton* exitButton() const { return exit; }

signals:
    void clickedNeverTips(bool flag);
    void clickedEnterGame();
    void clickedExitGame();
    void waitingTimeout();

private:
    QLabel* titleLabel = nullptr;
    QLabel* contentLabel = nullptr;
    QCheckBox* neverTips = nullptr;
    CountButton* enter = nullptr;
    TextTriggerButton* exit = nullptr;
};
