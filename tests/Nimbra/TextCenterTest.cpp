/*
 * Checks two kinds of language data: display texts looked up by key, and language keys turned into
 * ISO codes. Texts come from a built-in table until a JSON reply is fetched and kept in the
 * languages directory, where a later start finds it. The download cases go through the
 * process-wide request object, so its host is pointed at a scripted server for one case and put
 * back afterwards. The ISO cases read recorded telemetry to tell a real translation from a
 * fallback.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/LanguagesCenter.h"
#include "Config/TextCenter.h"
#include "ConfigTestSupport.h"
#include "HttpTestSupport.h"
#include "NetworkManager/HttpRequestManager.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "network/BaseHttpApi.h"

namespace {

// Holds a value of each JSON kind except null, so one download shows how strings, numbers,
// booleans, arrays and objects are turned into text.
const QByteArray kDownload =
    R"({"content_enqueue_failed":"新的排队文本","empty_key":"","number":3,"flag":true,
    "list":[1],"object":{"a":1}})";

// Where a download is kept and where a later load() reads it back. One case plants a broken file
// here before anything is loaded.
QString downloadedPath() {
    return PathHelper::languagesDir() + "/zh-cn.json";
}

class TextCenterTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The request object is the process's: later cases see the host it had before this one.
        originalHost = HttpRequestManager::instance()->requestLanguageJson()->url();
        // Must come after the old url is saved above, since this overwrites it on the shared
        // request object.
        HttpRequestManager::instance()->requestLanguageJson()->setHost(texts.url());
    }
    void TearDown() override {
        HttpRequestManager::instance()->requestLanguageJson()->setHost(originalHost);
        TempHomeTest::TearDown();
    }

    // The reply is queued before the request is started, and the wait covers the whole exchange,
    // so callers can check the file and the texts at once. A failed ASSERT leaves only this
    // helper, not the case that called it.
    void download(TextCenter& center, const QByteArray& reply, int httpStatus = 200) {
        texts.answer(reply, httpStatus);
        ASSERT_TRUE(ConfigTest::awaitExchange(HttpRequestManager::instance()->requestLanguageJson().data(),
                                              [&] { center.requestLanguageJson(); }));
    }

    // Built with the fixture object, so its url is already there when SetUp runs, and it outlives
    // TearDown, which takes the host off it.
    ConfigTest::ScriptedServer texts{"/texts"};
    QString originalHost;
};

TEST_F(TextCenterTest, BuiltInTextsBeforeAnyDownload) {
    HttpTest::LogCapture log;
    TextCenter center;
    // False only says that no kept file was read; the built-in table answers the lookups below all
    // the same.
    EXPECT_FALSE(center.load());
    EXPECT_EQ(log.count("Load local language file not exists:"), 1);
    EXPECT_EQ(center.text("content_enqueue_failed"), QString::fromUtf8("您已退出排队"));
    // An unknown key comes back as its own text. The empty key follows the same rule and so gives
    // an empty text.
    EXPECT_EQ(center.text("no_such_key"), QString("no_such_key"));
    EXPECT_EQ(center.text(""), QString(""));
}

TEST_F(TextCenterTest, DownloadedTextsComeFirstAndAreKeptForTheNextStart) {
    TextCenter center;
    center.load();
    download(center, kDownload);
    // The reply is kept byte for byte, line break included, not written out again from the parsed
    // object.
    EXPECT_EQ(ConfigTest::readFile(downloadedPath()), kDownload);
    // A downloaded empty string counts as a text, so empty_key gives "" and not its own name.
    // Arrays and objects also give "", while a key absent from the download falls back to the
    // built-in table and then to the key itself.
    const struct {
        const char* key;
        QString text;
    } table[] = {
        {"content_enqueue_failed", QString::fromUtf8("新的排队文本")},
        {"empty_key", ""},
        {"number", "3"},
        {"flag", "true"},
        {"list", ""},
        {"object", ""},
        {"content_enqueue_device_conflict", QString::fromUtf8("你已退出排队")},  // built in only
        {"missing_key", "missing_key"},
    };
    // Has made no request, so whatever it answers from the download was read from the file.
    TextCenter next;
    EXPECT_TRUE(next.load());
    for (const auto& row : table) {
        EXPECT_EQ(center.text(row.key), row.text) << row.key;
        EXPECT_EQ(next.text(row.key), row.text) << row.key;
    }
}

TEST_F(TextCenterTest, BadDownloadsAreNotWritten) {
    TextCenter center;
    center.load();
    // A good download goes first, so that each bad one has a file and a text it could spoil.
    download(center, kDownload);
    const struct {
        const char* name;
        QByteArray body;
        int status;
        bool unwritable;
    } table[] = {
        {"a JSON array", "[\"a\"]", 200, false},
        {"malformed", "{\"content_enqueue_failed\":", 200, false},
        {"empty body", "", 200, false},
        {"transport failure", "{}", 500, false},
        {"cannot be written", R"({"content_enqueue_failed":"a text long enough for the limit"})", 200, true},
    };
    for (const auto& row : table) {
        {
            // Declared outside the if so that the limit lasts through the download, and inside the
            // block so that it is lifted before the file is read back and the next row runs. The
            // body of that row is longer than 16 bytes.
            std::unique_ptr<ConfigTest::FileSizeLimit> limit;
            if (row.unwritable) {
                limit = std::make_unique<ConfigTest::FileSizeLimit>(16);
            }
            download(center, row.body, row.status);
        }
        EXPECT_EQ(ConfigTest::readFile(downloadedPath()), kDownload) << row.name;
        EXPECT_EQ(center.text("content_enqueue_failed"), QString::fromUtf8("新的排队文本")) << row.name;
    }
    // One good download and five bad ones: a failed exchange is not repeated.
    EXPECT_EQ(texts.count(), 6);
}

TEST_F(TextCenterTest, ABrokenFileFromAnEarlierRunLeavesTheBuiltInTable) {
    // Valid JSON, but an array where an object of keys is needed, so load() refuses it.
    ASSERT_TRUE(ConfigTest::writeFile(downloadedPath(), "[1, 2]"));
    TextCenter center;
    EXPECT_FALSE(center.load());
    EXPECT_EQ(center.text("content_enqueue_failed"), QString::fromUtf8("您已退出排队"));
}

class LanguagesTest : public TestSupport::TempHomeTest {
protected:
    ConfigTest::RecordingExecutor telemetry;
};

TEST_F(LanguagesTest, KeysTranslateByTheTableThenByTheirFirstPart) {
    // The whole key is tried before its first part: zh-TW has its own entry, while zh-HK falls
    // back to zh and gives zh-CN. Case matters, so EN fails, and -en fails because its first part
    // is empty. A failure still yields zh-CN, and only the telemetry message sets it apart from a
    // real zh-CN.
    const struct {
        const char* key;
        const char* iso;
        bool failed;
    } table[] = {
        {"en", "en-US", false},    {"en-GB", "en-US", false}, {"zh", "zh-CN", false},
        {"zh-cn", "zh-CN", false}, {"zh-HK", "zh-CN", false}, {"zh-TW", "zh-TW", false},
        {"zh-tw", "zh-TW", false}, {"pt-BR", "pt-PT", false}, {"ja", "ja-JP", false},
        {"ko", "ko-KR", false},    {"es", "es-ES", false},    {"fr", "fr-FR", false},
        {"id", "id-ID", false},    {"ru", "ru-RU", false},    {"th", "th-TH", false},
        {"vi", "vi-VN", false},    {"de-AT", "de-DE", false}, {"tr", "tr-TR", false},
        {"it", "it-IT", false},    {"EN", "zh-CN", true},     {"unknown", "zh-CN", true},
        {"", "zh-CN", true},       {"-en", "zh-CN", true},
    };
    for (const auto& row : table) {
        // Messages pile up over the whole case, so each row looks only at those added after this
        // count.
        const int before = telemetry.stepMessages().size();
        EXPECT_EQ(LanguagesCenter::toIsoCode(row.key), QString(row.iso)) << row.key;
        const QStringList steps = telemetry.stepMessages().mid(before);
        if (row.failed) {
            EXPECT_EQ(steps,
                      QStringList{
                          QStringLiteral("Language key(%1) translate to ISO code is failed.").arg(row.key)});
        } else {
            EXPECT_TRUE(steps.isEmpty()) << row.key;
        }
    }
}

TEST_F(LanguagesTest, TheBoxTableReplacesTheBuiltInOne) {
    // The value of language_system_code is a string that holds JSON itself, hence the escaped
    // quotes inside it.
    ASSERT_TRUE(ConfigTest::writeFile(PathHelper::configDir() + "/box.json",
                                      R"({"language_system_code": "{\"xx\": \"xx-XX\"}"})"));
    BoxCenter box;
    ASSERT_TRUE(box.load());
    BoxCenter::setCurrent(&box);
    EXPECT_EQ(LanguagesCenter::toIsoCode("xx"), QString("xx-XX"));
    EXPECT_EQ(LanguagesCenter::toIsoCode("xx-YY"), QString("xx-XX"));
    // The built-in entry for en is gone: the box table replaces the built-in one and is not merged
    // with it.
    EXPECT_EQ(LanguagesCenter::toIsoCode("en"), QString("zh-CN"));
    EXPECT_EQ(telemetry.stepMessages(), QStringList{"Language key(en) translate to ISO code is failed."});
}

TEST_F(LanguagesTest, SavedChoiceElseSystemLanguage) {
    EXPECT_EQ(LanguagesCenter::currentIsoLanguage(nullptr), QString("zh-CN"));

    LanguagesCenter derived;
    // A language derived from the system is only returned; the check below shows that nothing was
    // stored as the user's choice.
    EXPECT_EQ(LanguagesCenter::currentIsoLanguage(&derived),
              LanguagesCenter::toIsoCode(getSystemUiLanguage()));
    EXPECT_EQ(ConfigCenter::instance()->gameDisplayLanguage(), QString());

    ConfigCenter::instance()->setGameDisplayLanguage("ja-JP");
    LanguagesCenter saved;
    const int before = telemetry.stepMessages().size();
    EXPECT_EQ(LanguagesCenter::currentIsoLanguage(&saved), QString("ja-JP"));
    EXPECT_EQ(telemetry.stepMessages().size(), before);

    // The key is translated before it is stored, so en-GB is kept as en-US and both the getter and
    // the configuration give the ISO form.
    saved.saveGameDisplayLanguage("en-GB");
    EXPECT_EQ(LanguagesCenter::currentIsoLanguage(&saved), QString("en-US"));
    EXPECT_EQ(ConfigCenter::instance()->gameDisplayLanguage(), QString("en-US"));
    EXPECT_EQ(telemetry.stepMessages().last(),
              QString("Save game display language, origin key:en-GB, iso language key:en-US."));
    const QJsonObject record = telemetry.records().last();
    EXPECT_EQ(record.value("module_name").toString(), QString("actionStepsMsg"));
    EXPECT_TRUE(record.contains("recordTime"));
}

}  // namespace
