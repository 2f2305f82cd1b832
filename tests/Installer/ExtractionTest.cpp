/*
 * Checks the path from an archive inside the installer to extracted files: copying the archive out
 * in chunks, running 7-Zip on it through Process7zWorker, and the thread pool that carries such
 * jobs. The extraction tests run a worker in a pool job and record its signals in a Report, which
 * they read once the job has ended. Some use the real 7-Zip program and archives made on the spot,
 * others a shell script that prints chosen output, so that parsing and failures can be tested
 * exactly. A worker first lists the archive to learn its total size and then extracts it, turning
 * percentages into byte counts. The pool tests share Qt's global pool, so each has to let its jobs
 * finish.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cstring>
#include <vector>

#include "QThreadPoolManager.h"
#include "Setup/Process7zWorker.h"
#include "StagedExtraction.h"
#include "ThradFunctionTask.h"

namespace {

// An upper limit in milliseconds that turns a hang into a failed test. Normal runs end as soon as
// the awaited event happens.
constexpr int kWaitMs = 60000;

// What a worker reported, in order.
struct Report {
    // Signals are recorded on the pool thread, so writes take the lock. Tests read the lists
    // without it, but only after the semaphore in extractInPool has shown that the job is over.
    QMutex mutex;
    QStringList events;
    std::vector<std::pair<qint64, qint64>> progress;
    void add(const QString& event) {
        QMutexLocker lock(&mutex);
        events << event;
    }
};

// The connections name no receiver object, so the lambdas run directly in the thread that emits.
// They keep the raw report pointer, which therefore has to outlive the worker.
void connectReport(Process7zWorker* worker, Report* report) {
    QObject::connect(worker, &Process7zWorker::unzipProgress, [report](qint64 done, qint64 total) {
        // One lock covers both lists, so progress and events stay in the same order. Calling add
        // here would lock the non-recursive mutex a second time and deadlock.
        QMutexLocker lock(&report->mutex);
        report->progress.emplace_back(done, total);
        report->events << QString("progress %1/%2").arg(done).arg(total);
    });
    QObject::connect(worker, &Process7zWorker::unzipFinished,
                     [report](int code) { report->add(QString("finished %1").arg(code)); });
    QObject::connect(worker, &Process7zWorker::unzipError,
                     [report](int code, const QString& msg) { report->add(QString("error %1 %2").arg(code).arg(msg)); });
}

class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder or program.
        ASSERT_TRUE(dir.isValid());
        tools = dir.filePath("tools");
        program = Process7zWorker::writeProgram(tools);
        ASSERT_FALSE(program.isEmpty());
    }

    // Runs the worker in a pool job, as the install and update flows do; the job's result is the
    // worker's exit code, or -1 when Start refused.
    int extractInPool(const QString& archive, const QString& output, Report* report, const QString& with = {}) {
        QSemaphore done;
        // The starting value -100 is neither an exit code used here nor the -1 of a refused start,
        // so a job that never reported stands out in the comparison.
        std::atomic<int> result{-100};
        auto* task = new ThradFunctionTask;
        // Local copies let the job capture plain values instead of reading fixture members from
        // another thread.
        const QString worker7z = with.isEmpty() ? program : with;
        const QString workDir = tools;
        task->setFunction([=]() {
            // The worker is created inside the job, so it belongs to the pool thread that starts
            // it and waits for it.
            Process7zWorker worker(worker7z, workDir);
            connectReport(&worker, report);
            int code = -1;
            // Connected before Start so that the exit code cannot be missed. If the worker never
            // emits unzipFinished, code keeps -1 and the result is the same as for a refused
            // start.
            QObject::connect(&worker, &Process7zWorker::unzipFinished, [&code](int exitCode) { code = exitCode; });
            if (!worker.Start(archive, output)) {
                return -1;
            }
            worker.WaitForFinished();
            return code;
        });
        // This also runs in the emitting pool thread, which is why the calling thread can block on
        // the semaphore without an event loop. The result is stored before the release, so it is
        // visible after the acquire.
        QObject::connect(task, &ThradFunctionTask::finsihed, [&](const QString&, int r) {
            result = r;
            done.release();
        });
        QThreadPoolManager::instance()->start(task);
        EXPECT_TRUE(done.tryAcquire(1, kWaitMs));
        return result;
    }

    // A script standing in for 7-Zip: the listing prints listing, the extraction prints chunk.
    QString fakeProgram(const QByteArray& listing, const QByteArray& chunk, int exitCode = 0,
                        const QByteArray& onListing = "true", const QByteArray& errorText = "") {
        // The counter gives every script its own name, fake7z_1, fake7z_2 and so on, so one test
        // can use several without overwriting an earlier one.
        const QString path = dir.filePath(QString("fake7z_%1").arg(++fakes));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // Every call appends its arguments as one line to a file shared by all scripts of the
        // test, which calls() reads back.
        script.write("#!/bin/sh\necho \"$@\" >> \"" + dir.filePath("calls").toUtf8() + "\"\n");
        // The first argument l marks the listing, which always exits with 0. The texts pass
        // through the shell's printf, so callers write %% for a percent sign and a doubled
        // backslash before n for a newline. The default onListing, true, is a shell command that
        // does nothing.
        script.write("if [ \"$1\" = l ]; then " + onListing + "; printf '" + listing + "'; exit 0; fi\n");
        script.write("printf '" + chunk + "'\n");
        if (!errorText.isEmpty()) {
            script.write("printf '" + errorText + "' >&2\n");
        }
        script.write("exit " + QByteArray::number(exitCode) + "\n");
        script.close();
        // A file created by QFile is not executable, and without the owner's execute right the
        // script could not be started.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // No calls file means that no script has run, which gives an empty list.
    QStringList calls() const {
        QFile file(dir.filePath("calls"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    // Packs a single file with the real 7-Zip and returns the bytes of the archive, so that a
    // caller can alter them. It runs inside src, so the archive holds the bare name and extraction
    // puts the file directly into the output folder.
    QByteArray archiveOf(const QString& name, const QByteArray& content, const QString& archive) {
        const QString src = dir.filePath("src");
        QDir().mkpath(src);
        QFile file(src + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QProcess pack;
        pack.setWorkingDirectory(src);
        // With -mx0 the content is stored uncompressed, so the archive consists almost entirely of
        // the file's own bytes.
        pack.start(program, {"a", "-t7z", "-mx0", "-bd", archive, name});
        EXPECT_TRUE(pack.waitForFinished(kWaitMs) && pack.exitCode() == 0) << pack.readAll().constData();
        QFile packed(archive);
        EXPECT_TRUE(packed.open(QIODevice::ReadOnly));
        return packed.readAll();
    }

    QTemporaryDir dir;
    QString tools;
    QString program;
    int fakes = 0;
};

TEST_F(ExtractionTest, AnArchiveIsExtractedOverOlderFilesWithRisingProgress) {
    QByteArray content(3 * 1024 * 1024, '\0');
    // A fixed seed gives the same bytes on every run. The 3 MiB buffer is filled as 786432 numbers
    // of four bytes each.
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QString archive = dir.filePath("client.7z");
    archiveOf("client.bin", content, archive);
    const QString output = dir.filePath("out");
    QDir().mkpath(output);
    // A file of the same name is already there and is much shorter than the new one. Extraction
    // must replace it without asking, since nobody could answer a prompt.
    QFile older(output + "/client.bin");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older installation");
    older.close();

    const QString currentBefore = QDir::currentPath();
    Report report;
    EXPECT_EQ(extractInPool(archive, output, &report), 0);
    ASSERT_FALSE(report.progress.empty()) << report.events.join('\n').toStdString();
    for (size_t i = 1; i < report.progress.size(); ++i) {
        // Progress may repeat a value but must not go backwards.
        EXPECT_LE(report.progress[i - 1].first, report.progress[i].first);
    }
    EXPECT_EQ(report.progress.back(), std::make_pair(qint64(content.size()), qint64(content.size())));
    EXPECT_EQ(report.events.last(), QString("finished 0"));
    EXPECT_EQ(report.events.filter("error").size(), 0);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), content);
    // 7-Zip runs in the worker's folder; the process's own current folder stays where it was.
    EXPECT_EQ(QDir::currentPath(), currentBefore);
    // If the test had started in the worker's folder, the comparison above would prove nothing.
    EXPECT_NE(currentBefore, tools);
}

TEST_F(ExtractionTest, ADamagedArchiveReportsSevenZipsErrorThenItsExitCode) {
    QByteArray content(3 * 1024 * 1024, '\0');
    QRandomGenerator generator(9);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QString archive = dir.filePath("client.7z");
    QByteArray bytes = archiveOf("client.bin", content, archive);
    // Flipping all eight bits is certain to change the byte. The middle of a stored archive lies
    // in the file's data, so 7-Zip still reads the archive's structure and fails on the checksum.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0xFF);
    QFile damaged(archive);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(bytes);
    damaged.close();

    Report report;
    EXPECT_EQ(extractInPool(archive, dir.filePath("out"), &report), 2);
    const QStringList errors = report.events.filter("error 1014");
    ASSERT_FALSE(errors.isEmpty()) << report.events.join('\n').toStdString();
    EXPECT_TRUE(errors.first().contains("CRC Failed")) << errors.first().toStdString();
    EXPECT_EQ(report.events.last(), QString("finished 2"));
    // The error must come before the end, because the finish signal is the last thing a caller
    // hears.
    EXPECT_LT(report.events.indexOf(errors.first()), report.events.size() - 1);
}

TEST_F(ExtractionTest, ProgressIsTheFirstPercentageOfEachChunk) {
    // The total is the third field of the last line, 2000 here. A chunk starting with 45%
    // therefore reports 45 * 2000 / 100 = 900, and one with 10% and 20% reports only the first,
    // 200.
    const QByteArray listing = "Listing\\n-------\\n2024-05-01 10:00:00  2000  1000  1 files\\n";
    const struct {
        QByteArray chunk;
        qint64 first;
    } table[] = {
        {" 45%% 12 - client/Nimbra", 900},
        {"5%% x", 100},
        {"100%%", 2000},
        {" 10%%  20%%", 200},
        {"\\b\\b\\b\\b  7%%", 140},  // 7-Zip rewrites its percentage in three columns
        {"Size:  1000329%%", 2000},        // a number before a percent sign is no more than all of it
        {" -20%%", 0},
    };
    for (const auto& row : table) {
        Report report;
        EXPECT_EQ(extractInPool(dir.filePath("a.7z"), dir.filePath("out"), &report, fakeProgram(listing, row.chunk)), 0);
        // One chunk gives one progress, and a successful end adds the full one. A chunk of 100%
        // therefore reports 2000 of 2000 twice.
        ASSERT_EQ(report.progress.size(), 2u) << row.chunk.constData() << report.events.join('\n').toStdString();
        EXPECT_EQ(report.progress[0], std::make_pair(row.first, qint64(2000))) << row.chunk.constData();
        EXPECT_EQ(report.progress[1], std::make_pair(qint64(2000), qint64(2000)));
    }
    // The largest size 7-Zip may list: its parts stay exact and within it.
    Report largest;
    // The total is the largest qint64, so multiplying it by 99 before dividing would overflow, and
    // a double would lose the last digits. The expected value is the exact product divided by 100,
    // rounded down.
    EXPECT_EQ(extractInPool(dir.filePath("a.7z"), dir.filePath("out"), &largest,
                            fakeProgram("x y 9223372036854775807 z\\n", " 99%%")),
              0);
    ASSERT_FALSE(largest.progress.empty());
    EXPECT_EQ(largest.progress[0], std::make_pair(qint64(9131138316486228048), qint64(9223372036854775807)));
    // No output at all: one full progress and the end.
    Report silent;
    EXPECT_EQ(extractInPool(dir.filePath("a.7z"), dir.filePath("out"), &silent, fakeProgram(listing, "")), 0);
    EXPECT_EQ(silent.events, QStringList({"progress 2000/2000", "finished 0"}));
    // A failure: its error output, then the end without a full progress.
    Report failed;
    EXPECT_EQ(extractInPool(dir.filePath("a.7z"), dir.filePath("out"), &failed,
                            fakeProgram(listing, "", 2, "true", "ERROR: Data Error : client/Nimbra\\n")),
              2);
    EXPECT_EQ(failed.events, QStringList({"error 1014 ERROR: Data Error : client/Nimbra", "finished 2"}));
}

TEST_F(ExtractionTest, WhatCannotBeExtractedEndsInAFormatErrorAndStartsNothing) {
    const QString format = "error 1009 message_setup_zip_format_error";
    Report twoFields;
    // The third field of the last line is the word files and not a number, so no total can be read
    // and Start refuses.
    EXPECT_EQ(extractInPool("a.7z", "out", &twoFields, fakeProgram("Listing\\r\\n1000 1 files\\r\\n", "")), -1);
    EXPECT_EQ(twoFields.events, QStringList{format});
    EXPECT_EQ(calls(), QStringList{"l a.7z"}) << "the extraction never started";

    // A total that is not a number, is negative or is zero is refused in the same way, each with a
    // single error and no finish signal.
    for (const QByteArray& listing : {QByteArray("a b c d\\n"), QByteArray("a b -5 d\\n"), QByteArray("a b 0 d\\n")}) {
        Report noSize;
        EXPECT_EQ(extractInPool("a.7z", "out", &noSize, fakeProgram(listing, "")), -1) << listing.constData();
        EXPECT_EQ(noSize.events, QStringList{format}) << listing.constData();
    }

    Report missing;
    EXPECT_EQ(extractInPool("a.7z", "out", &missing, dir.filePath("no-such-7zz")), -1);
    EXPECT_EQ(missing.events, QStringList{format});

    // Lists, then loses its execute right, so the extraction cannot start: a caller must not take
    // that for success.
    Report failedStart;
    // The script removes its own execute right while listing. The running shell still finishes the
    // listing, so only the second start, the extraction, fails.
    EXPECT_EQ(extractInPool("a.7z", "out", &failedStart, fakeProgram("x y 1000\\n", "", 0, "chmod a-x \"$0\"")), -1);
    EXPECT_EQ(failedStart.events, QStringList{format});
}

// A random-access file of zeros that exists only in its size.
class ZeroFile : public QIODevice {
public:
    // Unbuffered mode keeps the base class from reading ahead, so each read reaches readData with
    // pos() at the true position.
    explicit ZeroFile(qint64 bytes) : length(bytes) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return length; }

protected:
    qint64 readData(char* data, qint64 max) override {
        // Limits a read to what is left before the end. At or past the end the result is 0 bytes,
        // never a negative count.
        const qint64 n = qMin(max, length - pos());
        std::memset(data, 0, size_t(qMax<qint64>(n, 0)));
        return qMax<qint64>(n, 0);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 length;
};

// The archive is copied out of the installer in chunks: an archive above 1 GiB is no different from a
// small one.
TEST(ArchiveCopy, CopiesWhatTheBlockNamesWhateverItsSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The size is 1073745921 bytes, just over 1 GiB and not a multiple of 4096, so the copy has to
    // handle a partial last chunk. Source and sink take no disk space.
    const qint64 archiveSize = (qint64(1) << 30) + 4097;
    const qint64 archivePos = 4096 + 8;
    // The 64 bytes behind the archive must stay unread, so the copy has to stop at 4104 +
    // 1073745921 = 1073750025.
    ZeroFile image(archivePos + archiveSize + 64);
    QFile sink("/dev/null");
    ASSERT_TRUE(sink.open(QIODevice::WriteOnly));
    EXPECT_TRUE(StagedExtraction::copyArchive(&image, archivePos, archiveSize, &sink));
    EXPECT_EQ(image.pos(), archivePos + archiveSize);

    // Bytes and their place arrive unchanged; a block naming more than the file holds fails.
    QByteArray content(3 * 4096 + 17, Qt::Uninitialized);
    QRandomGenerator generator(5);
    for (char& c : content) {
        c = char(generator.bounded(256));
    }
    QFile small(dir.filePath("small"));
    ASSERT_TRUE(small.open(QIODevice::ReadWrite));
    // After this write the file's position is at its end, so copyArchive has to move to offset 100
    // itself. The P and B bytes around the content would show a copy that starts or ends in the
    // wrong place.
    small.write(QByteArray(100, 'P') + content + QByteArray(30, 'B'));
    QFile out(dir.filePath("app.7z"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(StagedExtraction::copyArchive(&small, 100, content.size(), &out));
    out.close();
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), content);
    out.close();
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file holds 100 + 12305 + 30 = 12435 bytes, and this block would end at 12436, one byte
    // too far. The next call starts past the end, where not even one byte can be read.
    EXPECT_FALSE(StagedExtraction::copyArchive(&small, 100, content.size() + 31, &out));
    EXPECT_FALSE(StagedExtraction::copyArchive(&small, small.size() + 1, 1, &out));
}

TEST(ThreadPool, TasksCarryTheirOwnIdsAndResults) {
    auto* first = new ThradFunctionTask;
    auto* second = new ThradFunctionTask;
    // A UUID as text: 32 hex digits, four hyphens and two braces make 38 characters.
    EXPECT_EQ(first->id().size(), 38);
    EXPECT_TRUE(first->id().startsWith('{') && first->id().endsWith('}'));
    EXPECT_NE(first->id(), second->id());
    // This task never goes to the pool, so the test has to delete it. The id of the other is
    // copied before start, and that task is not touched once it has been handed over.
    delete second;

    const QString id = first->id();
    first->setFunction([] { return -1; });
    QSemaphore done;
    QString gotId;
    int gotResult = 0;
    QObject::connect(first, &ThradFunctionTask::finsihed, [&](const QString& taskId, int result) {
        gotId = taskId;
        gotResult = result;
        done.release();
    });
    QThreadPoolManager::instance()->start(first);
    ASSERT_TRUE(done.tryAcquire(1, kWaitMs));
    EXPECT_EQ(gotId, id);
    EXPECT_EQ(gotResult, -1);
}

TEST(ThreadPool, ASixthJobWaitsUntilOneOfFiveEnds) {
    QThreadPoolManager* manager = QThreadPoolManager::instance();
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), 5);
    QSemaphore running;
    QSemaphore release;
    QSemaphore finished;
    std::atomic<bool> sixthStarted{false};
    for (int i = 0; i < 5; ++i) {
        auto* task = new ThradFunctionTask;
        // Each job signals that it runs and then blocks, so it holds its thread until the test
        // lets it go.
        task->setFunction([&] {
            running.release();
            release.acquire();
            return 0;
        });
        QObject::connect(task, &ThradFunctionTask::finsihed, [&] { finished.release(); });
        manager->start(task);
    }
    // Taking five permits proves that all five jobs are running at once, so the sixth is handed in
    // only when no thread is left.
    ASSERT_TRUE(running.tryAcquire(5, kWaitMs));
    auto* sixth = new ThradFunctionTask;
    sixth->setFunction([&] {
        sixthStarted = true;
        running.release();
        return 0;
    });
    QObject::connect(sixth, &ThradFunctionTask::finsihed, [&] { finished.release(); });
    manager->start(sixth);
    // Every thread of the pool is taken, so the pool queues it rather than running it.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 5);
    EXPECT_FALSE(sixthStarted);
    // One permit ends one of the five jobs, which frees a thread for the sixth. The sixth sets its
    // flag before releasing running, so the flag can be checked right after the acquire.
    release.release(1);
    ASSERT_TRUE(running.tryAcquire(1, kWaitMs));
    EXPECT_TRUE(sixthStarted);
    release.release(4);
    // All six must have ended before the test returns, because the jobs hold references to its
    // local semaphores.
    ASSERT_TRUE(finished.tryAcquire(6, kWaitMs));
}

}  // namespace
