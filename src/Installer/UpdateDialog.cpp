/*
 * Shows the update window and drives the update behind it. setInstallDir schedules the run: a
 * running client is stopped, then a pool task unpacks the archive through StagedExtraction and
 * sends its progress to the window as queued calls. onUnzipFinished receives the result; success
 * registers the new version, starts the client and emits exitApp, while failure leads to a screen
 * with a retry button. The flag failed decides whether the window reacts to being closed. The
 * values from setStrategy and setDeleteSelf are read only at the end, so they can arrive while the
 * update runs.
 */
#include "UpdateDialog.h"
#include "TitleBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "DataCenter.h"
#include "ImageViewLabel.h"
#include "InstallRegistry.h"
#include "InstallerUtils.h"
#include "KibanaReporter.h"
#include "Network/BaseHttpApi.h"
#include "QThreadPoolManager.h"
#include "Reporter.h"
#include "StagedExtraction.h"
#include "ThradFunctionTask.h"
#include "singleapp/QtLocalPeer.h"
#include "win/module_file.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

const QStringList kRotation{
    QStringLiteral(":/bg/update_rotation_bg1.png"), QStringLiteral(":/bg/update_rotation_bg2.png"),
    QStringLiteral(":/bg/update_rotation_bg3.png"), QStringLiteral(":/bg/update_rotation_bg4.png")};
