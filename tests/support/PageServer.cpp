/*
 * Answers GET requests from a map of pages on a thread of its own and keeps a record of them.
 * Handlers run on the server's threads while the test adds pages and reads the record, so one
 * mutex guards both. Construction binds the port, starts the loop and waits for it; destruction
 * stops the loop, then joins the thread.
 */
#include "PageServer.h"

#include <httplib.h>

namespace TestSupport {

PageServer::PageServer() : server(std::make_unique<httplib::Server>()) {
    // The pattern matches all paths, so requests for unknown pages are recorded too before they
    // get their 404.
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::string query;
        const size_t mark = request.target.find('?');
        if (mark != std::string::npos) {
            // The target "/a?x=1" gives the query "x=1"; without a question mark the query stays
            // empty.
            query = request.target.substr(mark + 1);
        }
        std::string html;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({request.path, query, request.get_header_value("Cookie"),
                            request.get_header_value("User-Agent")});
            const auto page = pages.find(request.path);
            found = page != pages.end();
            if (found) {
                // Copied under the lock, so the response can be built after it is released.
                html = page->second;
            }
        }
        if (!found) {
            response.status = 404;
            return;
        }
        response.set_content(html, "text/html; charset=utf-8");
    });
    // One request per connection: a browser's idle keep-alive connection would hold the stop up.
    server->set_keep_alive_max_count(1);
    boundPort = server->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0) {
        return;
    }
    thread = std::thread([this] {
        server->listen_after_bind();
        // Ends the constructor's wait when listening fails before the loop is seen running.
        loopEnded = true;
    });
    // A stop before the loop runs would be lost and the join would wait for ever: return once it runs.
    while (!server->is_running() && !loopEnded) {
        std::this_thread::yield();
    }
}

PageServer::~PageServer() {
    server->stop();
    // No thread was started if the bind failed, and joining it then would throw.
    if (thread.joinable()) {
        thread.join();
    }
}

void PageServer::addPage(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex);
    pages[path] = html;
}

std::string PageServer::url(const std::string& path) const {
    return url("127.0.0.1", path);
}

std::string PageServer::url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(boundPort) + path;
}

std::vector<PageServer::Request> PageServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

std::vector<PageServer::Request> PageServer::requestsOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Request> found;
    for (const Request& request : seen) {
        if (request.path == path) {
            found.push_back(request);
        }
    }
    return found;
}

}  // namespace TestSupport
