#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace InstallerTest {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    httplib::Headers headers;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A cpp-httplib server on 127.0.0.1 in a thread of its own; every request is kept and answered by
// the handler (200 with an empty body when none is set).
class LocalHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    explicit LocalHttpServer(Handler handler = Handler());
    ~LocalHttpServer();

    QString url(const QString& path = QString()) const;
    std::vector<SeenRequest> requests() const;

private:
    httplib::Server server;
    Handler answer;
    mutable std::mutex mutex;
    std::vector<SeenRequest> seen;
    int port = 0;
    std::thread thread;
};

// Runs Qt events until pred holds; false after deadlineMs.
bool waitFor(const std::function<bool()>& pred, int deadlineMs = 10000);

}  // namespace InstallerTest
