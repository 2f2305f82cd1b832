/*
 * Runs the installer's life from start to quit: init loads the translation, font, style sheet and
 * icon, and showApp then picks the window for this run. The arguments from setUpdateArguments
 * steer that choice, so they must be set before showApp. Windows are made on first need and held
 * in guarded pointers. When a window reports its end, releaseApp schedules the windows for
 * deletion and quitRequested carries the exit code out.
 */
#include "InstallerAppManager.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTranslator>

#include "DataCenter.h"
#include "MainWindow.h"
#include "UpdateDialog.h"

namespace {

QString programName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// To the front without staying there: on top for a moment, then back among the others.
void bringToFront(QWidget* window) {
    window->raise();
    window->activateWindow();
    // Changing the flags of a Qt window hides it, so each of the two changes needs its own show()
    // or the window would vanish.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    window->show();
}

}  // namespace

// Made on the first call, with thread-safe initialisation, and destroyed at program exit; after
// that appManager() gives null.
Q_GLOBAL_STATIC(InstallerAppManager, appManager)

InstallerAppManager::InstallerAppManager() : BaseAppManager(nullptr) {}

// The window pointers are QPointers, so one already destroyed elsewhere reads as null and deleting
// it does nothing. The translator is a plain pointer owned here, and it is taken out of the
// application before it is freed.
InstallerAppManager::~InstallerAppManager() {
    delete mainWindow;
    delete updateDialog;
    delete damagedBox;
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

InstallerAppManager* InstallerAppManager::instance() {
    return appManager();
}

void InstallerAppManager::setUpdateArguments(const QString& dir, bool removeSelf, int id, const QString& url) {
    installDir = dir;
    deleteSelf = removeSelf;
    strategyId = id;
    strategyUrl = url;
}

bool InstallerAppManager::init() {
    const bool ready = initApp();
    if (ready) {
        qInfo().noquote() << programName() + " init success";
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/logo.ico")));
    return ready;
}

// Also serves a language change at run time: the former translator is removed and freed before a
// new one is installed, so the two never stack up. The font is read after InitTranslator has run.
void InstallerAppManager::installTranslation() {
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    translator = new QTranslator;
    DataCenter::instance()->languageOperator().InitTranslator(translator, QString());
    QCoreApplication::installTranslator(translator);
    QApplication::setFont(DataCenter::instance()->languageOperator().appFont());
}

bool InstallerAppManager::initApp() {
    installTranslation();
    QFile style(QStringLiteral(":/qss/app.css"));
    // A style sheet that cannot be opened does not stop the start; the program runs on without it.
    if (!style.open(QIODevice::ReadOnly)) {
        return true;
    }
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    style.close();
    return true;
}

void InstallerAppManager::reloadTranslation() {
    installTranslation();
}

// This runs inside handlers of signals the windows emit, so the sender is still on the call stack.
// deleteLater puts the destruction off until control is back in the event loop, while clearing the
// pointer at once lets a later show build a new window.
void InstallerAppManager::releaseApp() {
    if (mainWindow != nullptr) {
        mainWindow->deleteLater();
        mainWindow = nullptr;
    }
    if (updateDialog != nullptr) {
        updateDialog->deleteLater();
        updateDialog = nullptr;
    }
    if (damagedBox != nullptr) {
        damagedBox->deleteLater();
        damagedBox = nullptr;
    }
}

// An install directory comes first, so an update run does not test imageProblem here. Only a run
// without a directory chooses between the damaged-file notice and the install window.
void InstallerAppManager::showApp() {
    if (!installDir.isEmpty()) {
        // The update window keeps its own failure screen: closing it starts the installed client again.
        showUpdateDialog();
    } else if (!DataCenter::instance()->imageProblem().isEmpty()) {
        showDamagedImage();
    } else {
        showMainWindow();
    }
}

void InstallerAppManager::showDamagedImage() {
    qCritical().noquote() << "nothing can be installed: " + DataCenter::instance()->imageProblem();
    if (damagedBox == nullptr) {
        damagedBox = new DlgMessageBox(nullptr);
        // Connected only when the box is made, so showing it again does not add a second handler.
        // Closing it ends with exit code 1, whereas onExitApp ends with 0.
        connect(damagedBox, &FramelessWindow::widgetClosed, this, [this] {
            qInfo().noquote() << programName() + " quit";
            releaseApp();
            emit quitRequested(1);
        });
    }
    damagedBox->showMessage(DataCenter::damagedImageNotice(), false);
    bringToFront(damagedBox);
}

void InstallerAppManager::showUpdateDialog() {
    if (updateDialog == nullptr) {
        updateDialog = new UpdateDialog(nullptr);
        connect(updateDialog, &UpdateDialog::exitApp, this, &InstallerAppManager::onExitApp);
    }
    updateDialog->show();
    bringToFront(updateDialog);
    // The arguments are handed over on each call, also to a dialog that already exists. The
    // directory comes last, when the dialog already has the delete flag and the strategy.
    updateDialog->setDeleteSelf(deleteSelf);
    updateDialog->setStrategy(strategyId, strategyUrl);
    updateDialog->setInstallDir(installDir);
}

void InstallerAppManager::showMainWindow() {
    if (mainWindow == nullptr) {
        mainWindow = new MainWindow(nullptr);
        connect(mainWindow, &MainWindow::exitApp, this, &InstallerAppManager::onExitApp);
    }
    mainWindow->show();
    bringToFront(mainWindow);
}

void InstallerAppManager::onExitApp() {
    qInfo().noquote() << programName() + " quit";
    releaseApp();
    emit quitRequested(0);
}

void InstallerAppManager::onSingleReceivedAppMessage(QString msg) {
    // Other messages are ignored, and so is this one in a run without an install window, such as
    // an update.
    if (msg != QLatin1String("raise_window_noop") || mainWindow == nullptr) {
        return;
    }
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
    bringToFront(mainWindow);
    mainWindow->showNotice(tr("message_installer_is_running"));
}
