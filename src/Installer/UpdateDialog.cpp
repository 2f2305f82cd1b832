#include "UpdateDialog.h"
#include "TitleBar.h"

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

#include <cstdio>

#include "DataCenter.h"
#include "ImageViewLabel.h"
#include "InstallRegistry.h"
#include "InstallerUtils.h"
#include "KibanaReporter.h"
#include "Network/BaseHttpApi.h"
#include "QThreadPoolManager.h"
#include "Reporter.h"
#include "Setup/Process7zWorker.h"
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

// Everything below root: folders in pre-order, then every other entry (files, links), as paths relative to
// root.
void collectTree(const QString& root, const QString& relative, QStringList* folders, QStringList* files) {
    const QDir dir(relative.isEmpty() ? root : root + QLatin1Char('/') + relative);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path =
            relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            *folders << path;
            collectTree(root, path, folders, files);
        } else {
            *files << path;
        }
    }
}

bool existsOrLink(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Moves the staged tree over the installed one. Each replaced entry waits in backup until all are in;
// on any failure what was moved goes back. False with nothing changed, or (when even that failed)
// with *restored false and the backup kept.
bool replaceTree(const QString& staging, const QString& target, const QString& backup,
                 const UpdateDialog::Mover& move, bool* restored) {
    *restored = true;
    QStringList folders;
    QStringList files;
    collectTree(staging, QString(), &folders, &files);
    QStringList created;
    struct Moved {
        QString relative;
        bool hadOriginal;
    };
    QVector<Moved> moved;
    bool ok = true;
    for (const QString& folder : folders) {
        const QFileInfo installed(target + QLatin1Char('/') + folder);
        if (installed.isDir() && !installed.isSymLink()) {
            continue;
        }
        if (existsOrLink(installed.filePath()) || !QDir().mkdir(installed.filePath())) {
            qCritical().noquote() << "update cannot make the folder " + installed.filePath();
            ok = false;
            break;
        }
        created << folder;
    }
    for (int i = 0; ok && i < files.size(); ++i) {
        const QString& relative = files[i];
        const QString installed = target + QLatin1Char('/') + relative;
        const QString kept = backup + QLatin1Char('/') + relative;
        const QFileInfo info(installed);
        const bool had = existsOrLink(installed);
        if (had && info.isDir() && !info.isSymLink()) {
            qCritical().noquote() << "update cannot replace the folder " + installed + " by a file";
            ok = false;
            break;
        }
        if (had && (!QDir().mkpath(QFileInfo(kept).absolutePath()) || !move(installed, kept))) {
            qCritical().noquote() << "update cannot set aside " + installed;
            ok = false;
            break;
        }
        if (!move(staging + QLatin1Char('/') + relative, installed)) {
            qCritical().noquote() << "update cannot move in " + installed;
            if (had && !move(kept, installed)) {
                *restored = false;
            }
            ok = false;
            break;
        }
        moved.push_back({relative, had});
    }
    if (ok) {
        return true;
    }
    for (int i = moved.size() - 1; i >= 0; --i) {
        const QString installed = target + QLatin1Char('/') + moved[i].relative;
        if (!move(installed, staging + QLatin1Char('/') + moved[i].relative)) {
            QFile::remove(installed);
        }
        if (moved[i].hadOriginal && !move(backup + QLatin1Char('/') + moved[i].relative, installed)) {
            qCritical().noquote() << "update cannot put back " + installed;
            *restored = false;
        }
    }
    for (int i = created.size() - 1; i >= 0; --i) {
        QDir().rmdir(target + QLatin1Char('/') + created[i]);
    }
    return false;
}

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent) : FramelessWindow(parent), mover(&UpdateDialog::renamePath) {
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
    bgLabel->lower();

    connect(btnClose, &QPushButton::clicked, this, &UpdateDialog::onBtnCloseClicked);
    connect(btnOk, &QPushButton::clicked, this, &UpdateDialog::onBtnRetryClicked);
    connect(btnMin, &QPushButton::clicked, this, &UpdateDialog::onBtnMinClicked);
    setDragWidgets({wgtTitle});
    setShadowEffect(fram);
    setWindowTitle(tr("title_update"));
    btnClose->setEnabled(false);
    stackedWidget->setCurrentWidget(pageProgress);
    wgtMsg->hide();
    setProgress(0);
    startRotation();
}

UpdateDialog::~UpdateDialog() = default;

