#pragma once

#include <QString>

#include <functional>

#include "NimbraWindow/GameOverlayComponents/GameWindowBaseToast.h"

class CountButton;
class CountLabel;
class ImageLabel;
class QLabel;
class QPushButton;
class QWidget;

// A message with a counting close button ("我知道了", 7 s) and an optional positive button.
class GameWindowMessageToast : public GameWindowBaseToast {
    Q_OBJECT
public:
    explicit GameWindowMessageToast(QWidget* parent);

    void setText(const QString& text);
    void setTips(const QString& text, const QString& color);
    // An empty text makes the close button an icon.
    void setButton(const QString& text, std::function<void()> onClicked, std::function<void()> onCountOut);
    void setCount(int seconds);
    // An empty text hides the button and drops its callback.
    void setPositiveButton(const QString& text, std::function<void()> onClicked);

private slots:
    void onPositiveBtnClicked();

private:
    QLabel* messageLabel = nullptr;
    QLabel* tipsLabel = nullptr;
    CountButton* countButton = nullptr;
    QPushButton* positiveButton = nullptr;
    std::function<void()> clickedCallback;
    std::function<void()> countOutCallback;
    std::function<void()> positiveCallback;
};

// Delay, packet loss, bandwidth and frame rate in a row.
class GameWindowNetworkStatusToast : public GameWindowBaseToast {
    Q_OBJECT
public:
    explicit GameWindowNetworkStatusToast(QWidget* parent);

    void setDelay(const QString& value, const QString& color);
    void setPacketLoss(const QString& value, const QString& color);
    void setBandwidth(const QString& value, const QString& color);
    void setFps(const QString& value, const QString& color);

private:
    void setItem(int index, const QString& text, const QString& color);

    QLabel* items[4] = {nullptr, nullptr, nullptr, nullptr};
};

// One icon over one line of text, flush with the right edge of its parent.
class GameWindowNetworkStatusSimpleToast : public GameWindowBaseToast {
    Q_OBJECT
public:
    explicit GameWindowNetworkStatusSimpleToast(QWidget* parent);

    void setText(const QString& text, const QString& color);
    // A style-sheet url, "url(:/images/…)".
    void setIcon(const QString& url);
    void reposition() override;

private:
    QWidget* icon = nullptr;
    QLabel* label = nullptr;
};

// The notice that the player has been idle, with its own countdown. Any input on it or its
// parent closes it.
class GameWindowNotPlayingToast : public GameWindowBaseToast {
    Q_OBJECT
public:
    explicit GameWindowNotPlayingToast(QWidget* parent);

    void setTipText(const QString& textTemplate, int seconds, const QString& unit);
    void setButtonText(const QString& text);

signals:
    // Instead of the base's triggerClose(): countOut tells whether the countdown ran out.
    void triggerClose(bool countOut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CountLabel* contentLabel = nullptr;
    QPushButton* button = nullptr;
    bool countOut = false;
};

// Currency the player received: title, icon, amount and a counting button.
class GameWindowReciveCurrencyToast : public GameWindowBaseToast {
    Q_OBJECT
public:
    explicit GameWindowReciveCurrencyToast(QWidget* parent);

    void setCurrency(const QString& title, const QString& iconSource, const QString& amount);
    void setButton(const QString& text, std::function<void()> onClicked, std::function<void()> onCountOut);
    void setTips(const QString& text, const QString& color);

private:
    QLabel* titleLabel = nullptr;
    ImageLabel* currencyIcon = nullptr;
    QLabel* amountLabel = nullptr;
    QLabel* tipsLabel = nullptr;
    CountButton* countButton = nullptr;
    std::function<void()> clickedCallback;
    std::function<void()> countOutCallback;
};

// The tip under the start-game loading dialog: "小提示：" and a text wrapped to a number of
// characters a line.
class GameWindowStartGameLoadingTip : public GameWindowBaseToast {
    Q_OBJECT
public:
    explicit GameWindowStartGameLoadingTip(QWidget* parent);

    void setTipText(const QString& text, int charsPerLine);
    // Placed whether shown or not.
    void reposition() override;

private:
    QLabel* label = nullptr;
    // 1 left, 2 top, 3 right, 4 bottom: the edge the offset is measured from.
    int anchor = 4;
    int anchorOffset = 40;
};
