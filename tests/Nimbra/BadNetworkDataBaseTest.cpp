/*
 * Checks the stored times at which the bad network tip was shown, the channel name read from a
 * package file, and a queue that runs jobs one after another. The tip tests work in a temporary
 * home with a clock they move by hand: times go in through recordShown or a written file, pass
 * through save and load, and canShowTip then tells whether the hourly limit is reached. The
 * package and job tests stand alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Config/BoxCenter.h"
#include "Config/PackageInfoCenter.h"
#include "Config/SerialJobs.h"
#include "ConfigTestSupport.h"
#include "DataBase/BadNetworkDataBase.h"
#include "HttpTestSupport.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"

namespace {

// Must be the name BadNetworkDataBase itself uses, because the tests write this file for load and
// read it after save.
QString dbPath() {
    return PathHelper::configDir() + "/badnewwork.db";
}

// Reads the saved times without going through the class under test. A missing file, broken JSON or
// a missing array all give an empty list.
QList<qint64> fileTimes() {
    QList<qint64> times;
    for (const QJsonValue& v : QJsonDocument::fromJson(ConfigTest::readFile(dbPath()))
                                   .object()
                                   .value("OneHourShownTimes")
                                   .toArray()) {
        times << v.toVariant().toLongLong();
    }
    return times;
}

class BadNetworkTest : public TestSupport::TempHomeTest {
protected:
    // The clock is a callback that reads now on each call, so changing the member moves the time
    // for db without any waiting.
    BadNetworkDataBase db{[this] { return now; }};
    qint64 now = 1700000000;
};

TEST_F(BadNetworkTest, HourlyLimitHoldsAcrossASaveAndALoad) {
    // Five showings, 100 s apart from 1700000000 to 1700000400, use up the limit. The clock then
    // stands at 1700000500.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(db.canShowTip());
        db.recordShown(now);
        now += 100;
    }
    EXPECT_FALSE(db.canShowTip());
    db.save();
    EXPECT_EQ(fileTimes().size(), 5);

    // A second object knows only what the file holds, so its refusal proves that the times were
    // saved and loaded.
    BadNetworkDataBase next([this] { return now; });
    next.load();
    EXPECT_FALSE(next.canShowTip());
    // The oldest was shown at 1700000000: 3599 s later it still counts, 3600 s later it is gone.
    now = 1700000000 + 3599;
    EXPECT_FALSE(next.canShowTip());
    now = 1700000000 + 3600;
    EXPECT_TRUE(next.canShowTip());
    // The first time is gone from the list itself; the next one, 1700000100, is only 3500 s old.
    EXPECT_EQ(next.shownTimes().size(), 4);
}

// A file whose times are out of order (written by hand, or by another version) is put in order at
// load: the entry that left the hour first is dropped first, however the file listed it.
TEST_F(BadNetworkTest, TimesLoadedOutOfOrderArePrunedOldestFirst) {
    ASSERT_TRUE(ConfigTest::writeFile(
        dbPath(), QStringLiteral(R"({"OneHourShownTimes": [%1, %2, %3, %4, %5]})")
                      .arg(now - 100)
                      .arg(now - 3000)
                      .arg(now - 50)
                      .arg(now - 3500)
                      .arg(now - 10)
                      .toUtf8()));
    db.load();
    // All five are less than an hour old, so none is dropped at load and the limit is reached.
    EXPECT_EQ(db.shownTimes(), (QList<qint64>{now - 3500, now - 3000, now - 100, now - 50, now - 10}));
    EXPECT_FALSE(db.canShowTip());
    // 600 s later the two oldest have left the hour, wherever the file had put them.
    now += 600;
    EXPECT_TRUE(db.canShowTip());
    // Written against the moved clock: the entry that was now - 100 is now - 700 after 600 s. The
    // two dropped ones are 4100 s and 3600 s old.
    EXPECT_EQ(db.shownTimes(), (QList<qint64>{now - 700, now - 650, now - 610}));
}

// The smallest and largest times a file can hold: the one far in the past leaves the hour like any
// other old entry, the one in the future is not taken.
TEST_F(BadNetworkTest, ExtremeTimesArePrunedWithoutOverflow) {
    // The two extremes are given as texts, since a double cannot hold 9223372036854775807 exactly.
    // Subtracting the smallest value from the clock would overflow a qint64.
    ASSERT_TRUE(ConfigTest::writeFile(
        dbPath(), QStringLiteral(R"({"OneHourShownTimes": ["-9223372036854775808", %1, "9223372036854775807"]})")
                      .arg(now - 10)
                      .toUtf8()));
    db.load();
    EXPECT_TRUE(db.canShowTip());
    EXPECT_EQ(db.shownTimes(), (QList<qint64>{now - 10}));
}

TEST_F(BadNetworkTest, TheLimitIsTheBoxKey) {
    ASSERT_TRUE(ConfigTest::writeFile(PathHelper::configDir() + "/box.json",
                                      "{\"bad_network_tip_limit_per_hour\": 2}"));
    BoxCenter box;
    ASSERT_TRUE(box.load());
    BoxCenter::setCurrent(&box);
    // The file sets the limit to 2, so one showing leaves room and the second fills it. db was
    // built before the box became current, so the limit is not fixed when db is constructed.
    db.recordShown(now - 10);
    EXPECT_TRUE(db.canShowTip());
    db.recordShown(now);
    EXPECT_FALSE(db.canShowTip());
}

TEST_F(BadNetworkTest, FileContentsOnLoad) {
    const struct {
        const char* name;
        const char* content;  // null: no file
        // The clock stands at 1700000000, so an entry of that very second is kept and 1700000001
        // is dropped. The text "2" is taken as a number, while "a", true, null and [3] are
        // skipped.
        QList<qint64> loaded;
        // Start of a line that must be logged exactly once; null leaves the log unchecked.
        const char* log;
    } table[] = {
        {"no file", nullptr, {}, "Load bad network db failed: "},
        {"not JSON", "garbage", {}, "Decode bad network db json failed."},
        {"a text instead of the array",
         R"({"OneHourShownTimes": "1"})",
         {},
         "Load bad network db content failed: "},
        {"numbers and texts",
         R"({"OneHourShownTimes": [1, "2", "a", true, null, [3]]})",
         {1, 2},
         "Load bad network db succeed: "},
        {"entries from the future dropped",
         R"({"OneHourShownTimes": [1699999000, 1700000000, 1700000001, 1900000000]})",
         {1699999000, 1700000000},
         nullptr},
    };
    for (const auto& row : table) {
        // Removes the previous row's file, so a row without content really finds none.
        QFile::remove(dbPath());
        if (row.content != nullptr) {
            ASSERT_TRUE(ConfigTest::writeFile(dbPath(), row.content));
        }
        HttpTest::LogCapture log;
        BadNetworkDataBase loaded([this] { return now; });
        loaded.load();
        EXPECT_EQ(loaded.shownTimes(), row.loaded) << row.name;
        if (row.log != nullptr) {
            EXPECT_EQ(log.count(row.log), 1) << row.name;
        }
    }
    // The decoder says nothing of a member that is no array.
    HttpTest::LogCapture log;
    ASSERT_TRUE(ConfigTest::writeFile(dbPath(), R"({"OneHourShownTimes": 5})"));
    db.load();
    EXPECT_EQ(log.count("Decode bad network db json failed."), 0);
}

TEST_F(BadNetworkTest, OldEntriesAreNotSavedAndAFailedSaveKeepsTheFile) {
    // Both entries lie more than 100 days before the clock, so saving must leave them out.
    ASSERT_TRUE(ConfigTest::writeFile(dbPath(), R"({"OneHourShownTimes": [1690000000, 1690000100]})"));
    db.load();
    db.save();
    EXPECT_EQ(fileTimes(), QList<qint64>());
    // An empty list could also mean that no file was there. This shows that the key was written,
    // indented by four spaces.
    EXPECT_TRUE(ConfigTest::readFile(dbPath()).contains("\n    \"OneHourShownTimes\": [\n"));

    db.recordShown(now);
    db.save();
    const QByteArray saved = ConfigTest::readFile(dbPath());
    // Makes the next save differ from the file, so a write that got through would be noticed.
    db.recordShown(now + 1);
    {
        // Files may not grow beyond 8 bytes inside this block, which makes the save fail. The
        // block ends before the file is read again.
        ConfigTest::FileSizeLimit limit(8);
        db.save();
    }
    EXPECT_EQ(ConfigTest::readFile(dbPath()), saved);
}

TEST(PackageInfo, ChannelFromTheFileElseTheDefault) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* content;  // null: no file
        const char* cps;
    } table[] = {
        {"no file", nullptr, "ostrel"},
        {"the key", "[PackageConfig]\nPACKAGE_CPS=abcdefghij\n", "abcdefghij"},
        {"no key", "[PackageConfig]\nOTHER=x\n", "ostrel"},
        {"another section", "[Other]\nPACKAGE_CPS=abcdefghij\n", "ostrel"},
    };
    int n = 0;
    for (const auto& row : table) {
        // A folder of its own for each row, so no row sees the file of another.
        const QString path = dir.path() + QStringLiteral("/%1/package.ini").arg(n++);
        QDir().mkpath(QFileInfo(path).path());
        if (row.content != nullptr) {
            ASSERT_TRUE(ConfigTest::writeFile(path, row.content));
        }
        PackageInfoCenter center(path);
        EXPECT_EQ(center.packageCps(), QString(row.cps)) << row.name;
        // Reading the channel must not create the file when there was none.
        EXPECT_EQ(QFile::exists(path), row.content != nullptr) << row.name;
    }
    EXPECT_EQ(PackageInfoCenter::instance(), PackageInfoCenter::instance());
}

TEST(SerialJobs, RunOneAtATimeInTheOrderStarted) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<int> order;
    // The id is copied into the job, since the parameter is gone when the job runs. The rest is
    // captured by reference and has to live until the jobs are done.
    auto job = [&](int id) {
        return [&, id] {
            const int now = ++running;
            most = std::max(most.load(), now);
            // The first job waits until it is released, so the other five are queued while it is
            // still running. Without this, each job might end before the next was started, and an
            // overlap could not show.
            if (id == 0) {
                std::unique_lock<std::mutex> lock(mutex);
                released.wait(lock, [&] { return release; });
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(id);
            }
            --running;
        };
    };
    {
        SerialJobs jobs;
        for (int id = 0; id < 6; ++id) {
            jobs.start(job(id));
        }
        {
            // Set under the mutex that the waiting job checks it with, so the wake-up cannot fall
            // between its check and its wait.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
    }  // queued jobs outlive their starter
    // Has to come before the checks and the end of the test, because the jobs still use the local
    // variables.
    ConfigTest::waitForJobs();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
