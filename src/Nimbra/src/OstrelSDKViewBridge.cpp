/*
 * Forwards the widget signals of an OstrelSDKWrapper to the window manager: the login, tool and
 * payment dialogs all end in showWidget, the web view in showWebview and hideWebview. No widget is
 * kept here.
 */
#include "OstrelSDKViewBridge.h"

#include <QWidget>

#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

// The manager is looked up when the signal arrives; before it exists the widget is dropped.
template <void (NimbraWindowManager::*Action)(QWidget*)>
void toWindowManager(QWidget* widget) {
    if (NimbraWindowManager* manager = NimbraApp::instance()->windowManager()) {
        (manager->*Action)(widget);
    }
}

}  // namespace

OstrelSDKViewBridge::OstrelSDKViewBridge(QObject* parent) : QObject(parent) {}

// A null wrapper leaves nothing connected. Each call adds a full set of five connections, so a
// second call with the same wrapper would deliver each widget twice. The connections end when the
// bridge or the wrapper is destroyed.
void OstrelSDKViewBridge::connectTo(OstrelSDKWrapper* wrapper) {
    if (wrapper == nullptr) {
        return;
    }
    connect(wrapper, &OstrelSDKWrapper::triggerShowLoginDialog, this,
            &toWindowManager<&NimbraWindowManager::showWidget>);
    connect(wrapper, &OstrelSDKWrapper::triggerShowToolDialog, this,
            &toWindowManager<&NimbraWindowManager::showWidget>);
    connect(wrapper, &OstrelSDKWrapper::triggerShowPaymentDialog, this,
            &toWindowManager<&NimbraWindowManager::showWidget>);
    connect(wrapper, &OstrelSDKWrapper::triggerShowWebview, this,
            &toWindowManager<&NimbraWindowManager::showWebview>);
    connect(wrapper, &OstrelSDKWrapper::triggerHideWebview, this,
            &toWindowManager<&NimbraWindowManager::hideWebview>);
}
