#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include "Dialogs/BaseRoundedDialog.h"
#include "NimbraWindow/GuideWidgetSnapshot.h"

class CustomOptionButtonBoard;
class NetStatusSwitchButton;
class NetStatusSwitchGroup;
class QLabel;
class QPushButton;
class ScrollArea;

// The in-game side menu: node and delay, the account with its play card, the wallet, the
// picture settings, the network-status display and feedback, in one scrollable column at the
// top-left of the interactive overlay. It holds no business state; its controller fills it and
// reacts to its signals. It closes on Esc, Alt+Q and a click outside it, unless a later sibling
// covers it.
class GameWindowHoverBoard : public BaseRoundedDialog {
    Q_OBJECT
public:
    // 0 and 1: no active play card; 2 and 3: active, its expiry drawn in red (2) or orange (3).
    using PlayCardState = int;
    // 0 play card, 1 free time, 2 coin.
    using ConsumeType = int;

    explicit GameWindowHoverBoard(QWidget* parent);

    void setNodeName(const QString& name);
    void setDelayText(const QString& text);
    void setAccountId(const QString& id);
    void setFreeTimeText(const QString& text);
    void setCoin(qint64 coins);
    void setPlayCardState(PlayCardState state, const QString& text);
    void setCurrentGameInfo(int hours, int minutes, ConsumeType consumeType);
    void setCurrentGameInfoVisible(bool visible);
    void setRechargeVisible(bool visible);
    void setFeedbackVisible(bool visible);
    void setPlayCardVisible(bool visible);
    // Emits none of the board's signals.
    void setNetStatus(bool show, bool simple);
    // (text, key) pairs; an empty list keeps the current options.
    void setVideoQualityOptions(const QList<QPair<QString, QString>>& options, const QString& currentKey);
    void setVideoQualityMode(bool isQualityPrior);
    void setVideoQualityModeVisible(bool visible);
    // 30 or 60; any other value changes nothing.
    void setFpsType(int fps);
    CustomOptionButtonBoard* videoQualityBoard() const { return qualityBoard.data(); }
    void showVideoQualityPage();
    void closeIfUncovered();
    bool isCoveredBySibling() const;
    GuideWidgetSnapshot backToMainSnapshot() const;
    GuideWidgetSnapshot guideTargetSnapshot() const;

signals:
    void clickedBackToMain();
    void clickedPlayCardLabel();
    void clickedPlayCardButton();
    void clickedRecharge();
    void clickedFeedback();
    void clickedFreePlayTimeHelp();
    void toggledNetStatus(bool show);
    void switchedNetStatusCard(bool simple);
    void selectVideoQuality(QString speedLimitName);
    void selectVideoQualityMode(bool isQualityPrior);
    void clickedVideoQualityModeTips();
    void selectFpsType(int fpsValue);

private slots:
    void onNetStatusSwitched();
    void onVideoQualitySwitched(QString key, bool checked);
    void onVideoQualityModeChanged(QString key, bool checked);
    void onVideoFrameSwitched(QString key, bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTitleBar();
    void buildContent(QWidget* contentList);
    QWidget* buildWalletCard(QWidget* contentList);
    QWidget* buildVideoCard(QWidget* contentList);
    QWidget* buildNetworkCard(QWidget* contentList);
    QPushButton* buildFeedbackButton(QWidget* contentList);
    void relocate();
    void updatePlayCardStyle(PlayCardState state);

    QPointer<QLabel> nodeLabel;
    QPointer<QLabel> delayLabel;
    QPointer<QPushButton> backButton;
    QPointer<ScrollArea> scrollArea;
    QPointer<QWidget> contentList;
    QPointer<QLabel> accountLabel;
    QPointer<QPushButton> playCardBadge;
    QPointer<QWidget> walletCard;
    QPointer<QWidget> currentGameRow;
    QPointer<QLabel> currentGameLabel;
    QPointer<QWidget> playCardRow;
    QPointer<QLabel> playCardStateLabel;
    QPointer<QLabel> playCardExpiryLabel;
    QPointer<QPushButton> playCardButton;
    QPointer<QLabel> coinAmountLabel;
    QPointer<QLabel> coinTimeLabel;
    QPointer<QPushButton> rechargeButton;
    QPointer<QLabel> freeTimeLabel;
    QPointer<NetStatusSwitchButton> netStatusSwitch;
    QPointer<NetStatusSwitchGroup> netStatusGroup;
    QPointer<QWidget> videoCard;
    QPointer<CustomOptionButtonBoard> qualityBoard;
    QPointer<CustomOptionButtonBoard> qualityModeBoard;
    QPointer<CustomOptionButtonBoard> frameRateBoard;
    QPointer<QPushButton> feedbackButton;
};
