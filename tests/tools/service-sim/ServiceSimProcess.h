#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tools/service-sim as a child process on 127.0.0.1, on a port of its own choosing.
class ServiceSimProcess {
public:
    ServiceSimProcess();
    ~ServiceSimProcess();
    ServiceSimProcess(const ServiceSimProcess&) = delete;
    ServiceSimProcess& operator=(const ServiceSimProcess&) = delete;

    // Starts it with a scenario (none when empty) and further arguments; false when it did not
    // print its port, with its exit code and error output in exitCode() and errorOutput().
    bool start(const QByteArray& scenario = QByteArray(), const QStringList& arguments = QStringList());
    // Ends it with SIGTERM; its exit code.
    int stop();

    int port() const { return boundPort; }
    QString url(const QString& path = QString()) const;
    int exitCode() const { return process.exitCode(); }
    QString errorOutput() const { return errors; }
    QString folder() const { return dir.path(); }

    // The requests recorded since the previous call, oldest first.
    QList<QJsonObject> takeRequests();

private:
    QTemporaryDir dir;
    QProcess process;
    int boundPort = 0;
    int taken = 0;
    QString errors;
};
