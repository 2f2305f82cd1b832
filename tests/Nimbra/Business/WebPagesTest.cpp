/*
 * Checks which addresses and notice requests WebViewDataController hands to the SDK facade, and
 * how its watcher turns the web view's messages into a refresh. The feedback address is built from
 * a box value or the default page, with device facts added from a machine double. Opening the
 * announcement creates a watcher as a child of the controller; a closing message, or the web view
 * being hidden, triggers a refresh, after which the watcher deletes itself. Messages arrive on
 * another thread and take effect once the GUI thread runs its events, so the tests check before
 * and after runPostedEvents().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <memory>

#include "Business/ViewDataController/WebViewDataController.h"
#include "Business/ViewDataController/WebViewWatcher.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigHeader.h"
#include "Doubles.h"
#include "EnvironmentSelector.h"
#include "LogCapture.h"
#include "MachineDoubles.h"
#include "NimbraApp.h"
#include "QtMessageCapture.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"

namespace {

using namespace BusinessTest;

// The rows of the callback test refer to these arrays by address, and the same texts are counted
// in the captured Qt messages, so they have to match the logged wording.
constexpr char kNotJson[] =
    "AppAnnouncementWatcher handle sdk webview callback message failed, message not a json.";
constexpr char kPathNotString[] =
    "AppAnnouncementWatcher handle sdk webview callback message failed, path field not a string.";

// The order matters: the first call delivers what other threads queued, which may end in
// deleteLater, and the second carries out those deletions.
void runPostedEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The launcher's web pages over the facade double, with a box of the test's keys and the machine double.
class WebPages : public TestSupport::TempHomeTest {
protected:
    // The global pointer is cleared before the box it refers to is destroyed, and both happen
    // before the base class tears the temporary home down.
    void TearDown() override {
        BoxCenter::setCurrent(nullptr);
        box.reset();
        TempHomeTest::TearDown();
    }
    // Goes through a real box.json in the temporary config directory, so the value takes the same
    // path as in a loaded box. A failed ASSERT leaves only this helper; the calling test goes on.
    void setBox(const QJsonObject& values) {
        QDir().mkpath(PathHelper::configDir());
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(values).toJson());
        // Closed before loading, since buffered content might otherwise not be in the file yet.
        file.close();
        box = std::make_unique<BoxCenter>();
        ASSERT_TRUE(box->load());
        BoxCenter::setCurrent(box.get());
    }
    // The address the facade was last asked to open.
    QUrl openedUrl() const {
        const Call call = doubles.log.last("OstrelSDKWrapper::openCustomUrl");
        return call.isNull() ? QUrl() : QUrl(call.args.value(0), QUrl::StrictMode);
    }
    // The processor name and the memory size are the machine double's fixed values, while the
    // system version, thread count and kernel are read from the machine running the test. The mix
    // of ':' and '=' is part of the expected text.
    QString deviceText() const {
        return QString(
                   "operatingSystem:%1&deviceModel:PC&processorCount=%2&processorType=Test CPU @ 3.00GHz"
                   "&systemMemorySize:16384&system_kernel:%3")
            .arg(QSysInfo::productVersion())
            .arg(QThread::idealThreadCount())
            .arg(QSysInfo::kernelVersion());
    }
    // Watchers are found as children of the controller, so this also shows whether one has been
    // deleted.
    int watchers(const WebViewDataController& controller) const {
        return controller.findChildren<AppAnnouncementWatcher*>().size();
    }

    MachineFactsDouble machine;
    Doubles doubles;
    std::unique_ptr<BoxCenter> box;
};

// An address from the box is used only if it is a web address: the empty, file and javascript
// values lead to the default page. Selector 0 reads the online key and 1 the qa key, with no
// fallback from one to the other.
TEST_F(WebPages, TheFeedbackAddressComesFromTheBoxOrTheDefaultPageAndCarriesTheDeviceFacts) {
    const QString defaultHost = QUrl(Config::host(Config::HostSetting::FEEDBACK_PAGE_URL)).host();
    const struct {
        const char* name;
        int selector;
        QJsonObject box;
        const char* page;  // without its query; null for the default page
        const char* lang;
        QStringList deviceModels;  // every device_model item but the added last one
    } rows[] = {
        {"empty box value", 0, {{"feedback_url_online", ""}}, nullptr, "zh-cn", {}},
        {"no box value", 0, {}, nullptr, "zh-cn", {}},
        {"percent-encoded",
         0,
         {{"feedback_url_online", "https%3A%2F%2Fhelp.example%2Fim%3Flang%3Den"}},
         "https://help.example/im",
         "en",
         {}},
        {"device_model already there",
         0,
         {{"feedback_url_online", "https://help.example/im?device_model=old"}},
         "https://help.example/im",
         "zh-cn",
         {"old"}},
        {"file scheme", 0, {{"feedback_url_online", "file:///tmp/notes.html"}}, nullptr, "zh-cn", {}},
        {"javascript scheme", 0, {{"feedback_url_online", "javascript:x"}}, nullptr, "zh-cn", {}},
        {"production takes the online key",
         0,
         {{"feedback_url_online", "https://online.example/f"}, {"feedback_url_qa", "https://qa.example/f"}},
         "https://online.example/f",
         "zh-cn",
         {}},
        {"development takes the qa key",
         1,
         {{"feedback_url_online", "https://online.example/f"}, {"feedback_url_qa", "https://qa.example/f"}},
         "https://qa.example/f",
         "zh-cn",
         {}},
        {"development ignores the online key",
         1,
         {{"feedback_url_online", "https://online.example/f"}},
         nullptr,
         "zh-cn",
         {}},
    };
    // Shared by all rows on purpose, as the count of memory queries at the end covers all the
    // openings together.
    WebViewDataController controller;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one row, so the selector is set before the box is read and the feedback is
        // opened.
        EnvironmentSelector environment(row.selector);
        setBox(row.box);
        doubles.log.clear();
        TestSupport::LogCapture log;
        controller.openFeedback();
        EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::openCustomUrl"), 1);
        EXPECT_EQ(log.count("OnActionStepMsg:Open app feedback."), 1);
        const QUrl url = openedUrl();
        ASSERT_TRUE(url.isValid()) << doubles.log.texts().join("\n").toStdString();
        if (row.page == nullptr) {
            EXPECT_EQ(url.host(), defaultHost);
            EXPECT_EQ(url.path(), "/nmbr/event/im-service/index.html");
            EXPECT_EQ(url.fragment(), "/");
        } else {
            EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString(), row.page);
        }
        const QUrlQuery query(url);
        EXPECT_EQ(query.allQueryItemValues("lang"), QStringList{row.lang});
        EXPECT_EQ(query.allQueryItemValues("game_biz"), QStringList{"nmbr_cn"});
        EXPECT_EQ(query.allQueryItemValues("game_version"), QStringList{"3.6.1"});
        EXPECT_EQ(query.allQueryItemValues("plat_type"), QStringList{"pc"});
        EXPECT_EQ(query.allQueryItemValues("os_system"), QStringList{QSysInfo::prettyProductName()});
        // Unlike lang, an existing device_model is kept and the device text is added behind it:
        // "old" comes first, then the text. It is read fully decoded because the text contains '&'
        // and '=' itself.
        EXPECT_EQ(query.allQueryItemValues("device_model", QUrl::FullyDecoded), QStringList(row.deviceModels)
                                                                                    << deviceText());
        if (row.page == nullptr) {
            EXPECT_EQ(query.queryItemValue("win_direction"), "portrait");
        }
    }
    // The device text travels encoded, so its own '&' and '=' never split the query.
    const QString encoded = openedUrl().toString(QUrl::FullyEncoded);
    // This looks at the address of the last row, the most recent one in the log. An encoded '&'
    // appears as %26, so the whole device text remains one query value.
    EXPECT_TRUE(encoded.contains("device_model=operatingSystem%3A")) << encoded.toStdString();
    EXPECT_TRUE(encoded.contains("%26deviceModel%3APC%26processorCount%3D")) << encoded.toStdString();
    EXPECT_FALSE(encoded.contains("&deviceModel")) << encoded.toStdString();
    // Measured once for all the openings.
    EXPECT_EQ(machine.memoryQueries, 1);
}

TEST_F(WebPages, WithoutTheFacadeTheFeedbackOnlyTracesItsStepAndTheAnnouncementDoesNothing) {
    // Puts a null facade in place for the length of this test.
    NimbraApp::ComponentScope noFacade;
    noFacade.setOstrelSdkWrapper(nullptr);
    WebViewDataController controller;
    TestSupport::LogCapture log;
    // The feedback step is logged even though no page can be opened, while the announcement leaves
    // neither a log line nor a watcher behind.
    controller.openFeedback();
    controller.openAnnouncement();
    EXPECT_EQ(log.count("OnActionStepMsg:Open app feedback."), 1);
    EXPECT_EQ(log.count("OnActionStepMsg:Open app announcement."), 0);
    EXPECT_EQ(watchers(controller), 0);
    EXPECT_TRUE(doubles.log.texts().isEmpty()) << doubles.log.texts().join("\n").toStdString();
}

TEST_F(WebPages, TheNoticeCarriesTheRegionOfTheEnvironmentAndThePlayersOpenId) {
    // Larger than 32 bits can hold: 4294967299 is 2^32 + 3, so an id squeezed into 32 bits would
    // arrive as 3. It has to reach the notice unchanged, as a string.
    doubles.facade.signIn = QJsonObject{{"open_id", "4294967299"}};
    const struct {
        int selector;
        const char* region;
    } rows[] = {{0, "nq_cn"}, {1, "nq_cn_qa"}, {4, "nq_cn"}};
    WebViewDataController controller;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selector);
        EnvironmentSelector environment(row.selector);
        doubles.log.clear();
        TestSupport::LogCapture log;
        controller.openAnnouncement();
        // Comparing the whole log shows that this was the only call. The keys are in alphabetical
        // order because QJsonObject keeps them sorted.
        EXPECT_EQ(doubles.log.texts(),
                  QStringList{QString("OstrelSDKWrapper::showCustomNotice({\"bundle_id\":\"bz6w_cn_cloudpc\","
                                      "\"game\":\"nmbr\",\"game_biz\":\"nmbr_cn\",\"level\":\"10\","
                                      "\"platform\":\"pc\",\"region\":\"%1\",\"uid\":\"4294967299\"})")
                                  .arg(row.region)});
        EXPECT_EQ(log.count("OnActionStepMsg:Open app announcement."), 1);
    }
}

// Only the exact, case-sensitive path "close" counts. A null message and a JSON array are treated
// like text that is not JSON, while a path that is absent or not a string gets its own warning.
TEST_F(WebPages, OnlyAClosingNoticeFromTheSdkThreadRefreshesOnceOnTheGuiThreadAndEndsItsWatcher) {
    const struct {
        const char* message;
        int refreshes;
        const char* warning;
    } rows[] = {
        {R"({"path":"close"})", 1, nullptr},
        {R"({"path":"open"})", 0, nullptr},
        {R"({"path":"Close"})", 0, nullptr},
        {"not json", 0, kNotJson},
        {nullptr, 0, kNotJson},
        {R"(["close"])", 0, kNotJson},
        {R"({"path":1})", 0, kPathNotString},
        {R"({"other":"close"})", 0, kPathNotString},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message != nullptr ? row.message : "null");
        // A new controller for each row, because the rows that do not close leave their watcher
        // alive and would spoil the next count.
        WebViewDataController controller;
        int refreshes = 0;
        QThread* refreshedOn = nullptr;
        // The direct connection runs the lambda on whichever thread emits the signal, so the
        // recorded thread is the emitter's.
        QObject::connect(
            &controller, &WebViewDataController::triggerRefreshAnnouncementInfo, &controller,
            [&] {
                ++refreshes;
                refreshedOn = QThread::currentThread();
            },
            Qt::DirectConnection);
        controller.openAnnouncement();
        ASSERT_TRUE(doubles.facade.noticeCallback);
        ASSERT_EQ(watchers(controller), 1);
        TestSupport::QtMessageCapture messages;
        const auto callback = doubles.facade.noticeCallback;
        runFrom(From::OtherThread, [&] { callback(row.message); });
        // Nothing runs on the SDK's thread.
        EXPECT_EQ(refreshes, 0);
        EXPECT_TRUE(messages.messages().isEmpty());
        runPostedEvents();
        EXPECT_EQ(refreshes, row.refreshes);
        if (row.refreshes > 0) {
            EXPECT_EQ(refreshedOn, QCoreApplication::instance()->thread());
        }
        // A message other than a closing one leaves the watcher in place, so it can still react to
        // a later close.
        EXPECT_EQ(watchers(controller), row.refreshes > 0 ? 0 : 1);
        // These compare pointers and not text, which works because the rows store the addresses of
        // the same two arrays.
        EXPECT_EQ(messages.count(kNotJson), row.warning == kNotJson ? 1 : 0);
        EXPECT_EQ(messages.count(kPathNotString), row.warning == kPathNotString ? 1 : 0);
    }
}

TEST_F(WebPages, ANoticeMessageAfterItsWatcherWentIsDropped) {
    auto controller = std::make_unique<WebViewDataController>();
    controller->openAnnouncement();
    // Copied while the controller lives, just as the SDK may hold on to a callback longer than the
    // page that registered it.
    const auto callback = doubles.facade.noticeCallback;
    ASSERT_TRUE(callback);
    // Takes the child watcher with it, so the callback must find out that its receiver is gone.
    // Even the text that is not JSON must then give no warning.
    controller.reset();
    TestSupport::QtMessageCapture messages;
    runFrom(From::OtherThread, [&] {
        callback(R"({"path":"close"})");
        callback("not json");
    });
    runPostedEvents();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.messages().join("\n").toStdString();
}

TEST_F(WebPages, TheWatcherFollowsTheFirstWebViewItIsShownUntilItIsHiddenOrDestroyed) {
    // Hidden: the refresh and the end.
    QWidget shown;
    // The watcher has no parent and deletes itself when it ends; the QPointer shows when that has
    // happened.
    QPointer<AppAnnouncementWatcher> hiddenOne(new AppAnnouncementWatcher());
    int refreshes = 0;
    QObject::connect(hiddenOne.data(), &AppAnnouncementWatcher::triggerRefreshAnnouncementInfo,
                     [&] { ++refreshes; });
    QObject::connect(&doubles.facade, &OstrelSDKWrapper::triggerHideWebview, hiddenOne.data(),
                     &WebViewWatcher::triggerHideWebview_slot);
    // The slot is called directly here, which ties the watcher to this widget before the hide
    // signal comes.
    hiddenOne->triggerShowWebview_slot(&shown);
    EXPECT_EQ(refreshes, 0);
    emit doubles.facade.triggerHideWebview(&shown);
    emit doubles.facade.triggerHideWebview(&shown);  // no longer connected
    EXPECT_EQ(refreshes, 1);
    // The refresh came within the emit, but the deletion is deferred and needs the events to run.
    runPostedEvents();
    EXPECT_TRUE(hiddenOne.isNull());

    // Destroyed: only the first web view shown counts.
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();
    QPointer<AppAnnouncementWatcher> destroyedOne(new AppAnnouncementWatcher());
    QObject::connect(&doubles.facade, &OstrelSDKWrapper::triggerShowWebview, destroyedOne.data(),
                     &WebViewWatcher::triggerShowWebview_slot);
    // The first signal binds the watcher to a web view, and the second must not move it to
    // another. Destroying the second widget therefore leaves the watcher alive, and destroying the
    // first ends it.
    emit doubles.facade.triggerShowWebview(first.get());
    emit doubles.facade.triggerShowWebview(second.get());
    second.reset();
    runPostedEvents();
    EXPECT_FALSE(destroyedOne.isNull());
    first.reset();
    runPostedEvents();
    EXPECT_TRUE(destroyedOne.isNull());
}

}  // namespace
