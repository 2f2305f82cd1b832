#pragma once

#include <QPointer>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "updater/IUpdateConfig.h"

class MainWindowDataController;
class UpdateInfoDialog;
namespace Shared::Updater {
class UpdaterController;
}

// The self-update's reminder state in the client settings (group SETTING). The always-show flag
// lives in the value only: set for a check the player asked for in the settings.
class SelfUpdateConfig : public Shared::Updater::Interface::IUpdateConfig {
public:
    explicit SelfUpdateConfig(bool settingCheck) : settingCheck(settingCheck) {}

    void setInstalledUpdateStrategy(int value) override;
    int installedUpdateStrategy() override;
    void setInstalledUpdatePeriodType(int value) override;
    int installedUpdatePeriodType() override;
    void setInstalledTotalNumPeriod(int value) override;
    int installedTotalNumPeriod() override;
    void setInstalledUpdateRemainingNum(int value) override;
    int installedUpdateRemainingNum() override;
    void setInstalledUpdatePeriodDay(int value) override;
    int installedUpdatePeriodDay() override;
    void setInstalledUpdatePeriodStart(qint64 value) override;
    qint64 installedUpdatePeriodStart() override;
    void setAlwaysShowDialog(int value) override { settingCheck = value != 0; }
    int alwaysShowDialog() override { return settingCheck ? 1 : 0; }
    void setInstalledUpdateVersion(const QString& value) override;
    QString installedUpdateVersion() override;
    void setInstalledUpdateActivation(bool value) override;
    bool installedUpdateActivation() override;

private:
    bool settingCheck = false;
};

// Whether a new client release must or may be installed at one moment of the client's life, and the
// whole update when the player takes it: the offer, the download with its progress window, the
// installer's start and the quit.
class SelfUpdateRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    // The moment of the check.
    enum class CheckOpportunity : int {
        Unknown = 0,
        StartAPP = 1,
        StartGame = 2,
        BackHomePage = 3,
        SettingCheck = 4,
    };
    Q_ENUM(CheckOpportunity)

    explicit SelfUpdateRunner(CheckOpportunity opportunity = CheckOpportunity::Unknown);
    ~SelfUpdateRunner() override;

    // The enumerator's name, "StartGame" for StartGame.
    static QString opportunityKey(CheckOpportunity opportunity);
    CheckOpportunity opportunity() const { return checkOpportunity; }

    void setMainWindowDataController(MainWindowDataController* controller);

    bool check() override;
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

signals:
    void triggerRequireUpdate(SelfUpdateRunner::CheckOpportunity opportunity);
    void triggerNotRequireUpdate(SelfUpdateRunner::CheckOpportunity opportunity, bool isAbortUpdate);
    void triggerQuitApp();

public slots:
    void checkUpdateFinished_slot(bool hasUpdate);
    void downloadCanceled_slot();
    void downloadFinished_slot(QString filePath);
    void clickedUpdate_slot();

private:
    void ensureController();
    void showUpdateInformation();
    void clickedNextTime();
    void closeUpdateInformation();
    void cancelUpdate();
    void reportPage(int op);
    // triggerNotRequireUpdate, then finishedBusiness.
    void finish(bool isAbortUpdate);
    bool isSettingCheck() const { return checkOpportunity == CheckOpportunity::SettingCheck; }

    QPointer<MainWindowDataController> mainWindowDataController;
    QPointer<UpdateInfoDialog> updateInfoDialog;
    CheckOpportunity checkOpportunity = CheckOpportunity::Unknown;
    Shared::Updater::UpdaterController* controller = nullptr;
    QString installerPath;
    bool forceUpdate = false;
    QString targetVersion;
    // The offer is shown and the player has not answered yet.
    bool awaitingAnswer = false;
};
