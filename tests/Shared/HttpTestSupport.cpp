/*
 * Provides the fixtures behind the HTTP tests: a loopback server with optional TLS, a raw socket
 * peer that keeps requests byte for byte, a throwaway certificate authority, and guards that
 * change process-wide state and set it back when destroyed. Server handlers run on other threads
 * than the test, so request lists, gates and completion counters are each guarded by a mutex and
 * handed out as copies. A LoopbackServer has to be started before its URL is used, while the raw
 * peer serves from construction on. Both servers clear the proxy variables first, so that requests
 * really reach 127.0.0.1.
 */
#include "HttpTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "Config/Deployment.h"
#include "Debug/RemoteDebuggerServer.h"

namespace HttpTest {

// Processes Qt events between checks of the predicate, so queued calls and timers on the calling
// thread go on working during the wait.
bool waitFor(const std::function<bool()>& pred, int deadlineMs) {
    return QTest::qWaitFor(pred, deadlineMs);
}

// Opening is permanent: threads already waiting are released, and later calls of pass() go
// straight through.
void Gate::open() {
    std::lock_guard<std::mutex> lock(mutex);
    isOpen = true;
    opened.notify_all();
}

// Counts itself before blocking, so a test can watch waiting() to learn that a handler has really
// arrived. The predicate also covers spurious wake-ups and a gate opened earlier.
void Gate::pass() {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiters;
    opened.wait(lock, [this] { return isOpen; });
    --waiters;
}

int Gate::waiting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waiters;
}

namespace {

// With a null issuer the certificate names and signs itself, which is how the CA is made. The
// caller owns the result.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                      const std::vector<std::pair<int, const char*>>& extensions, long serial) {
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that permits
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until a day from now, so a small clock difference does not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Extension values such as "hash" and "keyid" are worked out from the subject and issuer
    // certificates in this context. The public key therefore has to be set before.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Must come last, because the signature covers every field and extension set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

}  // namespace

// Builds a CA and a server certificate signed by it. Only the CA certificate goes to disk, for
// clients to verify against, while the server's certificate and key stay in memory.
TestCa::TestCa() {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    X509* ca = makeCertificate(caKey, "Nimbra Test CA", nullptr, nullptr,
                               {{NID_basic_constraints, "critical,CA:TRUE"},
                                {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                {NID_subject_key_identifier, "hash"}},
                               1);
    key = EVP_EC_gen("P-256");
    // Clients connect by address, so the alternative names need the IP entry for 127.0.0.1. The
    // key identifier is copied from the CA, which is why the CA above carries one.
    cert = makeCertificate(key, "127.0.0.1", ca, caKey,
                           {{NID_basic_constraints, "CA:FALSE"},
                            {NID_key_usage, "critical,digitalSignature"},
                            {NID_ext_key_usage, "serverAuth"},
                            {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            {NID_authority_key_identifier, "keyid"}},
                           2);
    caPath = dir.filePath("ca.pem");
    BIO* out = BIO_new_file(QFile::encodeName(caPath).constData(), "w");
    PEM_write_bio_X509(out, ca);
    BIO_free(out);
    X509_free(ca);
    EVP_PKEY_free(caKey);
}

TestCa::~TestCa() {
    X509_free(cert);
    EVP_PKEY_free(key);
}

LoopbackServer::LoopbackServer(const TestCa* tls) : secure(tls != nullptr) {
    clearProxyEnvironment();
    if (tls) {
        server = std::make_unique<httplib::SSLServer>(tls->serverCert(), tls->serverKey());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // A handler held at a gate occupies its pool thread, so this number bounds how many requests
    // can be held at once.
    server->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Idle connections kept by the client's easy handles must not hold the teardown for long.
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);
    // Runs before the body has been read, so the entry is stored without one. Returning Unhandled
    // lets normal routing continue. For the target "/a?x=1" the query becomes "x=1".
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        SeenRequest seenRequest;
        seenRequest.method = req.method;
        seenRequest.path = req.path;
        const size_t q = req.target.find('?');
        seenRequest.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        seenRequest.headers = req.headers;
        seenRequest.remotePort = req.remote_port;
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(seenRequest);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Adds the body once the handler is done. The search goes backwards because a kept-alive
    // connection can repeat a path from the same port, and the newest entry without a body is the
    // one meant.
    server->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->remotePort == req.remote_port && it->path == req.path && it->body.empty()) {
                it->body = req.body;
                break;
            }
        }
    });
}

