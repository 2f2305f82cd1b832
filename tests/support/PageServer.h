#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace TestSupport {

// An HTTP server on 127.0.0.1 with a port of the system's choice, serving given pages and recording
// every request's path, query, Cookie and User-Agent.
class PageServer {
public:
    struct Request {
        std::string path;
        std::string query;
        std::string cookie;
        std::string userAgent;
    };

    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Serves the HTML text at the path ("/page.html"); any other path is 404. Before or while running.
    void addPage(const std::string& path, const std::string& html);
    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path) const;
    std::string url(const std::string& host, const std::string& path) const;

    std::vector<Request> requests() const;
    // The requests of one path, in order.
    std::vector<Request> requestsOf(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<bool> loopEnded{false};
    int boundPort = 0;
    mutable std::mutex mutex;
    std::map<std::string, std::string> pages;
    std::vector<Request> seen;
};

}  // namespace TestSupport
