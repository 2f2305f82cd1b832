/*
 * Runs an installation from the start button to the finished page. On the GUI thread it checks the
 * licence box, the package, the installed version and running clients; then one pooled task
 * extracts the files and looks for the launcher, and a second one registers the result.
 * installState selects the page and decides whether a start is accepted. Code in the tasks reaches
 * the widgets through the progress signal or onGuiThread, and a failed extraction leads back to
 * the first page.
 */
#include "MainWindow.h"
#include "TitleBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "DataCenter.h"
#include "InstallOverPage.h"
#include "InstallPage.h"
#include "InstallRegistry.h"
#include "InstallerUtils.h"
#include "InstallingPage.h"
#include "KibanaReporter.h"
#include "QThreadPoolManager.h"
#include "Reporter.h"
#include "Setup/FirewallManager.h"
#include "StagedExtraction.h"
#include "ThradFunctionTask.h"
#include "Tool/InstallPathUtils.h"
#include "singleapp/QtLocalPeer.h"
#include "win/module_file.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

constexpr int kQuitTimeoutMs = 250;
// Window heights with the options closed and open, both including the margin of 10 above and below
// the card.
constexpr int kClosedHeight = 420;
constexpr int kOpenHeight = 550;
// A translation key, not a text to show; onCheckInstallFile compares errorText with it to decide
// whether to translate.
const char* const kZipFormatKey = "message_setup_zip_format_error";
const QString kRuntimeKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64");
const QString kRuntimeProgram = QStringLiteral("vc_redist.x64.exe");

// A name that stands for one file of a folder, never a path of its own.
bool isPlainName(const QString& name) {
    // "Product" passes, while an empty name, "..", and "a/b" do not. Names from the configuration
    // are joined to folder paths, and this keeps the result inside the folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : FramelessWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setFixedSize(730, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    frmMain = new QFrame(this);
    frmMain->setObjectName(QStringLiteral("frmMain"));
    frmMain->setStyleSheet(QStringLiteral("#frmMain{\nbackground-color: rgb(255, 255, 255);\n}"));
    layout->addWidget(frmMain);
    auto* inner = new QVBoxLayout(frmMain);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    stackedWidget = new QStackedWidget(frmMain);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // 420 less the two margins of 10; setCurHeight keeps the same difference of 20.
    stackedWidget->setFixedHeight(400);
    inner->addWidget(stackedWidget);
    inner->addStretch();
    pageInstall = new InstallPage(stackedWidget);
    pageInstall->setObjectName(QStringLiteral("pageInstall"));
    pageInstalling = new InstallingPage(stackedWidget);
    pageInstalling->setObjectName(QStringLiteral("pageInstalling"));
    pageInstallOver = new InstallOverPage(stackedWidget);
    pageInstallOver->setObjectName(QStringLiteral("pageInstallOver"));
    // The order of the pages has to match the values of InstallState, because setState uses the
    // state as the page index.
    stackedWidget->addWidget(pageInstall);
    stackedWidget->addWidget(pageInstalling);
    stackedWidget->addWidget(pageInstallOver);

    // The title bar lies over the pages.
    wgtTitle = makeTitleBar(frmMain, &btnMin, &btnClose);
    // The bar is in no layout, so its size is fixed by hand: 710 is the window's 730 less both
    // side margins. raise() puts it above the pages, which would otherwise cover its buttons.
    wgtTitle->setGeometry(0, 0, 710, 44);
    wgtTitle->setMinimumHeight(44);
    wgtTitle->raise();

    setShadowEffect(frmMain);
    setDragWidgets({wgtTitle});
    setWindowTitle(tr("title_installer_program_%1").arg(DataCenter::instance()->localizedProductName()));

    // The signal is also emitted from task threads; the default connection type then queues the
    // call to this window's thread.
    connect(this, &MainWindow::progress, this, &MainWindow::onInstallProgress);
    connect(pageInstall, &InstallPage::startSetup, this, &MainWindow::onBtnStartSetup);
    connect(pageInstall, &InstallPage::showMoreClicked, this, &MainWindow::onBtnShowMoreClicked);
    connect(pageInstallOver, &InstallOverPage::btnRunClicked, this, &MainWindow::onBtnRunClicked);
    connect(btnClose, &QPushButton::clicked, this, &MainWindow::onBtnCloseClicked);
    connect(btnMin, &QPushButton::clicked, this, &MainWindow::onBtnMinClicked);

    stackedWidget->setCurrentIndex(Ready);
    btnClose->setEnabled(true);
    pageInstalling->stopRotation();
    pageInstall->setNeedSpace(DataCenter::instance()->needSpace());
    pageInstall->initInstallPath();
}

