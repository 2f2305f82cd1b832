#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <string>

#include "HttpTestSupport.h"

class BaseHttpApi;

namespace ConfigTest {

// Installed as the Kibana executor for its lifetime; keeps every record.
class RecordingExecutor : public HttpTest::RecordingExecutor {
public:
    RecordingExecutor();
    ~RecordingExecutor() override;
    // The StepMsg texts of the step-message records.
    QStringList stepMessages() const;
};

using FileSizeLimit = HttpTest::FileSizeLimit;

// Points the deployment settings, for their lifetime, at a file that gives every environment the
// same hosts (setting name → URL) and the test cache key.
class DeploymentHosts : public HttpTest::DeploymentFile {
public:
    explicit DeploymentHosts(const QMap<QString, QString>& hosts);
};

extern const char kCacheKey[];

// A loopback server answering GETs of one path with the body and status last given; while held,
// each reply first waits at the server's gate "reply".
class ScriptedServer {
public:
    explicit ScriptedServer(const std::string& path);
    void answer(const QByteArray& body, int status = 200);
    void hold(bool on);
    QString url() const { return loopback.url(QString::fromStdString(path)); }
    int count() const { return loopback.count(path); }

private:
    const std::string path;
    std::mutex mutex;
    QByteArray body;
    int status = 200;
    bool held = false;

public:
    HttpTest::LoopbackServer loopback;  // last, so it stops before the rest goes
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Waits until all jobs of the global thread pool are done.
void waitForJobs();

// Runs send, then waits until the request object has reported an outcome and the jobs it started
// are done; false when no outcome came.
bool awaitExchange(BaseHttpApi* api, const std::function<void()>& send);

}  // namespace ConfigTest
