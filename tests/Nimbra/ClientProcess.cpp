/*
 * Runs a program as a child process and gathers its two output streams in buffers that the wait
 * functions search. The process starts in the constructor; its output is read during a wait or in
 * finishedWith, so output() shows what had been read by then. The static helpers read the log
 * files and run the message program to its end.
 */
#include "ClientProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

ClientProcess::ClientProcess(const QString& program, const QStringList& arguments) {
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.start();
}

ClientProcess::~ClientProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
}

void ClientProcess::readAvailable() {
    stdout_ += process_.readAllStandardOutput();
    stderr_ += process_.readAllStandardError();
}

bool ClientProcess::waitFor(const QString& text, bool onStdout) {
    const QByteArray wanted = text.toUtf8();
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        readAvailable();
        // The buffers are kept between calls, so text that came before this call matches at once.
        if ((onStdout ? stdout_ : stderr_).contains(wanted)) {
            return true;
        }
        // Tested after the read, so the last output of an ended process is still searched.
        if (process_.state() == QProcess::NotRunning || elapsed.hasExpired(kWaitMs)) {
            return false;
        }
        // Kept short because waitForReadyRead watches the current read channel, standard output by
        // default; text on standard error is picked up on the next turn.
        process_.waitForReadyRead(100);
    }
}

bool ClientProcess::waitForStderr(const QString& text) {
    return waitFor(text, false);
}

bool ClientProcess::waitForStdout(const QString& text) {
    return waitFor(text, true);
}

bool ClientProcess::finishedWith(int exitCode) {
    // waitForFinished returns false for a process that has already ended, hence the state test
    // first.
    const bool finished = process_.state() == QProcess::NotRunning || process_.waitForFinished(kWaitMs);
    readAvailable();
    return finished && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == exitCode;
}

QString ClientProcess::logText() {
    const QDir logs(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/VeyraNimbra/logs"));
    QString text;
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            text += QString::fromUtf8(file.readAll());
        }
    }
    return text;
}

int ClientProcess::sendInstanceMessage(const QString& message) {
    return runInstanceMessage({message}, QProcessEnvironment::systemEnvironment());
}

int ClientProcess::runInstanceMessage(const QStringList& arguments, const QProcessEnvironment& environment,
                                      QString* errorOutput) {
    QProcess sender;
    sender.setProcessEnvironment(environment);
    sender.start(QString::fromLatin1(INSTANCE_MESSAGE_PROGRAM), arguments);
    const bool ended = sender.waitForFinished(kWaitMs) && sender.exitStatus() == QProcess::NormalExit;
    if (errorOutput != nullptr) {
        *errorOutput = QString::fromUtf8(sender.readAllStandardError());
    }
    // A sender that could not start or was still running after kWaitMs gives -1 too.
    return ended ? sender.exitCode() : -1;
}
