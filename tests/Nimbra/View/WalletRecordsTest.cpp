// The wallet record lists and pages, and the record controller paging against tools/service-sim.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QPointer>
#include <QUrlQuery>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "Business/ViewDataController/CurrencyDetailPageDataController.h"
#include "LogCapture.h"
#include "../Business/StartChainFixture.h"
#include "View/CurrencyDetail/CurrencyDetailList.h"
#include "View/CurrencyDetail/CurrencyDetailListItem.h"
#include "View/CurrencyDetail/CurrencyDetailPages.h"
#include "View/MainWindowController.h"
#include "Widgets/ScrollArea.h"

namespace {

using namespace BusinessTest;

// Neither path has a leading slash. The tests match them as the tail of a request's path, and the
// coin path also serves as the key in the simulator's routes.
constexpr char kCoinCostsPath[] = "bz6w_nq_cn/wallet/wallet/coinCosts";
constexpr char kFreeTimeCostsPath[] = "bz6w_nq_cn/wallet/wallet/freeTimeCosts";
constexpr qint64 kStart = 1607890680;  // 2020-12-13 20:18 UTC

// Local time is UTC while it lives.
struct UtcZone {
    // Remembers whether TZ was set at all, because an empty value and an unset variable both read
    // as an empty byte array. The C library picks up the new zone only at tzset, so both the
    // change and the restore end with it.
    UtcZone() : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "UTC");
        tzset();
    }
    ~UtcZone() {
        if (had) {
            qputenv("TZ", old);
        } else {
            // Putting back an empty TZ instead would leave a variable that was not there before.
            qunsetenv("TZ");
        }
        tzset();
    }
    QByteArray old;
    bool had;
};

// Handling one event can post another, such as a layout pass after a new row, so a single round
// may stop halfway. Deferred deletes are not delivered here when no event loop is running; tests
// that need a closed page gone send that event type themselves.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QScrollBar* barOf(CurrencyDetailList* list) {
    return list->scrollArea()->verticalScrollBar();
}

// Arrives at the bottom of the list as a player's scrolling does.
void scrollToEnd(CurrencyDetailList* list) {
    // The range must already cover the newest rows, otherwise the maximum read below is that of
    // the old layout.
    settle();
    QScrollBar* bar = barOf(list);
    // A scroll bar signals only a changed value. Stepping one back first makes the next line a
    // real arrival even when the bar already stood at its maximum. With a range of 0 both values
    // clamp to 0 and nothing is signalled.
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
}

// A name missing from the query gives an empty string, so comparing with an expected value also
// catches an absent parameter.
QString queryValue(const QJsonObject& request, const QString& name) {
    return QUrlQuery(request["query"].toString()).queryItemValue(name, QUrl::FullyDecoded);
}

// A list shown on its own, answered by a test owner.
class RecordList : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(812, 409);
    }
    void show() {
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, 5000));
        settle();
    }
    void addRows(int count) {
        for (int i = 0; i < count; ++i) {
            list.addCostDetailItem(QStringLiteral("记录%1").arg(i), 80, kStart, 150);
        }
        settle();
    }
    // Declared before the list, so UTC applies before the list is built and until after it is
    // destroyed.
    UtcZone zone;
    CostDetailList list;
};

TEST_F(RecordList, AnEmptyListAsksOnceWhenShownWithTheLoadingHintAndAListWithRowsDoesNot) {
    // The spy has to exist before the list is shown, since showing is what sends the request.
    QSignalSpy requests(&list, &CurrencyDetailList::requestMoreDatas);
    show();
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(list.firstRequestLoadingHint()->isVisible());
    addRows(1);
    EXPECT_FALSE(list.firstRequestLoadingHint()->isVisible());
    // The second show finds one row, so the count stays at the 1 from the first show.
    list.hide();
    list.show();
    settle();
    EXPECT_EQ(requests.count(), 1);
}