MainWindow::~MainWindow() = default;

void MainWindow::setScheduler(Scheduler value) {
    scheduler = std::move(value);
}

void MainWindow::setMover(StagedExtraction::Mover value) {
    mover = std::move(value);
}

// With a scheduler set, delayed calls go to it instead of the timer. The timer has this window as
// its context, so a call still waiting when the window is destroyed is dropped.
void MainWindow::later(int ms, std::function<void()> call) {
    if (scheduler) {
        scheduler(ms, std::move(call));
    } else {
        QTimer::singleShot(ms, this, std::move(call));
    }
}

void MainWindow::onGuiThread(std::function<void()> call) {
    // Queued even when called on the GUI thread itself, so the call runs after the current handler
    // has returned, never inside it.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void MainWindow::setCurHeight(int value) {
    height_ = value;
    setFixedHeight(value);
    // At 550 the pages get 530. Both heights have to change together, since each is fixed on its
    // own.
    stackedWidget->setFixedHeight(value - 20);
}

void MainWindow::showNotice(const QString& text) {
    // One box at a time: a box still open is removed before its pointer is overwritten.
    delete currentMessageBox;
    currentMessageBox = new DlgMessageBox(stackedWidget);
    connect(currentMessageBox, &FramelessWindow::widgetClosed, this, &MainWindow::onReleaseMessageBox);
    currentMessageBox->showMessage(text, false);
}

