#pragma once

#include <QPointer>

#include "Business/Runner/BusinessAbstractRunner.h"

class HomePageDataController;
class MainWindowDataController;

// The player's login: the account SDK's sign-in, then the player service's login. Without an
// account SDK facade it waits.
class LoginRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setMainWindowDataController(MainWindowDataController* controller) { mainWindow = controller; }
    void setHomePageDataController(HomePageDataController* controller) { homePage = controller; }

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

signals:
    void loginSucceed();
    void requestLogoutOnSdk();

private:
    void onLoginFailed();
    void showLoginFailedBox(const QString& content);

    QPointer<MainWindowDataController> mainWindow;
    QPointer<HomePageDataController> homePage;
};
