/*
 * Checks the settings store against an ini file under the fixture's home: what reads return before
 * a file is opened, how stored texts become typed values, which text forms are written, and what
 * eight writing threads leave behind. Reads are tested on raw text that the fixture writes itself,
 * so they do not depend on the store's own writing. Writes are checked outside the store, in the
 * file's bytes or through a second QSettings, once sync() has run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <memory>
#include <vector>

#include "App/ConfigData.h"
#include "TempHome.h"

namespace {

class ConfigDataTest : public TestSupport::TempHomeTest {
protected:
    QString iniPath() const { return homePath() + "/store/settings.ini"; }

    // Call this before open(), so that the store finds these texts. The QFile closes when the
    // method returns, which puts the bytes on disk.
    void writeRaw(const QByteArray& text) {
        QDir().mkpath(homePath() + "/store");
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(ConfigDataTest, UnopenedStoreGivesDefaultsAndWritesNothing) {
    ConfigData store;
    // Both fallbacks are tried, so a fixed answer of either kind would fail one of the two lines.
    EXPECT_TRUE(store.getBool("G", "b", true));
    EXPECT_FALSE(store.getBool("G", "b", false));
    EXPECT_EQ(store.getInt("G", "i", -7), -7);
    EXPECT_EQ(store.getString("G", "s", "dflt"), QString("dflt"));
    EXPECT_EQ(store.getPoint("G", "p", QPoint(3, 4)), QPoint(3, 4));
    EXPECT_EQ(store.getSize("G", "z", QSize(5, 6)), QSize(5, 6));

    // These writes have no file behind them and must vanish: the read after sync() still gives the
    // fallback -7, not 1.
    store.setBool("G", "b", false);
    store.setInt("G", "i", 1);
    store.setString("G", "s", "x");
    store.setPoint("G", "p", QPoint(1, 1));
    store.setSize("G", "z", QSize(1, 1));
    store.sync();
    EXPECT_EQ(store.getInt("G", "i", -7), -7);
    // QDir::Files leaves out folders, so this finds stray files directly in the home only. The ini
    // path lies one level deeper and is checked by itself.
    EXPECT_TRUE(QDir(homePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ConfigDataTest, TypedReadsOfStoredTexts) {
    writeRaw(
        "[G]\n"
        "intText=abc\nintGood=42\n"
        "boolEmpty=\nboolZero=0\nboolFalse=FaLsE\nboolYes=yes\nboolTrue=true\n"
        "pointText=abc\npointGood=@Point(3 -4)\n"
        "sizeZero=@Size(0 0)\nsizeNegative=@Size(-1 5)\nsizeGood=@Size(1280 720)\nsizeText=abc\n");
    ConfigData store;
    store.open(iniPath());

    // A key that is present but holds no number reads as 0, not as the fallback 9.
    EXPECT_EQ(store.getInt("G", "intText", 9), 0);
    EXPECT_EQ(store.getInt("G", "intGood", 9), 42);

    // The fallback is true in every row, so a false result must come from the stored text: empty,
    // 0, or "false" in mixed case. boolMissing is not in the file and gets the fallback.
    const struct {
        const char* key;
        bool expected;
    } bools[] = {{"boolEmpty", false}, {"boolZero", false}, {"boolFalse", false},
                 {"boolYes", true},    {"boolTrue", true},  {"boolMissing", true}};
    for (const auto& row : bools) {
        EXPECT_EQ(store.getBool("G", row.key, true), row.expected) << row.key;
    }

    // An unreadable point gives the null point (0, 0); only the missing key gets the fallback (1,
    // 1).
    EXPECT_TRUE(store.getPoint("G", "pointText", QPoint(1, 1)).isNull());
    EXPECT_EQ(store.getPoint("G", "pointGood", QPoint(1, 1)), QPoint(3, -4));
    EXPECT_EQ(store.getPoint("G", "pointMissing", QPoint(1, 1)), QPoint(1, 1));

    // Sizes are stricter than points: unreadable text, 0x0 and a negative side all give the
    // fallback, just as a missing key does.
    const QSize fallback(800, 600);
    const struct {
        const char* key;
        QSize expected;
    } sizes[] = {{"sizeZero", fallback},
                 {"sizeNegative", fallback},
                 {"sizeText", fallback},
                 {"sizeMissing", fallback},
                 {"sizeGood", QSize(1280, 720)}};
    for (const auto& row : sizes) {
        EXPECT_EQ(store.getSize("G", row.key, fallback), row.expected) << row.key;
    }
}

TEST_F(ConfigDataTest, ValuesStayInTheirGroupAndTakeTheIniForms) {
    {
        ConfigData store;
        store.open(iniPath());
        store.setString("HOME", "name", "first");
        store.setPoint("HOME", "pos", QPoint(10, 20));
        store.setSize("HOME", "size", QSize(30, 40));
        store.setBool("HOME", "flag", true);
        EXPECT_EQ(store.getString("HOME", "name", "none"), QString("first"));
        EXPECT_EQ(store.getString("OTHER", "name", "none"), QString("none"));
        EXPECT_EQ(store.getString("", "name", "none"), QString("none"));
        store.sync();
    }
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The raw bytes are compared, so a changed form on disk shows up even if the store could still
    // read it back.
    EXPECT_TRUE(text.contains("[HOME]")) << text.constData();
    EXPECT_TRUE(text.contains("pos=@Point(10 20)")) << text.constData();
    EXPECT_TRUE(text.contains("size=@Size(30 40)")) << text.constData();
    EXPECT_TRUE(text.contains("flag=true")) << text.constData();
}

TEST_F(ConfigDataTest, EightThreadsWritingTheirOwnGroupsEndInTheirSections) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 200;
    auto store = std::make_unique<ConfigData>();
    store->open(iniPath());
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&store, t] {
            const QString group = QString("group%1").arg(t);
            for (int k = 0; k < kKeys; ++k) {
                // Values are unique across threads because k stays below 1000: thread 3, key 5
                // stores 3005. A value that lands in another thread's group is therefore noticed.
                store->setInt(group, QString("key%1").arg(k), t * 1000 + k);
                // A read between the writes of the others must see this thread's own group.
                if (store->getInt(group, QString("key%1").arg(k), -1) != t * 1000 + k) {
                    // The mismatch is noted as an extra key, so the group ends with 201 keys and
                    // the count of kKeys below fails.
                    store->setString(group, "error", "read back failed");
                }
            }
        }));
        threads.back()->start();
    }
    // The lambdas hold the store by reference, so the threads have to end before it is synced and
    // destroyed.
    for (auto& thread : threads) {
        ASSERT_TRUE(thread->wait(30000));
    }
    store->sync();
    store.reset();

    QSettings check(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(check.childGroups().size(), kThreads);
    for (int t = 0; t < kThreads; ++t) {
        check.beginGroup(QString("group%1").arg(t));
        EXPECT_EQ(check.childKeys().size(), kKeys) << t;
        for (int k = 0; k < kKeys; ++k) {
            ASSERT_EQ(check.value(QString("key%1").arg(k)).toInt(), t * 1000 + k) << t << " " << k;
        }
        // Without this the next beginGroup() would nest, looking for group0/group1 instead of
        // group1.
        check.endGroup();
    }
}

}  // namespace