TEST_F(RecordList, RowsAreSeparatedAndReadTheirTexts) {
    // Separators stand only between rows: 1 row has 0, 2 rows have 1 and 5 rows have 4.
    for (int rows : {1, 2, 5}) {
        CostDetailList fresh;
        for (int i = 0; i < rows; ++i) {
            fresh.addCostDetailItem("x", 1, kStart, 1);
        }
        EXPECT_EQ(fresh.findChildren<QWidget*>("separator").size(), rows - 1) << rows;
        for (CostDetailListItem* item : fresh.findChildren<CostDetailListItem*>()) {
            EXPECT_EQ(item->height(), 84);
        }
    }

    // The markup in the title must come out as typed. A label left to detect rich text would
    // swallow the tags and show bold text.
    list.addCostDetailItem("<b>游戏消耗</b>", 80, kStart, 150);
    auto* cost = list.findChild<CostDetailListItem*>();
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost->titleLabel->text(), "<b>游戏消耗</b>");
    EXPECT_EQ(cost->titleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(cost->durationLabel->text(), "游戏时间：80分钟");
    EXPECT_EQ(cost->timeLabel->text(), "开始游戏：2020-12-13 20:18");
    EXPECT_EQ(cost->amountLabel->text(), "-150");
    EXPECT_EQ(cost->unitLabel->text(), "晶云币");

    GiftDetailList gifts;
    gifts.addGiftDetailItem("每日赠送", kStart, 15);
    auto* gift = gifts.findChild<GiftDetailListItem*>();
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->timeLabel->text(), "获取时间：2020-12-13 20:18");
    EXPECT_EQ(gift->amountLabel->text(), "+15");
    // This list is never shown, so isVisible would be false for any child. isHidden tells whether
    // the label itself was hidden: gifts have no play time.
    EXPECT_TRUE(gift->durationLabel->isHidden());
    EXPECT_EQ(gift->unitLabel->text(), "分钟");
}

TEST_F(RecordList, FailuresShowTheErrorHintOnlyWithoutRowsAndRetryAsksAgain) {
    QSignalSpy requests(&list, &CurrencyDetailList::requestMoreDatas);
    show();
    // With true the list swaps the loading hint for the error hint; with false it takes the error
    // hint away again.
    list.showRequestFailed(true);
    EXPECT_TRUE(list.firstRequestErrorHint()->isVisible());
    EXPECT_FALSE(list.firstRequestLoadingHint()->isVisible());
    list.showRequestFailed(false);
    EXPECT_FALSE(list.firstRequestErrorHint()->isVisible());
    list.showRequestFailed(true);
    // The click sends the second request, after the one from showing the list, and puts the
    // loading hint back in place of the error.
    QTest::mouseClick(list.retryButton(), Qt::LeftButton);
    EXPECT_EQ(requests.count(), 2);
    EXPECT_TRUE(list.firstRequestLoadingHint()->isVisible());
    EXPECT_FALSE(list.firstRequestErrorHint()->isVisible());
}

TEST_F(RecordList, NoMoreDataShowsTheNoItemsTextTheFooterOnlyWhenRowsOverflowAndItFollowsTheScroll) {
    GratisTimeLengthDetailPage page(nullptr);
    page.show();
    settle();
    page.noMoreGifts();
    EXPECT_TRUE(page.giftList()->noItemsHint()->isVisible());
    EXPECT_EQ(page.giftList()->noItemsHintLabel->text(), "你还没有赠送的免费时间");

    show();
    // Two rows of 84 take about 168 of the 409 pixels, so nothing scrolls, and neither the footer
    // nor the space kept for it may appear.
    addRows(2);
    list.showNoMoreDatas();
    EXPECT_FALSE(list.noMoreOverlay()->isVisible());
    EXPECT_FALSE(list.trailingSpacer()->isVisible());

    // An owner that has nothing more answers every arrival at the bottom.
    QObject::connect(&list, &CurrencyDetailList::requestMoreDatas, &list, &CurrencyDetailList::showNoMoreDatas);
    // Twelve rows need at least 1008 pixels, well over the list's 409, so the scroll bar appears
    // and the footer has a bottom to show at.
    addRows(10);
    list.showNoMoreDatas();
    settle();
    ASSERT_TRUE(barOf(&list)->isVisible());
    scrollToEnd(&list);
    settle();
    ASSERT_TRUE(list.noMoreOverlay()->isVisible());
    QScrollBar* bar = barOf(&list);
    const struct {
        int above;
        int height;
    } cases[] = {{0, 82}, {40, 42}, {82, 0}, {100, 0}};
    // The footer area is 82 high at the very bottom and loses one pixel for each pixel scrolled
    // up, never going below 0. At 40 above the end it is 82 - 40 = 42, and from 82 upwards it is
    // gone.
    for (const auto& c : cases) {
        bar->setValue(bar->maximum() - c.above);
        EXPECT_EQ(list.noMoreArea()->height(), c.height) << c.above;
    }
}

