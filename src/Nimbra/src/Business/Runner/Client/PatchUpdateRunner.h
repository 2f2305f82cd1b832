#pragma once

#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "Business/Runner/Client/PatchUpdateThread.h"
#include "updater/PatchController.h"

// A check for a core patch: the controller asks whether to install or remove one and downloads it;
// the archive is installed on the installer thread, a removal runs here. Every step is reported.
// Kept by the business process for its whole life and run again for every check; it never finishes.
class PatchUpdateRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    PatchUpdateRunner();
    // Waits for an installation that still runs: the core loader is never cut off in the middle.
    ~PatchUpdateRunner() override;

    // Before each run: the version of the loaded core and the patch folder the core loader uses.
    void setCoreVersion(const QString& version);
    void setSdkDirectory(const QString& directory);

    Shared::Updater::PatchController& patchController() { return controller; }
    bool isInstalling() const { return installer.isRunning(); }

    bool check() override { return true; }
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

public slots:
    void onDownloadStart();
    void onDownloadFinished(QString filePath);
    void onDownloadCanceled();
    void onUninstallPatch(QString patchDir);
    void onPathchInstallStart();
    void onPathchInstallEnd(bool isSucceed);

private:
    void report(int step, int result);

    Shared::Updater::PatchController controller;
    PatchUpdateThread installer;
};
