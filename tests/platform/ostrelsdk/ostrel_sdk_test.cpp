/*
 * Drives the SDK library through its exported class factory and checks what it answers, in which
 * order and on which thread. A test creates an object with makeSdk, registers fake dialogs, sends
 * commands by invoke or call, and then waits on a recorder that the SDK's thread fills under a
 * mutex. The sign-in and payment tests add an HTTP server on a loopback port, whose address
 * reaches the SDK through a deployment file named by an environment variable. The payment tests
 * also install a manual clock before the SDK starts, so poll intervals pass by advancing it
 * instead of sleeping.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "JsonLines.h"
#include "TempHome.h"
#include "common/time.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/library.h"

namespace {

using ostrel_sdk::IOstrelSDK;

// The library is loaded and the export looked up on the first call, and the result is kept for the
// whole run, a null one included. Callers therefore check for null before calling through it.
GetClassObjectFunction classObjectExport() {
    static const GetClassObjectFunction function = reinterpret_cast<GetClassObjectFunction>(
        win::getProcAddress(win::loadLibrary(QStringLiteral("OstrelSDK.dll")), "GetClassObject"));
    return function;
}

// Gives a ready SDK object, or null when the export is missing or returns non-zero. The caller
// owns it, and dropping the pointer is how the tests end the SDK and its worker. Each call makes a
// fresh object, so state passes from one to the next through configDir alone.
std::unique_ptr<IOstrelSDK> makeSdk(const QString& appDir = QString(), const QString& configDir = QString()) {
    void* object = nullptr;
    if (classObjectExport() == nullptr || classObjectExport()(ostrel_sdk::kSdkClassGuid, &object) != 0) {
        return nullptr;
    }
    std::unique_ptr<IOstrelSDK> sdk(static_cast<IOstrelSDK*>(object));
    // The encoded paths are temporaries that live until the end of this statement, so their
    // pointers are good for the duration of init and no longer.
    sdk->init(QFile::encodeName(appDir).constData(), "云·Veyra", "ostrel", QFile::encodeName(configDir).constData(), 9);
    return sdk;
}

// Collects the answers of asynchronous commands with the thread each arrived on.
class Answers {
public:
    // The function captures this object's address, so the object must still exist whenever the
    // function runs. It can be asked for repeatedly: all the functions append to the same lists,
    // and an index therefore means order of arrival, not which command was sent.
    ostrel_sdk::Callback callback() {
        return [this](const char* text) {
            // Text and thread id go in under one lock, so index i names the same answer in both
            // lists.
            std::lock_guard<std::mutex> lock(mutex_);
            // A std::string cannot be built from a null pointer, so a null answer is stored as an
            // empty text, which json() then turns into an empty object.
            texts_.emplace_back(text != nullptr ? text : "");
            threads_.push_back(std::this_thread::get_id());
            arrived_.notify_all();
        };
    }
    // Waits for n answers (a generous bound against a hung SDK thread, never a timing assumption).
    bool waitFor(size_t n) {
        // The count runs from construction, so a test that already has one answer waits for 2, not
        // for 1. Answers that came before the wait are seen too, because the predicate is tested
        // first. False means ten seconds went by.
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= n; });
    }
    // An index beyond the answers so far throws from at(), so wait for enough of them first. Text
    // that is not a JSON object gives an empty object.
    QJsonObject json(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return QJsonDocument::fromJson(QByteArray::fromStdString(texts_.at(i))).object();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_.size();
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

    // A non-null start value shows that a refused request clears the pointer; starting from null
    // would prove nothing.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_NE(classObjectExport()("00000000-0000-0000-0000-000000000000", &object), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(classObjectExport()(nullptr, &object), 0);
    // The class id is right here, so the refusal is due to the missing place for the result.
    EXPECT_NE(classObjectExport()(ostrel_sdk::kSdkClassGuid, nullptr), 0);
    EXPECT_NE(makeSdk(), nullptr);

    QString error;
    // The error names the file looked for on this platform, with the lib prefix and .so ending,
    // and not the Windows name the caller gave.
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
        // A QJsonValue can hold either an object or a string, and the commands answer with both.
        QJsonValue data;
    };
    // The first five rows vary one command: env has to be a string, so the number 0 fails where
    // "0" passes, and a text that is no number, a missing game_biz or broken JSON fail alike. The
    // later rows include interface commands for which nothing was registered.
    const Case cases[] = {
        {"all_set_env_and_gamebiz", R"({"env":"0","game_biz":"bz6w"})", 0,
         QJsonObject{{"env", "0"}, {"game_biz", "bz6w"}}},
        {"all_set_env_and_gamebiz", R"({"env":0,"game_biz":"bz6w"})", -2001, "invalid parameter"},
        {"all_set_env_and_gamebiz", R"({"env":"x","game_biz":"bz6w"})", -2001, "invalid parameter"},
        {"all_set_env_and_gamebiz", R"({"env":"1"})", -2001, "invalid parameter"},
        {"all_set_env_and_gamebiz", "not json", -2001, "invalid parameter"},
        {"all_set_device_id", "device-1", 0, "device-1"},
        {"all_set_language", "zh-cn", 0, "zh-cn"},
        {"launch_show_user_agreement_with_parameters", R"({"env":"0"})", -2, "no user agreement interface"},
        {"login_login", nullptr, -3001, "no account login interface"},
        {"login_logout", nullptr, -3001, "no logout tips interface"},
        {"login_logout_without_confirm", nullptr, 0, "logged out"},
        {"web_show_user_agreement", "", 0, "web_show_user_agreement"},
        {"web_show_privacy_protocol", "", 0, "web_show_privacy_protocol"},
        {"web_show_minors_privacy_protocol", "", 0, "web_show_minors_privacy_protocol"},
        {"login_open_user_center", "", 0, "login_open_user_center"},
        {"no_such_command", nullptr, -2002, "unknown command: no_such_command"},
    };
    Answers answers;
    // Everything is sent before the first wait, so finding answer i equal to row i proves the
    // order and not just the content.
    for (const Case& c : cases) {
        sdk->invoke(c.name, c.param, answers.callback());
    }
    // This command adds no answer, which is why the wait below asks for the number of rows and not
    // one more.
    sdk->invoke("all_set_language", "en", {});  // an empty callback is allowed
    ASSERT_TRUE(answers.waitFor(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + " " + (cases[i].param ? cases[i].param : "null"));
        EXPECT_EQ(answers.json(i).value("ret").toInt(), cases[i].ret);
        EXPECT_EQ(answers.json(i).value("data"), cases[i].data);
        // The first check keeps answers off the calling thread, and the second holds them all to
        // one single thread.
        EXPECT_NE(answers.thread(i), std::this_thread::get_id());
        EXPECT_EQ(answers.thread(i), answers.thread(0));
    }
}

TEST(OstrelSdkLibrary, TheNoticeClosesAfterLaterCommandsAndEveryCommandIsRecordedInOrder) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    Answers answers;
    // The notice is sent first but answers second: it stays open while the later command is
    // handled, and its answer reports the close.
    sdk->invoke("notice_show_custom_notice", R"({"region":"nq_cn"})", answers.callback());
    sdk->invoke("login_open_user_center", "", answers.callback());
    sdk->invoke("all_set_language", "en", {});
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.json(0).value("ret").toInt(), 0);  // the user centre's answer comes first
    EXPECT_EQ(answers.json(1), (QJsonObject{{"path", "close"}}));
    EXPECT_NE(answers.thread(1), std::this_thread::get_id());

    // The record is read synchronously. Its text belongs to the SDK, so it is parsed before
    // freeResult gives it back.
    const char* text = sdk->call(ostrel_sdk::kReceivedCommandsCall, nullptr);
    ASSERT_NE(text, nullptr);
    const QJsonObject record = QJsonDocument::fromJson(text).object();
    sdk->freeResult(text);
    EXPECT_EQ(record.value("ret").toInt(), 0);
    // Parameters are kept exactly as sent, and a command without a callback is recorded too. The
    // call that reads the record does not appear in it.
    EXPECT_EQ(
        record.value("data").toArray(),
        (QJsonArray{QJsonObject{{"name", "notice_show_custom_notice"}, {"param", R"({"region":"nq_cn"})"}},
                    QJsonObject{{"name", "login_open_user_center"}, {"param", ""}},
                    QJsonObject{{"name", "all_set_language"}, {"param", "en"}}}));
}

TEST(OstrelSdkLibrary, ANoticeStillOpenWhenTheSdkGoesNeverAnswers) {
    // Declared outside the block so that it outlives the SDK object, whose end is the closing
    // brace below. An answer given during shutdown would still land here and be counted.
    Answers answers;
    {
        auto sdk = makeSdk();
        ASSERT_NE(sdk, nullptr);
        sdk->invoke("notice_show_custom_notice", "{}", answers.callback());
    }
    EXPECT_EQ(answers.count(), 0u);
}

TEST(OstrelSdkLibrary, SynchronousCallAnswersAtOnceAndInitializeCallsBack) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    // The result is returned directly, in the same ret and data form that invoke delivers to a
    // callback, and goes back through freeResult once parsed.
    const char* text = sdk->call("all_set_device_id", "abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QJsonDocument::fromJson(text).object(), (QJsonObject{{"ret", 0}, {"data", "abc"}}));
    sdk->freeResult(text);

    Answers answers;
    sdk->initialize(answers.callback());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0).value("ret").toInt(), 0);
    // An unknown plugin id and a null one both give null, so a caller has to check before casting
    // the pointer.
    EXPECT_EQ(sdk->plugin("unknown"), nullptr);
    EXPECT_EQ(sdk->plugin(nullptr), nullptr);
}

class OstrelSdkTelemetry : public TestSupport::TempHomeTest {
protected:
    // Reads the JSON lines written below the temporary home, where the test points the plugin's
    // report directory.
    QList<QJsonObject> records(const char* file) const {
        return TestSupport::readJsonLines(homePath() + "/report/" + file);
    }
};

TEST_F(OstrelSdkTelemetry, KeepsRecordsOnlyWhileItsReportIsStarted) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    auto* plugin = static_cast<ostrel_sdk::ITelemetryPlugin*>(sdk->plugin(ostrel_sdk::kTelemetryPluginGuid));
    ASSERT_NE(plugin, nullptr);

    // Of the four log reports one may survive: this one has no directory yet, the next has no
    // started report, "url-1" is kept, and the last comes after the stop.
    plugin->logReport("before-dir", "{}", nullptr, false);
    plugin->setReportDirectory(QFile::encodeName(homePath() + "/report").constData(), nullptr, nullptr);
    plugin->logReport("before-start", "{}", nullptr, false);
    plugin->startLogReport("http://127.0.0.1:1/nimbra/dataUpload");
    plugin->logReport("url-1", R"({"a":1})", nullptr, false);
    // The log report is running here but the kibana one is not; each has its own start, so this
    // record is dropped.
    plugin->kibanaReport("kibana-not-started", "{}", nullptr, false);
    plugin->stopLogReport("http://127.0.0.1:1/nimbra/dataUpload");
    plugin->logReport("after-stop", "{}", nullptr, false);
    plugin->startKibanaReport("http://127.0.0.1:1/kibana");
    // The data is not JSON and so is kept as a string, whereas the {"a":1} of "url-1" becomes an
    // object in its record.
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

// The client's agreement page as the SDK sees it: every call with the thread it came on.
class AgreementPage : public ostrel_sdk::IOstrelSDKUserAgreementDialogBase {
public:
    // Keeps the last two of the five functions so that a test can play the player's click. They
    // are stored in the same locked section as the call, so a test that has waited for the call
    // also finds them set.
    void showAgreementPage(bool, ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback,
                           ostrel_sdk::VoidCallback accept, ostrel_sdk::VoidCallback refuse) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("show");
        threads.push_back(std::this_thread::get_id());
        acceptCallback = std::move(accept);
        refuseCallback = std::move(refuse);
        changed.notify_all();
    }
    // The refused and accepted flows both reach this right after the show, so waiting for two
    // calls means the page is fully set up.
    void setThirdPrivacyCallback(ostrel_sdk::VoidCallback) override { note("third"); }
    void hideAgreementPage() override { note("hide"); }
    bool isAgreementPageShowing() override { return false; }

    // Counts calls since construction, and the list is not cleared in between. False means that
    // ten seconds passed.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
    // Returns a copy made under the lock, since the SDK's thread may still be adding calls.
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Takes the mutex itself, and the mutex is not recursive. That is why showAgreementPage, which
    // already holds it, appends its own entry instead of calling this.
    void note(const char* call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    ostrel_sdk::VoidCallback acceptCallback;
    ostrel_sdk::VoidCallback refuseCallback;
};

class OstrelSdkScripted : public TestSupport::TempHomeTest {
protected:
    QString configDir() const { return homePath() + "/config"; }
};

TEST_F(OstrelSdkScripted, TheAgreementIsAskedUntilAcceptedAndTheAnswerComesFromTheWorker) {
    struct Case {
        const char* name;
        bool accept;
        int ret;
        std::vector<std::string> calls;
    };
    // The refusal has to come first: both rows share one configDir, and once an acceptance is
    // stored the page is not shown again.
    const Case cases[] = {
        {"refused", false, -1, {"show", "third"}},
        {"accepted", true, 0, {"show", "third", "hide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sdk = makeSdk(QString(), configDir());
        AgreementPage page;
        ASSERT_TRUE(sdk->registerInterface(ostrel_sdk::guid::kUserAgreement, &page));
        Answers answers;
        sdk->invoke("launch_show_user_agreement_with_parameters", R"({"env":"3"})", answers.callback());
        // Two calls, show and third, are due before the click. The accept and refuse functions are
        // set by then.
        ASSERT_TRUE(page.waitFor(2));
        EXPECT_NE(page.threads[0], std::this_thread::get_id());
        // The player's click arrives on the GUI thread; the answer still comes from the SDK's.
        (c.accept ? page.acceptCallback : page.refuseCallback)();
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_EQ(answers.json(0).value("ret").toInt(), c.ret);
        // The click ran on the test's thread, yet the answer carries the thread id that showed the
        // page.
        EXPECT_EQ(answers.thread(0), page.threads[0]);
        // The list is read as soon as the answer is in, so an accepted page must have been hidden
        // before the answer was given. A refused one is not hidden by the SDK.
        EXPECT_EQ(page.seen(), c.calls);
    }
    // The next start knows the answer and shows nothing.
    auto sdk = makeSdk(QString(), configDir());
    AgreementPage page;
    sdk->registerInterface(ostrel_sdk::guid::kUserAgreement, &page);
    Answers answers;
    sdk->invoke("launch_show_user_agreement_with_parameters", "{}", answers.callback());
    ASSERT_TRUE(answers.waitFor(1));
    // 1 stands apart from the 0 of a fresh acceptance: the answer came from the store, with no
    // page shown.
    EXPECT_EQ(answers.json(0).value("ret").toInt(), 1);
    EXPECT_TRUE(page.seen().empty());
    QFile store(configDir() + "/ostrel_sdk_store.json");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // One key is all that the refusal and the acceptance left between them.
    EXPECT_EQ(QJsonDocument::fromJson(store.readAll()).object(), (QJsonObject{{"agreement_accepted", true}}));
}

TEST_F(OstrelSdkScripted, AnAgreementClickAfterTheSdkIsGoneIsDropped) {
    // Outlives the SDK object created in the block below, because the page and its stored
    // functions are used after that object has gone.
    AgreementPage page;
    {
        auto sdk = makeSdk(QString(), configDir());
        sdk->registerInterface(ostrel_sdk::guid::kUserAgreement, &page);
        sdk->invoke("launch_show_user_agreement_with_parameters", "{}", {});
        // The functions must have arrived before the SDK is released, or there would be nothing to
        // click afterwards.
        ASSERT_TRUE(page.waitFor(2));
    }
    // The page still holds the SDK's function objects; the SDK object has been released.
    page.acceptCallback();
    page.refuseCallback();
    // Neither click reaches the page, and no store file appears: an acceptance given too late is
    // not remembered.
    EXPECT_EQ(page.seen(), (std::vector<std::string>{"show", "third"}));
    EXPECT_FALSE(QFile::exists(configDir() + "/ostrel_sdk_store.json"));
}

// A UI interface that only reads texts once the SDK has handed it its source.
class TextReader : public ostrel_sdk::IOstrelSDKLogoutTipsDialogBase {
public:
    void show(ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback) override {}
    void hide() override {}
    bool isShowing() override { return false; }
    // The base class takes the source first and the flag is raised after it, so a reader that has
    // waited for the flag can already get texts.
    void setContext(ostrel_sdk::IOstrelSDKUIContext* context) override {
        IOstrelSDKUIBase::setContext(context);
        std::lock_guard<std::mutex> lock(mutex);
        ready = true;
        changed.notify_all();
    }
    // The flag stays set, so this returns at once if the source came before the wait.
    bool waitReady() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ready; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
};

TEST_F(OstrelSdkScripted, RegisteredInterfacesGetChineseTextsForTheIdsThePagesRead) {
    auto sdk = makeSdk();
    TextReader reader;
    // Before registration the reader has no source, and its text is empty instead of an error.
    EXPECT_EQ(reader.text(205), "");
    EXPECT_FALSE(sdk->registerInterface(nullptr, &reader));
    EXPECT_FALSE(sdk->registerInterface(ostrel_sdk::guid::kLogoutTips, nullptr));
    ASSERT_TRUE(sdk->registerInterface(ostrel_sdk::guid::kLogoutTips, &reader));
    // Registration returns before the source is handed over, so reading texts at once could still
    // give empty ones.
    ASSERT_TRUE(reader.waitReady());
    const std::pair<int, const char*> known[] = {{205, "用户协议和隐私政策提示"}, {159, "拒绝"}, {222, "接受"},
                                                 {179, "《用户协议》"}, {178, "《隐私政策》"}};
    for (const auto& [id, text] : known) {
        EXPECT_EQ(reader.text(id), text) << id;
    }
    const std::string paragraph = reader.text(281);
    size_t markers = 0;
    // Each search resumes two characters on, just past the marker found, so no marker is counted
    // twice.
    for (size_t at = paragraph.find("%s"); at != std::string::npos; at = paragraph.find("%s", at + 2)) {
        ++markers;
    }
    // Whoever formats this paragraph has to supply exactly four strings, so a changed text must
    // keep four markers.
    EXPECT_EQ(markers, 4u);
    // Ids without a text, negative ones included, give an empty string.
    EXPECT_EQ(reader.text(1), "");
    EXPECT_EQ(reader.text(-5), "");
}

TEST_F(OstrelSdkScripted, TheAppKeyComesFromTheDeploymentFileInTheApplicationFolder) {
    const QString appDir = homePath() + "/app";
    QDir().mkpath(appDir);
    QFile ini(appDir + "/deployment.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[account_sdk]\nHOST=http://127.0.0.1:1/\nAPP_KEY=key-from-file\n");
    ini.close();
    // The other fixtures name their deployment file through this variable. Clearing it leaves the
    // file in the application folder to be found.
    qunsetenv("NIMBRA_DEPLOYMENT");
    auto sdk = makeSdk(appDir, configDir());
    const char* key = sdk->call("info_get_app_key", nullptr);
    ASSERT_NE(key, nullptr);
    // This call returns the bare key, not the ret and data object of other commands, so it is
    // compared as plain text.
    EXPECT_STREQ(key, "key-from-file");
    sdk->freeResult(key);
    // A text it never gave out is left alone.
    const char foreign[] = "not the sdk's";
    // The pointer is to a local array, so really freeing it would corrupt memory: the SDK has to
    // recognise the texts it gave out.
    sdk->freeResult(foreign);
    sdk->freeWebViewResult(const_cast<char*>(foreign));

    // With no deployment file in the folder the key is an empty text and not null, and it is
    // released like a real one.
    auto without = makeSdk(homePath() + "/nowhere", configDir());
    const char* none = without->call("info_get_app_key", nullptr);
    EXPECT_STREQ(none, "");
    without->freeResult(none);
}

// The in-game SDK's commands during a play session, by invoke and by call, and the web view.
TEST(OstrelSdkGameCommands, AnswerEnteringAndProductsAndTheWebViewRaisesItsMessage) {
    auto sdk = makeSdk();
    ASSERT_NE(sdk, nullptr);
    Answers notifications;
    // Notifications have a recorder of their own, so they do not shift the indexes of the
    // commands' answers.
    sdk->setNotificationCallback(notifications.callback());
    struct Case {
        const char* name;
        const char* param;
        QJsonObject answer;
    };
    const QJsonObject product{{"product_id", "stand-in-product-1"}, {"name", "stand-in product"}, {"price", 600},
                              {"currency", "CNY"}};
    const Case cases[] = {
        {"login_will_enter_game", R"({"role_id":"42"})", QJsonObject{{"ret", 0}}},
        {"login_get_product_list", "{}", QJsonObject{{"ret", 0}, {"data", QJsonArray{product}}}},
    };
    Answers answers;
    for (const Case& c : cases) {
        sdk->invoke(c.name, c.param, answers.callback());
        // Each command is sent both ways and has to give the same object, once directly and once
        // through the callback.
        const char* text = sdk->call(c.name, c.param);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(QJsonDocument::fromJson(text).object(), c.answer) << c.name;
        sdk->freeResult(text);
    }
    ASSERT_TRUE(answers.waitFor(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers.json(i), cases[i].answer) << cases[i].name;
    }
    // One notification for the invoke and one for the call, each on the SDK's thread.
    ASSERT_TRUE(notifications.waitFor(2));
    for (size_t i = 0; i < 2; ++i) {
        // The param arrives as the original JSON text inside a string, not as a nested object.
        EXPECT_EQ(notifications.json(i), (QJsonObject{{"event", "enter_game"}, {"param", R"({"role_id":"42"})"}}));
        EXPECT_NE(notifications.thread(i), std::this_thread::get_id());
    }

    std::mutex mutex;
    std::condition_variable raised;
    std::vector<std::pair<std::string, std::string>> messages;
    std::thread::id webThread;
    // The function fills locals of this test by reference from the SDK's thread, hence the lock,
    // and copies both texts into strings while it runs.
    sdk->setWebViewCallback([&](const char* function, const char* param) {
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(function, param);
        webThread = std::this_thread::get_id();
        raised.notify_all();
    });
    // Two results come from one request: the returned text, which must go back through
    // freeWebViewResult, and a message raised later through the callback, with the name
    // "close_page" turned into "on_close_page".
    void* result = sdk->invokeWebView("close_page", R"({"a":1})", {});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(QJsonDocument::fromJson(static_cast<const char*>(result)).object(), (QJsonObject{{"ret", 0}}));
    sdk->freeWebViewResult(result);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(raised.wait_for(lock, std::chrono::seconds(10), [&] { return !messages.empty(); }));
        EXPECT_EQ(messages.front(), (std::pair<std::string, std::string>{"on_close_page", R"({"a":1})"}));
        EXPECT_NE(webThread, std::this_thread::get_id());
    }
    // With the callback emptied the second close_page still returns a result but raises nothing,
    // so the message count stays at 1.
    sdk->setWebViewCallback({});
    result = sdk->invokeWebView("close_page", "{}", {});
    sdk->freeWebViewResult(result);
    // The SDK was declared before the locals its callback refers to and would otherwise outlive
    // them, so it is released by hand.
    sdk.reset();  // the worker ends: a message it still held is dropped, not raised
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace

namespace {

// What the SDK's flows call on the client's interfaces, in order, from the SDK's thread.
class UiRecord {
public:
    // The fakes report here from the SDK's thread. The thread ids gather in a set, which take()
    // leaves alone, so a test can check at its end where the calls came from.
    void note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        threads.insert(std::this_thread::get_id());
        changed.notify_all();
    }
    // Finds the call anywhere in the list, not just among new entries. An equal entry from an
    // earlier step would end the wait at once, so tests empty the list with take() between steps.
    bool waitFor(const std::string& call) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }
    // Hands over the calls so far and leaves the list empty, so the next comparison starts at this
    // point.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::set<std::thread::id> threads;
};

class LoginPage : public ostrel_sdk::IOstrelSDKAccountLoginDialogBase {
public:
    explicit LoginPage(UiRecord& record) : record(record) {}
    void hide() override { record.note("page.hide"); }
    bool isShowing() override { return false; }
    // Flattens the options into one line of text; std::to_string turns a true flag into 1 and a
    // false one into 0.
    void setOptions(const ostrel_sdk::AccountLoginOptions* options) override {
        record.note("page.options mode " + std::to_string(options->loginMode) + " qr " +
                    std::to_string(options->qrLoginEnabled) + " other " +
                    std::to_string(options->thirdPartyLoginEnabled));
    }
    // The functions are stored before the call is noted. The note wakes the waiting test, which
    // may click straight away. A null account is written as "<null>" to tell it from an empty one.
    void show(const char* account, ostrel_sdk::TwoTextCallback enter, ostrel_sdk::VoidCallback,
              ostrel_sdk::VoidCallback closed) override {
        enterGame = std::move(enter);
        close = std::move(closed);
        record.note(std::string("page.show ") + (account != nullptr ? account : "<null>"));
    }
    void setQRLoginCallback(ostrel_sdk::VoidCallback) override {}
    void setPhoneLoginCallback(ostrel_sdk::VoidCallback) override {}
    void setForgetPasswordCallback(ostrel_sdk::VoidCallback) override {}
    void setUserAgreementCallback(ostrel_sdk::VoidCallback) override {}
    void setPrivacyCallback(ostrel_sdk::VoidCallback) override {}
    // Kept so that a test can tick the agreement box by calling it with true.
    void setAgreeProtocolCallback(ostrel_sdk::BoolCallback callback) override { agree = std::move(callback); }

    UiRecord& record;
    ostrel_sdk::TwoTextCallback enterGame;
    ostrel_sdk::VoidCallback close;
    ostrel_sdk::BoolCallback agree;
};

class Tool : public ostrel_sdk::IOstrelSDKUIToolBase {
public:
    explicit Tool(UiRecord& record) : record(record) {}
    void showLoading() override { record.note("showLoading"); }
    void hideLoading() override { record.note("hideLoading"); }
    void showToast(const char* text) override { record.note(std::string("toast ") + text); }
    void showLoadingText(const char*) override {}
    void hideLoadingText() override {}
    // Adds " logo" when the flag is set, so that one string comparison covers both the text and
    // the flag.
    void showLoginSuccessToast(const char* text, void*, ostrel_sdk::VoidCallback, bool logo, int) override {
        record.note(std::string("success ") + text + (logo ? " logo" : ""));
    }
    void showAlertDialog(const char*, const char*, ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback, bool,
                         ostrel_sdk::BoolCallback, const char*) override {}
    void showConfirmDialog(const char*, const char*, const char*, ostrel_sdk::VoidCallback,
                           ostrel_sdk::VoidCallback) override {}
    UiRecord& record;
};

class Tips : public ostrel_sdk::IOstrelSDKLogoutTipsDialogBase {
public:
    explicit Tips(UiRecord& record) : record(record) {}
    // Stores both functions before noting the call, as the note releases the waiting test. A
    // second show replaces the functions of the first.
    void show(ostrel_sdk::VoidCallback onConfirm, ostrel_sdk::VoidCallback onCancel) override {
        confirm = std::move(onConfirm);
        cancel = std::move(onCancel);
        record.note("tips.show");
    }
    void hide() override { record.note("tips.hide"); }
    bool isShowing() override { return false; }
    UiRecord& record;
    ostrel_sdk::VoidCallback confirm;
    ostrel_sdk::VoidCallback cancel;
};

// The account service's password sign-in, in process: the bodies it got, and its scripted answer.
class AccountService {
public:
    // When the constructor returns the server is running and port holds its real number, so SetUp
    // can write the address into the deployment file straight away.
    AccountService() {
        server.Post("/sim/account/sdk/api/loginByPassword", [this](const httplib::Request& request,
                                                                   httplib::Response& response) {
            // Handlers run on the server's threads while the test scripts answers and reads
            // bodies, so both sides go through the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            bodies.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object());
            response.status = status;
            response.set_content(reply, "application/json");
        });
        // Lets the system choose a free port. Binding comes before the thread starts, so the
        // number is known without waiting for it.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Returning earlier could let a test end, and the destructor call stop, before the server
        // had begun to listen.
        while (!server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~AccountService() {
        // Stopping makes listen_after_bind return, which lets the join finish. Destroying a thread
        // that was not joined would end the process.
        server.stop();
        thread.join();
    }
    // The scripted answer stays in force for later requests until it is replaced.
    void answer(int code, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        status = code;
        reply = body;
    }
    QList<QJsonObject> received() {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies;
    }
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    int status = 200;
    std::string reply;
    QList<QJsonObject> bodies;
};

// Serves twice: put into the service's reply as data.account, and expected back unchanged as the
// data of the login answer.
const char kSignIn[] = R"({"app_id":"4","channel_id":"1","combo_token":"ct-1","open_id":"10000001","account_type":1})";

class OstrelSdkPasswordSignIn : public TestSupport::TempHomeTest {
protected:
    // The base class comes first because the file is written below homePath(). The path /sim/
    // matches the start of the service's route.
    void SetUp() override {
        TempHomeTest::SetUp();
        writeDeployment(QStringLiteral("http://127.0.0.1:%1/sim/").arg(service.port));
    }
    void TearDown() override {
        qunsetenv("NIMBRA_DEPLOYMENT");
        TempHomeTest::TearDown();
    }
    // Truncating lets a test replace the address written by SetUp. It has to do so before
    // startLogin, which creates the SDK.
    void writeDeployment(const QString& host) {
        QFile ini(homePath() + "/deployment.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(("[account_sdk]\nHOST=" + host + "\n").toUtf8());
        ini.close();
        qputenv("NIMBRA_DEPLOYMENT", QFile::encodeName(homePath() + "/deployment.ini"));
    }
    QString configDir() const { return homePath() + "/config"; }
    // Plays the part of an earlier session's store, so it must be called before startLogin creates
    // the SDK that reads it.
    void seedStore(const QByteArray& json) {
        QDir().mkpath(configDir());
        QFile store(configDir() + "/ostrel_sdk_store.json");
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(json);
    }
    // A missing file gives an empty array, the same as an empty file.
    QByteArray storeText() {
        QFile store(configDir() + "/ostrel_sdk_store.json");
        return store.open(QIODevice::ReadOnly) ? store.readAll() : QByteArray();
    }
    // A fresh SDK with the three interfaces, "login_login" sent; true once the page is shown.
    bool startLogin() {
        // On a second call the new SDK is created before the assignment releases the old one. The
        // store in configDir carries over between them.
        sdk = makeSdk(QString(), configDir());
        if (sdk == nullptr) {
            return false;
        }
        // A synchronous call, so the id is in place before the login. It comes back as device_id
        // in the body the service receives.
        sdk->call("all_set_device_id", "device-7");
        // The interfaces go in before the command: without an account login interface, login_login
        // would answer -3001 at once.
        sdk->registerInterface(ostrel_sdk::guid::kAccountLogin, &page);
        sdk->registerInterface(ostrel_sdk::guid::kUITool, &tool);
        sdk->registerInterface(ostrel_sdk::guid::kLogoutTips, &tips);
        sdk->invoke("login_login", nullptr, answers.callback());
        // Waiting for the account in the show call also checks it: a page shown with a different
        // one would time out and give false.
        return record.waitFor("page.show " + shownAccount);
    }
    // The player's enter-game click, from the GUI thread; the SDK's reaction is waited for.
    std::vector<std::string> enter(const char* account, const char* password, const std::string& last) {
        // The `last` text must be the final call of the reaction, since whatever came after it
        // would turn up in the next step's list. A missing call fails the test but still returns
        // what was recorded.
        page.enterGame(account, password);
        EXPECT_TRUE(record.waitFor(last)) << last;
        return record.take();
    }

    AccountService service;
    UiRecord record;
    LoginPage page{record};
    Tool tool{record};
    Tips tips{record};
    Answers answers;
    // Declared after the service, the record, the fakes and the answers. Members are destroyed in
    // reverse order, so the SDK goes first, while what it points to still exists.
    std::unique_ptr<IOstrelSDK> sdk;
    std::string shownAccount = "<null>";
};

TEST_F(OstrelSdkPasswordSignIn, TheServiceJudgesThePasswordAndOnlyARightOneAnswersTheLogin) {
    ASSERT_TRUE(startLogin());
    EXPECT_EQ(record.take(), (std::vector<std::string>{"page.options mode 3 qr 1 other 0", "page.show <null>"}));

    // Without the ticked box nothing is sent.
    EXPECT_EQ(enter("13800000000", "pw", "toast 请先阅读并同意用户协议和隐私政策"),
              std::vector<std::string>{"toast 请先阅读并同意用户协议和隐私政策"});
    EXPECT_TRUE(service.received().isEmpty());

    // One tick holds for the attempts that follow on this page, failed ones included.
    page.agree(true);
    // The refusal travels in a 200 reply with a non-zero retcode, and the service's own message
    // becomes the toast.
    service.answer(200, R"({"retcode":-3101,"message":"账号或密码错误","data":{}})");
    EXPECT_EQ(enter("13800000000", "wrong", "toast 账号或密码错误"),
              (std::vector<std::string>{"showLoading", "hideLoading", "toast 账号或密码错误"}));
    // A service that answers but not with an envelope, and one that fails, are a network failure.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{{200, "not json"}, {502, ""}}) {
        service.answer(status, body);
        EXPECT_EQ(enter("13800000000", "pw", "toast 网络异常，请稍后重试"),
                  (std::vector<std::string>{"showLoading", "hideLoading", "toast 网络异常，请稍后重试"}));
    }
    // Failed attempts leave the login open, so the player may try again and the caller hears
    // nothing yet.
    EXPECT_EQ(answers.count(), 0u) << "no answer before a right password";

    // The sign-in object is spliced in after "account":, and the two closing braces end data and
    // the envelope.
    service.answer(200, std::string(R"({"retcode":0,"message":"","data":{"account":)") + kSignIn + "}}");
    EXPECT_EQ(enter("13800000000", "pässwörd", "success 登录成功 logo"),
              (std::vector<std::string>{"showLoading", "hideLoading", "page.hide", "success 登录成功 logo"}));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0), (QJsonObject{{"ret", 0}, {"data", QJsonDocument::fromJson(kSignIn).object()}}));
    const QList<QJsonObject> bodies = service.received();
    // The four are the wrong password, the unreadable reply, the 502 and the right password. The
    // click without a tick sent none.
    ASSERT_EQ(bodies.size(), 4);
    EXPECT_EQ(bodies.last(), (QJsonObject{{"account", "13800000000"}, {"password", "pässwörd"},
                                          {"device_id", "device-7"}}));
    // A late second click changes nothing once the login is answered.
    page.enterGame("13800000000", "pässwörd");
    // The command queues behind the click, so once it has answered the click has been dealt with
    // and the count of 4 is final.
    sdk->invoke("all_set_language", "zh-cn", answers.callback());
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(service.received().size(), 4);

    // The store keeps the account, never the password or the token.
    const QByteArray stored = storeText();
    EXPECT_EQ(QJsonDocument::fromJson(stored).object(),
              (QJsonObject{{"last_account", "13800000000"}, {"agreed_accounts", QJsonArray{"13800000000"}}}));
    EXPECT_FALSE(stored.contains("pässwörd") || stored.contains("ct-1"));
    // Covers the whole test, because the thread set survives each take(): no call on the fakes
    // came from the test's own thread.
    EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(OstrelSdkPasswordSignIn, AReturningPlayerSeesTheLastAccountAndNeedsNoTick) {
    // The account is both the last one used and in the agreed list. The first decides what the
    // page shows, the second makes the tick unnecessary.
    seedStore(R"({"agreement_accepted":true,"last_account":"a@b.c","agreed_accounts":["a@b.c"]})");
    shownAccount = "a@b.c";
    ASSERT_TRUE(startLogin());
    record.take();
    service.answer(200, std::string(R"({"retcode":0,"data":{"account":)") + kSignIn + "}}");
    EXPECT_EQ(enter("a@b.c", "pw", "success 登录成功 logo").back(), "success 登录成功 logo");
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0).value("ret").toInt(), 0);
    // Another account still asks for the tick.
    ASSERT_TRUE(startLogin());
    record.take();
    // The agreement belongs to an account, not to the installation: one recorded call, the toast,
    // means nothing was sent for the new one.
    EXPECT_EQ(enter("other@b.c", "pw", "toast 请先阅读并同意用户协议和隐私政策").size(), 1u);
}

TEST_F(OstrelSdkPasswordSignIn, ClosingThePageAnswersMinusTwoAndAStoppedServiceIsANetworkFailure) {
    // Replaces the address from SetUp with a port where this test runs no server. This has to
    // precede startLogin.
    writeDeployment("http://127.0.0.1:1/");
    ASSERT_TRUE(startLogin());
    record.take();
    page.agree(true);
    EXPECT_EQ(enter("13800000000", "pw", "toast 网络异常，请稍后重试"),
              (std::vector<std::string>{"showLoading", "hideLoading", "toast 网络异常，请稍后重试"}));
    // Closing gives the login its answer, which the failed attempt before it had not done.
    page.close();
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0).value("ret").toInt(), -2);
    // The page's functions are spent: nothing more is sent or answered.
    page.enterGame("13800000000", "pw");
    page.close();
    // A command sent after the spent functions. Its answer takes index 1, so neither of them had
    // answered in between.
    sdk->invoke("all_set_language", "zh-cn", answers.callback());
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.json(1).value("data").toString(), "zh-cn");
    EXPECT_TRUE(record.take().empty());
}

TEST_F(OstrelSdkPasswordSignIn, TheLogoutTipConfirmsOrKeepsTheSignIn) {
    ASSERT_TRUE(startLogin());
    record.take();
    sdk->invoke("login_logout", nullptr, answers.callback());
    ASSERT_TRUE(record.waitFor("tips.show"));
    // Cancelling answers -1 and leaves hiding to the page: tips.show is the whole list, unlike
    // after a confirm.
    tips.cancel();
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0).value("ret").toInt(), -1);
    EXPECT_EQ(record.take(), std::vector<std::string>{"tips.show"});

    sdk->invoke("login_logout", nullptr, answers.callback());
    // The list was emptied by the take above, so this waits for the second tip and not for the
    // first one.
    ASSERT_TRUE(record.waitFor("tips.show"));
    tips.confirm();
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.json(1).value("ret").toInt(), 0);
    EXPECT_EQ(record.take(), (std::vector<std::string>{"tips.show", "tips.hide"}));
    // Spent: a second confirm answers nothing more.
    tips.confirm();
    sdk->invoke("login_logout_without_confirm", nullptr, answers.callback());
    ASSERT_TRUE(answers.waitFor(3));
    EXPECT_EQ(answers.json(2).value("ret").toInt(), 0);
    EXPECT_TRUE(record.take().empty());
}

}  // namespace

namespace {

// The client's pay dialog as the SDK drives it; its QR request and back functions are the SDK's.
class PayDialog : public ostrel_sdk::IOstrelSDKPayDialogBase {
public:
    explicit PayDialog(UiRecord& record) : record(record) {}
    void notify(unsigned type, const char* json) override {
        record.note("notify " + std::to_string(type) + " " + (json != nullptr ? json : "<null>"));
    }
    // The request and back functions come from the SDK and are kept for the test to call as the
    // player would.
    void show(int payType, const char* params, std::function<void(int, const char*)> request,
              ostrel_sdk::VoidCallback back) override {
        {
            // Uses the record's mutex, which is not recursive, so the block ends before note()
            // takes it again. Storing first also means that a test woken by the note finds the
            // functions set.
            std::lock_guard<std::mutex> lock(record.mutex);
            requestQr = std::move(request);
            onBack = std::move(back);
            shownParams = params != nullptr ? params : "";
        }
        record.note("show " + std::to_string(payType));
    }
    void hide() override { record.note("hide"); }
    bool isShowing() override { return false; }

    UiRecord& record;
    std::function<void(int, const char*)> requestQr;
    ostrel_sdk::VoidCallback onBack;
    std::string shownParams;
};

// The order service in process: each create makes "o-<n>", each check walks `states` one poll at a time.
class OrderService {
public:
    OrderService() {
        // The body is recorded before the refusal is decided, so refused orders use up a number:
        // with the first accepted and the second refused, the third is "o-3".
        const auto create = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutex);
            creates.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object());
            if (refuseCreate) {
                response.set_content(R"({"retcode":-4002,"message":"invalid order","data":{}})", "application/json");
                return;
            }
            const std::string id = "o-" + std::to_string(creates.size());
            polls[id] = 0;
            response.set_content(R"({"retcode":0,"message":"OK","data":{"order_id":")" + id +
                                     R"(","qr_pay_url":"http://pay.test/)" + id + R"("}})",
                                 "application/json");
        };
        const auto check = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::string id = QJsonDocument::fromJson(QByteArray::fromStdString(request.body))
                                       .object()
                                       .value("order_id")
                                       .toString()
                                       .toStdString();
            checks.push_back(id);
            // The index grows by one per check of that order and stops at the last state. With
            // "paying", "paying", "paid" the checks use 0, 1, 2 and then 2 again. The list must
            // not be empty, or size() - 1 would wrap round.
            const size_t index = std::min(polls[id]++, states.size() - 1);
            response.set_content(R"({"retcode":0,"message":"OK","data":{"status":")" + states[index] + R"("}})",
                                 "application/json");
        };
        // At the URLs a caller names, and below the deployment's host.
        server.Post("/order/create", create);
        server.Post("/order/check", check);
        // The same two handlers serve the paths below /sim/, which are used when the pay
        // parameters bring no URLs.
        server.Post("/sim/bz6w_nq_cn/cloud-order/api/createOrder", create);
        server.Post("/sim/bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder", check);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits for the server to run, so that a first request finds it and the destructor's stop
        // takes effect.
        while (!server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~OrderService() {
        server.stop();
        thread.join();
    }
    size_t checkCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return checks.size();
    }
    QList<QJsonObject> created() {
        std::lock_guard<std::mutex> lock(mutex);
        return creates;
    }
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    bool refuseCreate = false;
    // Left as it is, an order stays unpaid however often it is checked.
    std::vector<std::string> states{"paying"};
    std::map<std::string, size_t> polls;
    std::vector<std::string> checks;
    QList<QJsonObject> creates;
};

// Written into the deployment file and used for the clock steps, so the SDK's interval and the
// tests cannot drift apart.
constexpr int kOrderPollMs = 700;

class OstrelSdkPayment : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Before the SDK: its worker keeps its delays on the clock installed at its start.
        common::setTimeSource(clock);
        QFile ini(homePath() + "/deployment.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[account_sdk]\nHOST=http://127.0.0.1:" + QByteArray::number(service.port) +
                  "/sim/\nORDER_POLL_MS=" + QByteArray::number(kOrderPollMs) + "\n");
        ini.close();
        qputenv("NIMBRA_DEPLOYMENT", QFile::encodeName(homePath() + "/deployment.ini"));
        // Comes after the file and the variable, which tell the SDK the service's address and the
        // poll interval.
        sdk = makeSdk();
        ASSERT_NE(sdk, nullptr);
        sdk->registerInterface(ostrel_sdk::guid::kPayDialog, &dialog);
    }
    // The SDK goes first, since its worker still uses the manual clock and the dialog. Only then
    // are the clock, the variable and the home taken away.
    void TearDown() override {
        sdk.reset();
        common::setTimeSource(nullptr);
        qunsetenv("NIMBRA_DEPLOYMENT");
        TempHomeTest::TearDown();
    }
    // Compact output, so the same text can be compared with what the dialog was shown and parsed
    // again for the expected order.
    std::string params() const {
        const QString base = QStringLiteral("http://127.0.0.1:%1/order/").arg(service.port);
        const QJsonObject object{{"amount", 600},
                                 {"product_name", "畅玩卡"},
                                 {"create_order_url", base + "create"},
                                 {"check_order_url", base + "check"}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }
    // The cashier up: "login_pay" sent and the dialog shown.
    void startPayment() {
        // The text is a temporary that lives until the end of this statement, which is as long as
        // the pointer may be used.
        sdk->invoke("login_pay", params().c_str(), answers.callback());
        ASSERT_TRUE(record.waitFor("show 0"));
        // The dialog has to get the caller's parameters unchanged, down to the last character.
        EXPECT_EQ(dialog.shownParams, params());
        record.take();
    }
    // The dialog asks for a code, as the client does on the GUI thread; true once the SDK reported `last`.
    bool requestQr(int payType, const std::string& last) {
        const std::string text = params();
        dialog.requestQr(payType, text.c_str());
        return record.waitFor(last);
    }
    // Every task the SDK's thread had before now, and every delay already due, has run.
    void barrier() {
        // Has its own recorder, so the payment's answers keep their count and indexes.
        Answers done;
        sdk->invoke("all_set_language", "zh-cn", done.callback());
        ASSERT_TRUE(done.waitFor(1));
    }
    // Moving the clock makes delays due, and the barrier waits until the SDK's thread has handled
    // them. Poll counts may therefore be read straight after this returns.
    void advance(int ms) {
        clock->advance(std::chrono::milliseconds(ms));
        barrier();
    }

    std::shared_ptr<common::ManualClock> clock = std::make_shared<common::ManualClock>();
    OrderService service;
    UiRecord record;
    PayDialog dialog{record};
    Answers answers;
    std::unique_ptr<IOstrelSDK> sdk;
};

TEST_F(OstrelSdkPayment, RefusedParametersAndAMissingDialogAnswerAtOnceAndTheSyncCallNeverPays) {
    // 2147483648 is one more than a signed 32-bit integer holds. 1e400 is beyond a double and is
    // answered as unreadable JSON, with -2001, where 1e19 is still read as a number and refused as
    // an amount with -107.
    const struct {
        const char* param;
        bool withDialog;
        QJsonObject answer;
    } cases[] = {
        {"not json", true, {{"ret", -2001}, {"data", "invalid parameter"}}},
        {"[1]", true, {{"ret", -2001}, {"data", "invalid parameter"}}},
        {"{}", true, {{"ret", -107}, {"data", "invalid amount"}}},
        {R"({"amount":"600"})", true, {{"ret", -107}, {"data", "invalid amount"}}},
        // Beyond what a price carries: no order is made for them.
        {R"({"amount":1e19})", true, {{"ret", -107}, {"data", "invalid amount"}}},
        {R"({"amount":-1e19})", true, {{"ret", -107}, {"data", "invalid amount"}}},
        {R"({"amount":2147483648})", true, {{"ret", -107}, {"data", "invalid amount"}}},
        {R"({"amount":-1})", true, {{"ret", -107}, {"data", "invalid amount"}}},
        {R"({"amount":1e400})", true, {{"ret", -2001}, {"data", "invalid parameter"}}},
        {R"({"amount":600})", false, {{"ret", -2}, {"data", "no pay dialog interface"}}},
    };
    Answers refused;
    for (const auto& c : cases) {
        // A fresh SDK per row, so the row without a dialog does not inherit one from the row
        // before.
        auto other = makeSdk();
        ASSERT_NE(other, nullptr);
        if (c.withDialog) {
            other->registerInterface(ostrel_sdk::guid::kPayDialog, &dialog);
        }
        // The recorder is shared by the rows, so the answer expected next sits at the present
        // count.
        const size_t before = refused.count();
        other->invoke("login_pay", c.param, refused.callback());
        ASSERT_TRUE(refused.waitFor(before + 1)) << c.param;
        EXPECT_EQ(refused.json(before), c.answer) << c.param;
        const char* text = other->call("login_pay", c.param);
        // Parameters are judged before the way of calling, so a bad one gets the same answer from
        // call. The row without a dialog has a good amount, so its synchronous answer is not
        // compared.
        if (c.withDialog) {
            EXPECT_EQ(QJsonDocument::fromJson(text).object(), c.answer) << c.param;
        }
        other->freeResult(text);
    }
    const char* text = sdk->call("login_pay", params().c_str());
    EXPECT_EQ(QJsonDocument::fromJson(text).object(),
              (QJsonObject{{"ret", -2002}, {"data", "login_pay answers through invoke only"}}));
    sdk->freeResult(text);
    // Lets the SDK's thread finish what it has, so that an empty record and no orders mean nothing
    // is still on its way.
    barrier();
    EXPECT_TRUE(record.take().empty());
    EXPECT_TRUE(service.created().isEmpty());
}

TEST_F(OstrelSdkPayment, TheOrderIsPolledEveryIntervalUntilPaidAndOnlyThenAnswered) {
    service.states = {"paying", "paying", "paid"};
    startPayment();
    ASSERT_TRUE(requestQr(0, R"(notify 1 {"qr_pay_url":"http://pay.test/o-1"})"));
    // The dialog first gets the notice without data, then the one with the code's URL.
    EXPECT_EQ(record.take(),
              (std::vector<std::string>{"notify 0 {}", R"(notify 1 {"qr_pay_url":"http://pay.test/o-1"})"}));
    ASSERT_EQ(service.created().size(), 1);
    // The order sent is the caller's parameters plus the chosen pay type, so unknown fields must
    // pass through untouched.
    QJsonObject expected = QJsonDocument::fromJson(QByteArray::fromStdString(params())).object();
    expected.insert("pay_type", 0);
    EXPECT_EQ(service.created()[0], expected);

    // At 699 ms no check may have gone out: the first comes one interval after the code, not at
    // once.
    advance(kOrderPollMs - 1);
    EXPECT_EQ(service.checkCount(), 0u);
    // Each round steps over one boundary: 699 to 700 brings check 1, then on to 1399; 1400 brings
    // check 2, then on to 2099. The single step after the loop reaches 2100 and the third check,
    // which finds the order paid.
    for (size_t poll = 1; poll <= 2; ++poll) {
        advance(1);
        EXPECT_EQ(service.checkCount(), poll);
        advance(kOrderPollMs - 1);
    }
    EXPECT_EQ(answers.count(), 0u);
    EXPECT_TRUE(record.take().empty());
    advance(1);
    EXPECT_EQ(service.checkCount(), 3u);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0), (QJsonObject{{"ret", 0}, {"data", QJsonObject{{"order_id", "o-1"}}}}));
    EXPECT_EQ(record.take(), std::vector<std::string>{R"(notify 4 {"order_id":"o-1"})"});

    // A paid order is not asked about again, and its back button no longer answers.
    advance(3 * kOrderPollMs);
    dialog.onBack();
    barrier();
    EXPECT_EQ(service.checkCount(), 3u);
    EXPECT_EQ(answers.count(), 1u);
    EXPECT_TRUE(record.take().empty());
}

TEST_F(OstrelSdkPayment, AnExpiredOrRefusedCodeStopsThePollsAndARefreshMakesANewOrder) {
    service.states = {"expired"};
    startPayment();
    ASSERT_TRUE(requestQr(0, R"(notify 1 {"qr_pay_url":"http://pay.test/o-1"})"));
    record.take();
    advance(kOrderPollMs);
    // The expiry is reported to the dialog alone. The payment stays open, so the player can ask
    // for another code.
    EXPECT_EQ(record.take(), std::vector<std::string>{"notify 2 {}"});
    advance(3 * kOrderPollMs);
    EXPECT_EQ(service.checkCount(), 1u);

    // The other channel's code: a new order, and a refused one shows the failure.
    service.refuseCreate = true;
    // A refused create ends in notice 3 in place of a URL, and no poll starts for it.
    ASSERT_TRUE(requestQr(1, "notify 3 {}"));
    EXPECT_EQ(record.take(), (std::vector<std::string>{"notify 0 {}", "notify 3 {}"}));
    ASSERT_EQ(service.created().size(), 2);
    EXPECT_EQ(service.created()[1].value("pay_type"), 1);
    advance(3 * kOrderPollMs);
    EXPECT_EQ(service.checkCount(), 1u);

    service.refuseCreate = false;
    service.states = {"paying"};
    // The number is 3 because the service counted the refused order as well.
    ASSERT_TRUE(requestQr(1, R"(notify 1 {"qr_pay_url":"http://pay.test/o-3"})"));
    advance(kOrderPollMs);
    // One check for the expired order and one for the new one: the refused order was not checked
    // at all.
    EXPECT_EQ(service.checkCount(), 2u);
    EXPECT_EQ(answers.count(), 0u);
}

TEST_F(OstrelSdkPayment, BackAnswersTheCancelBeforeHidingAndEndsThePolls) {
    startPayment();
    ASSERT_TRUE(requestQr(0, R"(notify 1 {"qr_pay_url":"http://pay.test/o-1"})"));
    record.take();
    dialog.onBack();
    // Waiting for the hide and then finding the answer already there, without another wait, is
    // what proves the order of the two.
    ASSERT_TRUE(record.waitFor("hide"));
    // Answered on the SDK's thread before the hide.
    ASSERT_EQ(answers.count(), 1u);
    EXPECT_EQ(answers.json(0), (QJsonObject{{"ret", -108}}));
    advance(3 * kOrderPollMs);
    // Back came before the first interval was over, so the order was not checked even once.
    EXPECT_EQ(service.checkCount(), 0u);
    dialog.onBack();
    dialog.requestQr(0, "{}");
    barrier();
    // The one hide is from the first Back. The second Back and the late request for a code added
    // nothing, no loading notice and no answer.
    EXPECT_EQ(record.take(), std::vector<std::string>{"hide"});
    EXPECT_EQ(answers.count(), 1u);

    // A second payment takes over an open one, whose caller hears it went.
    startPayment();
    // The dialog is still open for the payment before it, so the next answer, at index 1, belongs
    // to that earlier caller and not to this one.
    sdk->invoke("login_pay", params().c_str(), answers.callback());
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.json(1), (QJsonObject{{"ret", -2}, {"data", "payment replaced"}}));
}

// A game's own pay parameters name no order URLs: the order service below the SDK's host takes them.
TEST_F(OstrelSdkPayment, WithoutOrderUrlsTheOrderServiceBelowTheHostIsUsed) {
    service.states = {"paid"};
    sdk->invoke("login_pay", R"({"amount":6,"product_id":"game-gem"})", answers.callback());
    ASSERT_TRUE(record.waitFor("show 0"));
    // The request brings no parameters of its own, so the order's amount and product have to come
    // from login_pay, with the pay type 1 given here added.
    dialog.requestQr(1, "{}");
    ASSERT_TRUE(record.waitFor(R"(notify 1 {"qr_pay_url":"http://pay.test/o-1"})"));
    EXPECT_EQ(service.created(), (QList<QJsonObject>{{{"amount", 6}, {"product_id", "game-gem"}, {"pay_type", 1}}}));
    // One interval is enough, as the service reports "paid" from the first check on.
    advance(kOrderPollMs);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.json(0), (QJsonObject{{"ret", 0}, {"data", QJsonObject{{"order_id", "o-1"}}}}));
}

}  // namespace