// Gates are opened first, since a handler still waiting in one would keep the join from ever
// finishing. The lock is released before stop(), because finishing requests need the same mutex to
// store their bodies.
LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [name, gate] : gates) {
            gate->open();
        }
    }
    server->stop();
    if (thread.joinable()) {
        thread.join();
    }
}

// Binding happens on the calling thread, so the port is known before the listener thread starts.
// Returns only once the server is running, which lets a test send its first request right away.
void LoopbackServer::start() {
    boundPort = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(boundPort, 0);
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) {
        std::this_thread::yield();
    }
}

QString LoopbackServer::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(secure ? "https" : "http").arg(boundPort).arg(path);
}

// Created on first use, so test and handler can ask for the same name in either order. The gate
// lives on the heap and the reference stays good until the server is destroyed.
Gate& LoopbackServer::gate(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = gates[name];
    if (!slot) {
        slot = std::make_unique<Gate>();
    }
    return *slot;
}

std::vector<SeenRequest> LoopbackServer::seen() const {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

int LoopbackServer::count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const SeenRequest& r : requests) {
        n += r.path == path ? 1 : 0;
    }
    return n;
}

namespace {

// Binds to a loopback port but leaves the call to listen() to the caller. Returns -1 on failure
// without touching the port.
int listeningSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, and getsockname then reads back which it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// The port was free a moment ago and is released again, so connecting to it should be refused.
// Gives 0 if binding failed.
int closedPort() {
    int port = 0;
    const int fd = listeningSocket(&port);
    ::close(fd);
    return port;
}

RawHttpPeer::RawHttpPeer() {
    clearProxyEnvironment();
    listener = listeningSocket(&boundPort);
    ::listen(listener, 16);
    thread = std::thread([this] { serve(); });
}

// The thread still polls the listener, so the socket is closed only after the join.
RawHttpPeer::~RawHttpPeer() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    thread.join();
    ::close(listener);
}

QString RawHttpPeer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(boundPort).arg(path);
}

// Handles one connection at a time and answers one request on each.
void RawHttpPeer::serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                return;
            }
        }
        pollfd waiting{listener, POLLIN, 0};
        // The 20 ms timeout bounds how long a stop request can go unnoticed when no client
        // connects.
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        QByteArray request;
        char buffer[4096];
        int headEnd = -1;
        qint64 expected = -1;
        // The full length is unknown until the head has arrived. If the blank line starts at index
        // 100 and Content-Length is 5, reading goes on to 100 + 4 + 5 = 109 bytes. Without that
        // header the body counts as empty.
        while (expected < 0 || request.size() < expected) {
            const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
            // The client closed early or an error occurred. What has arrived so far is still
            // recorded.
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<int>(n));
            if (headEnd < 0 && (headEnd = request.indexOf("\r\n\r\n")) >= 0) {
                qint64 bodyLength = 0;
                for (const QString& line : headerLines(request)) {
                    if (line.startsWith(QLatin1String("content-length:"), Qt::CaseInsensitive)) {
                        // 15 is the length of "content-length:".
                        bodyLength = line.mid(15).trimmed().toLongLong();
                    }
                }
                expected = headEnd + 4 + bodyLength;
            }
        }
        {
            // Recorded before the reply is sent, so a client that has its answer can rely on
            // finding its request in the list.
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(request);
        }
        // The size minus one leaves out the terminating zero. MSG_NOSIGNAL keeps a client that has
        // already gone from raising SIGPIPE in the test process.
        static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(connection, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
        ::close(connection);
    }
}

