#pragma once

#include <QPointer>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"

class GameWindowDataController;
class MainWindowDataController;

// The whole application is under maintenance: fetches the notice, shows it with
// "退出应用" over the game or on the launcher, and asks to quit when the player
// presses it.
class GlobalAppMaintenanceRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    GlobalAppMaintenanceRunner();

    void setMainWindowDataController(MainWindowDataController* controller);
    void setGameWindowDataController(GameWindowDataController* controller);
    // The message that came with the maintenance answer; an empty one keeps the
    // default content.
    void setMaintenanceMessage(QString msg);

    bool check() override;
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

signals:
    void triggerQuitApp();

private:
    void showMaintenance();
    void quit();

    QPointer<MainWindowDataController> mainWindowDataController;
    QPointer<GameWindowDataController> gameWindowDataController;
    QString content;
    QString title;
};