const QString kFailPicture = QStringLiteral(":/bg/update_fail.png");

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent) : FramelessWindow(parent) {
    setObjectName(QStringLiteral("UpdateDialog"));
    setFixedSize(730, 522);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    fram = new QFrame(this);
    fram->setObjectName(QStringLiteral("fram"));
    layout->addWidget(fram);

    bgLabel = new ImageViewLabel(fram);
    bgLabel->setObjectName(QStringLiteral("bgLabel"));
    bgLabel->setScaledContents(true);
    // The picture is placed by hand, outside the layout. Its size is what the 730 by 522 window
    // leaves after margins of 10 on each side and the bottom row of 102: 730 - 20 = 710 and 522 -
    // 20 - 102 = 400.
    bgLabel->setGeometry(0, 0, 710, 400);

    auto* inner = new QVBoxLayout(fram);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    wgtTitle = makeTitleBar(fram, &btnMin, &btnClose);
    wgtTitle->setFixedHeight(44);
    inner->addWidget(wgtTitle);
    inner->addStretch();

    wgtMsg = new QWidget(fram);
    wgtMsg->setObjectName(QStringLiteral("wgtMsg"));
    auto* msgLayout = new QVBoxLayout(wgtMsg);
    msgLayout->setSpacing(16);
    lblMsgTitle = new QLabel(wgtMsg);
    lblMsgTitle->setObjectName(QStringLiteral("lblMsgTitle"));
    lblMsgTitle->setAlignment(Qt::AlignCenter);
    lblMsgTitle->setStyleSheet(QStringLiteral("color: white; font-size: 32px;"));
    auto* line = new QFrame(wgtMsg);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedSize(220, 1);
    line->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0.6);"));
    lblMsgText = new QLabel(wgtMsg);
    lblMsgText->setObjectName(QStringLiteral("lblMsgText"));
    lblMsgText->setAlignment(Qt::AlignCenter);
    lblMsgText->setStyleSheet(QStringLiteral("color: white; font-size: 18px;"));
    msgLayout->addWidget(lblMsgTitle);
    msgLayout->addWidget(line, 0, Qt::AlignHCenter);
    msgLayout->addWidget(lblMsgText);
    inner->addWidget(wgtMsg);
    inner->addStretch();

    wgtBottom = new QWidget(fram);
    wgtBottom->setObjectName(QStringLiteral("wgtBottom"));
    wgtBottom->setAttribute(Qt::WA_StyledBackground);
    wgtBottom->setFixedHeight(102);
    auto* bottomLayout = new QVBoxLayout(wgtBottom);
    bottomLayout->setContentsMargins(40, 16, 40, 16);
    stackedWidget = new QStackedWidget(wgtBottom);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    bottomLayout->addWidget(stackedWidget);
    pageProgress = new QWidget(stackedWidget);
    pageProgress->setObjectName(QStringLiteral("pageProgress"));
    auto* progressLayout = new QVBoxLayout(pageProgress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    lblProgressTip = new QLabel(pageProgress);
    lblProgressTip->setObjectName(QStringLiteral("lblProgressTip"));
    lblProgressTip->setStyleSheet(QStringLiteral("color: rgba(58, 59, 64, 1); font-size: 16px;"));
    progressBar = new QProgressBar(pageProgress);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // Percent, the same scale that progressFor and the fixed steps in extractAppendedArchive use.
    progressBar->setRange(0, 100);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(10);
    progressLayout->addWidget(lblProgressTip);
    progressLayout->addWidget(progressBar);
    pageButton = new QWidget(stackedWidget);
    pageButton->setObjectName(QStringLiteral("pageButton"));
    auto* buttonLayout = new QHBoxLayout(pageButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    btnOk = new QPushButton(pageButton);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setFixedSize(262, 48);
    buttonLayout->addWidget(btnOk, 0, Qt::AlignCenter);
    stackedWidget->addWidget(pageProgress);
    stackedWidget->addWidget(pageButton);
    inner->addWidget(wgtBottom);
    // The picture overlaps the title bar and the message, so it has to be at the bottom of the
    // stacking order for them to be seen and clicked.
    bgLabel->lower();

    connect(btnClose, &QPushButton::clicked, this, &UpdateDialog::onBtnCloseClicked);
    connect(btnOk, &QPushButton::clicked, this, &UpdateDialog::onBtnRetryClicked);
    connect(btnMin, &QPushButton::clicked, this, &UpdateDialog::onBtnMinClicked);
    setDragWidgets({wgtTitle});
    setShadowEffect(fram);
    setWindowTitle(tr("title_update"));
    // Close stays locked while an update is under way; showFailure and onUnzipFinished unlock it.
    btnClose->setEnabled(false);
    stackedWidget->setCurrentWidget(pageProgress);
    wgtMsg->hide();
    setProgress(0);
    startRotation();
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::setScheduler(Scheduler value) {
    scheduler = std::move(value);
}

void UpdateDialog::setMover(Mover value) {
    mover = std::move(value);
}

// Runs call after ms milliseconds, through the scheduler if one was set. The timer has this as its
// context, so a call still pending when the window is destroyed is dropped.
void UpdateDialog::later(int ms, std::function<void()> call) {
    if (scheduler) {
        scheduler(ms, std::move(call));
    } else {
        QTimer::singleShot(ms, this, std::move(call));
    }
}

void UpdateDialog::startRotation() {
    bgLabel->stop();
    bgLabel->setImages(kRotation, 3);
}

// Maps 7-Zip's progress to the range from 20 to 100, as the steps before it use 5 and 15. 50 of
// 200 gives 20 + 0.25 * 80 = 40; fractions are cut off. A total of 0 would mean a division by zero
// and gives -1, which the caller skips.
int UpdateDialog::progressFor(qint64 finishSize, qint64 totalSize) {
    if (totalSize == 0) {
        return -1;
    }
    return int(20.0f + float(finishSize) / float(totalSize) * 80.0f);
}

// The configured name or, if that is empty, the built-in one. Extraction checks for this same name
// that startClient later runs, so the two must not be derived separately.
QString UpdateDialog::launcherName() {
    const QString configured = DataCenter::instance()->config().LauncherExeName;
    return configured.isEmpty() ? QStringLiteral(KESTRIN_LAUNCHER_NAME) : configured;
}

int UpdateDialog::progress() const {
    return progressBar->value();
}

void UpdateDialog::setDeleteSelf(bool deleteSelf) {
    deleteSelfFlag = deleteSelf;
    // received keeps each setter's call as text in the order of arrival, for example "deleteSelf
    // true".
    received << QStringLiteral("deleteSelf %1").arg(deleteSelf ? "true" : "false");
}

void UpdateDialog::setStrategy(int strategyId, const QString& strategyUrl) {
    strategy = strategyId;
    strategyReportUrl = strategyUrl;
    received << QStringLiteral("strategy %1 %2").arg(strategyId).arg(strategyUrl);
}

void UpdateDialog::setInstallDir(const QString& installDir) {
    directory = installDir;
    received << QStringLiteral("installDir %1").arg(installDir);
    // An empty folder is recorded but starts nothing. Each call with a folder schedules a run of
    // its own.
    if (!directory.isEmpty()) {
        later(1000, [this] { closeRunningClient(); });
    }
}

// Goes straight to startUpdate when no id is configured or the probe finds no other instance under
// it. Otherwise it stops the client by its program name first.
void UpdateDialog::closeRunningClient() {
    const InstallerConfig config = DataCenter::instance()->config();
    const QtLocalPeer probe(nullptr, config.AppSingleId);
    if (config.AppSingleId.isEmpty() || !probe.isClient()) {
        startUpdate();
        return;
    }
    // Without a configured name there is nothing to look for, and the update still goes ahead
    // after the delay below.
    if (!config.LauncherExeName.isEmpty()) {
        const QVector<qint64> stopped =
            win::stopProcesses(config.LauncherExeName, QCoreApplication::applicationPid(), directory);
        qInfo().noquote() << QStringLiteral("stop running client: %1 process(es)").arg(stopped.size());
    }
    // The start does not depend on how many processes were stopped; the count is only logged.
    later(1000, [this] { startUpdate(); });
}

// Checks the archive's position and size and the configuration before any task is made. Both the
// first run and a retry come through here, so each attempt is checked and gets a task id of its
// own.
void UpdateDialog::startUpdate() {
    const DataCenter* center = DataCenter::instance();
    const qint64 pos = center->compressDataPos();
    const qint64 size = center->archiveSize();
    if (pos <= 0 || size <= 0 || !center->config().IsLoaded) {
        // Nothing sound can be extracted: the failure screen lets the player close, which starts the client
        // as it was.
        qCritical() << (pos <= 0 || size <= 0 ? "compresssDatapos or archiveSize is invalid"
                                              : "installer config is not loaded");
        showFailure();
        return;
    }
    Reporter::instance()->reportUpdateUnzipStart();
    auto* task = new ThradFunctionTask;
    // Stored before the task starts, so that onUnzipFinished can tell this task's result from that
    // of an earlier one.
    currentTaskId = task->id();
    // Queued, so the slot runs on the window's thread, where widgets may be touched.
    connect(task, &ThradFunctionTask::finsihed, this, &UpdateDialog::onUnzipFinished, Qt::QueuedConnection);
    startRotation();
    stackedWidget->setCurrentWidget(pageProgress);
    wgtMsg->hide();
    setProgress(0);
    // The job gets copies of the folder, position and size and does not read the window's fields
    // for them. It does hold this, so the window has to outlive the job.
    const QString installDir = directory;
    task->setFunction(
        [this, installDir, pos, size] { return extractAppendedArchive(installDir, pos, size); });
    QThreadPoolManager::instance()->start(task);
}

// Touches widgets and so belongs on the window's thread; the job reaches it through queueProgress.
void UpdateDialog::setProgress(int percent) {
    progressBar->setValue(percent);
    lblProgressTip->setText(QStringLiteral("%1 %2%...").arg(tr("label_updating"), QString::number(percent)));
}

// Runs as the pool task and returns 0 for success and 1 for any failure, which onUnzipFinished
// gets as its result. It must not touch widgets directly.
int UpdateDialog::extractAppendedArchive(const QString& installDir, qint64 archivePos, qint64 archiveSize) {
    auto queueProgress = [this](int percent) {
        // The percentage is captured by value, because the call runs later on the window's thread,
        // when the caller's variable may be gone.
        QMetaObject::invokeMethod(
            this, [this, percent] { setProgress(percent); }, Qt::QueuedConnection);
    };
    StagedExtraction extraction(installDir, archivePos, archiveSize, launcherName());
    extraction.setMover(mover);
    extraction.archiveOpened = [queueProgress] { queueProgress(5); };
    extraction.archiveWritten = [queueProgress] { queueProgress(15); };
    extraction.progress = [queueProgress](qint64 done, qint64 total) {
        const int percent = progressFor(done, total);
        if (percent >= 0) {
            queueProgress(percent);
        }
    };
    extraction.sevenZipError = [](const QString& msg) {
        reportActionStepMsg(QStringLiteral("Update unzip error:%1.").arg(msg));
    };
    if (extraction.run()) {
        return 0;
    }
    // SevenZip, NoLauncher and Replace have no case here because the extraction has already logged
    // their details.
    switch (extraction.failure()) {
    case StagedExtraction::SevenZipProgram:
    case StagedExtraction::InstallerCopy:
        qCritical().noquote() << "Cannot copy " + extraction.failedSource() + " to : " + extraction.failedPath() +
                                     ": " + extraction.errorString();
        break;
    case StagedExtraction::ArchiveCopy:
        qCritical().noquote() << "update files cannot be read or written: " + extraction.failedPath();
        break;
    case StagedExtraction::Folder:
        qCritical().noquote() << "update cannot write into " + extraction.failedPath();
        break;
    default:
        break;
    }
    return 1;
}

void UpdateDialog::showFailure() {
    // From here on closeEvent and reject act like the close button.
    failed = true;
    btnClose->setEnabled(true);
    bgLabel->stop();
    bgLabel->setImages({kFailPicture}, 3);
    btnOk->setText(tr("button_redo"));
    lblMsgText->setText(tr("label_click_redo_update_launcher_again"));
    lblMsgTitle->setText(tr("label_update_failed"));
    stackedWidget->setCurrentWidget(pageButton);
    wgtMsg->show();
    // Clears only the minimised bit and keeps the rest of the window's state, so that a window
    // minimised during the update comes back with the failure.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

// Ends an attempt on the window's thread. After a failure nothing is registered and the window
// stays open for a retry or a close.
void UpdateDialog::onUnzipFinished(QString id, int result) {
    // A result from a task that is no longer the current one is dropped.
    if (id != currentTaskId) {
        return;
    }
    btnClose->setEnabled(true);
    // The report uses 1 for success and 2 for failure, unlike result, where 0 is success.
    Reporter::instance()->reportUpdateUnzipFinish(result != 0 ? 2 : 1);
    if (result != 0) {
        showFailure();
        return;
    }
    reportStrategy();
    // The entry is written before the notifications below go out, and the client starts only after
    // all of them. exitApp comes last because it ends the window's work.
    writeUninstallEntry();
    win::shell::notifyAssociationsChanged();
    win::shell::broadcastSettingChange(QStringLiteral("Environment"));
    const QString launcher = QDir(directory).filePath(launcherName());
    qInfo().noquote() << "Update app icon cache, app execute path:" + launcher;
    InstallerUtils::updateAppIconCache(launcher, false);
    startClient();
    removeSelf();
    emit exitApp();
}

void UpdateDialog::onBtnRetryClicked() {
    // Locks the window against closing again. The whole screen is reset before startUpdate,
    // because that may call showFailure at once and its screen must then remain.
    failed = false;
    btnClose->setEnabled(false);
    stackedWidget->setCurrentWidget(pageProgress);
    wgtMsg->hide();
    setProgress(0);
    startUpdate();
}

// The base class is not called, so the dialog does not hide itself: the request is ignored during
// an update and treated as a click on close after a failure.
void UpdateDialog::reject() {
    if (failed) {
        onBtnCloseClicked();
    }
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    // The window ends only through exitApp: a close while the files are replaced would leave the
    // installation without its entry and without a running client.
    event->ignore();
    if (failed) {
        onBtnCloseClicked();
    }
}

// The button, reject and closeEvent all lead here, and exitApp may itself cause another close
// event. closing is set before anything else, so the client is started only once.
void UpdateDialog::onBtnCloseClicked() {
    if (closing) {
        return;
    }
    closing = true;
    startClient();
    removeSelf();
    emit exitApp();
}

void UpdateDialog::onBtnMinClicked() {
    showMinimized();
}

void UpdateDialog::reportStrategy() {
    // With strategy 0 or no address there is nothing to send, and only the reason is reported.
    if (strategy == 0 || strategyReportUrl.isEmpty()) {
        reportActionStepMsg(QStringLiteral("Update report strategy failed, strategy id:%1, url:%2.")
                                .arg(strategy)
                                .arg(strategyReportUrl));
        return;
    }
    QByteArray device = InstallRegistry::deviceId().toUtf8();
    // The id is cut at its first zero character, so that padding does not get into the header:
    // "ab12" followed by two zeros becomes "ab12".
    const int zero = device.indexOf('\0');
    if (zero >= 0) {
        device.truncate(zero);
    }
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    api->setMethod(1);
    api->setHost(strategyReportUrl);
    api->setHeaders({{QStringLiteral("x-rpc-device_id"), QString::fromUtf8(device)}});
    api->setParams({{QStringLiteral("step"), QStringLiteral("3")},
                    {QStringLiteral("strategy_id"), strategy},
                    {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()}});
    // Both handlers are connected before sending, so neither outcome is missed. They only log, and
    // the update counts as done whatever the server answers.
    connect(api.data(), &BaseHttpApi::apiSucceed, this, [] { qDebug() << "Event Report succeed"; });
    connect(api.data(), &BaseHttpApi::apiFailed, this, [](int, int statusCode, const QString& msg) {
        qCritical().noquote() << "Event Report failed, statusCode: " + QString::number(statusCode) +
                                     ",error: " + msg;
    });
    api->sendAndWait();
}

void UpdateDialog::writeUninstallEntry() {
    const DataCenter* center = DataCenter::instance();
    const InstallerConfig config = center->config();
    const QString key = InstallRegistry::uninstallKey(config.ProductName);
    win::writeRegistryString(key, QStringLiteral("DisplayName"), config.ProductName);
    win::writeRegistryString(key, QStringLiteral("DisplayVersion"), config.Version);
    win::writeRegistryString(key, QStringLiteral("Publisher"), config.Publisher);
    win::writeRegistryString(key, QStringLiteral("ExeName"), config.LauncherExeName);
    win::writeRegistryString(key, QStringLiteral("URLInfoAbout"), config.WebSiteUrl);
    // Windows takes EstimatedSize in kilobytes, hence the division: 10485760 bytes are written as
    // 10240.
    win::writeRegistryNumber(key, QStringLiteral("EstimatedSize"), center->needSpace() / 1024);
}

// Serves both ends of the window: after a success it runs the new launcher, after a close on the
// failure screen the one in the folder then. The process is detached, so it goes on when the
// installer exits.
void UpdateDialog::startClient() {
    const QString launcher = QDir(directory).filePath(launcherName());
    // By path, without a shell, in the install folder: the folder's name cannot change what runs.
    QProcess::startDetached(launcher, QStringList(), directory);
    qInfo().noquote() << "start run : " + launcher;
}

void UpdateDialog::removeSelf() {
    if (!deleteSelfFlag) {
        return;
    }
    // The system keeps a running program's file until it ends, so the file can go now.
    const QString self = win::moduleFileName();
    // A failed removal is only a warning; the callers go on to emit exitApp either way.
    if (!QFile::remove(self)) {
        qWarning().noquote() << "installer file cannot be removed: " + self;
    }
}
