#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "StagedExtraction.h"
#include "Widgets/DlgMessageBox.h"
#include "Widgets/FramelessWindow.h"

class InstallOverPage;
class InstallPage;
class InstallingPage;
class QFrame;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QtLocalPeer;

// The install window: the three install pages and the install flow from the start button to the
// started client.
class MainWindow : public FramelessWindow {
    Q_OBJECT
    Q_PROPERTY(int curHeight READ curHeight WRITE setCurHeight)
public:
    enum InstallState { Ready = 0, Installing = 1, Finished = 2 };
    // Runs call on the GUI thread after ms milliseconds; tests fire the calls themselves.
    using Scheduler = std::function<void(int ms, std::function<void()> call)>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // A one-button message over the pages that does not block the caller.
    void showNotice(const QString& text);
    DlgMessageBox* messageBox() const { return currentMessageBox; }
    QStackedWidget* pages() const { return stackedWidget; }
    InstallPage* installPage() const { return pageInstall; }
    InstallingPage* installingPage() const { return pageInstalling; }
    InstallState state() const { return installState; }

    int curHeight() const { return height_; }
    void setCurHeight(int value);

    void setScheduler(Scheduler scheduler);
    // Renames of the files moved into the installation; tests make one fail.
    void setMover(StagedExtraction::Mover mover);

signals:
    void exitApp();
    void progress(int value);

public slots:
    void onBtnStartSetup(bool licenseEnabled);
    void onCheckVersion();
    void onCheckLauncherRunning();
    void onInstallStart();
    void onInstallProgress(int value);
    bool onCheckInstallFile(QString id, int ret);
    void onInstallingFinishedStep();
    void onInstallFinished();
    void onBtnRunClicked();
    void onBtnCloseClicked();
    void onBtnMinClicked();
    void onBtnShowMoreClicked(bool checked);
    void onBtnCancelInstall();
    void onReleaseMessageBox();

public slots:
    // Escape and the system's close: ignored while installing, else what the close button does (the
    // exit question on the install page, the end on the done page).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // False, with the step message and a notice, when the image has no archive or configuration.
    bool hasValidImage();
    int extractPackage(const QString& installDir, qint64 archivePos, qint64 archiveSize);
    int registerInstallation();
    void removeOldShortcuts();
    void failureReturn();
    void setState(InstallState state);
    void showRunningBox(const QString& text, bool secondProbe);
    void later(int ms, std::function<void()> call);
    void onGuiThread(std::function<void()> call);

    QFrame* frmMain = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    InstallPage* pageInstall = nullptr;
    InstallingPage* pageInstalling = nullptr;
    InstallOverPage* pageInstallOver = nullptr;
    QWidget* wgtTitle = nullptr;
    QPushButton* btnMin = nullptr;
    QPushButton* btnClose = nullptr;

    QPointer<DlgMessageBox> currentMessageBox;
    QPropertyAnimation* heightAnimation = nullptr;
    int height_ = 420;
    InstallState installState = Ready;
    QtLocalPeer* clientProbe = nullptr;
    QtLocalPeer* secondClientProbe = nullptr;
    QString errorText;
    bool createDesktopShortcut = false;
    bool autoRun = false;
    bool recheckPending = false;
    Scheduler scheduler;
    StagedExtraction::Mover mover;
};
