#pragma once

#include <QPointer>

#include "Business/Runner/BusinessAbstractRunner.h"

class GameWindowDataController;

// Fetches the speed-limit gears when a game is entered and when the hover board shows, hands them
// to the speed-limit data source and has an existing overlay rebuild its video-quality choices.
// Failures are only logged: the data source keeps what it held.
class GetSpeedLimitConfigRunner : public BusinessAbstractRunner {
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

private:
    QPointer<GameWindowDataController> gameWindow;
};
