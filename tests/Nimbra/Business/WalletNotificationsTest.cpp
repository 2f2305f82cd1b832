/*
 * Runs the wallet refresh, notification refresh and popup runners against a scripted server and
 * recording doubles, and checks what they store, show, signal and request. A wallet reply lands in
 * BusinessDataSource and may raise toasts in the game; a notification reply lands in
 * NotificationDataSource, from which the popup runner takes entries as notices are closed. Both
 * sources are singletons shared by the tests, so the fixture empties them around each test and the
 * table-driven tests do it again for each row. Time is driven by hand through ticks, and the last
 * tests join the runners in the whole process and then show a real dialog.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/NotificationDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Runner/Client/NotificationRunners.h"
#include "Business/Runner/Client/RefreshWalletRunner.h"
#include "Business/Triggers/BusinessBaseTrigger.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "View/AppReciveCurrencyDialog.h"
#include "View/MainWindowController.h"
#include <QLabel>
#include <QTest>
#include "dispatcher/dispatcher.pb.h"

namespace {

using namespace BusinessTest;

constexpr char kListPath[] = "bz6w_nq_cn/gamer/api/listNotifications";
constexpr char kAckPath[] = "bz6w_nq_cn/gamer/api/ackNotification";
// Compared for equality with the recorded call name in toasts(), so a renamed call in the double
// would make every toast expectation see an empty list.
constexpr char kToast[] = "GameWindowOverlayController::showMessageToast";

// Only these four values are filled, and the rest of the reply keeps its protobuf defaults. Tests
// hand the result straight to applyWallet, which needs no server.
wallet::GetResp walletWith(int status, const char* msg, qint64 freeMinutes, qint64 coins) {
    wallet::GetResp reply;
    reply.mutable_status()->set_status(status);
    reply.mutable_status()->set_msg(msg);
    reply.mutable_free_time()->set_free_time(freeMinutes);
    reply.mutable_coin()->set_coin_num(coins);
    return reply;
}

// Replaces the whole stored dispatch result, so its other fields fall back to their defaults. The
// value sits in a singleton and clearWallet does not call this, so a test that depends on the cost
// method has to set it itself. The value 1 goes out in the wallet query as
// COST_METHOD_COIN_PREFERRED.
void setCostMethod(int costMethod) {
    dispatcher::DispatchFinishResult result;
    result.set_cost_method(costMethod);
    BusinessDataSource::instance()->setDispatchFinishResult(result);
}

// Runners made and ended as the business process does, their signals kept in order.
template <typename Runner>
struct Watched {
    // Members are initialised in declaration order, so runner must stay declared before alive,
    // which copies it. The lambdas capture this, so a Watched has to stay where it was built. With
    // the runner as context object, the connections end together with it.
    Watched() : runner(new Runner()), alive(runner) {
        QObject::connect(runner, &BusinessAbstractRunner::finishedBusiness, runner, [this] {
            outcome << "finishedBusiness";
            // The runner is still inside its own emit here, so it may only be deleted later, from
            // the event loop.
            runner->deleteLater();
        });
        QObject::connect(runner, &BusinessAbstractRunner::hittingLoginStateFailed, runner,
                         [this](QString msg) { outcome << "hittingLoginStateFailed " + msg; });
        QObject::connect(runner, &BusinessAbstractRunner::hittingAppMaintenance, runner,
                         [this](QString msg) { outcome << "hittingAppMaintenance " + msg; });
    }
    // If the deferred delete has already run, the QPointer is null and deleting null does nothing.
    // If a test stops early or the runner never finished, this is where it is freed.
    ~Watched() { delete alive.data(); }
    Runner* runner;
    QPointer<Runner> alive;
    QStringList outcome;
};

// The data sources outlive a single test, so they are emptied after the base set-up and again
// before the base tear-down. Values left by one test would otherwise count as the previous wallet
// state of the next.
class WalletAndNotifications : public StartChainTest {
protected:
    void SetUp() override {
        StartChainTest::SetUp();
        clearWallet();
    }
    void TearDown() override {
        clearWallet();
        StartChainTest::TearDown();
    }
    static void clearWallet() {
        // After this walletStatusCode() reads -1, the "nothing stored" state that the tables rely
        // on. The free time item is put back to its default by a separate call.
        BusinessDataSource::instance()->clearWalletStatus();
        BusinessDataSource::instance()->setFreetimeItem(wallet::FreetimeItem());
        // Drained entry by entry with the same takeFirst that the tests use to read the list.
        while (!NotificationDataSource::instance()->isEmpty()) {
            NotificationDataSource::instance()->takeFirst();
        }
    }
    // Both settings belong together: the kind says that the game window is current, and the
    // overlay is the object whose toast calls get recorded.
    void inGame() {
        doubles.windowManager.kind = NimbraWindowManager::GameWindow;
        doubles.windowManager.overlay = &doubles.overlay;
    }
    // The runner gets its controllers as plain pointers to members of the doubles, which belong to
    // the fixture and outlive the returned runner.
    std::unique_ptr<RefreshWalletRunner> walletRunner(bool homeRefresh = true) {
        auto runner = std::make_unique<RefreshWalletRunner>();
        runner->setMainWindowDataController(&doubles.mainWindow);
        runner->setHomePageDataController(&doubles.homePage);
        runner->setGameWindowDataController(&doubles.gameWindow);
        runner->setRefreshHomePage(homeRefresh);
        return runner;
    }
    // Gives copies in call order, so a caller can take entries off the front without changing the
    // log.
    QList<Call> toasts() const {
        QList<Call> found;
        for (const Call& call : doubles.log.calls()) {
            if (call.name == kToast) {
                found << call;
            }
        }
        return found;
    }
    // Reduces the bodies of event 501 to (type, op) pairs in their reported order. Callers
    // remember the size first and compare only what was added after it.
    QList<QPair<int, int>> banners() const {
        QList<QPair<int, int>> found;
        for (const QJsonObject& body : eventsOf(501)) {
            found << qMakePair(body["type"].toInt(), body["op"].toInt());
        }
        return found;
    }
    // Deferred deletes are not reliably handled by processEvents when no event loop is running, so
    // they are sent by type. They come second because the events handled first may themselves call
    // deleteLater.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The outcome depends on the old status, the new one, the amounts left and the cost method. For
// example, 5 to 1 with 30 minutes and cost method 0 gives the free time notice, while the same
// change with 200 coins and cost method 1 gives the coin notice. Going from 5 to 2 with both
// amounts at 0 gives no notice, just the server's message.
TEST_F(WalletAndNotifications, StatusChangesInTheGameRaiseTheirNoticesAndToasts) {
    const QString freeTimeNotice = "畅玩卡已到期，开始使用免费时长进行游戏。";
    const QString coinNotice = "畅玩卡已到期，开始使用晶云币进行游戏。";
    const QString freeTimeUsedNotice = "您的免费时长已用完，开始使用晶云币进行游戏。";
    // Purchase is the server's message with a "前往购买" button, Plain is the same message with just
    // "我知道了", and None means that the message is not shown.
    enum Toast { None, Purchase, Plain };
    const struct {
        const char* name;
        int from;  // -1: nothing stored
        int to;
        qint64 freeMinutes, coins;
        int costMethod;
        bool chargeOn;
        QString notice;
        Toast toast;
        QString extra;
    } table[] = {
        {"card to low free time", 5, 1, 30, 0, 0, true, freeTimeNotice, Purchase, ""},
        {"card to low coin", 5, 3, 0, 200, 0, true, coinNotice, Purchase, ""},
        {"card ends after a coin-preferred dispatch", 5, 1, 30, 200, 1, true, coinNotice, Purchase, ""},
        {"card ends with nothing left", 5, 2, 0, 0, 0, true, "", Plain, ""},
        {"free time to coins", 1, 3, 0, 50, 0, true, freeTimeUsedNotice, Purchase, ""},
        {"low coin to no free time", 3, 2, 0, 50, 0, true, "", None, ""},
        {"to normal", 1, 0, 30, 0, 0, true, "", None, ""},
        {"to insufficient coin", 3, 4, 0, 0, 0, true, "", None, ""},
        {"card ends to insufficient coin", 5, 4, 0, 10, 0, true, coinNotice, None, ""},
        {"to play card", 1, 5, 30, 0, 0, true, "", None, ""},
        {"coin privilege", 3, 6, 30, 20, 1, true, "", Purchase, "本次游戏享受了晶云币排队特权，无法消耗免费时长"},
        {"free time, low coin, normal dispatch", 3, 6, 30, 20, 0, true, "", Purchase, ""},
        {"charge shielded", 0, 3, 0, 20, 0, false, "", Plain, ""},
        {"first status is stored silently", -1, 3, 0, 20, 0, true, "", None, ""},
        {"the same status again", 3, 3, 0, 20, 0, true, "", None, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        clearWallet();
        inGame();
        if (!row.chargeOn) {
            // With function 1 shielded the toast is still shown but loses its purchase button, so
            // the row expects Plain instead of Purchase.
            switches.shielded.insert(1);
        }
        setCostMethod(row.costMethod);
        if (row.from >= 0) {
            wallet::Status stored;
            stored.set_status(row.from);
            // The old status is written straight into the data source, past the runner, so the
            // toasts checked below come from the one applyWallet call.
            BusinessDataSource::instance()->setWalletStatus(stored);
            // A first status of 0 needs no change to be stored.
            ASSERT_EQ(BusinessDataSource::instance()->walletStatusCode(), row.from);
        }
        auto runner = walletRunner();
        // Called directly rather than through run(), so there is no request to wait for and the
        // results can be checked on the next line.
        runner->applyWallet(walletWith(row.to, "服务器的话", row.freeMinutes, row.coins));
        EXPECT_EQ(BusinessDataSource::instance()->walletStatusCode(), row.to);
        // Expected in all rows, also where the status stays the same or is the first one stored.
        EXPECT_EQ(doubles.log.count("GameWindowOverlayController::refreshHoverBoardWallet"), 1);

        QList<Call> shown = toasts();
        // When both appear, the notice about the changed payment comes before the server's
        // message. Taking it off the front leaves the message toast, if there is one, as the only
        // entry.
        if (!row.notice.isEmpty()) {
            ASSERT_FALSE(shown.isEmpty());
            const Call notice = shown.takeFirst();
            EXPECT_EQ(notice.args, (QStringList{row.notice, "<action>", "<action>", "我知道了", "7", "", "<none>",
                                                "", ""}));
            ASSERT_TRUE(notice.press(0));
            ASSERT_TRUE(notice.press(1));
        }
        if (row.toast == None) {
            EXPECT_TRUE(shown.isEmpty()) << shown.value(0).text().toStdString();
            continue;
        }
        ASSERT_EQ(shown.size(), 1);
        const Call toast = shown.first();
        // Here the toast has the same shape as the notice above: no button label in the sixth
        // place and no action behind it.
        if (row.toast == Plain) {
            EXPECT_EQ(toast.args, (QStringList{"服务器的话", "<action>", "<action>", "我知道了", "7", "", "<none>",
                                               "", ""}));
            continue;
        }
        // The extra line and its colour go together: without extra text the colour has to be empty
        // as well. Of the rows here, only the 3 to 6 change with cost method 1 has such a line.
        EXPECT_EQ(toast.args, (QStringList{"服务器的话", "<action>", "<action>", "", "7", "前往购买", "<action>",
                                           row.extra, row.extra.isEmpty() ? "" : "#F96149"}));
        QSignalSpy purchase(&doubles.gameWindow, &GameWindowDataController::triggerRequestPurchase);
        // Counted just before the presses, so that banner events reported earlier, such as while
        // the toast was being shown, stay out of the comparison.
        const int before = banners().size();
        ASSERT_TRUE(toast.press(0));  // close
        ASSERT_TRUE(toast.press(1));  // countdown end
        ASSERT_TRUE(toast.press(2));  // "前往购买"
        // Each press reports its own op under type 2: close gives 1, the end of the countdown
        // gives 2 and the purchase button gives 3. The three presses together ask for a purchase
        // once.
        EXPECT_EQ(banners().mid(before), (QList<QPair<int, int>>{{2, 1}, {2, 2}, {2, 3}}));
        EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), 8);
        EXPECT_EQ(purchase.size(), 1);
    }
}

// Without inGame() the current window is not the game, so coins and free time are stored while the
// status code stays at -1. A later status in the game therefore still counts as the first one.
TEST_F(WalletAndNotifications, OnTheLauncherTheItemsAreStoredButNoStatus) {
    const struct {
        const char* name;
        bool homeRefresh;
        bool homePageAlive;
    } table[] = {
        {"home refresh", true, true},
        {"home refresh off", false, true},
        {"home page gone", true, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        clearWallet();
        // Owned by the row so that it can be destroyed early. It is declared before the runner,
        // which is therefore destroyed first.
        auto homePage = std::make_unique<HomePageDataControllerDouble>(doubles.log);
        auto runner = std::make_unique<RefreshWalletRunner>();
        runner->setMainWindowDataController(&doubles.mainWindow);
        runner->setHomePageDataController(homePage.get());
        runner->setGameWindowDataController(&doubles.gameWindow);
        runner->setRefreshHomePage(row.homeRefresh);
        runner->setRequestNotifications(true);
        QSignalSpy notify(runner.get(), &RefreshWalletRunner::triggerRefreshNotification);
        if (!row.homePageAlive) {
            // The runner has already been given this controller, so it has to notice by itself
            // that the object is gone before it applies the reply.
            homePage.reset();
        }
        runner->applyWallet(walletWith(3, "m", 12, 345));
        // With the home page gone the whole reply is dropped: 345 coins and 12 minutes both read
        // back as 0, and no notification refresh is asked for.
        const bool stored = row.homePageAlive;
        EXPECT_EQ(BusinessDataSource::instance()->coinNum(), stored ? 345 : 0);
        EXPECT_EQ(BusinessDataSource::instance()->freeTimeMinutes(), stored ? 12 : 0);
        EXPECT_EQ(BusinessDataSource::instance()->walletStatusCode(), -1);
        EXPECT_EQ(doubles.log.count("HomePageDataController::refreshFunctionShield"),
                  row.homeRefresh && stored ? 1 : 0);
        // The follow-up request for notifications does not depend on the home refresh flag: the
        // "home refresh off" row still expects one signal.
        EXPECT_EQ(notify.size(), stored ? 1 : 0);
        EXPECT_TRUE(toasts().isEmpty());
    }
}

// Covers the whole trip from run() to the finished signal. Codes that are passed on must be
// signalled before finishedBusiness, because the process deletes the runner after that.
TEST_F(WalletAndNotifications, TheWalletRequestCarriesTheCostMethodAndForwardsItsCodes) {
    const struct {
        const char* name;
        const char* step;
        bool forwardMaintenance;  // off for every refresh but the first after login
        QStringList outcome;
        // The default lets the failing rows leave this out; they expect the coin count to stay at
        // 0. The count is a string in the reply because protobuf's JSON form writes 64-bit
        // integers that way.
        qint64 storedCoins = 0;
    } table[] = {
        {"success", R"({"data": {"coin": {"coin_num": "77"}}})", false, {"finishedBusiness"}, 77},
        {"maintenance from a trigger refresh",
         R"({"retcode": 100002, "message": "维护"})",
         false,
         {"finishedBusiness"}},
        {"maintenance after login",
         R"({"retcode": 100002, "message": "维护"})",
         true,
         {"hittingAppMaintenance 维护", "finishedBusiness"}},
        {"login state", R"({"retcode": 100, "message": "失效"})", false,
         {"hittingLoginStateFailed 失效", "finishedBusiness"}},
        {"other code", R"({"retcode": 7, "message": "别的"})", false, {"finishedBusiness"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        clearWallet();
        ASSERT_TRUE(startSim(scenarioOf({{kWalletPath, row.step}})));
        // Has to be set before run(), as the request's query is built from the stored dispatch
        // result.
        setCostMethod(1);
        TestSupport::LogCapture log;
        Watched<RefreshWalletRunner> watched;
        watched.runner->setMainWindowDataController(&doubles.mainWindow);
        watched.runner->setHomePageDataController(&doubles.homePage);
        watched.runner->setGameWindowDataController(&doubles.gameWindow);
        watched.runner->setForwardAppMaintenance(row.forwardMaintenance);
        ASSERT_TRUE(watched.runner->run());
        // Waiting for the last signal means that the outcome list is complete when it is compared,
        // including its order.
        ASSERT_TRUE(waitFor([&watched] { return watched.outcome.contains("finishedBusiness"); }));
        EXPECT_EQ(watched.outcome, row.outcome);
        const QList<QJsonObject> requests = requestsTo(kWalletPath);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0]["method"].toString(), "GET");
        EXPECT_EQ(requests[0]["query"].toString(), "cost_method=COST_METHOD_COIN_PREFERRED");
        EXPECT_EQ(BusinessDataSource::instance()->coinNum(), row.storedCoins);
        // Picks the one row whose message is "别的". That code is neither login state nor
        // maintenance, so it is logged and not signalled.
        if (QByteArray(row.step).contains("别的")) {
            EXPECT_EQ(log.count("Refresh wallet failed: 别的."), 1);
        }
    }
}

TEST_F(WalletAndNotifications, AReplyAfterTheMainWindowIsGoneStoresNothing) {
    ASSERT_TRUE(startSim(scenarioOf({{kWalletPath, R"({"data": {"coin": {"coin_num": "9"}}})"}})));
    auto mainWindow = std::make_unique<MainWindowDataControllerDouble>(doubles.log);
    Watched<RefreshWalletRunner> watched;
    watched.runner->setMainWindowDataController(mainWindow.get());
    watched.runner->setHomePageDataController(&doubles.homePage);
    watched.runner->setGameWindowDataController(&doubles.gameWindow);
    ASSERT_TRUE(watched.runner->run());
    // The window goes after the request was started and before the test waits for the reply. The
    // runner must still finish, otherwise it would never be deleted, but the 9 coins must not be
    // stored.
    mainWindow.reset();
    ASSERT_TRUE(waitFor([&watched] { return watched.outcome.contains("finishedBusiness"); }));
    EXPECT_EQ(BusinessDataSource::instance()->coinNum(), 0);
    EXPECT_EQ(doubles.log.count("HomePageDataController::refreshFunctionShield"), 0);
}

// Keeps the order of the entries, which is also the order of the popups. An id of 0 equals the
// protobuf default, so such an entry is the same as one whose id was never set.
gamer::ListNotificationsResp listOf(const QList<QPair<qint64, const char*>>& entries) {
    gamer::ListNotificationsResp reply;
    for (const auto& entry : entries) {
        gamer::Notification* one = reply.add_list();
        one->set_id(entry.first);
        one->set_msg(entry.second);
    }
    return reply;
}

// A new list replaces the local one: "old" is gone once A and B arrive. An empty list, an error
// code or a failed transport leaves "old" in place, so unread notices are not lost.
TEST_F(WalletAndNotifications, TheListIsAskedForLaterAndKeptUnlessEmpty) {
    const struct {
        const char* name;
        const char* step;
        QStringList outcome;
        QStringList kept;  // msg texts left in the list
        bool errorBox;
    } table[] = {
        {"two new", R"({"data": {"list": [{"id": "7", "msg": "A"}, {"id": "8", "msg": "B"}]}})",
         {"finishedBusiness"}, {"A", "B"}, false},
        {"an empty list keeps the local ones", R"({"data": {"list": []}})", {"finishedBusiness"}, {"old"}, false},
        {"login state", R"({"retcode": 100, "message": "失效"})",
         {"hittingLoginStateFailed 失效", "finishedBusiness"}, {"old"}, false},
        {"other code", R"({"retcode": 5, "message": "出错了"})", {"finishedBusiness"}, {"old"}, true},
        {"transport failure", R"({"status": 503})", {"finishedBusiness"}, {"old"}, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        clearWallet();
        NotificationDataSource::instance()->setNotifications(listOf({{1, "old"}}));
        ASSERT_TRUE(startSim(scenarioOf({{kListPath, row.step}})));
        Watched<RefreshNotificationRunner> watched;
        watched.runner->setMainWindowDataController(&doubles.mainWindow);
        watched.runner->setGameWindowDataController(&doubles.gameWindow);
        ASSERT_TRUE(watched.runner->run());
        // One millisecond short of the 1500 ms delay. Events are run before the check, so a
        // request started too early would have a chance to show up.
        ticks.advance(1499);
        settle();
        EXPECT_TRUE(requestsTo(kListPath).isEmpty());
        ticks.advance(1);
        ASSERT_TRUE(waitFor([&watched] { return watched.outcome.contains("finishedBusiness"); }));
        EXPECT_EQ(watched.outcome, row.outcome);
        const QList<QJsonObject> requests = requestsTo(kListPath);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0]["query"].toString(),
                  "is_sort=true&source=NotificationSourceUnknown&status=NotificationStatusUnread&type=NotificationTypePopup");
        QStringList kept;
        // Reading the list also empties it, so this has to come after the runner has finished with
        // it.
        while (!NotificationDataSource::instance()->isEmpty()) {
            kept << QString::fromStdString(NotificationDataSource::instance()->takeFirst().msg());
        }
        EXPECT_EQ(kept, row.kept);
        // Only the plain error code opens a message box. The login state goes out as a signal
        // instead, and the 503 ends the run without a box.
        EXPECT_EQ(doubles.log.count("MainWindowDataController::showSingleButtonMessageBox"), row.errorBox ? 1 : 0);
        if (row.errorBox) {
            // Just the title, the text and the button label are compared; whatever arguments
            // follow them are left out.
            EXPECT_EQ(doubles.log.last("MainWindowDataController::showSingleButtonMessageBox").args.mid(0, 3),
                      (QStringList{"错误", "出错了", "好的"}));
        }
    }
}

// The next notice must wait until the current one is closed, and the run ends with the last close.
// Entries with id 0 are passed over without being shown.
TEST_F(WalletAndNotifications, PopupsShowOneAtATimeEachAcknowledgedOnce) {
    const struct {
        const char* name;
        bool inGame;
        bool launcherAlive;
        const char* shownWith;
    } table[] = {
        {"launcher", false, true, "ReciveCurrencyComponentsDataController::showOnHomePage"},
        {"game", true, true, "ReciveCurrencyComponentsDataController::showOnGame"},
        {"no window alive for the second", false, false, "ReciveCurrencyComponentsDataController::showOnHomePage"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        clearWallet();
        doubles.windowManager.kind = row.inGame ? NimbraWindowManager::GameWindow : NimbraWindowManager::MainWindow;
        ASSERT_TRUE(startSim(scenarioOf({})));
        // The entry with id 0 comes first on purpose: if it were not skipped, the first parsed
        // message would be "skipped" and not A.
        NotificationDataSource::instance()->setNotifications(listOf({{0, "skipped"}, {7, "A"}, {8, "B"}}));
        auto mainWindow = std::make_unique<MainWindowDataControllerDouble>(doubles.log);
        Watched<PopupNotificationRunner> watched;
        watched.runner->setMainWindowDataController(mainWindow.get());
        watched.runner->setGameWindowDataController(&doubles.gameWindow);
        ASSERT_TRUE(watched.runner->run());
        // Joining the matches shows in one comparison that A was parsed and that B is still
        // waiting.
        EXPECT_EQ(doubles.log.texts().filter("parseNotification").join(";"),
                  "ReciveCurrencyComponentsDataController::parseNotification(A)");
        EXPECT_EQ(doubles.log.count(row.shownWith), 1);
        EXPECT_TRUE(watched.outcome.isEmpty());
        ASSERT_EQ(doubles.currencyNotices.size(), 1);
        if (!row.launcherAlive) {
            // The second one has nowhere to go: it is passed over and the run ends.
            mainWindow.reset();
            // The closed notice makes the runner look for the next window, and with the launcher
            // gone and no game as current window there is none. B is therefore never parsed, and
            // the run finishes within this emit.
            emit doubles.currencyNotices[0]->triggerNotificationClose();
            EXPECT_EQ(doubles.log.texts().filter("parseNotification").size(), 1);
            EXPECT_EQ(watched.outcome, QStringList{"finishedBusiness"});
            doubles.currencyNotices.clear();
            continue;
        }
        emit doubles.currencyNotices[0]->triggerNotificationClose();
        emit doubles.currencyNotices[0]->triggerNotificationClose();  // a second close takes nothing more
        EXPECT_EQ(doubles.log.texts().filter("parseNotification").size(), 2);
        EXPECT_EQ(doubles.log.count(row.shownWith), 2);
        EXPECT_TRUE(watched.outcome.isEmpty());
        ASSERT_EQ(doubles.currencyNotices.size(), 2);
        emit doubles.currencyNotices[1]->triggerNotificationClose();
        EXPECT_EQ(watched.outcome, QStringList{"finishedBusiness"});
        // Waits for at least two acknowledgements and then runs the remaining events, so that a
        // third one, from the doubled close for example, could still arrive and break the
        // comparison below.
        ASSERT_TRUE(waitFor([this] { return requestsTo(kAckPath).size() >= 2; }));
        settle();
        QStringList acked;
        for (const QJsonObject& request : requestsTo(kAckPath)) {
            // The id travels as a string in the JSON body, hence "7" and "8" rather than numbers.
            acked << QJsonDocument::fromJson(request["body"].toString().toUtf8()).object()["id"].toString();
        }
        // Both are on their way at once, so they may arrive in either order.
        acked.sort();
        EXPECT_EQ(acked, (QStringList{"7", "8"}));
        doubles.currencyNotices.clear();
    }
}

// A long run of entries without id once ran the stack out, one call per entry.
TEST_F(WalletAndNotifications, EntriesWithoutIdAreSkippedTogetherWithOneLine) {
    constexpr int kWithoutId = 200000;
    const struct {
        const char* name;
        bool oneAfter;
    } table[] = {
        {"a shown one after them", true},
        {"nothing after them", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        clearWallet();
        ASSERT_TRUE(startSim(scenarioOf({})));
        gamer::ListNotificationsResp reply;
        for (int i = 0; i < kWithoutId; ++i) {
            // No id is set, so it reads as 0 and the entry counts as one without id.
            reply.add_list()->set_msg("none");
        }
        if (row.oneAfter) {
            gamer::Notification* shown = reply.add_list();
            shown->set_id(9);
            shown->set_msg("A");
        }
        NotificationDataSource::instance()->setNotifications(reply);
        TestSupport::LogCapture log;
        Watched<PopupNotificationRunner> watched;
        watched.runner->setMainWindowDataController(&doubles.mainWindow);
        watched.runner->setGameWindowDataController(&doubles.gameWindow);
        ASSERT_TRUE(watched.runner->run());
        // The first count takes in lines with any number and the second only the one with 200000.
        // Both being 1 means a single line for the whole run of entries, not one line per group.
        EXPECT_EQ(log.count("popup notifications without id"), 1);
        EXPECT_EQ(log.count(QString("Skip %1 popup notifications without id.").arg(kWithoutId)), 1);
        EXPECT_EQ(doubles.log.texts().filter("parseNotification").join(";"),
                  row.oneAfter ? "ReciveCurrencyComponentsDataController::parseNotification(A)" : "");
        // With A on screen the run is still open, so there is no outcome yet. With nothing to
        // show, the runner finishes inside run(), before any event is processed.
        EXPECT_EQ(watched.outcome, row.oneAfter ? QStringList{} : QStringList{"finishedBusiness"});
        // Holds in both rows, because an entry leaves the list when it is shown and not when it is
        // closed.
        EXPECT_TRUE(NotificationDataSource::instance()->isEmpty());
        doubles.currencyNotices.clear();
    }
}

TEST_F(WalletAndNotifications, ThePopupDecisionWaitsForTheWalletTriggerAndEndsInAWalletRefresh) {
    ASSERT_TRUE(startRoad(scenarioOf({{kWalletPath, R"({"data": {}})"},
                                      {kListPath, R"({"data": {"list": [{"id": "3", "msg": "C"}]}})"}})));
    TestSupport::LogCapture log;
    // Nothing to show: no runner, no line.
    process->popupNotifications();
    EXPECT_EQ(doubles.currencyNotices.size(), 0);

    // While a game start holds the trigger the list is fetched and kept, but nothing pops up.
    QObject holder;
    // The holder identifies who paused the trigger, and the same object is passed again to release
    // it.
    process->refreshWalletTrigger->pause(true, &holder);
    process->startNotificationRefresh();
    ticks.advance(1500);
    ASSERT_TRUE(waitFor([&log] {
        return log.count("When disabled refresh wallet,just skip try to popup notification.") == 1;
    }));
    EXPECT_FALSE(NotificationDataSource::instance()->isEmpty());
    EXPECT_EQ(doubles.currencyNotices.size(), 0);

    process->refreshWalletTrigger->pause(false, &holder);
    process->popupNotifications();
    ASSERT_EQ(doubles.currencyNotices.size(), 1);
    // D is put into the list while C is still on screen. The second popup request starts no second
    // runner and just logs a line; the running one picks D up when C is closed.
    NotificationDataSource::instance()->setNotifications(listOf({{4, "D"}}));
    process->popupNotifications();
    EXPECT_EQ(log.count("Popup notification runner is running."), 1);
    ASSERT_EQ(doubles.currencyNotices.size(), 1);
    emit doubles.currencyNotices[0]->triggerNotificationClose();
    ASSERT_EQ(doubles.currencyNotices.size(), 2);
    // Taken before the last close, since the wallet may already have been requested earlier in the
    // process. Only one more request is expected.
    const int walletsBefore = requestsTo(kWalletPath).size();
    emit doubles.currencyNotices[1]->triggerNotificationClose();
    // The popups ended: the wallet is refreshed, and its notifications after it.
    ASSERT_TRUE(waitFor([&] { return requestsTo(kWalletPath).size() == walletsBefore + 1; }));
    // The first such line comes from startNotificationRefresh above, the second from the refresh
    // that follows the wallet. The ticks must not move before it appears: the 1500 ms delay starts
    // with the new runner, so an earlier advance would not count towards it.
    ASSERT_TRUE(waitFor([&log] { return log.count("BusinessOperator: RefreshNotificationRunner.") == 2; }));
    ticks.advance(1500);
    ASSERT_TRUE(waitFor([&] { return requestsTo(kListPath).size() == 2; }));
}


TEST_F(WalletAndNotifications, ARealNoticeClosedByAClickOutsideLetsTheNextOneShow) {
    // Takes the test's factory away, so that a real notice dialog is created under the launcher
    // window instead of a recorded double.
    ReciveCurrencyComponentsDataController::Factory::set({});
    ASSERT_TRUE(startSim(scenarioOf({})));
    NotificationDataSource::instance()->setNotifications(
        listOf({{907, R"({"num": 1, "type": 1, "msg": "A"})"}, {908, R"({"num": 2, "type": 1, "msg": "B"})"}}));
    auto launcher = std::make_unique<MainWindowController>();
    scope.setMainWindowController(launcher.get());
    launcher->show();
    // The click below needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get()));
    auto mainWindow = std::make_unique<MainWindowDataControllerDouble>(doubles.log);
    Watched<PopupNotificationRunner> watched;
    watched.runner->setMainWindowDataController(mainWindow.get());
    watched.runner->setGameWindowDataController(&doubles.gameWindow);
    doubles.windowManager.kind = NimbraWindowManager::MainWindow;
    ASSERT_TRUE(watched.runner->run());
    // Looks the dialog up again on each call, since the notice changes during the run. Without a
    // dialog it gives an empty string.
    const auto shownTitle = [&launcher]() -> QString {
        auto* notice = launcher->findChild<AppReciveCurrencyDialog*>();
        return notice ? notice->findChild<QLabel*>("TitleLabel")->text() : QString();
    };
    EXPECT_EQ(shownTitle(), "A");
    // A QPointer, because the test has to see that the dialog is deleted and not merely hidden.
    QPointer<AppReciveCurrencyDialog> first = launcher->findChild<AppReciveCurrencyDialog*>();
    ASSERT_FALSE(first.isNull());
    TestSupport::LogCapture log;
    // A point close to the dialog's corner, which lies outside the notice itself but still inside
    // the dialog that receives the click.
    QTest::mouseClick(first.data(), Qt::LeftButton, {}, QPoint(5, 5));
    // Closing takes several steps, and one delivered event may post another or ask for a deletion.
    // Each round delivers what the one before it left behind.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(log.count("Try to popup next notification."), 1);
    // The next notice is up. (Its text is not checked: a list reply of an earlier case may still
    // replace the local list while this one runs.)
    EXPECT_EQ(launcher->findChildren<AppReciveCurrencyDialog*>().size(), 1);
    // The second notice is a child of the launcher and goes with it. This happens while the
    // watched runner and its controllers still exist, and the deletions it leaves are carried out
    // at once.
    launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
