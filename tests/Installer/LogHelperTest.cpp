/*
 * Checks the installer's log singleton through Qt's own message functions: a test turns it on,
 * logs a few lines, reads the file back from a temporary home and matches each line against one
 * shared pattern. The helper is one instance for the whole process, so its on or off state would
 * carry over from one test to the next. Standard error is caught by swapping the file descriptor,
 * and a captured Qt handler shows what is left when the log file cannot be opened.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>

#include <functional>

#include <unistd.h>

#include <memory>
#include <vector>

#include "QtMessageCapture.h"
#include "TempHome.h"
#include "Tool/QInfoLogHelper.h"

namespace {

// Group 1 is the level and group 2 the text. Debug is not among the levels, so a debug line in the
// file would fail the match.
const QRegularExpression kLine(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[(Info|Warning|Critical)\] (.*)$)"));

class LogHelperTest : public TestSupport::TempHomeTest {
protected:
    // Logging goes off before the base class tears down, since the log file lies inside the home
    // that the base class provides.
    void TearDown() override {
        QInfoLogHelper::instance()->setLogEnabled(false);
        TestSupport::TempHomeTest::TearDown();
    }
    QString logPath() { return home().dataHome() + "/NimbraInstaller/installer.log"; }
    QStringList fileLines() {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray bytes = file.readAll();
        // A file that is not empty must end with a newline, so the last line is whole. Splitting
        // then leaves an empty piece behind it, which SkipEmptyParts drops.
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n'));
        return QString::fromLocal8Bit(bytes).split('\n', Qt::SkipEmptyParts);
    }
};

// What the code writes to the standard error stream while it runs.
QByteArray standardError(const std::function<void()>& code) {
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Text buffered earlier has to leave before the swap, or it would land in the capture. The
    // second flush pushes out what the code itself wrote before descriptor 2 is given back.
    std::fflush(stderr);
    // The duplicate keeps the real stream open while descriptor 2 points at the file.
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    code();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Both descriptors share one file offset, which the writes have moved to the end, so reading
    // without this seek would start there.
    capture.seek(0);
    return capture.readAll();
}

TEST_F(LogHelperTest, InfoGoesToTheFileAndDebugToStandardErrorOnly) {
    QInfoLogHelper* log = QInfoLogHelper::instance();
    log->setLogEnabled(true);
    ASSERT_NE(log->logFile(), nullptr);
    EXPECT_EQ(log->logFilePath(), logPath());
    const QByteArray err = standardError([] {
        qInfo("hello installer");
        qDebug("a detail");
        qWarning("careful");
        qCritical("broken%s", "");
    });
    const QStringList lines = fileLines();
    // Four messages were sent; the debug one must be missing here.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    const QStringList texts = {"hello installer", "careful", "broken"};
    const QStringList levels = {"Info", "Warning", "Critical"};
    for (int i = 0; i < 3; ++i) {
        const auto match = kLine.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), levels[i]);
        EXPECT_EQ(match.captured(2), texts[i]);
    }
    EXPECT_TRUE(err.contains("] [Debug] a detail\n")) << err.constData();
    EXPECT_FALSE(err.contains("hello installer"));

    // Off and on again: appended, never truncated.
    log->setLogEnabled(false);
    // Switching off twice in a row must leave the same state as doing it once.
    log->setLogEnabled(false);
    EXPECT_EQ(log->logFile(), nullptr);
    log->setLogEnabled(true);
    qInfo("second run");
    log->setLogEnabled(false);
    const QStringList again = fileLines();
    // Three lines of the first run and one of the second; a truncated file would hold one.
    ASSERT_EQ(again.size(), 4);
    EXPECT_TRUE(again[3].endsWith("[Info] second run"));
}

TEST_F(LogHelperTest, LinesFromManyThreadsStayWhole) {
    QInfoLogHelper::instance()->setLogEnabled(true);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int n = 0; n < kLines; ++n) {
                qInfo("thread %d line %d of a message long enough to be written in more than one piece", t, n);
            }
        }));
        threads.back()->start();
    }
    // Every thread has to finish before the log goes off, or its late lines would be missing from
    // the 8 x 200 = 1600 expected.
    for (auto& thread : threads) {
        ASSERT_TRUE(thread->wait(30000));
    }
    QInfoLogHelper::instance()->setLogEnabled(false);
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // The text group of kLine accepts anything, so two messages run together could pass it. This
    // pattern is anchored at both ends and rejects them; one digit is enough for the thread while
    // kThreads is at most 10.
    const QRegularExpression text(QStringLiteral(R"(^thread \d line \d+ of a message long enough to be written in more than one piece$)"));
    for (const QString& line : lines) {
        const auto match = kLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        ASSERT_TRUE(text.match(match.captured(2)).hasMatch()) << line.toStdString();
    }
}

TEST_F(LogHelperTest, AFolderThatCannotBeMadeLeavesQtsOwnOutput) {
    QDir().mkpath(home().dataHome());
    // A plain file takes the name of the log folder, so the folder cannot be created whatever the
    // permissions are.
    QFile blocker(home().dataHome() + "/NimbraInstaller");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QInfoLogHelper::instance()->setLogEnabled(false);  // before enabling: nothing happens
    // Installed after logging is off, so this is the handler in place when enabling fails.
    TestSupport::QtMessageCapture kept;
    QInfoLogHelper::instance()->setLogEnabled(true);
    EXPECT_EQ(QInfoLogHelper::instance()->logFile(), nullptr);
    qInfo("still heard");
    EXPECT_EQ(kept.count("still heard"), 1) << "the handler in place stays";
    QInfoLogHelper::instance()->setLogEnabled(false);
    EXPECT_TRUE(QFileInfo(home().dataHome() + "/NimbraInstaller").isFile());
}

}  // namespace
