/*
 * Passes web-view calls and messages through the Qt event loop, so neither direction does its work
 * inside the caller. Calls are queued on the controller, while messages are queued on the
 * application object and reach the controller through a weak pointer. Until setSdk has supplied an
 * SDK, calls are dropped.
 */
#include "Business/ViewDataController/GameWebViewController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWeakPointer>

#include "Business/ViewDataController/GameDataHelper.h"
#include "ostrelsdk/ostrel_sdk.h"

GameWebViewController::GameWebViewController(CoreSource source) : coreSource(std::move(source)) {}

GameWebViewController::~GameWebViewController() {
    if (sdk) {
        // The SDK is shared and may live on, so the callback is removed before this reference is
        // released.
        sdk->setWebViewCallback({});
        sdk.reset();
    }
}

void GameWebViewController::setSdk(std::shared_ptr<ostrel_sdk::IOstrelSDK> instance) {
    sdk = std::move(instance);
    if (!sdk) {
        return;
    }
    const QWeakPointer<GameWebViewController> weak = sharedFromThis().toWeakRef();
    sdk->setWebViewCallback([weak](const char* function, const char* param) {
        // The text is copied here because the raw pointers need not outlive the callback, while
        // the message is handled later.
        const QString name = QString::fromUtf8(function != nullptr ? function : "");
        const QString text = QString::fromUtf8(param != nullptr ? param : "");
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        // The application object outlives every controller; the controller is looked up there.
        QMetaObject::invokeMethod(
            app,
            [weak, name, text] {
                // The strong reference keeps the controller alive while the message is delivered.
                const QSharedPointer<GameWebViewController> self = weak.toStrongRef();
                corvell::ICorvell* core = self && self->coreSource ? self->coreSource() : nullptr;
                if (core != nullptr) {
                    GameDataHelper::sendWebviewResponse(core, name, text);
                }
            },
            Qt::QueuedConnection);
    });
}

void GameWebViewController::invokeWebview(const QString& function, const QString& params, int) {
    if (!sdk) {
        return;
    }
    // The lambda owns UTF-8 copies, which keeps constData() valid, and having this object as
    // context discards the call if the controller is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, function = function.toUtf8(), params = params.toUtf8()] {
            // The SDK may have been replaced by null since the call was queued.
            if (!sdk) {
                return;
            }
            void* result = sdk->invokeWebView(function.constData(), params.constData(), {});
            if (result != nullptr) {
                sdk->freeWebViewResult(result);
            }
        },
        Qt::QueuedConnection);
}
