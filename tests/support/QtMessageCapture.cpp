/*
 * Diverts Qt's messages into a static list by swapping the message handler, and puts the former
 * handler back on destruction. The handler is a plain function without an object, so list and
 * mutex live at file level.
 */
#include "QtMessageCapture.h"

#include <QtGlobal>

#include <mutex>

namespace TestSupport {

namespace {

std::mutex& capturedMutex() {
    static std::mutex mutex;
    return mutex;
}

QStringList& captured() {
    static QStringList messages;
    return messages;
}

QtMessageHandler previous = nullptr;

void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard<std::mutex> lock(capturedMutex());
    captured() << message;
}

}  // namespace

QtMessageCapture::QtMessageCapture() {
    {
        // Drops what an earlier capture left behind, before new messages can arrive.
        std::lock_guard<std::mutex> lock(capturedMutex());
        captured().clear();
    }
    previous = qInstallMessageHandler(keep);
}

QtMessageCapture::~QtMessageCapture() {
    qInstallMessageHandler(previous);
}

QStringList QtMessageCapture::messages() const {
    std::lock_guard<std::mutex> lock(capturedMutex());
    return captured();
}

int QtMessageCapture::count(const QString& text) const {
    int n = 0;
    // messages() takes the non-recursive mutex itself and returns a copy, so this loop must not
    // hold the lock.
    for (const QString& message : messages()) {
        n += message.contains(text) ? 1 : 0;
    }
    return n;
}

}  // namespace TestSupport
