/*
 * Runs the installer process: it reads the configuration, creates the application through the
 * manager, turns the command line into update arguments and stays in the event loop until a quit
 * is requested. Order matters throughout: configuration before application, arguments before
 * showApp, releaseApp before the application is deleted.
 */
#include <QApplication>

#include <cstdio>

#include "CommandLine.h"
#include "DataCenter.h"
#include "InstallerAppManager.h"
#include "Tool/QInfoLogHelper.h"

int main(int argc, char** argv) {
    // Qt reads these scaling settings while the application object is constructed, so they must
    // come before createApplication. PassThrough keeps a factor such as 1.5 instead of rounding
    // it.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QInfoLogHelper::instance()->setLogEnabled(true);

    // Read before the application exists: its facts name the single instance.
    const InstallerConfig config = DataCenter::instance()->config();
    InstallerAppManager* manager = InstallerAppManager::instance();
    QApplication* application = manager->createApplication(argc, argv, config.InstallerSingleId);
    if (application == nullptr) {
        QInfoLogHelper::instance()->setLogEnabled(false);
        return 0;
    }
    // QCoreApplication::arguments() needs the application object; mid(1) drops the program's own
    // path.
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments().mid(1), config, stdout);

    QApplication::setQuitOnLastWindowClosed(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(KESTRIN_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(config.ProductName);
    if (!manager->init()) {
        return 0;
    }
    QObject::connect(manager, &InstallerAppManager::quitRequested, application,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    manager->setUpdateArguments(line.installDir, line.deleteSelf, line.strategyId, line.strategyUrl);
    manager->showApp();
    const int exitCode = application->exec();
    manager->releaseApp();
    delete application;
    QInfoLogHelper::instance()->setLogEnabled(false);
    return exitCode;
}
