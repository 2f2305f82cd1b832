#pragma once

#include <QObject>

class QSessionManager;

namespace winplatform {

// Tells the client that the desktop session is ending, from the session manager's commit-data
// request and from SIGTERM (what the system sends every process when it goes down). A log-off is told from a shut-down only where the system says which it is; X11's session
// manager does not, so there every end counts as a shut-down and the client quits cleanly.
class SessionEndSource : public QObject {
    Q_OBJECT
public:
    enum class Kind { ShutDown, LogOff };
    Q_ENUM(Kind)

    // Made on first use; listens to the application's session manager once a GUI application exists.
    static SessionEndSource* instance();

    // What a session end is taken as, where nothing says more.
    static Kind classify();
    // Reports an end of the given kind, as the session manager's request does.
    void report(Kind kind);

signals:
    void sessionEnding(winplatform::SessionEndSource::Kind kind);

private:
    SessionEndSource();
    void onCommitDataRequest(QSessionManager& manager);
    // SIGTERM is turned into a read on the GUI thread; its handler only writes a byte.
    void watchTerminateSignal();
    void onTerminateSignal();
};

}  // namespace winplatform
