/*
 * Checks how DataCenter finds the block of numbers and the enciphered configuration that an
 * installer image carries behind its archive. The fixture writes an image, makes it the program's
 * own file and constructs a DataCenter, which reads the file in its constructor and logs what it
 * found. The tests then compare the getters and the captured log lines with the image's values, or
 * with the defaults when the block is damaged.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DataCenter.h"
#include "ImageFixture.h"
#include "QtMessageCapture.h"
#include "win/module_file.h"

namespace {

// Has to match the text DataCenter logs, since the tests count it: once when no valid block is
// found, otherwise not at all.
const char* const kNoBlock = "can't find cookie data, ReadConfig failed";

class DataCenterTest : public ::testing::Test {
protected:
    // The override is global, so left in place it would point later tests at a file in a folder
    // that has been deleted.
    void TearDown() override { win::setModuleFileNameForTest(QString()); }

    // A data centre over the image with these bytes, with the messages its reading logged.
    std::unique_ptr<DataCenter> open(const QByteArray& bytes) {
        // Must come before the construction below, because the constructor already reads the file.
        win::setModuleFileNameForTest(image.write(dir.path(), bytes));
        TestSupport::QtMessageCapture capture;
        auto center = std::make_unique<DataCenter>();
        // Copied out here because the capture ends with this method, while the tests examine the
        // messages later.
        messages = capture.messages();
        return center;
    }
    int logged(const QString& text) const {
        int n = 0;
        for (const QString& m : messages) {
            // Counts messages, not occurrences: a message containing the text twice still adds
            // one.
            n += m.contains(text) ? 1 : 0;
        }
        return n;
    }
    // The full state after a failed read: one log line, zero for the numbers, an unloaded
    // configuration and zh-cn as sole language, both in the record and in the language operator
    // built on it.
    void expectNoBlock(const DataCenter& center, const char* what) {
        EXPECT_EQ(logged(kNoBlock), 1) << what;
        EXPECT_EQ(center.needSpace(), 0) << what;
        EXPECT_EQ(center.archiveSize(), 0) << what;
        EXPECT_EQ(center.compressDataPos(), 0) << what;
        EXPECT_FALSE(center.config().IsLoaded) << what;
        EXPECT_TRUE(center.productName().isEmpty()) << what;
        EXPECT_EQ(center.config().SupportLanguage, QStringList{"zh-cn"}) << what;
        EXPECT_EQ(center.languageOperator().supportLanguages(), QStringList{"zh-cn"}) << what;
        EXPECT_EQ(center.languageOperator().defaultLanguage(), QString("zh-cn")) << what;
    }

    QTemporaryDir dir;
    InstallerTest::Image image;
    QStringList messages;
};

TEST_F(DataCenterTest, ReadsTheBlockOfItsOwnFile) {
    auto center = open(image.bytes());
    EXPECT_EQ(logged(kNoBlock), 0);
    EXPECT_EQ(center->needSpace(), image.needSpace);
    EXPECT_EQ(center->archiveSize(), image.archive.size());
    EXPECT_EQ(center->compressDataPos(), image.archivePos());
    // The three numbers are expected in a single message, so values logged separately or swapped
    // would not match.
    EXPECT_EQ(logged(QString("need space: %1 archive size: %2 compressDatapos: %3")
                         .arg(image.needSpace)
                         .arg(image.archive.size())
                         .arg(image.archivePos())),
              1)
        << messages.join('\n').toStdString();
    EXPECT_EQ(logged("read Config "), 1);
    EXPECT_EQ(logged("ProductName=\"Demo\""), 1);
    EXPECT_EQ(logged("hush-0001"), 0) << "the request key is never logged";
    EXPECT_TRUE(center->config().IsLoaded);
    EXPECT_EQ(center->productName(), QString("Demo"));
    EXPECT_EQ(center->languageOperator().supportLanguages(), QStringList({"zh-cn", "en-us"}));
    EXPECT_EQ(center->languageOperator().defaultLanguage(), QString("en-us"));
}

TEST_F(DataCenterTest, WithoutAValidBlockItStartsOnDefaults) {
    const QByteArray whole = image.bytes();
    const qint64 block = image.blockPos();
    // The numbers of the block are replaced at their offsets to point past what the file holds.
    auto patched = [&](int field, qint64 value) {
        QByteArray bytes = whole;
        // Overwrites eight bytes in place, so the file keeps its length. Field n sits at block + 8
        // * n: 2 is the archive's size, 3 its position and 4 the length of the configuration text,
        // so field 3 covers bytes 24 to 31 of the block.
        bytes.replace(int(block + 8 * field), 8, InstallerTest::int64(value));
        return bytes;
    };
    // The cuts follow the layout of five 8-byte numbers, 40 bytes, with the text behind them: 20
    // bytes stop in the middle of the third number, while 40 + 10 keep the numbers and lose most
    // of the text. A text length of 1 << 20 claims 1048576 bytes, more than the file holds, and -3
    // must be refused and not used as a length.
    const struct {
        const char* what;
        QByteArray bytes;
    } table[] = {
        {"no block at all", image.program + image.archive},
        {"cut inside the archive", whole.left(int(image.archivePos() + 100))},
        {"cut inside the block's numbers", whole.left(int(block + 20))},
        {"cut inside the configuration text", whole.left(int(block + 40 + 10))},
        {"archive past the block", patched(2, image.archive.size() + 9)},
        {"archive position 0", patched(3, 0)},
        {"archive size 0", patched(2, 0)},
        {"text longer than the file", patched(4, 1 << 20)},
        {"negative text length", patched(4, -3)},
    };
    for (const auto& row : table) {
        auto center = open(row.bytes);
        expectNoBlock(*center, row.what);
    }
    // A file that can't be opened logs its own message in addition to the usual one.
    win::setModuleFileNameForTest(dir.filePath("missing"));
    TestSupport::QtMessageCapture capture;
    DataCenter missing;
    EXPECT_EQ(capture.count(kNoBlock), 1);
    EXPECT_EQ(capture.count("Cannot open file"), 1);
}

TEST_F(DataCenterTest, AConfigurationOfAnotherKeyKeepsTheNumbers) {
    // Only the text is enciphered, so a foreign key spoils the configuration while the archive's
    // size and position stay readable.
    image.key = 99;
    auto center = open(image.bytes());
    EXPECT_EQ(logged(kNoBlock), 0);
    EXPECT_FALSE(center->config().IsLoaded);
    EXPECT_EQ(center->archiveSize(), image.archive.size());
    EXPECT_EQ(center->compressDataPos(), image.archivePos());
    EXPECT_TRUE(center->productName().isEmpty());
}

// The environment names are compared with case: prod, testing, sandbox and pre give false, whereas
// Prod and an empty value give true. The localized name falls back to ProductName when the entry
// for the language is empty or missing, as in the rows with an empty zh-cn and with en-us alone.
TEST_F(DataCenterTest, LocalizedNameAndEnvironment) {
    const struct {
        const char* json;
        QString localized;
        bool os;
    } table[] = {
        {R"({"ProductName":"P","EnvValue":"prod"})", "P", false},
        {R"({"ProductName":"P","EnvValue":"Prod"})", "P", true},
        {R"({"ProductName":"P","EnvValue":""})", "P", true},
        {R"({"ProductName":"P","EnvValue":"testing","I18nName":{"zh-cn":""}})", "P", false},
        {R"({"ProductName":"P","EnvValue":"sandbox","I18nName":{"en-us":"E"}})", "P", false},
        {R"({"ProductName":"P","EnvValue":"pre"})", "P", false},
    };
    for (const auto& row : table) {
        image.json = QString::fromUtf8(row.json);
        auto center = open(image.bytes());
        // Fatal, because a row whose JSON failed to load would be judged on default values.
        ASSERT_TRUE(center->config().IsLoaded) << row.json;
        EXPECT_EQ(center->localizedProductName(), row.localized) << row.json;
        EXPECT_EQ(center->isOsEnvironment(), row.os) << row.json;
    }
}

}  // namespace
