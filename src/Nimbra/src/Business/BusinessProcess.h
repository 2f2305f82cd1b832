#pragma once

#include <QObject>

// The orchestrator of the launcher and the play session.
class BusinessProcess : public QObject {
    Q_OBJECT
public:
    explicit BusinessProcess(QObject* parent = nullptr);

    // Once, after the window manager exists and before the account SDK is set up.
    void initialize();
    // After the first window is shown: the launch screen and the user agreement.
    void startFirstBusiness();
    // Before anything is released on quit.
    void aboutToQuit();
    // After the tray has shown the current window.
    void onTrayShowWindow();

private:
    void startLaunchScreen();
    void userAgreementAccepted();
    void ostrelSDKInitializedCallback_slot();
};
