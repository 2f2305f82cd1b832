/*
 * Looks up the application's long-lived objects through the NimbraApp instance, so that the
 * controller's source files need no pointers of their own. Nothing is cached: each call asks again
 * and gives the object current at that moment, or null. The functions are inline because several
 * source files include this header.
 */
#pragma once

// What the files of GameWindowDataController share: the application's objects it works with, each
// null while the application is not (yet) made.

#include <QString>

#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace GameWindowParts {

inline NimbraSDKWrapperSpace::NimbraSDKWrapper* bridge() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->nimbraSdkWrapper() : nullptr;
}
inline OstrelSDKWrapper* ostrelWrapper() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->ostrelSdkWrapper() : nullptr;
}
inline NimbraWindowController* windowController() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->windowController() : nullptr;
}
inline NimbraWindowManager* windowManager() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->windowManager() : nullptr;
}
// Goes through windowController(), so null can mean that the application, the window controller or
// the overlay itself is absent.
inline GameWindowOverlayController* overlay() {
    NimbraWindowController* controller = windowController();
    return controller != nullptr ? controller->overlayController() : nullptr;
}
inline FunctionSwitchCenter* functionSwitches() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->functionSwitchCenter() : nullptr;
}

}  // namespace GameWindowParts
