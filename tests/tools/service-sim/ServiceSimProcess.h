#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// tools/service-sim as a child process on 127.0.0.1, on a port of its own choosing. Its folder holds
// the request record, the telemetry file, the scenario and a copy of the deployment file it was
// given; when SERVICE_SIM_KEEP names a folder, the folder is made there and kept, so a run can be
// examined and replayed by hand.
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
    QString folder() const { return dir->path(); }

    // The requests recorded since the previous call, oldest first.
    QList<QJsonObject> takeRequests();
    // The accepted telemetry records since the previous call, oldest first: each {"channel", "record"}.
    QList<QJsonObject> takeTelemetry();

private:
    QList<QJsonObject> takeLines(const QString& name, int* taken);

    std::unique_ptr<QTemporaryDir> dir;
    QProcess process;
    int boundPort = 0;
    int takenRequests = 0;
    int takenTelemetry = 0;
    QString errors;
};