std::vector<QByteArray> RawHttpPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

QStringList RawHttpPeer::headerLines(const QByteArray& request) {
    const int end = request.indexOf("\r\n\r\n");
    QStringList lines =
        QString::fromUtf8(request.left(end < 0 ? request.size() : end)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty()) {
        lines.removeFirst();  // the request line
    }
    return lines;
}

// Without a blank line the head is incomplete, and the result is empty.
QByteArray RawHttpPeer::bodyOf(const QByteArray& request) {
    const int end = request.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : request.mid(end + 4);
}

// The file is written and closed before the variable points to it, and the reload comes last so
// that it runs with both in place.
DeploymentFile::DeploymentFile(const QByteArray& text) {
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        ADD_FAILURE() << "cannot write " << path().toStdString();
    }
    file.close();
    qputenv("NIMBRA_DEPLOYMENT", QFile::encodeName(path()));
    Deployment::reload();
}

DeploymentFile::~DeploymentFile() {
    qunsetenv("NIMBRA_DEPLOYMENT");
    Deployment::reload();
}

// Ignoring SIGXFSZ makes an oversized write fail with an error, where the signal's default action
// would end the process. Only the soft limit is lowered, so the old value can be restored later.
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous);
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The limit goes back before the signal handler, so the signal stays ignored for as long as the
// low limit applies.
FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}

void RecordingExecutor::report(const QJsonObject& record) {
    std::lock_guard<std::mutex> lock(mutex);
    kept.append(record);
}

QList<QJsonObject> RecordingExecutor::records() const {
    std::lock_guard<std::mutex> lock(mutex);
    return kept;
}

// The hook runs first and outside the lock, so a waiter wakes only after it has finished, and the
// hook may itself call methods that take the mutex.
void Completion::onTaskFinished() {
    if (then) {
        then();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    lastThread = std::this_thread::get_id();
    changed.notify_all();
}

// Blocks without running Qt events. Returns at once if enough calls came earlier, and false if the
// deadline passes first.
bool Completion::wait(int calls, int deadlineMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(deadlineMs), [&] { return count >= calls; });
}

int Completion::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

std::thread::id Completion::thread() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lastThread;
}

QSharedPointer<QCurl::QCurlRequestOptions> optionsFor(const QString& url) {
    auto options = QSharedPointer<QCurl::QCurlRequestOptions>::create();
    options->url = QUrl(url);
    return options;
}

// Turns the pool's asynchronous submit into a blocking call and returns a copy of the result.
QCurl::QCurlTaskResult perform(const QSharedPointer<QCurl::QCurlRequestOptions>& options) {
    auto done = QSharedPointer<Completion>::create();
    const auto task = QCurl::QCurlTaskPool::instance()->submit(options, done);
    EXPECT_TRUE(done->wait());
    return *task->result;
}

namespace {

struct HttpDebugAccess : Debug::RemoteDebuggerServer {
    // Deriving from the server gives access to a protected member. The member pointer still has
    // the base class type, so it can be applied to the real instance, which is no HttpDebugAccess.
    static void set(bool on) {
        auto* server = dynamic_cast<Debug::RemoteDebuggerServer*>(Debug::RemoteDebuggerServer::instance());
        (server->*(&HttpDebugAccess::httpDebug)) = on;
    }
};

}  // namespace

HttpDebugFlag::HttpDebugFlag(bool on) {
    HttpDebugAccess::set(on);
}
// Switches the flag off whatever it was before, so of two nested guards the inner one already ends
// debugging.
HttpDebugFlag::~HttpDebugFlag() {
    HttpDebugAccess::set(false);
}

// Both spellings are removed because HTTP clients may look at either. The change affects the whole
// process and is not undone.
void clearProxyEnvironment() {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        qunsetenv(name);
    }
}

}  // namespace HttpTest
