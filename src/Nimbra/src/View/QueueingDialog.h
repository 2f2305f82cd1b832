#pragma once

#include <QPointer>

#include "Dialogs/BasePopupDialog.h"
#include "View/FreePlayTipsLabel.h"

class FreePlayArrowTipsLabel;

class QLabel;
class QPushButton;
class TextTriggerButton;

// The queue of a queued dispatch: server and load, rank and length, "退出排队" and, on demand, the
// play-card entry and a speed-up tip at the corner.
class QueueingDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit QueueingDialog(QWidget* parent);
    ~QueueingDialog() override;

    void setTitle(const QString& title);
    void setServerName(const QString& name);
    void setQueuePosition(int rank, int length);
    void setServerStatus(bool visible, const QString& text, const QString& color);
    void setBuyEntry(bool visible, const QString& linkText, const QString& arrowText);
    void setSpeedUpIcon(bool visible, const QString& text);
    void adjustDialog() override;

    QLabel* titleText() const { return titleLabel; }
    QLabel* serverText() const { return serverLabel; }
    QLabel* statusBadge() const { return statusLabel; }
    QLabel* queueText() const { return queueLabel; }
    QPushButton* exitButton() const { return exit; }
    TextTriggerButton* buyLink() const { return buyButton; }
    FreePlayArrowTipsLabel* buyArrowTip() const { return arrowTip; }
    // Lives on the parent window; null until first shown.
    FreePlayTipsLabel* speedUpTip() const { return cornerTip.data(); }

signals:
    void clickedExitQueue();
    void clickedBuyFreePlayCard();

private:
    QLabel* titleLabel = nullptr;
    QWidget* serverBox = nullptr;
    QLabel* serverLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* queueLabel = nullptr;
    QPushButton* exit = nullptr;
    TextTriggerButton* buyButton = nullptr;
    FreePlayArrowTipsLabel* arrowTip = nullptr;
    QPointer<FreePlayTipsLabel> cornerTip;
};
