/*
 * Joins two sources, the session manager's commit-data request and SIGTERM, into one sessionEnding
 * signal, emitted by report(). The signal handler only writes a byte to a socket pair, and a
 * notifier on the other end takes over in the Qt event loop, where ordinary code may run. The
 * constructor hooks up both sources only if the QGuiApplication already exists, so instance()
 * belongs after it.
 */
#include "session_end.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>

#include <QMetaMethod>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Logging/Logging.h"

namespace winplatform {

namespace {

// Written by the signal handler, read on the GUI thread.
int signalPipe[2] = {-1, -1};

extern "C" void writeTerminateByte(int) {
    // The handler may interrupt code that is about to read errno, so the value is put back after
    // write().
    const int saved = errno;
    const char byte = 1;
    if (signalPipe[1] >= 0) {
        [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

SessionEndSource::SessionEndSource() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        setParent(app);
        connect(app, &QGuiApplication::commitDataRequest, this, &SessionEndSource::onCommitDataRequest,
                Qt::DirectConnection);
        watchTerminateSignal();
    }
}

SessionEndSource* SessionEndSource::instance() {
    static QPointer<SessionEndSource> source;
    // The application is the parent and deletes the source with itself; the QPointer then reads
    // null and a new source is made.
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

void SessionEndSource::watchTerminateSignal() {
    // The pair and the handler belong to the process; a later source only adds its own notifier.
    if (signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
            LOG_ERROR("No end-of-session signal watch: {}.", errno);
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = writeTerminateByte;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Empties the socket, so signals that piled up give one report. The socket is
        // non-blocking, so read() fails instead of waiting once nothing is left.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        onTerminateSignal();
    });
}

void SessionEndSource::onTerminateSignal() {
    LOG_INFO("Terminate signal received.");
    const bool heard = isSignalConnected(QMetaMethod::fromSignal(&SessionEndSource::sessionEnding));
    report(Kind::ShutDown);
    if (!heard) {
        // Nobody quits on the session's end yet: the signal still ends the program.
        QCoreApplication::quit();
    }
}

}  // namespace winplatform
