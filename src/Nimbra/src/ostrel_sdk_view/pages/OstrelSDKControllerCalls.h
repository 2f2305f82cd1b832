#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "ostrelsdk/ostrel_sdk.h"

// What the step controllers do alike: read the SDK's texts, call its function objects with the page's
// texts, and run page steps on the GUI thread.
namespace OstrelSdkQtView {
namespace ControllerCalls {

// The SDK's text ids every code step shows.
enum CodeStepText {
    kSmsCodePlaceholder = 65,
    kSendCode = 67,
    kMailCodePlaceholder = 68,
    kResendCode = 74,
};

inline QString sdkText(const ostrel_sdk::IOstrelSDKUIBase& ui, int id) {
    return QString::fromStdString(ui.text(id));
}

inline QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

inline void callIfSet(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

// The texts are valid only for the call.
inline void callWithText(const std::function<void(const char*)>& callback, const QString& text) {
    if (callback) {
        const QByteArray bytes = text.toUtf8();
        callback(bytes.constData());
    }
}

inline void callWithTwo(const std::function<void(const char*, const char*)>& callback, const QString& first,
                        const QString& second) {
    if (callback) {
        const QByteArray a = first.toUtf8();
        const QByteArray b = second.toUtf8();
        callback(a.constData(), b.constData());
    }
}

// Runs the page step on the GUI thread while the page lives.
template <typename Page, typename Step>
void onPage(QObject* controller, const QPointer<Page>& page, Step step) {
    QMetaObject::invokeMethod(
        controller,
        [&page, step] {
            if (page) {
                step(page.data());
            }
        },
        Qt::QueuedConnection);
}

// A code step's page cleared, with its title and its code field.
template <typename Page>
void startCodeStep(Page* page, const ostrel_sdk::IOstrelSDKUIBase& ui, int title, int placeholder) {
    page->reset();
    page->setTitle(sdkText(ui, title));
    page->setCodeInput(sdkText(ui, placeholder), {sdkText(ui, kSendCode), sdkText(ui, kResendCode)});
}

}  // namespace ControllerCalls
}  // namespace OstrelSdkQtView
