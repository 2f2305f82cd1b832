#pragma once

#include <QPointer>
#include <QString>

#include "MainWindow.h"
#include "Tool/BaseAppManager.h"
#include "UpdateDialog.h"

class QTranslator;

// The installer's application manager: the single-instance application, translation, font, style
// sheet and icon, and the one window of a run: the install window, or with an install directory
// the update dialog.
class InstallerAppManager : public BaseAppManager {
    Q_OBJECT
public:
    InstallerAppManager();
    ~InstallerAppManager() override;

    // The one of the process, made once on first use.
    static InstallerAppManager* instance();

    void setUpdateArguments(const QString& installDir, bool deleteSelf, int strategyId, const QString& strategyUrl);

    bool init() override;
    bool initApp() override;
    void releaseApp() override;
    void showApp() override;
    void showUpdateDialog();
    void showMainWindow();
    void reloadTranslation();

    MainWindow* installWindow() const { return mainWindow; }
    // The notice shown instead of the install window for a file nothing can be installed from.
    DlgMessageBox* damagedImageBox() const { return damagedBox; }
    UpdateDialog* updateWindow() const { return updateDialog; }

signals:
    // The program ends with this exit code; main hands it to the event loop.
    void quitRequested(int exitCode);

public slots:
    void onSingleReceivedAppMessage(QString msg) override;
    void onExitApp();

private:
    void installTranslation();
    void showDamagedImage();

    QString installDir;
    bool deleteSelf = false;
    int strategyId = 0;
    QString strategyUrl;
    QPointer<MainWindow> mainWindow;
    QPointer<UpdateDialog> updateDialog;
    QPointer<DlgMessageBox> damagedBox;
    QTranslator* translator = nullptr;
};
