#pragma once

#include <QPointer>

#include <functional>

#include "Business/Runner/BusinessAbstractRunner.h"

class MainWindowDataController;
namespace TimerOperator {
class TickTimer;
}

// The first step of the client: the launch screen, two seconds later the account SDK's user
// agreement, the application's deferred initialisation on consent, and once the SDK is initialised
// the home page and the request for the start-up self-update check.
class LaunchScreenRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    // The debug tool's account-SDK environment override.
    using OverrideSource = std::function<int()>;

    LaunchScreenRunner();

    void setMainWindowDataController(MainWindowDataController* controller);
    // Null brings the debug tool back.
    void setEnvironmentOverrideSource(OverrideSource source);
    // The number sent with the agreement request.
    int sdkEnvironmentNumber() const;

    bool check() override;
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

signals:
    void requestSelfUpdateCheck();
    void requestQuitApp();

public slots:
    void triggerUserAgreementAgree_slot();
    void triggerUserAgreementFailed_slot();
    void triggerUserAgreementRefuse_slot();
    void triggerUserAgreementUnShow_slot();
    void ostrelSDKInitializedCallback_slot();

protected:
    // The application's work after consent; it runs once per process.
    virtual void initializeAfterAgreement();

private:
    void startUserAgreementCheck();
    void setLaunchScreenVisible(bool visible);
    // The stored home background when it is an image file in the cache, else empty.
    static QString cachedBackgroundPath();

    QPointer<MainWindowDataController> mainWindowDataController;
    TimerOperator::TickTimer* delayTimer = nullptr;
    OverrideSource overrideSource;
};
