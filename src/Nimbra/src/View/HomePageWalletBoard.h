#pragma once

#include <QWidget>

class FreePlayCardInfosBoard;
class ImageLabel;
class QLabel;
class QPushButton;

// The wallet card of the home page: play-card block with the player's ID, free time, the cloud-coin
// balance and its charge button. It only shows what it is given and turns clicks into signals.
class HomePageWalletBoard : public QWidget {
    Q_OBJECT
public:
    explicit HomePageWalletBoard(QWidget* parent);

    FreePlayCardInfosBoard* playCardBoard() const { return playCardInfosBoard; }
    void reset();
    void setPlayerId(const QString& id);
    void setFreeTime(int hours, int minutes);
    void setCoinBalance(qint64 coins);
    void setChargeButtonVisible(bool visible);
    // The play-card parts and the ID chip go together.
    void setPlayCardVisible(bool visible);

    // Read by tests.
    QLabel* idChip() const { return playerIdChip; }
    QLabel* freeTimeLabel() const { return freeTimeValue; }
    QLabel* coinLabel() const { return coinValue; }
    QPushButton* chargeButton() const { return chargeCoinButton; }
    QPushButton* freeTimeTipsButton() const { return freeTimeExplainButton; }

signals:
    void clickedFreeTimeTips();
    // No control of the board emits it; the data controller connects it to its coin-tips request.
    void clickedGlintCloudCoinTips();
    void clickedChargeCoin();
    void clickedOpenPlayCardButton();
    void clickedOpenPlayCardText();

private:
    ImageLabel* background = nullptr;
    QWidget* playerInfosBoard = nullptr;
    QLabel* playerIdChip = nullptr;
    FreePlayCardInfosBoard* playCardInfosBoard = nullptr;
    QWidget* freeTimesInfosBoard = nullptr;
    QLabel* freeTimeValue = nullptr;
    QWidget* walletInfosBoard = nullptr;
    QLabel* coinValue = nullptr;
    QPushButton* chargeCoinButton = nullptr;
    QPushButton* freeTimeExplainButton = nullptr;
};
