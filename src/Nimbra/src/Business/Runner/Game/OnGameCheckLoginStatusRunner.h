#pragma once

#include <QPointer>

#include "Business/Runner/BusinessAbstractRunner.h"

class GameWindowDataController;

// Re-checks the login while a game is streamed. When the service says it is no longer valid, or
// the player is barred, logs out, stops the stream and tells the player over the game; the
// notice's button closes the game window.
class OnGameCheckLoginStatusRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setGameWindowDataController(GameWindowDataController* controller) { gameWindow = controller; }

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

signals:
    void requestLogout();

protected slots:
    // Neither forwards nor finishes: the notice's button finishes.
    void hittingLoginStateFailed_slot(QString msg) override;
    void hittingAppMaintenance_slot(QString msg) override;

private:
    void showLoginInvalidNotice(const QString& title, const QString& content);

    QPointer<GameWindowDataController> gameWindow;
};
