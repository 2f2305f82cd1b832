#include "NimbraSDK/NimbraSDKWrapper.h"

#include "Logging/Logging.h"

namespace NimbraSDKWrapperSpace {

NimbraSDKWrapper::NimbraSDKWrapper(QObject* parent) : QObject(parent) {}

bool NimbraSDKWrapper::initSdk() {
    if (attempted) {
        return loaded;
    }
    attempted = true;
    // This build carries no core loader yet, so there is nothing to load.
    LOG_WARN("Core library is not part of this build.");
    return loaded;
}

void NimbraSDKWrapper::createCore() {
    if (!loaded) {
        LOG_ERROR("Create core without a loaded core library.");
    }
}

}  // namespace NimbraSDKWrapperSpace
