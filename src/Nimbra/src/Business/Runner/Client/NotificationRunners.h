#pragma once

#include <QPointer>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"

class GameWindowDataController;
class MainWindowDataController;
class ReciveCurrencyComponentsDataController;

// Fetches the unread popup notifications 1.5 s after it starts and keeps a non-empty list of them.
class RefreshNotificationRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    void setMainWindowDataController(MainWindowDataController* controller) { mainWindow = controller; }
    void setGameWindowDataController(GameWindowDataController* controller) { gameWindow = controller; }

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int, int) override {}

private:
    QPointer<MainWindowDataController> mainWindow;
    QPointer<GameWindowDataController> gameWindow;
};

// Shows the kept notifications one at a time, over the game or on the launcher, each after the
// previous one was closed; ends when the list is empty.
class PopupNotificationRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    void setMainWindowDataController(MainWindowDataController* controller) { mainWindow = controller; }
    void setGameWindowDataController(GameWindowDataController* controller) { gameWindow = controller; }

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int, int) override {}

    void showNotification(const QString& msg);
    void popupNext();

private:
    void onNotificationClosed();

    QPointer<MainWindowDataController> mainWindow;
    QPointer<GameWindowDataController> gameWindow;
    ReciveCurrencyComponentsDataController* currencyNotice = nullptr;
};
