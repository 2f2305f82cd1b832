#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the client program in the test's home folder, with its output read as it comes.
class ClientProcess {
public:
    static constexpr int kWaitMs = 20000;

    explicit ClientProcess(const QString& program = QString::fromLatin1(NIMBRA_PROGRAM),
                           const QStringList& arguments = {});
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Waits until the standard error stream (where every log line also goes) holds the text.
    bool waitForStderr(const QString& text);
    bool waitForStdout(const QString& text);
    // True when the process ended by itself with the exit code.
    bool finishedWith(int exitCode);
    QString output() const { return QString::fromUtf8(stdout_ + "\n" + stderr_); }
    QString standardError() const { return QString::fromUtf8(stderr_); }
    qint64 processId() const { return process_.processId(); }

    // Every log file of the client under the current home, oldest first, joined.
    static QString logText();
    // Sends a single-instance message as another program would; the exit code of the sender.
    static int sendInstanceMessage(const QString& message);
    // The message program with these arguments in this environment: its exit code (-1 when it did not
    // end by itself) and its error output.
    static int runInstanceMessage(const QStringList& arguments, const QProcessEnvironment& environment,
                                  QString* errorOutput = nullptr);

private:
    bool waitFor(const QString& text, bool onStdout);
    void readAvailable();

    QProcess process_;
    QByteArray stdout_;
    QByteArray stderr_;
};
