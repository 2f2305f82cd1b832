#pragma once

#include <QPointer>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"

class HomePageDataController;
class MainWindowDataController;
class ResolutionsOptionDialogDataController;
class StartGameOperator;
namespace wallet {
class Status;
}

// May this player start a session now: the dispatcher's maintenance status, the machine's graphics
// environment, the wallet, and the display mode when none is chosen yet. Passes with requestPingServer.
class StartGameRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    void setMainWindowDataController(MainWindowDataController* controller);
    void setHomePageDataController(HomePageDataController* controller);
    // Null while a game window size is stored.
    void setResolutionsOptionDialogDataController(ResolutionsOptionDialogDataController* controller);

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

signals:
    void hittingWalletBalanceZero(QString msg);
    void requestPingServer();
    void requestShowPatchUpdateTips();

public slots:
    void resolutionsOptionDialogDataController_requestEnterGame_slot();
    void resolutionsOptionDialogDataController_requestEnterHomePage_slot();

private:
    StartGameOperator* op() const;
    void statusStep();
    void checkNimbraEnvironment();
    void walletStep();
    void checkWalletBalance(const wallet::Status& status);
    void showEnvironmentError(int code);
    void showFailureBox(const QString& content);

    QPointer<MainWindowDataController> mainWindowDataController;
    QPointer<HomePageDataController> homePageDataController;
    QPointer<ResolutionsOptionDialogDataController> resolutionsOptionDialogDataController;
    // The display-mode dialog is up for this runner.
    bool waitingForDisplayMode = false;
};