// Names count from 1 and start times lie one minute apart, sent as strings while the other numbers
// stay numbers. With the prefix 游戏 the first record is 游戏1 at kStart and the second 游戏2 at kStart
// + 60.
QJsonArray records(int count, const QString& prefix) {
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        items.append(QJsonObject{{"source_name", QStringLiteral("%1%2").arg(prefix).arg(i + 1)},
                                 {"min", 80},
                                 {"start", QString::number(kStart + i * 60)},
                                 {"num", 150}});
    }
    return items;
}

// The record controller over the real launcher window, with tools/service-sim as the wallet service.
class WalletRecords : public StartChainTest {
protected:
    void SetUp() override {
        StartChainTest::SetUp();
        // The window is registered and on screen before the controller exists, because the
        // controller's pages are placed over it.
        window = std::make_unique<MainWindowController>();
        scope.setMainWindowController(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
        controller = std::make_unique<CurrencyDetailPageDataController>();
    }
    void TearDown() override {
        // Goes in the reverse order of SetUp: the controller first, while the window its pages lie
        // over still exists, and the base fixture last.
        controller.reset();
        window.reset();
        StartChainTest::TearDown();
    }
    // The wallet object holds the records to serve. The routes object can script answers for a
    // path, one step per request in order, where an empty step lets the wallet answer normally.
    bool start(const QJsonObject& wallet, const QJsonObject& routes = {}) {
        return startSim(QJsonDocument(QJsonObject{{"wallet", wallet}, {"routes", routes}}).toJson());
    }
    CostDetailPage* costPage() const { return controller->costDetailPage(); }
    CurrencyDetailList* costList() const { return costPage()->list(); }
    // Waits until the simulator has seen this many requests of the path in this case.
    bool waitForRequests(const QString& path, int count) {
        return waitFor([&] {
            // Whatever a poll takes is kept in seen, so a later seenTo still counts the requests
            // that were picked up while waiting here.
            seen += takeRequests();
            int found = 0;
            for (const QJsonObject& request : seen) {
                found += request["path"].toString().endsWith(path) ? 1 : 0;
            }
            return found >= count;
        });
    }
    // Keeps the order of arrival, so index 0 is the first request of the case and last() the
    // newest.
    QList<QJsonObject> seenTo(const QString& path) {
        seen += takeRequests();
        QList<QJsonObject> found;
        for (const QJsonObject& request : seen) {
            if (request["path"].toString().endsWith(path)) {
                found << request;
            }
        }
        return found;
    }
    // Lets replies that are on their way arrive.
    void drain() {
        // A request that must not happen cannot be waited for. The pause gives a wrong one time to
        // reach the simulator before the tests count.
        QTest::qWait(150);
        settle();
    }

    UtcZone zone;
    std::unique_ptr<MainWindowController> window;
    std::unique_ptr<CurrencyDetailPageDataController> controller;
    QList<QJsonObject> seen;
};

TEST_F(WalletRecords, AFullFirstPageKeepsAskingAndAnEmptyNextPageShowsTheEnd) {
    // Exactly one full page of 20. The controller cannot tell from it that nothing follows, so it
    // has to ask for page 2, which comes back empty.
    ASSERT_TRUE(start({{"coin_costs", records(20, "游戏")}}));
    controller->openCostDetail();
    ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 20; }));
    // The page is centred in the window with integer halves: in a 1080 by 620 window it sits at
    // (134, 80), the odd 161 left over in height being rounded down.
    EXPECT_EQ(costPage()->pos(), QPoint((window->width() - 812) / 2, (window->height() - 459) / 2));

    // A second arrival while page 2 is on its way sends nothing.
    scrollToEnd(costList());
    scrollToEnd(costList());
    ASSERT_TRUE(waitFor([&] { return costList()->noMoreOverlay()->isVisible(); }));
    // Without this pause a third request still on its way would escape the count of 2.
    drain();
    const QList<QJsonObject> requests = seenTo(kCoinCostsPath);
    ASSERT_EQ(requests.size(), 2);
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } fields[] = {{"page", "1", "2"}, {"page_size", "20", "20"}, {"op_type", "DEDUCT", "DEDUCT"}};
    for (const auto& field : fields) {
        EXPECT_EQ(queryValue(requests[0], field.name), field.first) << field.name;
        EXPECT_EQ(queryValue(requests[1], field.name), field.second) << field.name;
    }
    EXPECT_EQ(requests[0]["headers"].toObject()["x-rpc-combo_token"].toString().isEmpty(), false);
    EXPECT_EQ(costList()->rowCount(), 20);
}

