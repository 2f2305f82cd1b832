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
    UpdateDialog* updateWindow() const { return updateDialog; }

public slots:
    void onSingleReceivedAppMessage(QString msg) override;
    void onExitApp();

private:
    void installTranslation();

    QString installDir;
    bool deleteSelf = false;
    int strategyId = 0;
    QString strategyUrl;
    QPointer<MainWindow> mainWindow;
    QPointer<UpdateDialog> updateDialog;
    QTranslator* translator = nullptr;
};