void MainWindow::onReleaseMessageBox() {
    if (currentMessageBox != nullptr) {
        // The signal comes from inside the box's own accept or closeEvent, so deleting it at once
        // would destroy an object whose method is still running. The pointer is cleared now so
        // that the next box does not delete this one again.
        currentMessageBox->deleteLater();
        currentMessageBox = nullptr;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window ends only through exitApp, so a close does what the close button does.
    event->ignore();
    reject();
}

// QDialog also calls this for the Escape key. The base version is not called, as it would hide the
// window and call close(), which leads back here through closeEvent. While files are being
// installed the request is dropped.
void MainWindow::reject() {
    if (installState != Installing) {
        onBtnCloseClicked();
    }
}

void MainWindow::setState(InstallState state) {
    // The state is set before the page and the button, and the close button is off for as long as
    // the installation runs.
    installState = state;
    stackedWidget->setCurrentIndex(state);
    btnClose->setEnabled(state != Installing);
}

void MainWindow::onBtnStartSetup(bool licenseEnabled) {
    // A start while the running-client check waits would run the install twice.
    if (installState != Ready || recheckPending) {
        qInfo() << "start ignored: the install is not ready";
        return;
    }
    if (!licenseEnabled) {
        showNotice(tr("message_read_and_check_software_license_agreement"));
        return;
    }
    Reporter::instance()->reportInstallHomeInstall();
    if (!hasValidImage()) {
        return;
    }
    onCheckVersion();
}

bool MainWindow::hasValidImage() {
    const DataCenter* center = DataCenter::instance();
    // Without a valid archive or a deciphered configuration there is nothing sound to install.
    if (center->compressDataPos() >= 1 && center->archiveSize() >= 1 && center->config().IsLoaded) {
        return true;
    }
    // The report names which of the two conditions failed, while the player sees the same notice
    // for both.
    reportActionStepMsg(center->config().IsLoaded
                            ? QStringLiteral("compresssDatapos or archiveSize is invalid")
                            : QStringLiteral("installer config is not loaded"));
    showNotice(tr(kZipFormatKey));
    return false;
}

void MainWindow::onCheckVersion() {
    qInfo() << "check version start";
    const DataCenter* center = DataCenter::instance();
    QString installed;
    win::readRegistryString(InstallRegistry::uninstallKey(center->productName()),
                            QStringLiteral("DisplayVersion"), &installed);
    // A result of -1 means the package is older than what is installed, and 0 means the same
    // version; both ask first. Other results go on without a question. The installed version stays
    // empty if the registry has no entry.
    const int r = compareVersion(installed, center->config().Version);
    const char* question = nullptr;
    if (r == -1) {
        qInfo() << "Prepare to install the old version, show confirm install dialog.";
        question = "message_installed_new_version_whether_to_install_old_version";
    } else if (r == 0) {
        qInfo() << "Prepare to install same version app, show confirm install dialog.";
        question = "message_installed_same_version_whether_to_install";
    }
    if (question != nullptr) {
        DlgMessageBox box(stackedWidget);
        // This box blocks, so the next check starts only after a confirm. Cancelling leaves the
        // state at Ready, and the start button can be used again.
        if (box.execMessage(tr(question), true) != 1) {
            return;
        }
    }
    onCheckLauncherRunning();
}

void MainWindow::showRunningBox(const QString& text, bool secondProbe) {
    delete currentMessageBox;
    currentMessageBox = new DlgMessageBox(stackedWidget);
    connect(currentMessageBox, &FramelessWindow::widgetClosed, this, &MainWindow::onReleaseMessageBox);
    // accepted is emitted before widgetClosed, so this runs while the box still exists. The
    // handler captures the flag rather than the box, which is released right afterwards.
    connect(currentMessageBox, &QDialog::accepted, this, [this, secondProbe] {
        if (secondProbe) {
            if (secondClientProbe != nullptr) {
                secondClientProbe->sendMessage(QStringLiteral("installer_quit"), kQuitTimeoutMs);
                // Deleted so that the next check creates a new probe for the second id. The first
                // probe is kept and asked again.
                delete secondClientProbe;
                secondClientProbe = nullptr;
            }
        } else if (clientProbe != nullptr) {
            clientProbe->sendMessage(QStringLiteral("installer_quit"), kQuitTimeoutMs);
        }
        // The client gets a second to quit before the whole check is repeated. If it still answers
        // then, the player is asked again. The flag blocks the start button during that second,
        // when no box is open.
        recheckPending = true;
        later(1000, [this] {
            recheckPending = false;
            onCheckLauncherRunning();
        });
    });
    currentMessageBox->showMessage(text, true);
}

void MainWindow::onCheckLauncherRunning() {
    qInfo() << "check launcher running";
    const DataCenter* center = DataCenter::instance();
    const InstallerConfig config = center->config();
    if (clientProbe == nullptr) {
        clientProbe = new QtLocalPeer(this, config.AppSingleId);
    }
    // The first id is settled before the second is tried. Each running client gets its own box,
    // and the installation starts once neither probe finds one.
    if (clientProbe->isClient()) {
        showRunningBox(tr("message_client_is_running_continue_install_will_close_client"), false);
        return;
    }
    if (secondClientProbe == nullptr) {
        // With the single id "app", the app id "7" and both suffixes this gives "app_7_prev_OS".
        // The order of the suffixes is part of the id, so a different order would look for a
        // different client.
        QString id = QStringLiteral("%1_%2").arg(config.AppSingleId, config.AppId);
        if (center->isPreview()) {
            id += QStringLiteral("_prev");
        }
        if (center->isOsEnvironment()) {
            id += QStringLiteral("_OS");
        }
        secondClientProbe = new QtLocalPeer(this, id);
    }
    if (secondClientProbe->isClient()) {
        showRunningBox(tr("message_client_is_running_continue_uninstall_will_close_client"), true);
        return;
    }
    onInstallStart();
}

void MainWindow::onInstallStart() {
    // Time passes between the button and this point, through boxes and the repeated check, so
    // state and package are tested again.
    if (installState != Ready || !hasValidImage()) {
        return;
    }
    const DataCenter* center = DataCenter::instance();
    qInfo() << "install start";
    setState(Installing);
    pageInstalling->startRotation();
    // A height animation still running would overwrite the height set next.
    if (heightAnimation != nullptr) {
        heightAnimation->stop();
    }
    setCurHeight(kClosedHeight);
    Reporter::instance()->reportInstallingPage();

    // Path, position and size are read here and copied into the task, so the extraction works with
    // the values valid at its start.
    const QString installDir = center->installPath();
    const qint64 pos = center->compressDataPos();
    const qint64 size = center->archiveSize();
    // Cleared before the task starts, because the task writes it. An old text would otherwise be
    // shown for a later failure that sets none.
    errorText.clear();
    auto* task = new ThradFunctionTask;
    task->setFunction([this, installDir, pos, size] { return extractPackage(installDir, pos, size); });
    // The direct connection runs this handler on the thread that emits the signal.
    // onCheckInstallFile may wait for another program there, which would freeze the window if the
    // handler were queued to the GUI thread.
    connect(
        task, &ThradFunctionTask::finsihed, task,
        [this](const QString& id, int ret) {
            if (onCheckInstallFile(id, ret)) {
                emit progress(90);
                // Check boxes may be read only on the GUI thread. Their values are stored before
                // the next task starts, since registerInstallation reads them from there.
                onGuiThread([this] {
                    createDesktopShortcut = pageInstall->isDesktopLinkChecked();
                    autoRun = pageInstall->isAutoRunChecked();
                    onInstallingFinishedStep();
                });
            }
        },
        Qt::DirectConnection);
    QThreadPoolManager::instance()->start(task);
}

// Returns 0 on success and -1 on failure, with errorText as the second result: the text the player
// will see. Details for support go to the log or the step report instead.
int MainWindow::extractPackage(const QString& installDir, qint64 archivePos, qint64 archiveSize) {
    StagedExtraction extraction(installDir, archivePos, archiveSize,
                                DataCenter::instance()->config().LauncherExeName);
    extraction.setMover(mover);
    extraction.archiveOpened = [this] { emit progress(5); };
    extraction.archiveWritten = [this] { emit progress(10); };
    extraction.progress = [this](qint64 done, qint64 total) {
        // Extraction fills the range from 10 to 80, so half done gives 0.5 * 70 + 10 = 45. An
        // unknown total of 0 is skipped to avoid the division. The later steps report 90, 95 and
        // 100.
        if (total > 0) {
            emit progress(int(float(done) / float(total) * 70.0f + 10.0f));
        }
    };
    extraction.sevenZipError = [](const QString& msg) {
        reportActionStepMsg(QStringLiteral("Unzip error:%1.").arg(msg));
    };
    if (extraction.run()) {
        return 0;
    }
    // Taken from the extraction after run() has failed, this maps the failing stage to a message.
    // Copy stages name source and target in the report, and folder stages show the player the path
    // that could not be written.
    switch (extraction.failure()) {
    case StagedExtraction::SevenZipProgram:
        reportActionStepMsg(QStringLiteral("Cannot copy qrc file[%1] to [%2].")
                                .arg(extraction.failedSource(), extraction.failedPath()));
        errorText = QStringLiteral("解压安装包数据失败");
        break;
    case StagedExtraction::InstallerCopy:
        reportActionStepMsg(QStringLiteral("Cannot copy temp file[%1] to [%2], error:%3")
                                .arg(extraction.failedSource(), extraction.failedPath(), extraction.errorString()));
        errorText = QStringLiteral("解压客户端包体数据失败");
        break;
    case StagedExtraction::ArchiveCopy:
        qCritical().noquote() << "install files cannot be read or written: " + extraction.failedPath() + ", " +
                                     extraction.errorString();
        errorText = QStringLiteral("解压客户端包体数据失败");
        break;
    case StagedExtraction::SevenZip:
        reportActionStepMsg(QStringLiteral("Unzip failed."));
        // A non-zero exit fails the job even when 7-Zip wrote nothing to its error output.
        errorText = !extraction.sevenZipMessages().isEmpty()
                        ? extraction.sevenZipMessages()
                        : QStringLiteral("解压客户端包体数据失败（7-Zip 退出码 %1）").arg(extraction.sevenZipExitCode());
        break;
    case StagedExtraction::NoLauncher:
        qInfo().noquote() << "Install failed: executable applicable not exist, " + extraction.failedPath();
        errorText = DataCenter::damagedImageNotice();
        break;
    case StagedExtraction::Folder:
    case StagedExtraction::Replace:
        errorText = QStringLiteral("无法写入安装目录：%1").arg(QDir::toNativeSeparators(extraction.failedPath()));
        break;
    case StagedExtraction::None:
        break;
    }
    return -1;
}

// Works on the thread that ran the extraction and returns true if registration may follow. On
// failure it has already queued the return to the first page, so the caller does nothing more.
bool MainWindow::onCheckInstallFile(QString id, int ret) {
    Q_UNUSED(id);
    qInfo() << "Check install file is valid.";
    const QString installDir = DataCenter::instance()->installPath();
    if (ret != 0) {
        // Resolved here and copied into the queued call, so the notice does not depend on
        // errorText, which the next attempt clears.
        const QString text = errorText == QLatin1String(kZipFormatKey) ? tr(kZipFormatKey) : errorText;
        qInfo() << "Install failed:" << ret << ".";
        onGuiThread([this, text] {
            failureReturn();
            if (!text.isEmpty()) {
                showNotice(text);
            }
        });
        return false;
    }
    // The runtime step runs only over a complete extraction.
    const bool installed = InstallRegistry::isInstalled(kRuntimeKey);
    qInfo().noquote() << "VC runtimes is installed:" << (installed ? "true" : "false");
    if (!installed) {
        const QString runtime = QDir(installDir).filePath(kRuntimeProgram);
        // A package without the redistributable is not an error; the installation goes on.
        if (!QFileInfo(runtime).isFile()) {
            qInfo() << "Runtime redistributable not present, nothing to install.";
        } else {
            QProcess process;
            process.start(runtime, QStringList());
            if (process.waitForStarted(-1)) {
                // Waits without a time limit until the runtime's installer ends. Its exit code is
                // not examined, so a cancelled or failed runtime setup does not stop this
                // installation.
                process.waitForFinished(-1);
            }
            qInfo() << "Install vc runtimes finished.";
        }
    }
    const QString launcher = QDir(installDir).filePath(DataCenter::instance()->config().LauncherExeName);
    // The empty name is tested on its own, because the joined path would then name the folder
    // instead of a program.
    if (DataCenter::instance()->config().LauncherExeName.isEmpty() || !QFileInfo(launcher).isFile()) {
        qInfo().noquote() << "Install failed: executable applicable not exist, " +
                                 QFileInfo(launcher).absoluteFilePath();
        onGuiThread([this] { failureReturn(); });
        return false;
    }
    return true;
}

void MainWindow::failureReturn() {
    // The finish report carries 2 for a failure and 1 for a success.
    Reporter::instance()->reportInstallingFinish(2);
    // Back in Ready, the start button is accepted again and the close button works.
    setState(Ready);
    pageInstalling->stopRotation();
    // The install page comes back as the player left it: with its options open, at their height.
    setCurHeight(pageInstall->isShowMoreChecked() ? kOpenHeight : kClosedHeight);
}

void MainWindow::onInstallProgress(int value) {
    pageInstalling->setProgress(value);
}

void MainWindow::onInstallingFinishedStep() {
    auto* task = new ThradFunctionTask;
    task->setFunction([this] { return registerInstallation(); });
    connect(
        task, &ThradFunctionTask::finsihed, task,
        [this](const QString&, int result) {
            if (result == 0) {
                emit progress(100);
                // The timer is created on the GUI thread because a pool thread need not run an
                // event loop that would fire it. The half second lets the full progress bar be
                // seen before the page changes.
                onGuiThread([this] { later(500, [this] { onInstallFinished(); }); });
            }
        },
        Qt::DirectConnection);
    QThreadPoolManager::instance()->start(task);
}

void MainWindow::removeOldShortcuts() {
    const DataCenter* center = DataCenter::instance();
    const QString desktop = win::shell::desktopFolder();
    // Iterating the map yields its values, the product's names in the different languages, so a
    // shortcut made under another language goes too.
    for (const QString& name : center->config().I18nNameMap) {
        if (isPlainName(name + QStringLiteral(".desktop"))) {
            QFile::remove(desktop + QLatin1Char('/') + name + QStringLiteral(".desktop"));
        }
    }
    // No all-users desktop here.
    const QString installDir = center->installPath();
    // With an empty install path the name "bg" would be relative to the working directory, and a
    // folder there would be removed.
    if (!installDir.isEmpty()) {
        InstallerUtils::removeDirectory(QDir(installDir).filePath(QStringLiteral("bg")));
    }
    // The installer's own configuration folder, only when it lies below the user's configuration folder.
    const QString configRoot =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QString own = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    // With a root of ~/.config, ~/.config/Setup qualifies, while ~/.config itself and ~/.config2
    // do not. An empty application name would make the two locations coincide, and the whole
    // configuration folder would be deleted.
    if (!QCoreApplication::applicationName().isEmpty() && !configRoot.isEmpty() &&
        own.startsWith(configRoot + QLatin1Char('/')) && own.size() > configRoot.size() + 1) {
        InstallerUtils::removeDirectory(own);
    }
}

// Runs in the second task, so it uses the stored check box values and touches no widgets.
int MainWindow::registerInstallation() {
    const DataCenter* center = DataCenter::instance();
    const InstallerConfig config = center->config();
    const QString installDir = QDir::toNativeSeparators(center->installPath());
    const QString launcher = installDir + QLatin1Char('/') + config.LauncherExeName;
    const QString localized = center->localizedProductName();

    // The old entries have to go first: an old shortcut can have the same file name as the new
    // one, and removing it later would delete what was just created.
    removeOldShortcuts();
    InstallRegistry::writeUninstallEntry(config, installDir, center->needSpace());
    if (createDesktopShortcut && isPlainName(localized)) {
        InstallRegistry::createDesktopShortcut(localized, launcher, installDir);
    }
    // Stays empty if either name is not plain. No menu entry is made then, and the icon refresh
    // further down is skipped.
    QString menuLink;
    if (isPlainName(config.ProductName) && isPlainName(localized)) {
        menuLink = InstallRegistry::createMenuShortcuts(config.ProductName, localized, launcher, installDir);
    }
    if (autoRun) {
        // The quotes keep a path with spaces together as one program name.
        InstallRegistry::setAutoRun(QStringLiteral("\"%1\"").arg(launcher));
    }
    FirewallManager firewall;
    firewall.installDir = installDir;
    firewall.programs = config.AdditionFirewallRules;
    // The launcher joins the programs listed in the configuration, so it gets a rule even when
    // that list is empty.
    firewall.programs << config.LauncherExeName;
    firewall.ruleName = localized;
    firewall.description = localized;
    firewall.addRules();
    // The system is told after the entries and shortcuts exist, so that whoever reacts to the
    // message finds them.
    win::shell::notifyAssociationsChanged();
    win::shell::broadcastSettingChange(QStringLiteral("Environment"));
    if (!menuLink.isEmpty()) {
        InstallerUtils::updateAppIconCache(menuLink, true);
    }
    emit progress(95);
    return 0;
}

void MainWindow::onInstallFinished() {
    // From here on the close button ends the installer without a question.
    setState(Finished);
    pageInstalling->stopRotation();
    Reporter::instance()->reportInstallingFinish(1);
    qInfo() << "install finish";
}

void MainWindow::onBtnRunClicked() {
    Reporter::instance()->reportInstallRunNow();
    const QString installDir = DataCenter::instance()->installPath();
    const QString launcher = QDir(installDir).filePath(DataCenter::instance()->config().LauncherExeName);
    // By path, without a shell: the folder's name cannot change what runs.
    QProcess::startDetached(launcher, QStringList(), installDir);
    qInfo().noquote() << "start run : " + launcher;
    emit exitApp();
}

void MainWindow::onBtnCloseClicked() {
    if (installState == Finished) {
        emit exitApp();
        return;
    }
    delete currentMessageBox;
    currentMessageBox = new DlgMessageBox(stackedWidget);
    // Queued, so the exit is requested after the box has finished its own accept(). A direct call
    // would emit exitApp from inside the box's signal.
    connect(currentMessageBox, &QDialog::accepted, this, &MainWindow::onBtnCancelInstall,
            Qt::QueuedConnection);
    connect(currentMessageBox, &FramelessWindow::widgetClosed, this, &MainWindow::onReleaseMessageBox);
    currentMessageBox->showMessage(tr("message_whether_to_exit_installer"), true);
}

void MainWindow::onBtnMinClicked() {
    showMinimized();
}

void MainWindow::onBtnCancelInstall() {
    qInfo() << "onBtnCancelInstall";
    // The report comes before exitApp, since the program may end as a result of that signal.
    Reporter::instance()->reportInstallCancelInstall();
    emit exitApp();
}

void MainWindow::onBtnShowMoreClicked(bool checked) {
    // Made on first use and then reused. The property is looked up by this text at run time, so
    // the name must match the declared one.
    if (heightAnimation == nullptr) {
        heightAnimation = new QPropertyAnimation(this, "curHeight", this);
    }
    heightAnimation->stop();
    // Starting from the present height lets a second click during the 150 ms turn the movement
    // round without a jump.
    heightAnimation->setStartValue(height());
    heightAnimation->setEndValue(checked ? kOpenHeight : kClosedHeight);
    heightAnimation->setDuration(150);
    heightAnimation->start();
}
