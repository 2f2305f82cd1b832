/*
 * Runs a small HTTP server for the tests and lets them wait while Qt events are handled. Requests
 * are recorded on the server's side and copied out by requests() under the same mutex, so a test
 * can look at them while the server runs.
 */
#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace InstallerTest {

LocalHttpServer::LocalHttpServer(Handler handler) : answer(std::move(handler)) {
    auto keep = [this](const httplib::Request& request, httplib::Response& response) {
        {
            // Released before the handler is called, so a handler may itself call requests()
            // without a deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            std::string query;
            const auto mark = request.target.find('?');
            if (mark != std::string::npos)
                query = request.target.substr(mark + 1);
            seen.push_back({request.method, request.path, query, request.body, request.headers});
        }
        if (answer)
            answer(request, response);
        else
            response.set_content("", "text/plain");
    };
    server.Get(".*", keep);
    server.Post(".*", keep);
    // One request per connection, so that stopping never waits for an idle client.
    server.set_keep_alive_max_count(1);
    // Binding comes before the thread starts, so the port is known here; the loop below then waits
    // until the server runs.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
}

LocalHttpServer::~LocalHttpServer() {
    server.stop();
    // Joined here because destroying a joinable std::thread ends the program.
    thread.join();
}

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port) + path;
}

std::vector<SeenRequest> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

bool waitFor(const std::function<bool()>& pred, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > deadlineMs)
            return false;
        // A short event loop of 10 ms, so pred is checked again even when no event arrives.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace InstallerTest
