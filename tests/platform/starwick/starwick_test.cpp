/*
 * Drives the Starwick calls against a folder in the test's home and checks what they leave on
 * disk: a JSON record with the merged configuration and a started flag, and a text index with one
 * dump path per line. A call returns 0 when it succeeds and a negative number when it refuses its
 * input. Init comes first because it names the folder that the later calls write to.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "TempHome.h"
#include "starwick/starwick.h"

namespace {

class Starwick : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        folder_ = homePath() + "/dumps";
        ASSERT_EQ(Starwick_Init(QFile::encodeName(folder_).constData(), 0, 3, 2000), 0);
    }
    QByteArray read(const char* file) const {
        // A file that cannot be opened reads as empty bytes, which recorded() turns into an empty
        // object.
        QFile f(folder_ + "/" + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject recorded() const { return QJsonDocument::fromJson(read(kStarwickConfigFile)).object(); }

    QString folder_;
};

TEST_F(Starwick, ConfigurationKeysMergeAndBadTextChangesNothing) {
    ASSERT_EQ(Starwick_SetConfig(R"({"app_version":"1.0","channel":"c"})"), 0);
    ASSERT_EQ(Starwick_SetConfig(R"({"app_version":"2.0","user_id":"u"})"), 0);
    // The raw bytes are kept, so even a rewrite with the same meaning but other formatting would
    // show up after the refused calls.
    const QByteArray before = read(kStarwickConfigFile);
    for (const char* bad : {"not json", "[1,2]", R"({"user_id":)", ""}) {
        EXPECT_LT(Starwick_SetConfig(bad), 0) << bad;
        EXPECT_LT(Starwick_InstallCrashReport(bad), 0) << bad;
    }
    EXPECT_LT(Starwick_SetConfig(nullptr), 0);
    EXPECT_EQ(read(kStarwickConfigFile), before);
    // The second call replaced app_version and added user_id, while channel survived from the
    // first.
    const QJsonObject expected{{"app_version", "2.0"}, {"channel", "c"}, {"user_id", "u"}};
    EXPECT_EQ(recorded().value("config").toObject(), expected);
    EXPECT_FALSE(recorded().value("started").toBool());
    ASSERT_EQ(Starwick_Start(), 0);
    EXPECT_TRUE(recorded().value("started").toBool());
}

TEST_F(Starwick, DumpIndexOutlivesAFreshStart) {
    ASSERT_EQ(Starwick_CrashReport("/d/a.dmp", 0), 0);
    // Init again on the same folder plays a restart: the dump index goes on growing, but the
    // recorded configuration starts empty.
    ASSERT_EQ(Starwick_Init(QFile::encodeName(folder_).constData(), 0, 3, 2000), 0);
    ASSERT_EQ(Starwick_CrashReport("/d/b.dmp", 0), 0);
    EXPECT_LT(Starwick_CrashReport("", 0), 0);
    EXPECT_LT(Starwick_CrashReport(nullptr, 0), 0);
    EXPECT_EQ(read(kStarwickDumpIndexFile), "/d/a.dmp\n/d/b.dmp\n");
    EXPECT_TRUE(recorded().value("config").toObject().isEmpty());
    EXPECT_LT(Starwick_Init(nullptr, 0, 3, 2000), 0);
}

}  // namespace
