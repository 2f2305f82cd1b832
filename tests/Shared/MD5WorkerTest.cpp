#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "7z/MD5Worker.h"
#include "HttpTestSupport.h"

namespace {

using Shared::MD5Worker;

class MD5WorkerTest : public ::testing::Test {
protected:
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs one calc to its end; the text delivered by calcFinished.
    QString hash(MD5Worker& worker, const QString& path) {
        QSignalSpy finished(&worker, &MD5Worker::calcFinished);
        EXPECT_TRUE(worker.calc(path));
        EXPECT_TRUE(finished.wait(10000) || finished.count() == 1);
        EXPECT_EQ(finished.count(), 1);
        return finished.isEmpty() ? QStringLiteral("<none>") : finished.first().first().toString();
    }

    // A named pipe held open for writing, so that opening it to read never blocks; the writer's fd.
    int pipe(const QString& name, QString* path) {
        *path = dir.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(*path).constData(), 0600), 0);
        const int writer = ::open(QFile::encodeName(*path).constData(), O_RDWR);
        EXPECT_GE(writer, 0);
        return writer;
    }

    QTemporaryDir dir;
};

TEST_F(MD5WorkerTest, DigestsMatchQCryptographicHash) {
    QByteArray large(10485760 * 2 + 12345, '\0');
    for (int i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((qint64(i) * 131 + i / 7) % 251);  // i * 131 overflows an int
    }
    const std::pair<const char*, QByteArray> table[] = {
        {"empty", QByteArray()},
        {"small", QByteArray("update package")},
        {"exactly one chunk", large.left(10485760)},
        {"three chunks", large},
    };
    MD5Worker worker;
    for (const auto& [name, bytes] : table) {
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        EXPECT_EQ(hash(worker, writeFile(name, bytes)), expected) << name;
        EXPECT_EQ(worker.lastMd5(), expected) << name;
        worker.wait();
    }
    EXPECT_EQ(hash(worker, writeFile("e", QByteArray())), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(MD5WorkerTest, MissingFileIsRefusedWithoutSignal) {
    HttpTest::LogCapture log;
    MD5Worker worker;
    QSignalSpy finished(&worker, &MD5Worker::calcFinished);
    EXPECT_FALSE(worker.calc(dir.filePath("absent.zip")));
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(worker.waitForFinished());
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(log.count("Calc file md5: file not exists."), 1);
}

// A pipe stands in for a file whose reading the test paces: the worker blocks until bytes come.
TEST_F(MD5WorkerTest, RunInProgressRefusesSecondCalcAndStopsWithEmptyText) {
    HttpTest::LogCapture log;
    QString fifo;
    const int writer = pipe("paced", &fifo);
    const QString other = writeFile("other", "x");

    MD5Worker worker;
    QSignalSpy finished(&worker, &MD5Worker::calcFinished);
    ASSERT_TRUE(worker.calc(fifo));
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.calc(other));
    EXPECT_EQ(log.count("Calc file md5: is running."), 1);

    // One whole chunk is read; the worker is then reading on or about to.
    std::thread feed([writer] {
        const QByteArray chunk(10485760, 'a');
        qint64 written = 0;
        while (written < chunk.size()) {
            const ssize_t n = ::write(writer, chunk.constData() + written, chunk.size() - written);
            ASSERT_GT(n, 0);
            written += n;
        }
    });
    feed.join();
    worker.stop();
    // More bytes, then the end: a worker that ignored stop would read to the end and fail there.
    ASSERT_EQ(::write(writer, "tail", 4), 4);
    ::close(writer);

    EXPECT_TRUE(worker.waitForFinished());
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.first().first().toString(), QString());
    EXPECT_EQ(worker.lastMd5(), QString());
    EXPECT_EQ(log.count("Read file failed."), 0);

    // The worker serves the next file.
    EXPECT_EQ(hash(worker, other),
              QString::fromLatin1(QCryptographicHash::hash("x", QCryptographicHash::Md5).toHex()));
}

TEST_F(MD5WorkerTest, FileThatGrowsWhileReadGivesEmptyText) {
    HttpTest::LogCapture log;
    QString fifo;
    const int writer = pipe("grown", &fifo);
    // A pipe's size reads as 0: every byte that comes is beyond the size noted at the start.
    ASSERT_EQ(::write(writer, "grown", 5), 5);
    MD5Worker worker;
    QSignalSpy finished(&worker, &MD5Worker::calcFinished);
    ASSERT_TRUE(worker.calc(fifo));
    ::close(writer);
    ASSERT_TRUE(HttpTest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.first().first().toString(), QString());
    EXPECT_EQ(log.count("Read file failed."), 1);
}

TEST_F(MD5WorkerTest, WorkerDeletedMidRunStopsFirst) {
    const QString path = writeFile("large", QByteArray(10485760 * 3, 'z'));
    auto* worker = new MD5Worker();
    ASSERT_TRUE(worker->calc(path));
    delete worker;
}

}  // namespace
