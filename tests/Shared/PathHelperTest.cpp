/*
 * Checks which folders the path helpers return and create, how they join a folder name to a path,
 * and how they probe a directory for writing. Fixture cases run in a temporary home under a fixed
 * application name, so the expected paths can be written out in full. The joining cases only
 * compare strings and do without the fixture.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "TempHome.h"
#include "Utils/PathHelper.h"

namespace {

// The application name is global to the process, so the fixture saves it and puts it back;
// otherwise later tests in the same binary would build paths with this one. The base class is set
// up first and torn down last.
class PathHelperTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        savedName_ = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName("VeyraNimbra");
    }
    void TearDown() override {
        QCoreApplication::setApplicationName(savedName_);
        TempHomeTest::TearDown();
    }
    QString savedName_;
};

TEST_F(PathHelperTest, FolderTreeIsCreatedUnderTheGenericDataLocation) {
    const QString app = home().dataHome() + "/VeyraNimbra";
    // A call through a function pointer can't use default arguments, so the loop passes a name
    // each time.
    const std::pair<QString (*)(const QString&), const char*> table[] = {
        {PathHelper::cacheDir, "/cache"},           {PathHelper::configDir, "/config"},
        {PathHelper::crashDumpsDir, "/CrashDumps"}, {PathHelper::languagesDir, "/languages"},
        {PathHelper::logsDir, "/logs"},             {PathHelper::reportDir, "/report"},
        {PathHelper::gameDataDir, "/gameData"},     {PathHelper::patchDir, "/patch"},
        {PathHelper::updateDir, "/update"},
    };
    for (const auto& [function, folder] : table) {
        const QString expected = app + folder;
        // A null name falls back to the application name: cacheDir(QString()) and
        // cacheDir("VeyraNimbra") both give <dataHome>/VeyraNimbra/cache.
        EXPECT_EQ(function(QString()), expected);
        EXPECT_EQ(function("VeyraNimbra"), expected);
        EXPECT_TRUE(QDir(expected).exists()) << folder;
    }
    EXPECT_EQ(PathHelper::appDataDir(), app);
    EXPECT_EQ(PathHelper::configDir("Other"), home().dataHome() + "/Other/config");
    // Asked from Qt instead of spelled out, because the pictures folder can depend on the user's
    // desktop settings.
    const QString pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first();
    EXPECT_EQ(PathHelper::picturesDir(), pictures + "/VeyraNimbra");
    EXPECT_TRUE(QDir(pictures + "/VeyraNimbra").exists());
    EXPECT_EQ(PathHelper::languagesFolderName(), QString("languages"));
}

// Backslashes become slashes, doubled ones collapse and a trailing one goes. The folder is then
// appended unless the last component already equals it in any letter case, in which case the
// existing spelling stays. The whole component must match, so VeyraNimbraOld still gets a
// VeyraNimbra below it.
TEST(PathHelper, AppendFolderIfMissing) {
    const struct {
        const char* path;
        const char* folder;
        const char* expected;
    } table[] = {
        {"D:\\Shots\\", "VeyraNimbra", "D:/Shots/VeyraNimbra"},
        {"D:\\\\Shots\\\\", "VeyraNimbra", "D:/Shots/VeyraNimbra"},
        {"D:/Shots/veyranimbra/", "VeyraNimbra", "D:/Shots/veyranimbra"},
        {"D:/Shots/VeyraNimbra", "VeyraNimbra", "D:/Shots/VeyraNimbra"},
        {"D:\\Shots\\", "", "D:/Shots"},
        {"/home/u/pics", "VeyraNimbra", "/home/u/pics/VeyraNimbra"},
        {"/home/u/VeyraNimbraOld", "VeyraNimbra", "/home/u/VeyraNimbraOld/VeyraNimbra"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(PathHelper::appendFolderIfMissing(row.path, row.folder), QString(row.expected)) << row.path;
    }
}

TEST_F(PathHelperTest, WritabilityProbeLeavesNothingAndSparesExistingFiles) {
    const QString folder = homePath() + "/shots/new";
    EXPECT_TRUE(PathHelper::isDirectoryWritable(folder));
    EXPECT_TRUE(QDir(folder).exists());
    // Hidden entries are listed too, so a leftover probe file with a leading dot would also be
    // found.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // A file the user keeps there, even one named like a probe, is never touched.
    for (const char* name : {"t.tmp", "photo.png"}) {
        // The file object ends with each pass, which closes it and flushes the text before the
        // next probe runs.
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    EXPECT_TRUE(PathHelper::isDirectoryWritable(folder));
    QFile kept(folder + "/t.tmp");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    // The content check above catches a probe that truncates a file; this count catches one that
    // deletes a file or leaves its own behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(PathHelperTest, FolderThatCannotBeCreatedIsNotWritable) {
    // A regular file in the middle of the path stops folder creation even for root, which
    // permission bits would not.
    QFile blocker(homePath() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(PathHelper::isDirectoryWritable(homePath() + "/file/sub"));
}

}  // namespace