TEST_F(WalletRecords, AShortFirstPageShowsTheEndAtTheNextArrivalWithoutARequest) {
    // Seven records are fewer than the page size of 20, so the controller knows that the first
    // page is also the last.
    ASSERT_TRUE(start({{"coin_costs", records(7, "游戏")}}));
    controller->openCostDetail();
    ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 7; }));
    EXPECT_FALSE(costList()->noMoreOverlay()->isVisible());
    scrollToEnd(costList());
    // Checked without waiting, because no reply is involved: the arrival itself brings up the
    // footer.
    EXPECT_TRUE(costList()->noMoreOverlay()->isVisible());
    drain();
    EXPECT_EQ(seenTo(kCoinCostsPath).size(), 1);
}

TEST_F(WalletRecords, TheFreeTimePageAsksForEachKindOnItsFirstViewWithItsOwnPages) {
    ASSERT_TRUE(start({{"gifts", records(3, "每日赠送")}, {"free_time_costs", records(2, "游戏")}}));
    controller->openGratisTimeLengthDetail();
    GratisTimeLengthDetailPage* page = controller->gratisTimeLengthDetailPage();
    ASSERT_TRUE(waitFor([&] { return page->giftList()->rowCount() == 3; }));
    drain();
    QList<QJsonObject> requests = seenTo(kFreeTimeCostsPath);
    // Only the tab in view has asked so far. Both kinds share this path and differ in op_type
    // alone, ADD for gifts and DEDUCT for costs.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(queryValue(requests[0], "op_type"), "ADD");
    EXPECT_EQ(queryValue(requests[0], "page"), "1");

    QTest::mouseClick(page->costsTab(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->costList()->rowCount() == 2; }));
    // Going away and back must not load the costs again, so the total stays at 2 requests.
    QTest::mouseClick(page->giftsTab(), Qt::LeftButton);
    QTest::mouseClick(page->costsTab(), Qt::LeftButton);
    drain();
    requests = seenTo(kFreeTimeCostsPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(queryValue(requests[1], "op_type"), "DEDUCT");
    // Costs start at page 1 although gifts have already used page 1 of the same path: the page
    // counters are separate.
    EXPECT_EQ(queryValue(requests[1], "page"), "1");
    auto* gift = page->giftList()->findChild<GiftDetailListItem*>();
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->titleLabel->text(), "每日赠送1");

    // Opening again shows the same page with both lists.
    controller->openGratisTimeLengthDetail();
    EXPECT_EQ(controller->gratisTimeLengthDetailPage(), page);
    EXPECT_EQ(page->giftList()->rowCount(), 3);
}

TEST_F(WalletRecords, AFailedFirstPageLogsShowsTheErrorAndRetryAsksAgain) {
    const struct {
        const char* name;
        QJsonObject step;
    } cases[] = {
        {"http 503", QJsonObject{{"status", 503}}},
        {"retcode -1", QJsonObject{{"retcode", -1}, {"message", "busy"}}},
        {"not json", QJsonObject{{"body", "not json"}}},
    };
    // Each failing step is followed by an empty one for the retry, which makes six steps for three
    // cases and matches the six requests counted at the end.
    QJsonArray steps;
    for (const auto& c : cases) {
        steps << c.step << QJsonObject();
    }
    ASSERT_TRUE(start({{"coin_costs", records(3, "游戏")}}, {{kCoinCostsPath, steps}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case, so the expected count is 1 each time and not a running total.
        TestSupport::LogCapture log;
        controller->openCostDetail();
        ASSERT_TRUE(waitFor([&] { return costList()->firstRequestErrorHint()->isVisible(); }));
        EXPECT_EQ(log.count("Request coin costs failed("), 1);
        EXPECT_EQ(costList()->rowCount(), 0);
        QTest::mouseClick(costList()->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 3; }));
        // The retry repeats page 1: a failed request does not move the page number on.
        EXPECT_EQ(queryValue(seenTo(kCoinCostsPath).last(), "page"), "1");
        costPage()->close();
        // Closing leaves the page to a deferred delete, which has to be delivered by hand here.
        // Once it is gone the controller returns null, and the next case opens a new page without
        // rows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(controller->costDetailPage(), nullptr);
    }
    EXPECT_EQ(seenTo(kCoinCostsPath).size(), 6);
}

