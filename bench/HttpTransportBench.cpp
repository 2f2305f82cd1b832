// Requests per second through one QCurl pool against a loopback server, beside the same requests
// made with plain libcurl in a loop: the ratio of the two is the transport layer's overhead.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <QSharedPointer>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "qcurl/QCurlTaskPool.h"

namespace {

// Times one HTTP GET per iteration against an in-process server whose /ping answers "pong". One
// benchmark submits each request to the pool and blocks on a callback until the finish arrives;
// the other performs it on the benchmark thread with one reused easy handle. Either way a single
// request is in flight, the same lazily started server answers, and a body other than "pong" ends
// the run with an error.
class LoopbackServer {
public:
    LoopbackServer() {
        http.set_keep_alive_max_count(1u << 30);
        http.set_tcp_nodelay(true);
        http.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("pong", "application/octet-stream");
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) {
            std::this_thread::yield();
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/ping"; }

private:
    httplib::Server http;
    std::thread thread;
    int port = 0;
};

const LoopbackServer& server() {
    // Never deleted: the server's thread is not joined, and destroying a joinable std::thread ends
    // the process.
    static LoopbackServer* s = new LoopbackServer();  // lives as long as the pool threads
    return *s;
}

class Done : public QCurl::QCurlTaskCallback {
public:
    void onTaskFinished() override {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag, not the notification, carries the event, so wait() returns at once when the
        // task finished first. It is never reset, so each request needs its own Done.
        finished = true;
        changed.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return finished; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
};

void QCurlPoolRequests(benchmark::State& state) {
    const QUrl url(QString::fromStdString(server().url()));
    for (auto _ : state) {
        auto options = QSharedPointer<QCurl::QCurlRequestOptions>::create();
        options->url = url;
        auto done = QSharedPointer<Done>::create();
        const auto task = QCurl::QCurlTaskPool::instance()->submit(options, done);
        done->wait();
        if (task->result->kind != QCurl::Succeeded || task->result->body != "pong") {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void PlainCurlRequests(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* handle = curl_easy_init();
    std::string body;
    const std::string url = server().url();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        // collect() appends, so without this the second body would be "pongpong".
        body.clear();
        if (curl_easy_perform(handle) != CURLE_OK || body != "pong") {
            state.SkipWithError("request failed");
            break;
        }
    }
    curl_easy_cleanup(handle);
    state.SetItemsProcessed(state.iterations());
}

// The benchmark thread sleeps while the request runs elsewhere, so a rate based on its CPU time
// would come out far too high.
BENCHMARK(QCurlPoolRequests)->UseRealTime();
BENCHMARK(PlainCurlRequests)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
