/*
 * Gives the configuration tests their common tools: a telemetry recorder, a settings file with
 * hosts of the test's choice, a scripted loopback server, file helpers and waits. The server's
 * handler runs on a server thread while the test changes the reply, so body, status and the held
 * flag share one mutex.
 */
#include "ConfigTestSupport.h"

#include <QFile>
#include <QThreadPool>

#include <csignal>

#include "HttpTestSupport.h"
#include "network/BaseHttpApi.h"
#include "reporter/KibanaReporter.h"

namespace ConfigTest {

RecordingExecutor::RecordingExecutor() {
    KibanaReporter::instance()->setExecutor(this);
}

RecordingExecutor::~RecordingExecutor() {
    // Leaves no executor installed instead of bringing back an earlier one, so the lifetimes of
    // two recorders should not overlap.
    KibanaReporter::instance()->setExecutor(nullptr);
}

QStringList RecordingExecutor::stepMessages() const {
    QStringList steps;
    for (const QJsonObject& record : records()) {
        if (record.value("module_name").toString() == "actionStepsMsg") {
            steps << record.value("StepMsg").toString();
        }
    }
    return steps;
}

// The extern declaration in the header gives this constant external linkage; without it a const
// array would be private to this file.
const char kCacheKey[] = "TestCacheKey0016";

namespace {

// For one host A=u the text runs "[Dev]", "A=u", "[Beta]", "A=u" and so on through seven sections,
// then the secrets section with the cache key.
QByteArray hostsText(const QMap<QString, QString>& hosts) {
    QByteArray text;
    for (const char* section : {"Dev", "Beta", "Pre", "Sandbox", "Prod", "Pts", "Exam"}) {
        text += QByteArray("[") + section + "]\n";
        for (auto it = hosts.constBegin(); it != hosts.constEnd(); ++it) {
            text += it.key().toUtf8() + "=" + it.value().toUtf8() + "\n";
        }
    }
    return text + QByteArray("[secrets]\nFUNCTION_SHIELD_CACHE_KEY=") + kCacheKey + "\n";
}

}  // namespace

DeploymentHosts::DeploymentHosts(const QMap<QString, QString>& hosts) : DeploymentFile(hostsText(hosts)) {}

ScriptedServer::ScriptedServer(const std::string& p) : path(p) {
    HttpTest::clearProxyEnvironment();
    loopback.http().Get(path, [this](const httplib::Request&, httplib::Response& res) {
        bool wait = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            res.status = status;
            res.set_content(body.toStdString(), "application/json");
            wait = held;
        }
        // The gate is passed after the lock is released, so the test can still call answer() or
        // hold() meanwhile. A waiting reply keeps the body and status it has already taken.
        if (wait) {
            loopback.gate("reply").pass();
        }
    });
    loopback.start();
}

void ScriptedServer::answer(const QByteArray& reply, int httpStatus) {
    std::lock_guard<std::mutex> lock(mutex);
    body = reply;
    status = httpStatus;
}

void ScriptedServer::hold(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    held = on;
}

// A file that cannot be opened reads as empty, just like an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void waitForJobs() {
    QThreadPool::globalInstance()->waitForDone();
}

bool awaitExchange(BaseHttpApi* api, const std::function<void()>& send) {
    int outcomes = 0;
    // Declared after the counter, so it is destroyed first and cuts the connections before the
    // counter they refer to goes away.
    QObject context;
    QObject::connect(api, &BaseHttpApi::apiSucceed, &context, [&] { ++outcomes; });
    QObject::connect(api, &BaseHttpApi::apiFailed, &context, [&] { ++outcomes; });
    send();
    const bool reported = HttpTest::waitFor([&] { return outcomes > 0; });
    // Comes after the outcome, since handling a reply may itself start pool jobs such as a cache
    // write.
    waitForJobs();
    return reported;
}

}  // namespace ConfigTest