bool UpdateDialog::renamePath(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void UpdateDialog::setScheduler(Scheduler value) {
    scheduler = std::move(value);
}

void UpdateDialog::setMover(Mover value) {
    mover = value ? std::move(value) : Mover(&UpdateDialog::renamePath);
}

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

int UpdateDialog::progressFor(qint64 finishSize, qint64 totalSize) {
    if (totalSize == 0) {
        return -1;
    }
    return int(20.0f + float(finishSize) / float(totalSize) * 80.0f);
}

QString UpdateDialog::launcherName() {
    const QString configured = DataCenter::instance()->config().LauncherExeName;
    return configured.isEmpty() ? QStringLiteral(KESTRIN_LAUNCHER_NAME) : configured;
}

int UpdateDialog::progress() const {
    return progressBar->value();
}

void UpdateDialog::setDeleteSelf(bool deleteSelf) {
    deleteSelfFlag = deleteSelf;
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
    if (!directory.isEmpty()) {
        later(1000, [this] { closeRunningClient(); });
    }
}

void UpdateDialog::closeRunningClient() {
    const InstallerConfig config = DataCenter::instance()->config();
    const QtLocalPeer probe(nullptr, config.AppSingleId);
    if (config.AppSingleId.isEmpty() || !probe.isClient()) {
        startUpdate();
        return;
    }
    if (!config.LauncherExeName.isEmpty()) {
        const QVector<qint64> stopped =
            win::stopProcesses(config.LauncherExeName, QCoreApplication::applicationPid(), directory);
        qInfo().noquote() << QStringLiteral("stop running client: %1 process(es)").arg(stopped.size());
    }
    later(1000, [this] { startUpdate(); });
}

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
    currentTaskId = task->id();
    connect(task, &ThradFunctionTask::finsihed, this, &UpdateDialog::onUnzipFinished, Qt::QueuedConnection);
    startRotation();
    stackedWidget->setCurrentWidget(pageProgress);
    wgtMsg->hide();
    setProgress(0);
    const QString installDir = directory;
    task->setFunction(
        [this, installDir, pos, size] { return extractAppendedArchive(installDir, pos, size); });
    QThreadPoolManager::instance()->start(task);
}

void UpdateDialog::setProgress(int percent) {
    progressBar->setValue(percent);
    lblProgressTip->setText(QStringLiteral("%1 %2%...").arg(tr("label_updating"), QString::number(percent)));
}

