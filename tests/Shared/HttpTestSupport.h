#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sys/resource.h>

#include "LogCapture.h"
#include "qcurl/QCurlTaskPool.h"
#include "reporter/IReportExecutor.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace HttpTest {

// Waits for pred, processing Qt events; false when it did not come true within the deadline.
bool waitFor(const std::function<bool()>& pred, int deadlineMs = 10000);

// Blocks server handlers until opened. Every gate opens when its server goes.
class Gate {
public:
    void open();
    // Returns once the gate is open; counts the waiters so a test can see a handler arrived.
    void pass();
    int waiting() const;

private:
    mutable std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
    int waiters = 0;
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw target after '?'
    std::string body;
    httplib::Headers headers;
    int remotePort = 0;
};

// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost.
class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    QString caFile() const { return caPath; }
    X509* serverCert() const { return cert; }
    EVP_PKEY* serverKey() const { return key; }

private:
    QTemporaryDir dir;
    QString caPath;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

// cpp-httplib on 127.0.0.1 with a port of its own choosing, served from a thread of its own.
// Handlers are added before start(); every request is recorded.
class LoopbackServer {
public:
    explicit LoopbackServer(const TestCa* tls = nullptr);
    ~LoopbackServer();

    httplib::Server& http() { return *server; }
    void start();
    int port() const { return boundPort; }
    QString url(const QString& path) const;
    Gate& gate(const std::string& name);

    std::vector<SeenRequest> seen() const;
    int count(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int boundPort = 0;
    bool secure = false;
    mutable std::mutex mutex;
    std::vector<SeenRequest> requests;
    std::map<std::string, std::unique_ptr<Gate>> gates;
};

// A bare HTTP/1.1 peer that keeps every request as the bytes it received.
class RawHttpPeer {
public:
    RawHttpPeer();
    ~RawHttpPeer();
    QString url(const QString& path) const;
    // The requests received so far, each head and body as sent.
    std::vector<QByteArray> requests() const;
    // The header lines of one request, in the order sent.
    static QStringList headerLines(const QByteArray& request);
    static QByteArray bodyOf(const QByteArray& request);

private:
    void serve();
    int listener = -1;
    int boundPort = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<QByteArray> received;
    bool stopping = false;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

// Points the deployment settings, for its lifetime, at a temporary file holding the text.
class DeploymentFile {
public:
    explicit DeploymentFile(const QByteArray& text);
    ~DeploymentFile();
    DeploymentFile(const DeploymentFile&) = delete;
    DeploymentFile& operator=(const DeploymentFile&) = delete;

    QString path() const { return dir.filePath(QStringLiteral("deployment.ini")); }

private:
    QTemporaryDir dir;
};

// A deployment file holding the given [network] lines.
class NetworkSettings : public DeploymentFile {
public:
    explicit NetworkSettings(const QString& networkLines)
        : DeploymentFile(("[network]\n" + networkLines + "\n").toUtf8()) {}
};

using LogCapture = TestSupport::LogCapture;

// Files of this process cannot grow beyond the given size for its lifetime, so writes fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

// Keeps every record it is handed, from any thread.
class RecordingExecutor : public IReportExecutor {
public:
    void report(const QJsonObject& record) override;
    void flush() override {}
    QList<QJsonObject> records() const;

private:
    mutable std::mutex mutex;
    QList<QJsonObject> kept;
};

// A task callback that counts its calls; then runs first, on the pool thread.
class Completion : public QCurl::QCurlTaskCallback {
public:
    void onTaskFinished() override;
    bool wait(int calls = 1, int deadlineMs = 10000);
    int calls() const;
    std::thread::id thread() const;
    std::function<void()> then;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::thread::id lastThread;
};

// Options with the transport's defaults for a URL.
QSharedPointer<QCurl::QCurlRequestOptions> optionsFor(const QString& url);
// Submits and waits for the completion; the task's result.
QCurl::QCurlTaskResult perform(const QSharedPointer<QCurl::QCurlRequestOptions>& options);

// Switches the debug tool's HTTP flag for one scope.
class HttpDebugFlag {
public:
    explicit HttpDebugFlag(bool on);
    ~HttpDebugFlag();
};

// Clears the proxy variables so that loopback transfers go straight to the server.
void clearProxyEnvironment();

}  // namespace HttpTest
