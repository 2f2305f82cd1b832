/*
 * Downloads from a loopback HTTP server with BaseDownloadTask and checks the signals, the last
 * error and the bytes left on disk. The mode word in the URL picks how serve() answers, and a
 * request count per mode lets early requests be cut, held or refused while later ones go through.
 * Unfinished bytes sit at the target path plus .downloading, and the tests compare both paths with
 * a 5000-byte source. Events has to be attached before start(), and a held answer goes on only
 * once its gate is opened.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "HttpTestSupport.h"
#include "network/BaseDownloadTask.h"

namespace {

using Shared::Network::BaseDownloadTask;

// Byte i is (i * 31 + 7) % 256, so byte 0 is 7 and byte 1000 is 31. The pattern repeats only after
// 256 bytes, so a range from 1000 written at the start of the file would not compare equal.
QByteArray sourceBytes() {
    QByteArray bytes(5000, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 31 + 7) % 256);
    }
    return bytes;
}

// A file that cannot be opened gives a marker text instead of no bytes, so a comparison tells a
// missing file from an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole content, since WriteOnly truncates. A failed ASSERT leaves only this
// function, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The signals of one task as "progress <current>/<total>", "succeed" and "failed <error>".
class Events {
public:
    // The lambdas write into this object, so they are connected with context as receiver: the
    // connections end when it is destroyed, and the calls run on the thread that created the
    // Events.
    explicit Events(BaseDownloadTask* task) {
        QObject::connect(task, &BaseDownloadTask::progress, &context,
                         [this](qlonglong current, qlonglong total) {
                             all << QStringLiteral("progress %1/%2").arg(current).arg(total);
                         });
        QObject::connect(task, &BaseDownloadTask::succeed, &context, [this] { all << "succeed"; });
        // The tests below expect 1 when the file cannot be written, 2 when the transfer fails and
        // 3 after abort().
        QObject::connect(task, &BaseDownloadTask::failed, &context,
                         [this](int error) { all << QStringLiteral("failed %1").arg(error); });
    }
    // Waits for the next outcome, succeed or failed.
    bool waitOutcome(int n = 1) {
        // Counts the outcomes in the whole list, not those since the call. A second start() on the
        // same Events needs all.clear() before it, or n = 2.
        return HttpTest::waitFor([&] { return outcomes().size() >= n; });
    }
    QStringList outcomes() const { return all.filter(QRegExp("^(succeed|failed)")); }
    QStringList progress() const { return all.filter(QRegExp("^progress")); }
    QStringList all;

private:
    // Declared after the list and so destroyed before it: no signal can be written to a list that
    // is gone.
    QObject context;
};

class BaseDownloadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // /file/<mode>: the source file, served as the mode says.
        server.http().Get(R"(/file/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req.matches[1], req, res);
        });
        // /sized/<n>: n bytes in one plain answer.
        server.http().Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'z'), "application/octet-stream");
        });
        // /ahead: a range that starts far past what was asked for, whatever the Range header says.
        server.http().Get("/ahead", [](const httplib::Request& req, httplib::Response& res) {
            // The library would cut the body down to the ranges it parsed from the request. With
            // the list emptied the 100 bytes go out as they are.
            const_cast<httplib::Request&>(req).ranges.clear();
            res.status = 206;
            // Both ends of a range are inclusive, so 8000 to 8099 is 100 bytes, the length of the
            // body below.
            res.set_header("Content-Range", "bytes 8000-8099/8100");
            res.set_content(std::string(100, 'a'), "application/octet-stream");
        });
        // The routes are registered before the server starts, so no request can arrive ahead of
        // its handler.
        server.start();
        target = dir.filePath("package.zip");
        partial = target + ".downloading";
    }

    // Answers one request, where n is its index within the mode, counted from 0 and fresh for each
    // test. A mode with no branch of its own, such as honor, gets the source from the requested
    // offset on.
    void serve(const std::string& mode, const httplib::Request& req, httplib::Response& res) {
        int n = 0;
        {
            // Requests can be handled on several server threads at once. The lock covers the
            // counting alone, so a held answer does not block the next request.
            std::lock_guard<std::mutex> lock(mutex);
            n = served[mode]++;
        }
        // The ranges are served here, not by the server library.
        const std::string range = req.get_header_value("Range");
        const_cast<httplib::Request&>(req).ranges.clear();
        if (mode == "always416" || (mode == "once416" && n == 0)) {
            res.status = 416;
            return;
        }
        // A start() whose first request fails sends a second one, so two answers must fail before
        // the task reports failure. The third request is served normally.
        if (mode == "failtwice" && n < 2) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
            return;
        }
        size_t first = 0;
        // The rfind at position 0 tests for a prefix. From bytes=1000- stoul reads 1000 and stops
        // at the dash; an end of the range would be ignored.
        if (mode != "ignore" && range.rfind("bytes=", 0) == 0) {
            first = std::stoul(range.substr(6));
        }
        const std::string body = source.mid(static_cast<int>(first)).toStdString();
        // For first = 1000 the header reads bytes 1000-4999/5000 and the body holds 4000 bytes.
        // With first = 0 the status stays a plain success, which tells the task that the answer is
        // the whole file.
        if (first > 0) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(source.size() - 1) + "/" +
                                                std::to_string(source.size()));
        }
        // Sent without a length, so the client cannot know the total. The 5000 bytes go out as
        // seven pieces of 700 and one of 100, and the call with offset 5000 ends the answer.
        if (mode == "chunked") {
            res.set_chunked_content_provider(
                "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body.data() + offset, std::min<size_t>(700, body.size() - offset));
                });
            return;
        }
        // Cutting covers both requests of one failing start(), holding only the first request.
        // Later requests in either mode are answered in full.
        const bool cut = mode == "cut" && n < 2;
        const bool hold = mode == "hold" && n == 0;
        res.set_content_provider(
            body.size(), "application/octet-stream",
            [this, body, cut, hold](size_t offset, size_t length, httplib::DataSink& sink) {
                // The announced length is body.size(), but the first call writes just 1000 bytes.
                // A held answer then waits at the gate and returns true, so the provider is called
                // again from offset 1000.
                if (offset == 0 && (cut || hold)) {
                    sink.write(body.data(), 1000);
                    if (hold) {
                        server.gate("hold").pass();
                    }
                    return hold;  // a cut answer ends short of its length
                }
                return sink.write(body.data() + offset, std::min(length, body.size() - offset));
            });
    }

    // Lists the Range headers in the order the requests were recorded. An empty string stands for
    // a request without that header.
    std::vector<std::string> rangesSeen(const std::string& mode) const {
        std::vector<std::string> ranges;
        for (const auto& r : server.seen()) {
            if (r.path == "/file/" + mode) {
                const auto it = r.headers.find("Range");
                ranges.push_back(it == r.headers.end() ? "" : it->second);
            }
        }
        return ranges;
    }

    QSharedPointer<BaseDownloadTask> download(const std::string& mode) {
        return BaseDownloadTask::create(server.url(QString::fromStdString("/file/" + mode)), target, true);
    }

    const QByteArray source = sourceBytes();
    std::mutex mutex;
    std::map<std::string, int> served;
    QTemporaryDir dir;
    QString target;
    QString partial;
    // Declared last and so destroyed first, while the source, the mutex and the counters its
    // handlers use still exist.
    HttpTest::LoopbackServer server;
};

// The first start() sends two requests without a range, each cut after 1000 bytes, and the partial
// file still holds 1000 bytes, not 2000. The second start() asks for the rest from 1000 on.
TEST_F(BaseDownloadTaskTest, InterruptedDownloadResumesToTheIdenticalBytes) {
    auto task = download("cut");
    Events events(task.data());
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    EXPECT_EQ(events.outcomes(), QStringList{"failed 2"});
    EXPECT_EQ(task->lastError().kind, 3);
    EXPECT_EQ(task->lastError().curlCode, 18);  // the answer ended short of its length
    EXPECT_EQ(readFile(partial), source.left(1000));
    EXPECT_FALSE(QFile::exists(target));

    // Without this the wait below would return at once on the earlier failure.
    events.all.clear();
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    EXPECT_EQ(events.outcomes(), QStringList{"succeed"});
    EXPECT_EQ(rangesSeen("cut"), (std::vector<std::string>{"", "", "bytes=1000-"}));
    const QStringList progress = events.progress();
    ASSERT_GE(progress.size(), 2);
    // Progress counts the bytes already on disk and the total is that of the whole file: 1000 +
    // 4000 = 5000, not the 4000 of this answer.
    EXPECT_EQ(progress.first(), "progress 1000/5000");
    EXPECT_EQ(progress.last(), "progress 5000/5000");
    EXPECT_EQ(readFile(target), source);
    EXPECT_FALSE(QFile::exists(partial));
}

// The result must equal the source whatever the partial file held. In the ignored rows it is
// filled with g, so leftover bytes would show; the 6000-byte one would also leave a tail beyond
// 5000 if it were not truncated. An empty partial file sends no range.
TEST_F(BaseDownloadTaskTest, PartialFileMeetsWhateverRangeTheServerAnswers) {
    const struct {
        const char* name;
        const char* mode;
        bool hasPartial;
        QByteArray partialBytes;
        std::string rangeSent;
        QString firstProgress;
    } table[] = {
        {"range honoured", "honor", true, sourceBytes().left(1000), "bytes=1000-", "progress 1000/5000"},
        {"range ignored", "ignore", true, QByteArray(1000, 'g'), "bytes=1000-", "progress 0/5000"},
        {"stale partial longer than the file", "ignore", true, QByteArray(6000, 'g'), "bytes=6000-",
         "progress 0/5000"},
        {"empty partial", "honor", true, QByteArray(), "", "progress 0/5000"},
        {"no partial", "honor", false, QByteArray(), "", "progress 0/5000"},
    };
    for (const auto& row : table) {
        QFile::remove(target);
        QFile::remove(partial);
        if (row.hasPartial) {
            writeFile(partial, row.partialBytes);
        }
        // Rows share modes and the server remembers earlier requests, so this is the index of the
        // row's first own request.
        const size_t before = rangesSeen(row.mode).size();
        auto task = download(row.mode);
        Events events(task.data());
        task->start();
        ASSERT_TRUE(events.waitOutcome()) << row.name;
        EXPECT_EQ(events.outcomes(), QStringList{"succeed"}) << row.name;
        EXPECT_EQ(rangesSeen(row.mode).at(before), row.rangeSent) << row.name;
        // value(0) gives an empty string when there was no progress, so the check fails cleanly
        // instead of reading past the list.
        EXPECT_EQ(events.progress().value(0), row.firstProgress) << row.name;
        EXPECT_EQ(readFile(target), source) << row.name;
        EXPECT_FALSE(QFile::exists(partial)) << row.name;
    }
}

// A 416 answer makes the task ask again without a range, once per start(). If that is refused too,
// the task fails after exactly two requests.
TEST_F(BaseDownloadTaskTest, RangeErrorRestartsOnceWithoutRange) {
    HttpTest::LogCapture log;
    const struct {
        const char* mode;
        QString outcome;
        int status;
    } table[] = {
        {"once416", "succeed", 0},
        {"always416", "failed 2", 416},
    };
    for (const auto& row : table) {
        writeFile(partial, source.left(1000));
        // The log spans both rows, so the warning is counted relative to this: the second row
        // starts at 1 and must end at 2.
        const int warnings = log.count("Range error, retry.");
        auto task = download(row.mode);
        Events events(task.data());
        task->start();
        ASSERT_TRUE(events.waitOutcome()) << row.mode;
        // The condition never holds, so this lets the limit run out and gives a surplus signal or
        // request time to show up.
        HttpTest::waitFor([] { return false; }, 100);
        EXPECT_EQ(events.outcomes(), QStringList{row.outcome}) << row.mode;
        EXPECT_EQ(rangesSeen(row.mode), (std::vector<std::string>{"bytes=1000-", ""})) << row.mode;
        EXPECT_EQ(log.count("Range error, retry."), warnings + 1) << row.mode;
        // A success leaves status 0, even though the first answer was 416.
        EXPECT_EQ(task->lastError().httpStatus, row.status) << row.mode;
    }
    // Still the file from the first row: the failed second row did not touch it.
    EXPECT_EQ(readFile(target), source);
}

TEST_F(BaseDownloadTaskTest, FailedTransferLeavesPartialAndTargetAsTheyWere) {
    writeFile(target, "old version");
    writeFile(partial, source.left(1000));
    auto task = download("failtwice");
    Events events(task.data());
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    EXPECT_EQ(events.outcomes(), QStringList{"failed 2"});
    EXPECT_EQ(task->lastError().kind, 3);
    // The transfer itself completed, so only httpStatus tells what went wrong. The cut answer has
    // the same kind but a curl code.
    EXPECT_EQ(task->lastError().curlCode, 0);
    EXPECT_EQ(task->lastError().httpStatus, 404);
    EXPECT_EQ(readFile(partial), source.left(1000));  // the error page was not written into it
    EXPECT_EQ(readFile(target), "old version");

    task->start();
    // The failure is still in the list, so the second outcome is the one to wait for.
    ASSERT_TRUE(events.waitOutcome(2));
    EXPECT_EQ(events.outcomes().last(), "succeed");
    EXPECT_EQ(readFile(target), source);
    task->removeFile();
    EXPECT_FALSE(QFile::exists(target));
}

// The folder does not exist, so the partial file cannot be created there.
TEST_F(BaseDownloadTaskTest, UnwritablePartialFileEndsTheDownloadOnce) {
    auto task =
        BaseDownloadTask::create(server.url("/file/honor"), dir.filePath("no-such-folder/package.zip"), true);
    Events events(task.data());
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    HttpTest::waitFor([] { return false; }, 100);
    EXPECT_EQ(events.outcomes(), QStringList{"failed 1"});
    EXPECT_EQ(task->lastError().kind, 0);  // not a network failure
}

// The partial file cannot grow past 4 KiB: a download that fits the file's write buffer fails at its
// final flush, a larger one at a chunk's write. Neither may end in succeed() with a short file.
TEST_F(BaseDownloadTaskTest, AFileThatCannotGrowFailsTheDownloadAndLeavesNoTarget) {
    // Both sizes exceed the 4096 bytes allowed below, so neither file can be completed.
    for (const int size : {8000, 100000}) {
        QFile::remove(partial);
        auto task = BaseDownloadTask::create(server.url(QStringLiteral("/sized/%1").arg(size)), target, true);
        Events events(task.data());
        {
            HttpTest::FileSizeLimit limit(4096);
            task->start();
            ASSERT_TRUE(events.waitOutcome()) << size;
        }
        HttpTest::waitFor([] { return false; }, 100);
        EXPECT_EQ(events.outcomes(), QStringList{"failed 1"}) << size;
        EXPECT_EQ(task->lastError().kind, 0) << size;
        EXPECT_FALSE(QFile::exists(target)) << size;
        // After a write error the partial file is removed, whereas a failed transfer keeps it for
        // a resume.
        EXPECT_FALSE(QFile::exists(partial)) << size;
    }
}

// The partial file is set to where the server's range starts; when that fails (here it cannot grow to
// 8000 bytes) the download fails instead of writing the range at the wrong place.
TEST_F(BaseDownloadTaskTest, APartialFileThatCannotBeSetToTheRangeFailsTheDownload) {
    writeFile(partial, QByteArray(10, 'p'));
    auto task = BaseDownloadTask::create(server.url("/ahead"), target, true);
    Events events(task.data());
    HttpTest::LogCapture log;
    {
        HttpTest::FileSizeLimit limit(4096);
        task->start();
        ASSERT_TRUE(events.waitOutcome());
    }
    HttpTest::waitFor([] { return false; }, 100);
    EXPECT_EQ(events.outcomes(), QStringList{"failed 1"});
    EXPECT_EQ(task->lastError().kind, 0);
    // The message names the start taken from Content-Range, not the 10 bytes already in the file.
    EXPECT_EQ(log.count("Partial file cannot be set to 8000"), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(partial));
}

TEST_F(BaseDownloadTaskTest, WithoutAFilePathTheBodyIsKeptInMemory) {
    auto task = BaseDownloadTask::create(server.url("/file/honor"));
    Events events(task.data());
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    // The whole list is compared, which also shows that no progress is signalled without a file.
    EXPECT_EQ(events.all, QStringList{"succeed"});
    EXPECT_EQ(task->data(), source);
    EXPECT_TRUE(task->filePath().isEmpty());
}

// The answer takes eight chunks, yet a single 0/0 is expected, as there is no total to measure
// against.
TEST_F(BaseDownloadTaskTest, WithoutAnnouncedLengthProgressIsReportedOnce) {
    auto task = download("chunked");
    Events events(task.data());
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    EXPECT_EQ(events.all, QStringList({"progress 0/0", "succeed"}));
    EXPECT_EQ(readFile(target), source);
}

TEST_F(BaseDownloadTaskTest, AbortKeepsThePartialFileForALaterResume) {
    auto task = download("hold");
    Events events(task.data());
    task->start();
    // The server has sent 1000 bytes and waits at the gate, so the abort meets a transfer that is
    // truly half done.
    ASSERT_TRUE(HttpTest::waitFor([&] { return events.progress().contains("progress 1000/5000"); }));
    task->abort();
    ASSERT_TRUE(events.waitOutcome());
    EXPECT_EQ(events.outcomes(), QStringList{"failed 3"});
    EXPECT_EQ(readFile(partial), source.left(1000));
    EXPECT_FALSE(QFile::exists(target));
    // Lets the handler of the aborted request finish. The next request has index 1 and is not
    // held.
    server.gate("hold").open();

    task->start();
    ASSERT_TRUE(events.waitOutcome(2));
    EXPECT_EQ(events.outcomes().last(), "succeed");
    EXPECT_EQ(rangesSeen("hold").back(), "bytes=1000-");
    EXPECT_EQ(readFile(target), source);
}

// The second start() drops the running transfer without a failed signal and resumes from the 1000
// bytes it had stored.
TEST_F(BaseDownloadTaskTest, StartWhileRunningReportsOnlyTheNewTransfer) {
    HttpTest::LogCapture log;
    auto task = download("hold");
    Events events(task.data());
    task->start();
    ASSERT_TRUE(HttpTest::waitFor([&] { return events.progress().contains("progress 1000/5000"); }));
    task->start();
    ASSERT_TRUE(events.waitOutcome());
    // Waits until the dropped transfer has reported back, so the checks below would see a signal
    // caused by it.
    ASSERT_TRUE(HttpTest::waitFor([&] { return log.count("Ignore dropped task's callback.") >= 1; }));
    server.gate("hold").open();
    HttpTest::waitFor([] { return false; }, 100);
    EXPECT_EQ(events.outcomes(), QStringList{"succeed"});
    EXPECT_EQ(rangesSeen("hold"), (std::vector<std::string>{"", "bytes=1000-"}));
    EXPECT_EQ(readFile(target), source);
}

TEST_F(BaseDownloadTaskTest, HttpDebugFlagLeavesOnlyTheProxyAttempt) {
    for (bool debug : {false, true}) {
        HttpTest::HttpDebugFlag flag(debug);
        const size_t before = rangesSeen("failtwice").size();
        auto task = BaseDownloadTask::create(server.url("/file/failtwice"));
        Events events(task.data());
        task->start();
        ASSERT_TRUE(events.waitOutcome());
        EXPECT_EQ(rangesSeen("failtwice").size() - before, debug ? 1u : 2u) << "debug " << debug;
    }
}

}  // namespace