int UpdateDialog::extractAppendedArchive(const QString& installDir, qint64 archivePos, qint64 archiveSize) {
    const QString launcher = launcherName();
    const Mover move = mover;
    auto queueProgress = [this](int percent) {
        QMetaObject::invokeMethod(
            this, [this, percent] { setProgress(percent); }, Qt::QueuedConnection);
    };
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/kestrin_update_XXXXXX"));
    qInfo().noquote() << "install temp dir: " + temp.path();
    const QString program = temp.isValid() ? Process7zWorker::writeProgram(temp.path()) : QString();
    if (program.isEmpty()) {
        qCritical().noquote() << "Cannot copy :/7zz to : " + temp.path() + QStringLiteral("/7zz");
        return 1;
    }
    const QString copy = temp.path() + QStringLiteral("/install_tmp");
    QFile self(win::moduleFileName());
    if (!self.copy(copy)) {
        qCritical().noquote() << "Cannot copy " + self.fileName() + " to : " + copy + ": " +
                                     self.errorString();
        return 1;
    }
    const QString archivePath = temp.path() + QStringLiteral("/app.7z");
    {
        QFile in(copy);
        InstallerUtils::openForRead(&in);
        QFile out(archivePath);
        InstallerUtils::openForWrite(&out);
        if (!in.isOpen() || !out.isOpen() || !in.seek(archivePos)) {
            qCritical() << "update files cannot be opened";
            return 1;
        }
        queueProgress(5);
        qDebug() << "retrieve app.7z";
        bool ok = false;
        const QByteArray data = InstallerUtils::retrieveData(&in, archiveSize, &ok);
        if (!ok || out.write(data) != data.size() || !out.flush()) {
            qCritical() << "app.7z cannot be written";
            return 1;
        }
        out.close();
    }
    qDebug().noquote() << "install path: " + installDir;
    queueProgress(15);

    // The staging and backup folders lie beside the install folder, so every move is a rename on one file
    // system.
    const QFileInfo target(installDir);
    const QString home = target.absoluteFilePath();
    const bool madeHome = !target.exists();
    if (madeHome && !QDir().mkpath(home)) {
        qCritical().noquote() << "update cannot make " + home;
        return 1;
    }
    const QString parent = QFileInfo(home).absolutePath();
    QTemporaryDir staging(parent + QLatin1Char('/') +
                          QStringLiteral(".%1.update_XXXXXX").arg(target.fileName()));
    QTemporaryDir backup(parent + QLatin1Char('/') +
                         QStringLiteral(".%1.backup_XXXXXX").arg(target.fileName()));
    if (!staging.isValid() || !backup.isValid()) {
        qCritical().noquote() << "update cannot make its folders beside " + home;
        if (madeHome) {
            QDir().rmdir(home);
        }
        return 1;
    }
    qDebug().noquote() << "unzip " + archivePath + " to " + staging.path();

    Process7zWorker worker(program, temp.path());
    int errorCode = 0;
    int exitCode = -1;
    connect(
        &worker, &Process7zWorker::unzipProgress, &worker,
        [queueProgress](qint64 done, qint64 total) {
            const int percent = progressFor(done, total);
            if (percent >= 0) {
                queueProgress(percent);
            }
        },
        Qt::DirectConnection);
    connect(
        &worker, &Process7zWorker::unzipError, &worker,
        [&errorCode](int error, const QString& msg) {
            errorCode = error;
            reportActionStepMsg(QStringLiteral("Update unzip error:%1.").arg(msg));
        },
        Qt::DirectConnection);
    connect(
        &worker, &Process7zWorker::unzipFinished, &worker, [&exitCode](int code) { exitCode = code; },
        Qt::DirectConnection);
    worker.Start(archivePath, staging.path());
    worker.WaitForFinished();

    bool replaced = false;
    bool restored = true;
    if (errorCode != 0 || exitCode != 0) {
        qCritical().noquote()
            << QStringLiteral("unzip failed. error %1, exit code %2").arg(errorCode).arg(exitCode);
    } else if (!QFileInfo(staging.path() + QLatin1Char('/') + launcher).isFile()) {
        qCritical().noquote() << "unzip failed. the archive holds no " + launcher;
    } else {
        replaced = replaceTree(staging.path(), home, backup.path(), move, &restored);
    }
    if (!restored) {
        // What could not be put back stays in the backup for the player or a later update.
        backup.setAutoRemove(false);
        qCritical().noquote() << "update left the replaced files in " + backup.path();
    }
    if (!replaced) {
        if (madeHome) {
            QDir().rmdir(home);
        }
        return 1;
    }
    qInfo() << "unzip finish";
    return 0;
}

void UpdateDialog::showFailure() {
    btnClose->setEnabled(true);
    bgLabel->stop();
    bgLabel->setImages({kFailPicture}, 3);
    btnOk->setText(tr("button_redo"));
    lblMsgText->setText(tr("label_click_redo_update_launcher_again"));
    lblMsgTitle->setText(tr("label_update_failed"));
    stackedWidget->setCurrentWidget(pageButton);
    wgtMsg->show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

void UpdateDialog::onUnzipFinished(QString id, int result) {
    if (id != currentTaskId) {
        return;
    }
    btnClose->setEnabled(true);
    Reporter::instance()->reportUpdateUnzipFinish(result != 0 ? 2 : 1);
    if (result != 0) {
        showFailure();
        return;
    }
    reportStrategy();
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
    btnClose->setEnabled(false);
    stackedWidget->setCurrentWidget(pageProgress);
    wgtMsg->hide();
    setProgress(0);
    startUpdate();
}

void UpdateDialog::onBtnCloseClicked() {
    startClient();
    removeSelf();
    emit exitApp();
}

void UpdateDialog::onBtnMinClicked() {
    showMinimized();
}

void UpdateDialog::reportStrategy() {
    if (strategy == 0 || strategyReportUrl.isEmpty()) {
        reportActionStepMsg(QStringLiteral("Update report strategy failed, strategy id:%1, url:%2.")
                                .arg(strategy)
                                .arg(strategyReportUrl));
        return;
    }
    QByteArray device = InstallRegistry::deviceId().toUtf8();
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
    win::writeRegistryNumber(key, QStringLiteral("EstimatedSize"), center->needSpace() / 1024);
}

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
    if (!QFile::remove(self)) {
        qWarning().noquote() << "installer file cannot be removed: " + self;
    }
}
