/*
 * Runs the simulator as a child process with a folder of its own, and gives tests its address,
 * exit code, stderr and logged lines. start() puts the scenario and a copy of the deployment file
 * in that folder, then reads the bound port from the child's stdout. The take methods read the two
 * log files there and return only lines not handed out before.
 */
#include "ServiceSimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

// With SERVICE_SIM_KEEP set, the folder is made below that path and stays after the run. If the
// path cannot be created, an ordinary temporary folder is used.
std::unique_ptr<QTemporaryDir> simFolder() {
    const QString keep = qEnvironmentVariable("SERVICE_SIM_KEEP");
    if (keep.isEmpty() || !QDir().mkpath(keep)) {
        return std::make_unique<QTemporaryDir>();
    }
    auto dir = std::make_unique<QTemporaryDir>(QDir(keep).filePath(QStringLiteral("service-sim-XXXXXX")));
    dir->setAutoRemove(false);
    return dir;
}

}  // namespace

ServiceSimProcess::ServiceSimProcess() : dir(simFolder()) {}

ServiceSimProcess::~ServiceSimProcess() {
    if (process.state() != QProcess::NotRunning) {
        stop();
    }
}

bool ServiceSimProcess::start(const QByteArray& scenario, const QStringList& arguments) {
    // Port 0 lets the system choose a free port, so simulators can run side by side.
    QStringList args = {"--port",
                        "0",
                        "--record",
                        dir->filePath("requests.jsonl"),
                        "--telemetry",
                        dir->filePath("telemetry.jsonl"),
                        "--exit-with-parent"};
    if (!scenario.isEmpty()) {
        const QString path = dir->filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(scenario) != scenario.size()) {
            return false;
        }
        args << "--scenario" << path;
    }
    // The caller's deployment file may be gone before the run is examined: the simulator reads a copy.
    QStringList rest = arguments;
    const int deployment = rest.indexOf(QStringLiteral("--deployment"));
    if (deployment >= 0 && deployment + 1 < rest.size() && QFile::exists(rest[deployment + 1])) {
        const QString copy = dir->filePath(QStringLiteral("deployment.ini"));
        // QFile::copy does not overwrite, so a copy from an earlier start has to go first.
        QFile::remove(copy);
        if (!QFile::copy(rest[deployment + 1], copy)) {
            return false;
        }
        rest[deployment + 1] = copy;
    }
    // The counts are positions in the two files, so they are reset together with the files'
    // removal.
    takenRequests = 0;
    takenTelemetry = 0;
    QFile::remove(dir->filePath("requests.jsonl"));
    QFile::remove(dir->filePath("telemetry.jsonl"));
    process.setProgram(QStringLiteral(SERVICE_SIM_PATH));
    process.setArguments(args + rest);
    process.start();
    QByteArray line;
    // The line can arrive in pieces. Waiting ends at the newline, after 10 seconds without output,
    // or when the child exits.
    while (!line.endsWith('\n') && process.waitForReadyRead(10000)) {
        line += process.readLine();
    }
    bool ok = false;
    boundPort = line.trimmed().toInt(&ok);
    if (!ok || boundPort <= 0) {
        process.waitForFinished(10000);
        errors = QString::fromUtf8(process.readAllStandardError());
        boundPort = 0;
        return false;
    }
    return true;
}

int ServiceSimProcess::stop() {
    process.terminate();
    // A child that ignores the request to end for 10 seconds is killed.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    errors += QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

QString ServiceSimProcess::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(boundPort).arg(path);
}

QList<QJsonObject> ServiceSimProcess::takeRequests() {
    return takeLines(QStringLiteral("requests.jsonl"), &takenRequests);
}

QList<QJsonObject> ServiceSimProcess::takeTelemetry() {
    return takeLines(QStringLiteral("telemetry.jsonl"), &takenTelemetry);
}

QList<QJsonObject> ServiceSimProcess::takeLines(const QString& name, int* taken) {
    QFile file(dir->filePath(name));
    QList<QJsonObject> fresh;
    if (!file.open(QIODevice::ReadOnly)) {
        return fresh;
    }
    // What follows the last newline is empty or a line still being written.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // For "a\nb\nc" the split gives three parts; "a" and "b" are returned, and "c" waits for its
    // newline.
    for (int i = *taken; i < lines.size() - 1; ++i) {
        fresh << QJsonDocument::fromJson(lines[i]).object();
    }
    *taken = lines.size() - 1;
    return fresh;
}
