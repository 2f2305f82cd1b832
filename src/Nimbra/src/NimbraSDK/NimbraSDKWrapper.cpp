#include "NimbraSDK/NimbraSDKWrapper.h"

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "Utils/PathHelper.h"
#include "api/corvell.h"

namespace NimbraSDKWrapperSpace {

NimbraSDKWrapper::NimbraSDKWrapper(QObject* parent) : QObject(parent) {}

NimbraSDKWrapper::~NimbraSDKWrapper() = default;

bool NimbraSDKWrapper::initSdk() {
    if (attempted) {
        return loaded;
    }
    attempted = true;
    // This build carries no core loader yet, so there is nothing to load.
    LOG_WARN("Core library is not part of this build.");
    return loaded;
}

bool NimbraSDKWrapper::createCore() {
    if (!loaded) {
        LOG_ERROR("Create core without a loaded core library.");
        return false;
    }
    if (!handler) {
        handler = QSharedPointer<NimbraEventHandler>::create();
    }
    return false;
}

corvell::ICorvell* NimbraSDKWrapper::core() {
    if (coreObject == nullptr) {
        createCore();
    }
    return coreObject;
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
