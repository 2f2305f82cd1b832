#include <QApplication>
#include <QProcess>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "App/QtSingleApplication.h"
#include "Config/ConfigHeader.h"
#include "Config/Deployment.h"
#include "Crash/CrashReport.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "Utils/PathHelper.h"
#include "win/copy_data.h"

namespace {

// No destructor runs after this: everything to keep was saved on the way out.
[[noreturn]] void endProcess(int exitCode) {
    spdlog::default_logger_raw()->flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QMLSCENE_DEVICE", "softwarecontext");
    qInstallMessageHandler(qtMessageHandler);
    // The web engine shares one GL context with the application; set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setApplicationName(QString::fromLatin1(Config::APPLICATION_NAME));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("云·Veyra"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    NimbraApp* nimbra = NimbraApp::instance();
    QApplication* application =
        nimbra->createApplication(argc, argv, QString::fromLatin1(Config::SINGLE_INSTANCE_ID));
    if (application == nullptr) {
        endProcess(0);
    }
    const QString applicationName = QCoreApplication::applicationName();

    Debug::RemoteDebuggerServer::setWindowMessageSender(&win::sendCopyData);
    Debug::RemoteDebuggerServer::instance()->parseArguments(argc, argv);
    // A quit that arrived while the debug tool held start-up.
    if (nimbra->isQuitRequested()) {
        endProcess(nimbra->requestedExitCode());
    }

    const QString logPath =
        QStringLiteral("%1/%2.log").arg(PathHelper::logsDir(applicationName), applicationName);
    auto log = std::make_shared<LogStructor>(logPath.toLocal8Bit().constData());
    LOG_INFO("Version: {}.", Config::CLIENT_VERSION);
    LOG_INFO("Env: {}.", static_cast<int>(currentServerEnvironment()));
    LOG_INFO("Debug: {}.", "false");
    // Read now, so that a missing or unreadable file is the first thing the log reports.
    Deployment::instance();

    const QString version = QString::fromLatin1(Config::CLIENT_VERSION);
    CrashReport::initSdk(PathHelper::crashDumpsDir(applicationName), version, applicationName,
                         Config::CRASH_REPORT_APP_ID(), QString::fromLatin1(Config::CRASH_REPORT_CHANNEL),
                         QString::fromLatin1(Config::CRASH_REPORT_AREA));
    CrashReport::install(applicationName, version);

    NimbraApp::installQtTranslations();
    if (!nimbra->initFonts() || !nimbra->initApp()) {
        delete application;
        log.reset();
        endProcess(0);
    }
    if (!nimbra->isQuitRequested()) {
        nimbra->showApp();
        nimbra->startFirstBusiness();
    }
    const int exitCode = nimbra->isQuitRequested() ? nimbra->requestedExitCode() : application->exec();

    log.reset();
    qInstallMessageHandler(nullptr);
    if (nimbra->isRestartRequested()) {
        // The successor must not find this process still answering as the running instance.
        if (auto* single = qobject_cast<QtSingleApplication*>(application)) {
            single->releaseInstance();
        }
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
    }
    endProcess(exitCode);
}
