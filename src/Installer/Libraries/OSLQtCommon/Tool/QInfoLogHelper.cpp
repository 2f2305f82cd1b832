/*
 * Routes Qt's messages into a log file through a process-wide helper. setLogEnabled opens the file
 * and installs messageHandler, which Qt may then call on any thread; the mutex guards the file
 * pointer and keeps lines whole. Code holding the mutex must not log through Qt while the handler
 * is installed, because the handler takes the same non-recursive mutex.
 */
#include "Tool/QInfoLogHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

// Built on first use and destroyed at program exit, after which instance returns null;
// messageHandler therefore tests the pointer.
Q_GLOBAL_STATIC(QInfoLogHelper, logHelper)

namespace {

QString levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return QStringLiteral("Debug");
        case QtInfoMsg: return QStringLiteral("Info");
        case QtWarningMsg: return QStringLiteral("Warning");
        case QtCriticalMsg: return QStringLiteral("Critical");
        case QtFatalMsg: return QStringLiteral("Fatal");
    }
    return QStringLiteral("unknown");
}

}  // namespace

QInfoLogHelper::QInfoLogHelper(QObject* parent) : QObject(parent) {}

QInfoLogHelper::~QInfoLogHelper() {
    QMutexLocker lock(&mutex);
    delete file;
    file = nullptr;
}

QInfoLogHelper* QInfoLogHelper::instance() {
    return logHelper();
}

QString QInfoLogHelper::logDirectory() const {
    const QString dir = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).value(0) +
                        QStringLiteral("/NimbraInstaller");
    QDir().mkpath(dir);
    return dir;
}

QString QInfoLogHelper::logFilePath() const {
    return logDirectory() + QStringLiteral("/installer.log");
}

// The helper keeps ownership; the pointer is valid only until logging is turned off.
QFile* QInfoLogHelper::logFile() {
    QMutexLocker lock(&mutex);
    return file;
}

void QInfoLogHelper::setLogEnabled(bool enable) {
    QMutexLocker lock(&mutex);
    if (enable) {
        if (file != nullptr) {
            return;
        }
        auto* opened = new QFile(logFilePath());
        if (!opened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            delete opened;
            return;
        }
        file = opened;
        // Installed only once the file is open, so a failed open leaves the current handler in
        // place.
        qInstallMessageHandler(&QInfoLogHelper::messageHandler);
        return;
    }
    if (file == nullptr) {
        return;
    }
    // Qt's own handler comes back before the file is closed, so that a message caused by closing
    // does not wait for the mutex held here.
    qInstallMessageHandler(nullptr);
    file->flush();
    file->close();
    delete file;
    file = nullptr;
}

void QInfoLogHelper::removeLogFiles() {
    const QString path = logFilePath();
    if (QFile::exists(path)) {
        QFile::remove(path);
    }
    // logFilePath has just made the folder if it was missing; it is removed again only when
    // nothing else is in it.
    QDir dir(logDirectory());
    if (dir.exists() && dir.isEmpty()) {
        dir.rmdir(dir.absolutePath());
    }
}

void QInfoLogHelper::messageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // The text is cut at its first null character, since fprintf's "%s" would drop everything
    // after it, line end included.
    const int nul = text.indexOf(QChar(0));
    QInfoLogHelper* helper = instance();
    // The time is read under the lock: the first local times read on several threads at once
    // could come out invalid, and the line without its time.
    QMutexLocker lock(helper != nullptr ? &helper->mutex : nullptr);
    // One arg call fills all three places in a single pass, so a "%1" inside the message is left
    // alone.
    const QString line = QStringLiteral("[%1] [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                  levelName(type), nul < 0 ? text : text.left(nul));
    if (helper != nullptr) {
        if (helper->file != nullptr && type != QtDebugMsg) {
            QTextStream stream(helper->file);
            stream << line;
            stream.flush();
            // Flushed after each message, so that lines already written outlast a crash of the
            // program.
            helper->file->flush();
            return;
        }
    }
    std::fprintf(stderr, "%s", line.toUtf8().constData());
}
