/*
 * Loads the core libraries and owns the one core object made from them. initSdk has to succeed
 * before createCore makes anything; core and initPrismet then make the core on demand, and
 * releaseCore drops it, so the next request builds a fresh one. The event handler, the graphics
 * observer and the logger are made once and kept across cores, because the core and the library
 * are given raw pointers to them.
 */
#include "NimbraSDK/NimbraSDKWrapper.h"

#include <QElapsedTimer>

#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "NimbraSDK/NimbraClientLogger.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraGamePrismetObserver.h"
#include "Utils/PathHelper.h"
#include "api/corvell.h"
#include "updater/PatchReporter.h"

namespace NimbraSDKWrapperSpace {

namespace {

corvell::ICorvell::Configuration zeroConfiguration() {
    corvell::ICorvell::Configuration configuration{};
    configuration.slsTokenUrl = nullptr;
    configuration.slsProject = nullptr;
    return configuration;
}

}  // namespace

NimbraSDKWrapper::NimbraSDKWrapper(QObject* parent) : QObject(parent) {}

// The order matters: the core goes first, while its handler and observer still exist, and the
// library's log callback is unset before the logger behind it is destroyed.
NimbraSDKWrapper::~NimbraSDKWrapper() {
    releaseCore();
    if (logger) {
        corvell::ICorvell::setCallbackLog(nullptr);
    }
    logger.reset();
    observer.reset();
    handler.reset();
}

// loaded becomes true only for a result of 0 or more, so a failed load can be tried again; the
// logger of the first try is then kept and not registered twice.
bool NimbraSDKWrapper::initSdk() {
    if (loaded) {
        LOG_ERROR("Already init Nimbra sdk.");
        return true;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    corvell::IClientLogger::Type types[] = {corvell::IClientLogger::Info, corvell::IClientLogger::Warning,
                                            corvell::IClientLogger::Error};
    corvell::ICorvell::setCallbackLogTypes(types, 3);
    if (!logger) {
        logger = std::make_shared<NimbraClientLogger>();
        corvell::ICorvell::setCallbackLog(logger.get());
    }
    const QString directory = sdkDirectory();
    char* versionOut = nullptr;
    const int result = corvell::ICorvell::loadSdk(directory.toLocal8Bit().constData(), &versionOut,
                                                  zeroConfiguration());
    LOG_INFO("{} using {} ms.", "Nimbra sdk initialize", elapsed.elapsed());
    // When the loader gives no version text, version is empty and cannot match the non-empty patch
    // version needed for the report below.
    version = versionOut != nullptr ? QString::fromUtf8(versionOut) : QString();
    LOG_INFO("Nimbra sdk version: {}.", version);
    ConfigCenter* config = ConfigCenter::instance();
    if (config != nullptr) {
        const QString patchVersion = config->installedPatchVersion();
        const int strategy = config->installedPatchStrategy();
        if (!patchVersion.isEmpty() && strategy != 0 && patchVersion == version) {
            Shared::Updater::PatchReporter::instance()->setStrategyId(strategy);
            Shared::Updater::PatchReporter::instance()->reportStep(3);
        }
    }
    loaded = result >= 0;
    return loaded;
}

bool NimbraSDKWrapper::createCore() {
    if (!loaded || coreObject != nullptr) {
        return false;
    }
    if (!handler) {
        handler = QSharedPointer<NimbraEventHandler>::create();
    }
    coreObject = corvell::ICorvell::createCorvell(handler.data(), zeroConfiguration());
    if (coreObject == nullptr) {
        return false;
    }
    // The session opens only once a core exists, and releaseCore closes it again together with
    // that core.
    handler->openSession();
    if (!observer) {
        observer = QSharedPointer<NimbraGamePrismetObserver>::create();
    }
    if (prismet == nullptr) {
        prismet = coreObject->createWin32Prismet(observer.data());
    }
    LOG_INFO("Init Nimbra instance finished.");
    return true;
}

corvell::ICorvell* NimbraSDKWrapper::core() {
    if (coreObject == nullptr) {
        createCore();
    }
    return coreObject;
}

void NimbraSDKWrapper::releaseCore() {
    if (coreObject == nullptr) {
        return;
    }
    corvell::ICorvell::releaseCorvell(coreObject);
    coreObject = nullptr;
    // The check belonged to the released core, so the pointer would dangle; clearing it also makes
    // the next createCore ask the new core for its own.
    prismet = nullptr;
    // Nothing of the released core may reach the client any more, even what it posted already.
    if (handler) {
        handler->closeSession();
    }
}

int NimbraSDKWrapper::initPrismet() {
    constexpr int kNoGraphicsCheck = -1025;
    if (core() == nullptr || prismet == nullptr) {
        return kNoGraphicsCheck;
    }
    return prismet->initEnv();
}

QString NimbraSDKWrapper::sdkDirectory() {
    const QString directory = PathHelper::patchDir() + QLatin1Char('/') + QLatin1String(Config::APP_VERSION);
    PathHelper::ensureDir(directory);
    return directory;
}

}  // namespace NimbraSDKWrapperSpace
