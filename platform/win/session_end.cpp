#include "session_end.h"

#include <QPointer>
#include <QGuiApplication>
#include <QSessionManager>

#include "Logging/Logging.h"

namespace winplatform {

SessionEndSource::SessionEndSource() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        setParent(app);
        connect(app, &QGuiApplication::commitDataRequest, this, &SessionEndSource::onCommitDataRequest,
                Qt::DirectConnection);
    }
}

SessionEndSource* SessionEndSource::instance() {
    static QPointer<SessionEndSource> source;
    if (source.isNull()) {
        source = new SessionEndSource();
    }
    return source;
}

SessionEndSource::Kind SessionEndSource::classify() {
    // The session manager's request does not say whether the machine goes down or only the user
    // leaves; quitting cleanly is right for both.
    return Kind::ShutDown;
}

void SessionEndSource::report(Kind kind) {
    LOG_INFO("Session is ending: {}.", kind == Kind::ShutDown ? "shut-down" : "log-off");
    emit sessionEnding(kind);
}

void SessionEndSource::onCommitDataRequest(QSessionManager&) {
    report(classify());
}

}  // namespace winplatform
