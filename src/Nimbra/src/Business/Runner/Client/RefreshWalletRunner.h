#pragma once

#include <QPointer>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "wallet/wallet.pb.h"

class GameWindowDataController;
class HomePageDataController;
class MainWindowDataController;

// Fetches the wallet, stores it in the session data, redraws the home page and the hover board, and
// while a game is played announces changes of the wallet status over the game.
class RefreshWalletRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setMainWindowDataController(MainWindowDataController* controller) { mainWindow = controller; }
    void setHomePageDataController(HomePageDataController* controller) { homePage = controller; }
    void setGameWindowDataController(GameWindowDataController* controller) { gameWindow = controller; }
    void setRefreshHomePage(bool refresh) { refreshHomePage = refresh; }
    void setRequestNotifications(bool request) { requestNotifications = request; }

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

    void applyWallet(const wallet::GetResp& reply);

signals:
    void triggerRefreshNotification();

private:
    bool isGameWindowCurrent() const;
    void showWalletChangeNotice(int oldStatus, int newStatus);
    void showWalletStatusToast(int newStatus);

    QPointer<MainWindowDataController> mainWindow;
    QPointer<HomePageDataController> homePage;
    QPointer<GameWindowDataController> gameWindow;
    bool refreshHomePage = true;
    bool requestNotifications = false;
};
