#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JsonLines.h"
#include "TempHome.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

using ostrel_sdk::IOstrelSDK;

GetClassObjectFunction classObjectExport() {
    static const GetClassObjectFunction function = reinterpret_cast<GetClassObjectFunction>(
        win::getProcAddress(win::loadLibrary(QStringLiteral("OstrelSDK.dll")), "GetClassObject"));
    return function;
}

std::unique_ptr<IOstrelSDK> makeSdk() {
    void* object = nullptr;
    if (classObjectExport() == nullptr || classObjectExport()(ostrel_sdk::kSdkClassGuid, &object) != 0) {
        return nullptr;
    }
    return std::unique_ptr<IOstrelSDK>(static_cast<IOstrelSDK*>(object));
}

// Collects the answers of asynchronous commands with the thread each arrived on.
class Answers {
public:
    ostrel_sdk::Callback callback() {
        return [this](const char* text) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.emplace_back(text != nullptr ? text : "");
            threads_.push_back(std::this_thread::get_id());
            arrived_.notify_all();
        };
    }
    // Waits for n answers (a generous bound against a hung SDK thread, never a timing assumption).
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= n; });
    }
    QJsonObject json(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return QJsonDocument::fromJson(QByteArray::fromStdString(texts_.at(i))).object();
    }
    std::thread::id thread(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.at(i);
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> texts_;
    std::vector<std::thread::id> threads_;
};

TEST(OstrelSdkLibrary, LoadsByItsWindowsNameAndHandsOutObjectsOnlyForItsClass) {
    EXPECT_EQ(win::sharedObjectName(QStringLiteral("OstrelSDK.dll")), QStringLiteral("libOstrelSDK.so"));
    ASSERT_NE(classObjectExport(), nullptr);

    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_NE(classObjectExport()("00000000-0000-0000-0000-000000000000", &object), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(classObjectExport()(nullptr, &object), 0);
    EXPECT_NE(classObjectExport()(ostrel_sdk::kSdkClassGuid, nullptr), 0);
    EXPECT_NE(makeSdk(), nullptr);

    QString error;
    EXPECT_EQ(win::loadLibrary(QStringLiteral("NoSuchLibrary.dll"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("libNoSuchLibrary.so"))) << error.toStdString();
}

TEST(OstrelSdkLibrary, CommandsAnswerOnTheSdkThreadInOrder) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    struct Case {
        const char* name;
        const char* param;
        int ret;
        QJsonValue data;
    };
    const Case cases[] = {
        {"all_set_env_and_gamebiz", R"({"env":"0","game_biz":"bz6w"})", 0,
         QJsonObject{{"env", "0"}, {"game_biz", "bz6w"}}},
        {"all_set_env_and_gamebiz", R"({"env":0,"game_biz":"bz6w"})", -2001, "invalid parameter"},
        {"all_set_env_and_gamebiz", R"({"env":"x","game_biz":"bz6w"})", -2001, "invalid parameter"},
        {"all_set_env_and_gamebiz", R"({"env":"1"})", -2001, "invalid parameter"},
        {"all_set_env_and_gamebiz", "not json", -2001, "invalid parameter"},
        {"all_set_device_id", "device-1", 0, "device-1"},
        {"all_set_language", "zh-cn", 0, "zh-cn"},
        {"launch_show_user_agreement_with_parameters", R"({"env":"0"})", 1, "user agreement not shown"},
        {"login_login", nullptr, 0,
         QJsonObject{{"app_id", "4"}, {"channel_id", "1"}, {"combo_token", "stand-in-combo-token"},
                     {"open_id", "10000001"}, {"account_type", 1}}},
        {"no_such_command", nullptr, -2002, "unknown command: no_such_command"},
    };
    Answers answers;
    for (const Case& c : cases) {
        sdk->invoke(c.name, c.param, answers.callback());
    }
    sdk->invoke("all_set_language", "en", {});  // an empty callback is allowed
    ASSERT_TRUE(answers.waitFor(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + " " + (cases[i].param ? cases[i].param : "null"));
        EXPECT_EQ(answers.json(i).value("ret").toInt(), cases[i].ret);
        EXPECT_EQ(answers.json(i).value("data"), cases[i].data);
        EXPECT_NE(answers.thread(i), std::this_thread::get_id());
        EXPECT_EQ(answers.thread(i), answers.thread(0));
    }
}

TEST(OstrelSdkLibrary, SynchronousCallAnswersAtOnceAndInitializeCallsBack) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    const char* text = sdk->call("all_set_device_id", "abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QJsonDocument::fromJson(text).object(), (QJsonObject{{"ret", 0}, {"data", "abc"}}));
    sdk->freeResult(text);

    Answers answers;
    sdk->initialize(answers.callback());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0).value("ret").toInt(), 0);
    EXPECT_EQ(sdk->plugin("unknown"), nullptr);
    EXPECT_EQ(sdk->plugin(nullptr), nullptr);
}

class OstrelSdkTelemetry : public TestSupport::TempHomeTest {
protected:
    QList<QJsonObject> records(const char* file) const {
        return TestSupport::readJsonLines(homePath() + "/report/" + file);
    }
};

TEST_F(OstrelSdkTelemetry, KeepsRecordsOnlyWhileItsReportIsStarted) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    auto* plugin = static_cast<ostrel_sdk::ITelemetryPlugin*>(sdk->plugin(ostrel_sdk::kTelemetryPluginGuid));
    ASSERT_NE(plugin, nullptr);

    plugin->logReport("before-dir", "{}", nullptr, false);
    plugin->setReportDirectory(QFile::encodeName(homePath() + "/report").constData(), nullptr, nullptr);
    plugin->logReport("before-start", "{}", nullptr, false);
    plugin->startLogReport("http://127.0.0.1:1/nimbra/dataUpload");
    plugin->logReport("url-1", R"({"a":1})", nullptr, false);
    plugin->kibanaReport("kibana-not-started", "{}", nullptr, false);
    plugin->stopLogReport("http://127.0.0.1:1/nimbra/dataUpload");
    plugin->logReport("after-stop", "{}", nullptr, false);
    plugin->startKibanaReport("http://127.0.0.1:1/kibana");
    plugin->kibanaReport("k", "plain text", nullptr, false);

    const QList<QJsonObject> log = records("telemetry-log.jsonl");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], (QJsonObject{{"event", "url-1"},
                                   {"endpoint", "http://127.0.0.1:1/nimbra/dataUpload"},
                                   {"data", QJsonObject{{"a", 1}}}}));
    const QList<QJsonObject> kibana = records("telemetry-kibana.jsonl");
    ASSERT_EQ(kibana.size(), 1);
    EXPECT_EQ(kibana[0].value("data").toString(), "plain text");
}

}  // namespace
