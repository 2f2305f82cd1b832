/*
 * Checks the order, number and thread of completions when tasks run through the process-wide pool
 * against a local HTTP server. Pool 2 has a single thread, so a request held at a server gate
 * keeps it busy while a test queues more tasks, and opening the gate lets them run in an order the
 * server records. submit() returns the task at once, and a test reads its result only after
 * waiting on the Completion.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "HttpTestSupport.h"
#include "qcurl/QCurlTaskPool.h"

namespace {

using HttpTest::Completion;
using HttpTest::optionsFor;
using QCurl::QCurlTaskPool;

class QCurlTaskPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // /hold/<name> waits at the gate of that name; every other path answers its own name.
        server.http().Get(R"(/hold/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Blocks this server thread until the test opens the gate, which keeps the client's
            // transfer in flight for as long as the test needs.
            server.gate(req.matches[1]).pass();
            res.set_content("held", "text/plain");
        });
        // \w matches no slash, so the /hold/ paths can't end up in this handler.
        server.http().Get(R"(/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] == "missing") {
                res.status = 404;
            }
            res.set_content(req.matches[1], "text/plain");
        });
        server.start();
    }

    // Occupies the one thread of pool 2 until the gate opens.
    QSharedPointer<Completion> holdSingleThreadPool(const std::string& gate) {
        auto held = QSharedPointer<Completion>::create();
        auto options = optionsFor(server.url(QString::fromStdString("/hold/" + gate)));
        options->poolType = 2;
        QCurlTaskPool::instance()->submit(options, held);
        // Only once the request has reached the gate is the thread known to be busy; tasks queued
        // earlier could run before it. This is EXPECT because ASSERT can't be used in a function
        // that returns a value.
        EXPECT_TRUE(HttpTest::waitFor([&] { return server.gate(gate).waiting() == 1; }));
        return held;
    }

    // Several tasks may share one Completion; wait(n) then waits for n calls in total.
    QSharedPointer<QCurl::QCurlTask> submit(const QString& path, int poolType, int priority,
                                            QSharedPointer<Completion> done) {
        auto options = optionsFor(server.url(path));
        options->poolType = poolType;
        options->priority = priority;
        return QCurlTaskPool::instance()->submit(options, done);
    }

    std::vector<std::string> pathsSeen() const {
        std::vector<std::string> paths;
        for (const auto& r : server.seen()) {
            paths.push_back(r.path);
        }
        return paths;
    }

    HttpTest::LoopbackServer server;
};

// Null options give a null task and use up no id, so the second task follows the first directly.
// That also relies on no other code submitting in between.
TEST_F(QCurlTaskPoolTest, TaskIdsCountUpAndNullOptionsTakeNone) {
    auto done = QSharedPointer<Completion>::create();
    const auto first = submit("/a", 0, 0, done);
    EXPECT_FALSE(QCurlTaskPool::instance()->submit({}, done));
    const auto second = submit("/b", 0, 0, done);
    EXPECT_GE(first->id, QCurlTaskPool::kFirstTaskId);
    EXPECT_EQ(second->id, first->id + 1);
    // Both tasks must finish before the test ends, because the server they talk to is destroyed
    // with the fixture.
    EXPECT_TRUE(done->wait(2));
}

// Priorities are not ranked by plain size. The expected order of values is 2, 0, 0, 1, -3, so a
// task with 1 runs after those with 0. Equal values keep the order in which they were submitted.
TEST_F(QCurlTaskPoolTest, OneThreadPoolRunsByPriorityThenInQueueOrder) {
    const auto held = holdSingleThreadPool("g");
    auto done = QSharedPointer<Completion>::create();
    submit("/low", 2, 1, done);
    submit("/normal1", 2, 0, done);
    submit("/high", 2, 2, done);
    submit("/lower", 2, -3, done);
    submit("/normal2", 2, 0, done);
    // Opened only after all five are queued; otherwise the thread would take whichever task was
    // there first.
    server.gate("g").open();
    ASSERT_TRUE(done->wait(5));
    EXPECT_EQ(pathsSeen(),
              (std::vector<std::string>{"/hold/g", "/high", "/normal1", "/normal2", "/low", "/lower"}));
}

TEST_F(QCurlTaskPoolTest, FollowUpAttemptGoesAheadOfWaitingTasks) {
    const auto held = holdSingleThreadPool("g");
    auto done = QSharedPointer<Completion>::create();
    submit("/missing", 2, 0, done);  // proxy attempt, then the direct one
    submit("/after", 2, 0, done);
    server.gate("g").open();
    // Counts tasks, not attempts: /missing takes two requests but completes once. If its second
    // attempt joined the end of the queue, /after would show up between the two.
    ASSERT_TRUE(done->wait(2));
    EXPECT_EQ(pathsSeen(), (std::vector<std::string>{"/hold/g", "/missing", "/missing", "/after"}));
}

TEST_F(QCurlTaskPoolTest, AbortedTasksEndOnceAsAbortedBeforeAndDuringTheirTransfer) {
    // Before its first attempt started: the attempt starts and stops at its first progress call.
    const auto held = holdSingleThreadPool("g");
    auto early = QSharedPointer<Completion>::create();
    const auto queued = submit("/queued", 2, 0, early);
    // Set while the one thread is still held, so the flag is already there when this task gets its
    // turn.
    queued->aborted = true;
    server.gate("g").open();
    ASSERT_TRUE(early->wait());

    // In flight: the server holds the answer.
    auto late = QSharedPointer<Completion>::create();
    const auto running = submit("/hold/r", 0, 0, late);
    // Wait for the request to reach the server, so that the abort hits a transfer in progress and
    // not one still queued.
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.gate("r").waiting() == 1; }));
    running->aborted = true;
    ASSERT_TRUE(late->wait());

    for (const auto& task : {queued, running}) {
        EXPECT_EQ(task->result->kind, QCurl::Aborted);
        EXPECT_EQ(task->result->curlCode, CURLE_ABORTED_BY_CALLBACK);
    }
    EXPECT_EQ(server.count("/hold/r"), 1);  // no further attempt after the abort
    // Lets the held handler return. The condition in the next line never holds, so that call is
    // just a short pause in which a second completion would show up in the counts below.
    server.gate("r").open();
    HttpTest::waitFor([] { return false; }, 50);
    EXPECT_EQ(early->calls(), 1);
    EXPECT_EQ(late->calls(), 1);
}

// A pool that called back while holding its own queue lock could deadlock in this nested submit.
TEST_F(QCurlTaskPoolTest, CallbackMaySubmitFromInsideItsCompletion) {
    auto inner = QSharedPointer<Completion>::create();
    QSharedPointer<QCurl::QCurlTask> innerTask;
    std::mutex mutex;
    auto outer = QSharedPointer<Completion>::create();
    outer->then = [&] {
        auto task = submit("/inner", 0, 0, inner);
        // The callback writes innerTask on another thread than the one that reads it below. The
        // lock is taken after submit(), so it is not held during that call.
        std::lock_guard<std::mutex> lock(mutex);
        innerTask = task;
    };
    submit("/outer", 0, 0, outer);
    ASSERT_TRUE(inner->wait());
    // The inner task can finish before the outer callback has kept it; the outer completion counts
    // once that callback has returned.
    ASSERT_TRUE(outer->wait());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(innerTask);
    EXPECT_EQ(innerTask->result->kind, QCurl::Succeeded);
    EXPECT_EQ(innerTask->result->body, "inner");
    // Completions run on a thread of the pool, not on the one that submitted or waits.
    EXPECT_EQ(inner->thread() == std::this_thread::get_id(), false);
}

// A new TCP connection would normally come from a different client port, so equal ports show that
// the first one was reused. The requests run one after the other on the single thread of pool 2;
// at the same time they would need two connections.
TEST_F(QCurlTaskPoolTest, OneConnectionServesTwoRequestsToOneHost) {
    for (const char* path : {"/first", "/second"}) {
        auto done = QSharedPointer<Completion>::create();
        submit(path, 2, 0, done);
        ASSERT_TRUE(done->wait());
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(QCurlTaskPoolTest, OptionsThatCannotBeSentFinishAtOnceAsFailed) {
    const struct {
        const char* name;
        std::function<void(QCurl::QCurlRequestOptions&)> tune;
    } table[] = {
        {"unknown pool type", [](QCurl::QCurlRequestOptions& o) { o.poolType = 9; }},
        {"negative pool type", [](QCurl::QCurlRequestOptions& o) { o.poolType = -1; }},
        {"no attempt",
         [](QCurl::QCurlRequestOptions& o) {
             o.useProxy = false;
             o.directAttempts = 0;
         }},
        {"header with CR LF",
         [](QCurl::QCurlRequestOptions& o) { o.headers = QStringList{"X-A: 1\r\nX-Injected: 2"}; }},
        {"cookie with LF", [](QCurl::QCurlRequestOptions& o) { o.cookie = "a=1;\nX-Injected: 2"; }},
    };
    // The one thread of pool 2 is busy: a refused task must not wait for it.
    const auto held = holdSingleThreadPool("g");
    for (const auto& row : table) {
        auto options = optionsFor(server.url("/never"));
        // Set before tune(), so the pool type rows can overwrite it while the others stay on the
        // busy pool.
        options->poolType = 2;
        row.tune(*options);
        auto done = QSharedPointer<Completion>::create();
        const auto task = QCurlTaskPool::instance()->submit(options, done);
        // Unlike null options, refused ones still give a task, and it carries the failure in its
        // result.
        ASSERT_TRUE(task) << row.name;
        ASSERT_TRUE(done->wait()) << row.name;
        EXPECT_EQ(task->result->kind, QCurl::Failed) << row.name;
        EXPECT_EQ(task->result->curlCode, CURLE_BAD_FUNCTION_ARGUMENT) << row.name;
        // The failure is also reported from another thread and not from inside submit(), so a
        // caller that holds a lock there isn't called back on its own stack.
        EXPECT_NE(done->thread(), std::this_thread::get_id()) << row.name;
    }
    EXPECT_EQ(server.count("/never"), 0);
}

}  // namespace
