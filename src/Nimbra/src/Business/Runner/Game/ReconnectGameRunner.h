#pragma once

#include <QList>
#include <QNetworkInterface>
#include <QPointer>

#include <functional>

#include "Business/Runner/BusinessAbstractRunner.h"

class GameWindowDataController;
class GameWindowOverlayController;

// Recovers a broken stream over the game window: up to three automatic attempts with a notice,
// then a dialog offering one manual attempt or leaving, then only leaving; a toast once the stream
// is back. The game window's destruction ends it.
class ReconnectGameRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    struct InterfaceState {
        bool valid = false;
        QNetworkInterface::InterfaceFlags flags;
    };
    using InterfaceProbe = std::function<QList<InterfaceState>()>;

    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setGameWindowDataController(GameWindowDataController* controller);

    // A valid interface that is up, running and not a loopback one.
    static bool hasActiveNetworkInterface();
    // Replaces the machine's interface list; an empty probe brings QNetworkInterface back.
    static void setInterfaceProbe(InterfaceProbe probe);

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

public slots:
    void triggerReconnectTimeout_slot();
    void triggerReconnectFailed_slot(int code);
    void triggerDestroyGameWindowFinished_slot();

private:
    GameWindowOverlayController* overlayController() const;
    bool tryAutoReconnect();
    void showReconnectDialog(const QString& errorText);
    void onTryReconnectClicked();
    void manualReconnect();
    void showReconnectFailedDialog();
    void exitGame();
    qint64 disconnectDuration() const;

    QPointer<GameWindowDataController> gameWindow;
    int attemptsMade = 0;
    int maxAutoAttempts = 3;
    int noticeCountdownSeconds = 20;
    int manualWindowSeconds = 120;
    bool manualAllowed = false;
    qint64 recoveryStartSecs = 0;
    int repeatDialogLimitSeconds = 60;
    bool manualDone = false;
};
