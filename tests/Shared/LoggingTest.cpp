/*
 * Checks the daily log by writing lines and reading the dated file back: banners, line format,
 * level filter, flushing, Qt messages, the fallback to stderr and the switch at midnight. Most
 * tests keep a log open for one scope and read afterwards, because ending it writes the closing
 * banner. Rotation is tested on the sink directly with invented times, so no test waits for
 * midnight. The last test creates and destroys log captures while another thread keeps logging.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <ctime>
#include <memory>
#include <thread>

#include "Logging/DailyFileSink.h"
#include "Logging/Logging.h"
#include "LogCapture.h"
#include "TempHome.h"

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, which lets a caller poll. A check that some
    // text is absent therefore also passes when there is no file.
    if (!f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}

QString todaysFile(const QString& base) {
    // The name comes from the sink's own rule and the current time, so the file has to be looked
    // up on the day its lines were written.
    return QString::fromStdString(
        Logging::DailyFileSink::fileNameFor(base.toStdString(), spdlog::log_clock::now()));
}

class LoggingTest : public TestSupport::TempHomeTest {
protected:
    QString logBase() const { return homePath() + "/logs/VeyraNimbra.log"; }
};

const QString kStart = QStringLiteral("*************************** Log Start ********************************");
const QString kEnd = QStringLiteral("*************************** Log End ********************************");

TEST_F(LoggingTest, BannersAndLineFormatReadBackFromTheDatedFile) {
    auto log = std::make_shared<LogStructor>(logBase().toLocal8Bit().constData());
    LOG_INFO("Version: {}.", "3.6.1.743");
    LOG_WARN("text {} {}", QStringLiteral("中文"), 42);
    // Dropping the only reference ends the log, so the closing banner is in the file before it is
    // read.
    log.reset();

    const QStringList lines = readAll(todaysFile(logBase())).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    // The placeholders take level, process id and source file. The line number is left open as
    // digits, so edits that move the logging calls do not break the test.
    const QString prefix = QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[-\] \[%1\] \[%2\] \[%3:\d+\] )");
    const QString pid = QString::number(Logging::processId());
    auto matches = [&](const QString& line, const char* level, const char* file, const QString& text) {
        QRegularExpression re(prefix.arg(level, pid, QRegularExpression::escape(file)) +
                              QRegularExpression::escape(text) + "$");
        return re.match(line).hasMatch();
    };
    EXPECT_TRUE(matches(lines[0], "info", "Logging.cpp", kStart)) << lines[0].toStdString();
    EXPECT_TRUE(matches(lines[1], "info", "LoggingTest.cpp", "Version: 3.6.1.743.")) << lines[1].toStdString();
    EXPECT_TRUE(matches(lines[2], "warning", "LoggingTest.cpp", QStringLiteral("text 中文 42")))
        << lines[2].toStdString();
    EXPECT_TRUE(matches(lines[3], "info", "Logging.cpp", kEnd)) << lines[3].toStdString();
}

TEST_F(LoggingTest, SecondLogOfTheSameDayAppends) {
    for (int run = 0; run < 2; ++run) {
        LogStructor log(logBase().toLocal8Bit().constData());
        LOG_INFO("run {}", run);
    }
    const QString text = readAll(todaysFile(logBase()));
    // Two pairs of banners in a single file show that the second log continued the first and did
    // not overwrite it.
    EXPECT_EQ(text.count(kStart), 2);
    EXPECT_EQ(text.count(kEnd), 2);
    EXPECT_LT(text.indexOf("run 0"), text.indexOf("run 1"));
    EXPECT_EQ(QDir(homePath() + "/logs").entryList(QDir::Files).size(), 1);
}

// A reader tailing the log (or a client killed now) sees an error line at once and an info line within
// the periodic flush; neither waits for the end of the log or for the next error.
TEST_F(LoggingTest, ErrorLinesReachTheFileAtOnceAndInfoLinesWithinTheSecond) {
    LogStructor log(logBase().toLocal8Bit().constData());
    LOG_ERROR("first error");
    // The log is still open here, so the line can only have reached the file by a flush and not by
    // closing.
    EXPECT_TRUE(readAll(todaysFile(logBase())).contains("first error"));

    // Logged after the error, so the flush that the error caused cannot have carried this line
    // along.
    LOG_INFO("info after the error");
    // The flush runs on the logging library's own clock; the bound only keeps a broken flush from
    // hanging the run.
    QElapsedTimer waited;
    waited.start();
    while (!readAll(todaysFile(logBase())).contains("info after the error") && !waited.hasExpired(10000)) {
        QThread::msleep(20);
    }
    EXPECT_TRUE(readAll(todaysFile(logBase())).contains("info after the error"));
}

TEST_F(LoggingTest, LinesAfterTheEndGoNoLongerToTheFile) {
    { LogStructor log(logBase().toLocal8Bit().constData()); }
    // The logging macros stay usable when no log is open; the line only has to stay out of the
    // finished file.
    LOG_INFO("after the end");
    EXPECT_FALSE(readAll(todaysFile(logBase())).contains("after the end"));
}

TEST(LogLevels, DebugToolLevelsSelectLogLevels) {
    // Levels 1 to 7 run from trace to off. The values outside them, here 0, 8, -1 and 9, fall back
    // to info.
    const std::pair<int, spdlog::level::level_enum> table[] = {
        {0, spdlog::level::info},     {1, spdlog::level::trace}, {2, spdlog::level::debug},
        {3, spdlog::level::info},     {4, spdlog::level::warn},  {5, spdlog::level::err},
        {6, spdlog::level::critical}, {7, spdlog::level::off},   {8, spdlog::level::info},
        {-1, spdlog::level::info},    {9, spdlog::level::info},
    };
    for (const auto& [tool, level] : table) {
        EXPECT_EQ(LogStructor::toSpdlogLevel(tool), level) << "debug-tool level " << tool;
    }
}

TEST_F(LoggingTest, StartsAtInfoAndDropsDebugLines) {
    {
        LogStructor log(logBase().toLocal8Bit().constData());
        LOG_DEBUG("hidden debug");
        LOG_TRACE("hidden trace");
        LOG_INFO("shown info");
    }
    const QString text = readAll(todaysFile(logBase()));
    // Both suppressed lines contain this word, so one search covers debug and trace.
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_TRUE(text.contains("shown info"));
}

TEST_F(LoggingTest, QtMessagesGoThroughTheHandler) {
    {
        LogStructor log(logBase().toLocal8Bit().constData());
        // The handler is first called directly to control the context. Qt may leave file and
        // function empty for its own macros, depending on the build, which is why the patterns for
        // those two accept anything between the brackets.
        QMessageLogContext context("widget.cpp", 7, "void Widget::paint()", "default");
        qtMessageHandler(QtWarningMsg, context, QStringLiteral("warned"));
        qtMessageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("critical text"));
        qtMessageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("info text"));
        qInstallMessageHandler(qtMessageHandler);
        qWarning("through qWarning");
        qCritical("through qCritical");
        // The handler is global to the process, so Qt's default is put back before the log ends.
        qInstallMessageHandler(nullptr);
    }
    const QString text = readAll(todaysFile(logBase()));
    // The bracketed file in the prefix is the one of the handler, which does the logging. The
    // origin of the message follows on a line of its own, with empty brackets when the context has
    // none. Qt's critical messages appear as errors.
    EXPECT_TRUE(text.contains(QRegularExpression(R"(\[warning\] \[\d+\] \[Logging\.cpp:\d+\] \n)"
                                                 R"(\[widget\.cpp\]-\[void Widget::paint\(\)\] warned\n)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(R"(\[error\] [^\n]*\n\[\]-\[\] critical text\n)")));
    EXPECT_TRUE(text.contains(QRegularExpression(R"(\[info\] [^\n]*\n\[\]-\[\] info text\n)")));
    EXPECT_TRUE(text.contains(QRegularExpression(R"(\[warning\] [^\n]*\n\[[^\]]*\]-\[[^\]]*\] through qWarning\n)")));
    EXPECT_TRUE(text.contains(QRegularExpression(R"(\[error\] [^\n]*\n\[[^\]]*\]-\[[^\]]*\] through qCritical\n)")));
}

TEST_F(LoggingTest, UnopenableLogFileStillStartsAndLogsToStderr) {
    // A plain file where a folder is needed makes creating the log folder fail whatever rights the
    // user has, unlike a folder with its permissions removed.
    QFile blocker(homePath() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString base = homePath() + "/not-a-folder/logs/VeyraNimbra.log";

    // The capture spans the whole life of the log, since the banners must reach stderr as well.
    testing::internal::CaptureStderr();
    {
        LogStructor log(base.toLocal8Bit().constData());
        LOG_INFO("still logging");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Log Start"), std::string::npos);
    EXPECT_NE(err.find("The log file cannot be opened"), std::string::npos);
    EXPECT_NE(err.find("still logging"), std::string::npos);
    EXPECT_NE(err.find("Log End"), std::string::npos);
}

// Local time points on given days, for the rotation of the daily file.
spdlog::log_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime() work out whether daylight saving applies on that day. Years
    // count from 1900 and months from 0, hence the subtractions above.
    t.tm_isdst = -1;
    return spdlog::log_clock::from_time_t(std::mktime(&t));
}

// Hands the sink a message with a chosen time, bypassing the logger. The flush lets the caller
// read the file straight away.
void logAt(Logging::DailyFileSink& sink, spdlog::log_clock::time_point tp, const char* text) {
    spdlog::details::log_msg msg(tp, spdlog::source_loc{}, "-", spdlog::level::info, text);
    sink.log(msg);
    sink.flush();
}

TEST_F(LoggingTest, DailyFileSwitchesAtMidnightAndKeepsThirtyFiles) {
    const QString folder = homePath() + "/logs";
    QDir().mkpath(folder);
    const std::string base = (folder + "/VeyraNimbra.log").toStdString();
    // 31 earlier files with gaps between the days: a count over consecutive days would miss most of them.
    for (int i = 0; i < 31; ++i) {
        // Every third day from 1 January reaches 1 April for the last file. Noon keeps the date
        // right when daylight saving shifts the clock by an hour.
        const auto tp = localTime(2026, 1, 1, 12, 0, 0) + std::chrono::hours(24 * 3 * i);
        QFile f(QString::fromStdString(Logging::DailyFileSink::fileNameFor(base, tp)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Shares prefix and extension with the log files but carries no date, so it must be neither
    // counted nor deleted.
    QFile unrelated(folder + "/VeyraNimbra_notes.log");
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();

    Logging::DailyFileSink sink(base, 30, localTime(2026, 12, 14, 23, 59, 58));
    logAt(sink, localTime(2026, 12, 14, 23, 59, 59), "before midnight");
    // The 31 old files and the one of 14 December make 32, which are cut to the limit of 30.
    EXPECT_EQ(Logging::DailyFileSink::datedFiles(base).size(), 30u);
    // The time of the message decides the day, not the wall clock. The new file would be the 31st,
    // so one more has to go.
    logAt(sink, localTime(2026, 12, 15, 0, 0, 1), "after midnight");

    const auto files = Logging::DailyFileSink::datedFiles(base);
    ASSERT_EQ(files.size(), 30u);
    // The list runs from oldest to newest, so today's file is last and yesterday's comes just
    // before it.
    EXPECT_EQ(QString::fromStdString(files.back()), folder + "/VeyraNimbra_2026-12-15.log");
    EXPECT_EQ(QString::fromStdString(files[files.size() - 2]), folder + "/VeyraNimbra_2026-12-14.log");
    EXPECT_TRUE(readAll(folder + "/VeyraNimbra_2026-12-14.log").contains("before midnight"));
    EXPECT_FALSE(readAll(folder + "/VeyraNimbra_2026-12-14.log").contains("after midnight"));
    EXPECT_TRUE(readAll(folder + "/VeyraNimbra_2026-12-15.log").contains("after midnight"));
    EXPECT_TRUE(QFile::exists(folder + "/VeyraNimbra_notes.log"));
}

}  // namespace

// A pool thread logs while the test's captures come and go: no line reaches a capture that is gone.
TEST(LogCaptureTest, CapturesComeAndGoWhileAnotherThreadLogs) {
    TestSupport::LogCapture first;
    std::atomic<bool> stop{false};
    std::thread pool([&] {
        while (!stop) {
            LOG_INFO("From the pool thread.");
        }
    });
    constexpr int kCaptures = 2000;
    int seen = 0;
    for (int i = 0; i < kCaptures; ++i) {
        TestSupport::LogCapture log;
        LOG_INFO("From the test.");
        // Each capture must hold its own line exactly once and none from earlier rounds, so the
        // total equals the number of captures. The lines of the other thread have a different text
        // and do not count.
        seen += log.count("From the test.");
    }
    // The flag must be set before the join, because the thread loops until it sees it. The join in
    // turn comes before the flag and the first capture go out of scope.
    stop = true;
    pool.join();
    EXPECT_EQ(seen, kCaptures);
}