TEST_F(WalletRecords, AFailedLaterPageKeepsTheRowsRemovesTheStripAndAsksForTheSamePageAgain) {
    // Page 1 brings 20 of the 25 records, the first try for page 2 fails and the second brings the
    // remaining 5.
    ASSERT_TRUE(start({{"coin_costs", records(25, "游戏")}},
                      {{kCoinCostsPath, QJsonArray{QJsonObject(), QJsonObject{{"status", 503}}, QJsonObject()}}}));
    TestSupport::LogCapture log;
    controller->openCostDetail();
    ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 20; }));
    scrollToEnd(costList());
    EXPECT_TRUE(costList()->bottomLoadingOverlay()->isVisible());
    // The log line marks the moment the failure was handled; the strip and row checks below only
    // mean something after it.
    ASSERT_TRUE(waitFor([&] { return log.count("Request coin costs failed(") == 1; }));
    EXPECT_FALSE(costList()->bottomLoadingOverlay()->isVisible());
    EXPECT_FALSE(costList()->firstRequestErrorHint()->isVisible());
    EXPECT_EQ(costList()->rowCount(), 20);
    scrollToEnd(costList());
    ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 25; }));
    const QList<QJsonObject> requests = seenTo(kCoinCostsPath);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(queryValue(requests[1], "page"), "2");
    EXPECT_EQ(queryValue(requests[2], "page"), "2");
}

TEST_F(WalletRecords, AnAnswerAfterThePageClosedIsDroppedAndReopeningStartsAtPageOne) {
    ASSERT_TRUE(start({{"coin_costs", records(4, "游戏")}},
                      {{kCoinCostsPath, QJsonArray{QJsonObject{{"delay_ms", 300}}, QJsonObject()}}}));
    controller->openCostDetail();
    // The request must have reached the simulator before the page closes, otherwise there would be
    // no late answer to drop.
    ASSERT_TRUE(waitForRequests(kCoinCostsPath, 1));
    QPointer<CostDetailPage> first = costPage();
    costPage()->exitButton->click();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(controller->costDetailPage(), nullptr);

    controller->openCostDetail();
    ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 4; }));
    drain();
    // Together with the 150 ms of drain this outlasts the 300 ms delay. Had the late answer been
    // taken into the new page, its 4 rows would have become 8.
    QTest::qWait(300);
    settle();
    EXPECT_EQ(costList()->rowCount(), 4);
    const QList<QJsonObject> requests = seenTo(kCoinCostsPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(queryValue(requests[1], "page"), "1");
}

TEST_F(WalletRecords, TheCoinRecordPageScrolledToItsEndInTheLauncherWindow) {
    ASSERT_TRUE(start({{"coin_costs", records(6, "游戏消耗")}}));
    controller->openCostDetail();
    ASSERT_TRUE(waitFor([&] { return costList()->rowCount() == 6; }));
    scrollToEnd(costList());
    ASSERT_TRUE(waitFor([&] { return costList()->noMoreOverlay()->isVisible(); }));
    // Arrives once more with the footer in place, so the picture shows the bottom of the list in
    // its final layout.
    scrollToEnd(costList());
    settle();
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    // Saving an image does not create missing folders.
    QDir().mkpath(folder);
    const QImage shot = window->grab().toImage();
    // Dividing by the pixel ratio gives the size in logical pixels, so the check also holds on a
    // scaled display, where the grabbed image is larger.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(1080, 620));
    ASSERT_TRUE(shot.save(folder + "/launcher-coin-records.png"));
}

}  // namespace
