#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "StagedExtraction.h"
#include "Widgets/FramelessWindow.h"

class ImageViewLabel;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The update window: stops the running clients of the installation, replaces its files from the
// archive appended to the installer, rewrites the uninstall entry, reports the strategy step and
// starts the new client.
class UpdateDialog : public FramelessWindow {
    Q_OBJECT
public:
    // Runs call on the GUI thread after ms milliseconds; tests fire the calls themselves.
    using Scheduler = std::function<void(int ms, std::function<void()> call)>;
    // Renames one file or folder; false when it could not. Called from the extraction job's thread.
    using Mover = StagedExtraction::Mover;

    explicit UpdateDialog(QWidget* parent = nullptr);
    ~UpdateDialog() override;

    void setDeleteSelf(bool deleteSelf);
    void setStrategy(int strategyId, const QString& strategyUrl);
    // Given last: a non-empty folder starts the update 1000 ms later.
    void setInstallDir(const QString& installDir);

    void setScheduler(Scheduler scheduler);
    void setMover(Mover mover);

    int progress() const;
    // Sets the bar and its text "<label> <percent>%...".
    void setProgress(int percent);
    // The bar's value for the extraction's progress: 20 to 100; -1 (left as it is) for a total of 0.
    static int progressFor(qint64 finishSize, qint64 totalSize);
    // The client program's file name: the configuration's, or the build's when the configuration did not
    // load.
    static QString launcherName();
    // The id of the last extraction job; empty before the first.
    QString taskId() const { return currentTaskId; }
    // What was handed over, one entry a call: "deleteSelf true", "strategy 12 <url>", "installDir <dir>".
    QStringList receivedArguments() const { return received; }

public slots:
    // Escape: ignored while the update works; on the failure screen what its close button does.
    void reject() override;

signals:
    void exitApp();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onBtnCloseClicked();
    void onBtnRetryClicked();
    void onBtnMinClicked();
    void onUnzipFinished(QString id, int result);

private:
    void closeRunningClient();
    void startUpdate();
    int extractAppendedArchive(const QString& installDir, qint64 archivePos, qint64 archiveSize);
    void showFailure();
    void reportStrategy();
    void writeUninstallEntry();
    void startClient();
    void removeSelf();
    void later(int ms, std::function<void()> call);
    void startRotation();

    QFrame* fram = nullptr;
    QWidget* wgtTitle = nullptr;
    QPushButton* btnMin = nullptr;
    QPushButton* btnClose = nullptr;
    QWidget* wgtMsg = nullptr;
    QLabel* lblMsgTitle = nullptr;
    QLabel* lblMsgText = nullptr;
    QWidget* wgtBottom = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* pageProgress = nullptr;
    QLabel* lblProgressTip = nullptr;
    QProgressBar* progressBar = nullptr;
    QWidget* pageButton = nullptr;
    QPushButton* btnOk = nullptr;
    ImageViewLabel* bgLabel = nullptr;

    QString directory;
    bool deleteSelfFlag = false;
    int strategy = 0;
    QString strategyReportUrl;
    QString currentTaskId;
    QStringList received;
    Scheduler scheduler;
    Mover mover;
    bool failed = false;
    bool closing = false;
};
