#include "ServiceSimProcess.h"

#include <QFile>
#include <QJsonDocument>

ServiceSimProcess::ServiceSimProcess() = default;

ServiceSimProcess::~ServiceSimProcess() {
    if (process.state() != QProcess::NotRunning) {
        stop();
    }
}

bool ServiceSimProcess::start(const QByteArray& scenario, const QStringList& arguments) {
    QStringList args = {"--port", "0", "--record", dir.filePath("requests.jsonl"), "--exit-with-parent"};
    if (!scenario.isEmpty()) {
        const QString path = dir.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(scenario) != scenario.size()) {
            return false;
        }
        args << "--scenario" << path;
    }
    taken = 0;
    QFile::remove(dir.filePath("requests.jsonl"));
    process.setProgram(QStringLiteral(SERVICE_SIM_PATH));
    process.setArguments(args + arguments);
    process.start();
    QByteArray line;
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
    QFile file(dir.filePath("requests.jsonl"));
    QList<QJsonObject> fresh;
    if (!file.open(QIODevice::ReadOnly)) {
        return fresh;
    }
    // What follows the last newline is empty or a line still being written.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = taken; i < lines.size() - 1; ++i) {
        fresh << QJsonDocument::fromJson(lines[i]).object();
    }
    taken = lines.size() - 1;
    return fresh;
}
