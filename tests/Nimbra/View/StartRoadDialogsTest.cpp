// The dialogs of the start road before the dispatch (node choice, bad network, display mode) over the
// real launcher window, driven through their data controllers, on the manual clock.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "Business/ViewDataController/NetworkStatusDialogDataController.h"
#include "Business/ViewDataController/NodesOptionDialogDataController.h"
#include "Business/ViewDataController/ResolutionsOptionDialogDataController.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "../Business/TelemetryFixture.h"
#include "View/MainWindowController.h"
#include "View/NetworkStatusDialog.h"
#include "View/ResolutionOptionItem.h"
#include "View/ResolutionsOptionDialog.h"
#include "View/NodeInformationItem.h"
#include "View/NodesInformationWidget.h"
#include "View/NodesOptionDialog.h"
#include "Widgets/CountButton.h"
#include "Widgets/ImageLabel.h"
#include "Doubles.h"
#include "dispatcher/dispatcher.pb.h"

namespace {

// The longest wait for a window to be exposed or for a badge picture to arrive; the waits end as
// soon as their condition holds.
constexpr int kWaitMs = 5000;

// The states are passed as plain numbers and cast, which keeps the tables in the tests short. The
// delay is in milliseconds and is shown as given, 18 as "18ms".
dispatcher::NodeInfo node(const char* id, const char* alias, int netState, int delay, int queueState,
                          bool recommend) {
    dispatcher::NodeInfo info;
    info.set_node_id(id);
    info.set_node_alias(alias);
    info.set_net_state(static_cast<dispatcher::NetState>(netState));
    info.set_net_value(delay);
    info.set_queue_state(static_cast<dispatcher::QueueState>(queueState));
    info.set_recommend(recommend);
    return info;
}

// Delivers queued signals and carries out deleteLater(), three times over, because a queued click
// may itself end in a deletion. Tests call it before they look at a QPointer or at shownDialog()
// after something was closed.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Also the base of the two fixtures further down, which share its launcher window, the count of
// reports and the colour helper. The manual clock and the recorded telemetry come from the fixture
// below it.
class NodeChoice : public BusinessTest::TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        // A region left by an earlier test would put a last-selected badge on a row that must have
        // none.
        ConfigCenter::instance()->setLastSelectedNodeRegion(QString());
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    }
    // The controller goes before the launcher window, which is the parent of the dialog it has
    // shown. The region is cleared again because the configuration outlives the test.
    void TearDown() override {
        controller.reset();
        delete window.data();
        flush();
        ConfigCenter::instance()->setLastSelectedNodeRegion(QString());
        TelemetryFixture::TearDown();
    }

    // Returns the dialog the controller holds after the call. While one is already up, that is the
    // old dialog with its old rows, whatever list is passed.
    NodesOptionDialog* show(const QList<dispatcher::NodeInfo>& nodes) {
        controller->showDialog(nodes);
        flush();
        return controller->shownDialog();
    }
    static QList<NodeInformationItem*> rows(NodesOptionDialog* dialog) {
        return dialog->nodesWidget()->items();
    }
    // Cuts the value out between "color:" and the next semicolon. In "color:#FF8BC853;" the name
    // starts at 0 and the semicolon is at 15, so 15 - 0 - 6 = 9 characters are taken. The first
    // match counts, so a "background-color:" standing earlier in the sheet would be read instead.
    static QString styleColor(QLabel* label) {
        const QString sheet = label->styleSheet();
        const int at = sheet.indexOf(QStringLiteral("color:"));
        return sheet.mid(at + 6, sheet.indexOf(QLatin1Char(';'), at) - at - 6);
    }
    int count(int actionId) const { return actionIds().count(actionId); }

    QPointer<MainWindowController> window;
    // Made anew for every test, so each one starts with the default wait of nine seconds and
    // without a dialog.
    std::unique_ptr<NodesOptionDialogDataController> controller = std::make_unique<NodesOptionDialogDataController>();
};

TEST_F(NodeChoice, RowsShowDelayAndQueueInTheirColoursAndTheBadges) {
    // Has to be stored before the dialog is shown, since the badge of row "b" depends on it.
    ConfigCenter::instance()->setLastSelectedNodeRegion(QStringLiteral("b"));
    // Covers every state number used here: 0 to 3 for the network and 0 to 4 for the queue.
    // Network states 0 and 1 share the green. Queue state 0 reads as unknown and is coloured like
    // a full queue. The same orange marks network state 2 but queue state 3, so the two columns
    // don't share one scale.
    NodesOptionDialog* dialog = show({node("a", "华东一", 1, 18, 1, false), node("b", "华东二", 2, 45, 2, false),
                                      node("c", "华南一", 3, 120, 3, false), node("d", "华北一", 0, 30, 4, false),
                                      node("e", "西南一", 1, 22, 0, true)});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleText()->text(), QStringLiteral("选择服务器"));
    EXPECT_EQ(dialog->headerRow()->column(0)->text(), QStringLiteral("线路"));
    EXPECT_EQ(dialog->headerRow()->column(2)->text(), QStringLiteral("排队状态"));
    const struct {
        const char* name;
        const char* delay;
        const char* delayColor;
        const char* queue;
        const char* queueColor;
    } expected[] = {
        {"华东一", "18ms", "#FF8BC853", "空闲", "#FF8BC853"},
        {"华东二", "45ms", "#FFFA8A2C", "少量", "#FFEDC50E"},
        {"华南一", "120ms", "#FFEE371A", "拥挤", "#FFFA8A2C"},
        {"华北一", "30ms", "#FF8BC853", "爆满", "#FFEE371A"},
        {"西南一", "22ms", "#FF8BC853", "未知", "#FFEE371A"},
    };
    const QList<NodeInformationItem*> items = rows(dialog);
    // The loop and the checks below index up to 4, so the number of rows is settled first.
    ASSERT_EQ(items.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i]->column(0)->text(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(items[i]->column(1)->text(), QString::fromUtf8(expected[i].delay));
        EXPECT_EQ(styleColor(items[i]->column(1)), QString::fromUtf8(expected[i].delayColor));
        EXPECT_EQ(items[i]->column(2)->text(), QString::fromUtf8(expected[i].queue));
        EXPECT_EQ(styleColor(items[i]->column(2)), QString::fromUtf8(expected[i].queueColor));
    }
    // The last selected node and the recommended one carry badges; only the recommended row is checked.
    EXPECT_EQ(items[0]->badgeLabel(), nullptr);
    ASSERT_NE(items[1]->badgeLabel(), nullptr);
    ASSERT_NE(items[4]->badgeLabel(), nullptr);
    EXPECT_EQ(items[4]->badgeLabel()->pos(), QPoint(0, 0));
    EXPECT_FALSE(items[1]->button()->isChecked());
    EXPECT_TRUE(items[4]->button()->isChecked());
    EXPECT_EQ(dialog->nodesWidget()->checkedItemId(), QStringLiteral("e"));
    // Showing the list is reported once, not once for each node.
    EXPECT_EQ(count(410), 1);
}

TEST_F(NodeChoice, ARecommendedNodeThatWasAlsoLastSelectedShowsOnlyTheRecommendedBadge) {
    ConfigCenter::instance()->setLastSelectedNodeRegion(QStringLiteral("a"));
    NodesOptionDialog* dialog = show({node("a", "华东一", 1, 18, 1, true), node("b", "华东二", 1, 20, 1, false)});
    ASSERT_NE(dialog, nullptr);
    const QList<NodeInformationItem*> items = rows(dialog);
    ASSERT_NE(items[0]->badgeLabel(), nullptr);
    // The badge's picture is not there as soon as the dialog is, so the test polls until it has
    // arrived. The checks below would otherwise read pixels of an empty image.
    QTRY_VERIFY_WITH_TIMEOUT(!items[0]->badgeLabel()->pixmap(Qt::ReturnByValue).isNull(), kWaitMs);
    // The recommended badge is gold, the last-selected one grey: tell them apart by a corner of the fill.
    const QImage shown = items[0]->badgeLabel()->pixmap(Qt::ReturnByValue).toImage();
    // Samples the fill near the left edge at half height: in a picture of 40 x 16 that is the
    // point (5, 8). It is compared with a point in the fill of the source picture, by rgb() alone,
    // so transparency plays no part.
    const QColor fill = shown.pixelColor(shown.width() / 8, shown.height() / 2);
    const QColor gold = QImage(":/images/node_recommend_symbol.png").pixelColor(3, 8);
    EXPECT_EQ(fill.rgb(), gold.rgb());
    EXPECT_EQ(items[1]->badgeLabel(), nullptr);
}

TEST_F(NodeChoice, TheHighDelayTipFollowsTheSelectedNode) {
    NodesOptionDialog* dialog =
        show({node("good", "华东一", 1, 18, 1, false), node("poor", "华南一", 3, 150, 1, true),
              node("poor2", "西北一", 3, 160, 2, false)});
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->highDelayTipsLabel()->isHidden());
    // Without a text centre the tip shows its key.
    EXPECT_EQ(dialog->highDelayTipsLabel()->text(), QStringLiteral("select_high_delay_node"));
    const QList<NodeInformationItem*> items = rows(dialog);
    QTest::mouseClick(items[0]->button(), Qt::LeftButton);
    EXPECT_TRUE(dialog->highDelayTipsLabel()->isHidden());
    QTest::mouseClick(items[2]->button(), Qt::LeftButton);
    EXPECT_FALSE(dialog->highDelayTipsLabel()->isHidden());
}

TEST_F(NodeChoice, TheCountdownEntersWithTheCheckedNodeAndSelectionRestartsIt) {
    // Set before the dialog is shown, because the count starts from this value when it appears.
    controller->setWaitSeconds(5);
    NodesOptionDialog* dialog = show({node("a", "华东一", 1, 18, 1, true), node("b", "华东二", 2, 40, 2, false)});
    ASSERT_NE(dialog, nullptr);
    QSignalSpy entered(controller.get(), &NodesOptionDialogDataController::requestEnterGame);
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (5s)"));
    // The clock moves only by hand: four of the five seconds pass, and one is left on the button.
    ticks.advance(4000);
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (1s)"));
    // Another row starts the count again from the full count.
    QTest::mouseClick(rows(dialog)[1]->button(), Qt::LeftButton);
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (5s)"));
    // Eight seconds have now passed since the dialog came up, more than the first count of five.
    // Nothing has been entered, so the old count was really dropped. The next second completes the
    // new one.
    ticks.advance(4000);
    EXPECT_EQ(entered.count(), 0);
    ticks.advance(1000);
    ASSERT_EQ(entered.count(), 1);
    // The count ends with the row checked at that moment, "b", and not with the recommended node
    // it started on.
    EXPECT_EQ(entered[0][0].value<dispatcher::NodeInfo>().node_id(), "b");
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏"));
    EXPECT_EQ(count(411), 1);
    // Entering leaves the dialog to the business process.
    flush();
    EXPECT_EQ(controller->shownDialog(), dialog);
    // Once entered, a selection no longer starts a count.
    QTest::mouseClick(rows(dialog)[0]->button(), Qt::LeftButton);
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏"));
    // Twice the full count, so that a count started by the click above would certainly have run
    // out.
    ticks.advance(10000);
    EXPECT_EQ(entered.count(), 1);
}

TEST_F(NodeChoice, AClickEntersAtOnceAndStopsTheCount) {
    NodesOptionDialog* dialog = show({node("a", "华东一", 1, 18, 1, true), node("b", "华东二", 2, 40, 2, false)});
    ASSERT_NE(dialog, nullptr);
    // The default of nine seconds, since this test sets no wait of its own.
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (9s)"));
    QSignalSpy entered(controller.get(), &NodesOptionDialogDataController::requestEnterGame);
    QTest::mouseClick(dialog->enterButton(), Qt::LeftButton);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered[0][0].value<dispatcher::NodeInfo>().node_id(), "a");
    // Longer than the whole count: had the click not stopped it, a second request would arrive
    // here.
    ticks.advance(20000);
    EXPECT_EQ(entered.count(), 1);
}

TEST_F(NodeChoice, WaitSecondsKeepTheLastPositiveValue) {
    const struct {
        int set;
        // The rows share one controller and run in order. The first 0 leaves the default of 9;
        // after 5 is set, both 0 and -3 leave that 5; 12 replaces it.
        int kept;
    } rowsOfCases[] = {{0, 9}, {5, 5}, {0, 5}, {-3, 5}, {12, 12}};
    for (const auto& row : rowsOfCases) {
        controller->setWaitSeconds(row.set);
        EXPECT_EQ(controller->waitSeconds(), row.kept) << row.set;
    }
}

TEST_F(NodeChoice, TwoRowsOfOneNodeBothShowAndEitherEntersWithTheLaterNode) {
    // Two entries with the same id but different names and states, as a list from the service
    // could contain.
    NodesOptionDialog* dialog = show({node("same", "旧名", 1, 18, 1, false), node("same", "新名", 2, 40, 2, false)});
    ASSERT_NE(dialog, nullptr);
    const QList<NodeInformationItem*> items = rows(dialog);
    ASSERT_EQ(items.size(), 2);
    QSignalSpy entered(controller.get(), &NodesOptionDialogDataController::requestEnterGame);
    for (NodeInformationItem* item : items) {
        QTest::mouseClick(item->button(), Qt::LeftButton);
        // Called directly with the checked row's id, which is "same" for both rows. The node is
        // found by that id, and the later entry has taken the place of the earlier one, so both
        // calls give "新名".
        controller->clickedEnterGame_slot(dialog->nodesWidget()->checkedItemId());
    }
    ASSERT_EQ(entered.count(), 2);
    for (const QList<QVariant>& call : entered) {
        EXPECT_EQ(call[0].value<dispatcher::NodeInfo>().node_alias(), "新名");
    }
}

TEST_F(NodeChoice, WithoutARecommendedNodeNothingIsCheckedAndTheCountEndsInNothing) {
    NodesOptionDialog* dialog = show({node("a", "华东一", 1, 18, 1, false), node("b", "华东二", 2, 40, 2, false)});
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->nodesWidget()->checkedItemId().isEmpty());
    QSignalSpy entered(controller.get(), &NodesOptionDialogDataController::requestEnterGame);
    // The whole default wait. The count runs out, but with no row checked there is no node to
    // enter with, so nothing is requested or reported and the dialog stays.
    ticks.advance(9000);
    EXPECT_EQ(entered.count(), 0);
    EXPECT_EQ(count(411), 0);
    EXPECT_EQ(controller->shownDialog(), dialog);
}

TEST_F(NodeChoice, ASecondShowIsIgnoredAndTheCloseButtonAndDestructionAreReported) {
    QSignalSpy enter(controller.get(), &NodesOptionDialogDataController::triggerEnterNodesSelecting);
    QSignalSpy leave(controller.get(), &NodesOptionDialogDataController::triggerLeaveNodesSelecting);
    QSignalSpy closed(controller.get(), &NodesOptionDialogDataController::triggerDialogClose);
    NodesOptionDialog* dialog = show({node("a", "华东一", 1, 18, 1, true), node("b", "华东二", 2, 40, 2, false)});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.data());
    // Ignored while a dialog is up: the same dialog, the old row name and a single enter signal
    // show that the new list did not get in.
    show({node("x", "新节点", 1, 10, 1, true), node("y", "另一个", 1, 10, 1, false)});
    EXPECT_EQ(controller->shownDialog(), dialog);
    EXPECT_EQ(rows(dialog)[0]->column(0)->text(), QStringLiteral("华东一"));
    EXPECT_EQ(enter.count(), 1);
    // The close button is passed on as a signal of the controller. The logout slot below is what
    // takes the dialog away, and this is answered by one leave signal.
    emit dialog->clickedClose();
    EXPECT_EQ(closed.count(), 1);
    controller->triggerLogoutIsKicked_slot();
    // The dialog's deletion is deferred, so it has to be carried out before the next list is
    // shown.
    flush();
    EXPECT_EQ(controller->shownDialog(), nullptr);
    EXPECT_EQ(leave.count(), 1);
    // A new list can be shown now.
    EXPECT_NE(show({node("x", "新节点", 1, 10, 1, true), node("y", "另一个", 1, 10, 1, false)}), nullptr);
}

TEST_F(NodeChoice, NodeNamesFromTheServiceArePlainText) {
    NodesOptionDialog* dialog = show({node("a", "<b>粗</b>", 1, 18, 1, true), node("b", "华东二", 2, 40, 2, false)});
    ASSERT_NE(dialog, nullptr);
    // The format is what matters: a QLabel left at its default format could take the tags for
    // markup. text() returns the raw string in either case, so the second check alone would not
    // prove it.
    EXPECT_EQ(rows(dialog)[0]->column(0)->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows(dialog)[0]->column(0)->text(), QStringLiteral("<b>粗</b>"));
}

TEST_F(NodeChoice, ScreenshotOfTheNodeChoice) {
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    // Gives the second row the last-selected badge, while the first row has the recommended one,
    // so both kinds are in the picture.
    ConfigCenter::instance()->setLastSelectedNodeRegion(QStringLiteral("sh2"));
    NodesOptionDialog* dialog = show({node("sh1", "华东-上海1", 1, 18, 1, true), node("sh2", "华东-上海2", 2, 46, 2, false),
                                      node("gz1", "华南-广州1", 3, 132, 3, false), node("bj1", "华北-北京1", 1, 25, 4, false)});
    // The third node has network state 3, so selecting it also brings the high-delay tip into the
    // picture.
    QTest::mouseClick(rows(dialog)[2]->button(), Qt::LeftButton);
    ASSERT_NE(dialog, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!rows(dialog)[0]->badgeLabel()->pixmap(Qt::ReturnByValue).isNull() &&
                                 !rows(dialog)[1]->badgeLabel()->pixmap(Qt::ReturnByValue).isNull(),
                             kWaitMs);
    flush();
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-node-choice.png")));
}

// Borrows the launcher window and the helpers of the node choice and drives a controller of its
// own. The inherited node controller is made but shows nothing here.
class BadNetwork : public NodeChoice {
protected:
    using Value = NetworkStatusDialogDataController::NetworkValue;
    // Hides the inherited show() of the node list. Here each call replaces the dialog of the call
    // before, so a pointer from an earlier call must not be used again.
    NetworkStatusDialog* show(Value measured, Value minimum, Value recommended) {
        network.showDialog(measured, minimum, recommended);
        flush();
        return network.shownDialog();
    }
    NetworkStatusDialogDataController network;
};

TEST_F(BadNetwork, TheCardComparesTheMeasuredValuesWithTheRequirements) {
    // In each pair the first number is the bandwidth and the second the latency in milliseconds. A
    // bandwidth is shown after division by 8: 7.8 * 1024 / 8 = 998.4 gives "998KB/s", while 7.82
    // comes to 1000.96 and is shown as 7.82 / 8 = "1.0MB/s". Values that just meet the minimum are
    // not marked: 7.82 against 7.82 and 60 against 60 stay grey, 7.8 against 8.0 and 61 against 60
    // do not.
    const struct {
        Value measured;
        Value minimum;
        const char* bandwidth;
        bool bandwidthWarned;
        const char* latency;
        bool latencyWarned;
    } rowsOfCases[] = {
        {{7.8, 40}, {8.0, 60}, "998KB/s", true, "40ms", false},
        {{7.82, 60}, {7.82, 60}, "1.0MB/s", false, "60ms", false},
        {{20.0, 61}, {8.0, 60}, "2.5MB/s", false, "61ms", true},
    };
    for (const auto& row : rowsOfCases) {
        SCOPED_TRACE(row.bandwidth);
        // The recommended pair is the same for all rows: 30.0 / 8 = 3.75 is rounded to the
        // ">3.8MB/s" checked below.
        NetworkStatusDialog* dialog = show(row.measured, row.minimum, {30.0, 20});
        ASSERT_NE(dialog, nullptr);
        NetworkInformationCard* card = dialog->card();
        // Label 1 of a row holds the measured value, label 2 the minimum and label 3 the
        // recommended one.
        EXPECT_EQ(card->bandwidthRow()->label(1)->text(), QString::fromUtf8(row.bandwidth));
        EXPECT_EQ(styleColor(card->bandwidthRow()->label(1)),
                  row.bandwidthWarned ? QStringLiteral("#FFF96149") : QStringLiteral("#FF5F6364"));
        EXPECT_EQ(card->latencyRow()->label(1)->text(), QString::fromUtf8(row.latency));
        EXPECT_EQ(styleColor(card->latencyRow()->label(1)),
                  row.latencyWarned ? QStringLiteral("#FFF96149") : QStringLiteral("#FF5F6364"));
        EXPECT_EQ(card->latencyRow()->label(2)->text(), QStringLiteral("<%1ms").arg(row.minimum.second));
        EXPECT_EQ(card->bandwidthRow()->label(3)->text(), QStringLiteral(">3.8MB/s"));
        EXPECT_EQ(card->latencyRow()->label(3)->text(), QStringLiteral("<20ms"));
    }
    EXPECT_EQ(network.shownDialog()->titleText()->text(), QStringLiteral("当前网络环境较差"));
    // The description shows its key because no text centre is set in this test.
    EXPECT_EQ(network.shownDialog()->descriptionText()->text(), QStringLiteral("desc_badnetwork_alert"));
    EXPECT_EQ(network.shownDialog()->parentWidget(), window.data());
}

TEST_F(BadNetwork, TheButtonsReachTheControllerAfterTheClickAndCloseTheDialog) {
    QSignalSpy restart(&network, &NetworkStatusDialogDataController::restartPingServer);
    QSignalSpy abort(&network, &NetworkStatusDialogDataController::triggerPingServerAbort);
    NetworkStatusDialog* dialog = show({5.0, 80}, {8.0, 60}, {30.0, 20});
    ASSERT_NE(dialog, nullptr);
    // Guarded, because the button leads to the dialog's deletion; the plain pointer may not be
    // followed after the flush.
    QPointer<NetworkStatusDialog> first = dialog;
    QTest::mouseClick(dialog->retryButton(), Qt::LeftButton);
    // Queued: nothing has reached the business process while the click is handled.
    EXPECT_EQ(restart.count(), 0);
    // Delivers the queued signal and then the deletion of the dialog it closed.
    flush();
    EXPECT_EQ(restart.count(), 1);
    EXPECT_EQ(abort.count(), 0);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(network.shownDialog(), nullptr);

    // A fresh dialog for the other button. The spies go on counting, so the restart count must
    // still be 1 at the end, which shows that cancelling does not ask for another ping.
    dialog = show({5.0, 80}, {8.0, 60}, {30.0, 20});
    QPointer<NetworkStatusDialog> second = dialog;
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(abort.count(), 0);
    flush();
    EXPECT_EQ(abort.count(), 1);
    EXPECT_EQ(restart.count(), 1);
    EXPECT_TRUE(second.isNull());
}

TEST_F(BadNetwork, AnotherShowReplacesTheDialogAndTheLogoutClosesTheReplacement) {
    NetworkStatusDialog* first = show({5.0, 80}, {8.0, 60}, {30.0, 20});
    QPointer<NetworkStatusDialog> firstGuard = first;
    NetworkStatusDialog* second = show({6.0, 90}, {8.0, 60}, {30.0, 20});
    flush();
    EXPECT_TRUE(firstGuard.isNull());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(network.shownDialog(), second);
    // Looks among the window's children as well, since the controller could hold the new dialog
    // while the old one still lay in the window.
    EXPECT_EQ(window->findChildren<NetworkStatusDialog*>().size(), 1);
    EXPECT_EQ(second->card()->latencyRow()->label(1)->text(), QStringLiteral("90ms"));
    QPointer<NetworkStatusDialog> secondGuard = second;
    // Checks that the controller's hold moved on to the replacement: the logout must close the
    // dialog now shown, not the first one.
    network.triggerLogoutIsKicked_slot();
    flush();
    EXPECT_TRUE(secondGuard.isNull());
    EXPECT_EQ(network.shownDialog(), nullptr);
}

TEST_F(BadNetwork, ScreenshotOfTheBadNetworkDialog) {
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    // Both measured values miss the minimum, 7.8 against 8.0 and 85 against 60, so the picture
    // shows both rows with the warning colour.
    ASSERT_NE(show({7.8, 85}, {8.0, 60}, {30.0, 20}), nullptr);
    flush();
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-bad-network.png")));
}

// Adds the window manager double, a box with two window sizes and a controller for the mode dialog
// to the launcher window of the node choice.
class DisplayMode : public NodeChoice {
protected:
    // The base has to run first, since the manager double is given the window made there.
    void SetUp() override {
        NodeChoice::SetUp();
        manager.window = window.data();
        scope.setWindowManager(&manager);
        screen = BusinessDataOperator::getCurrentScreenResolution();
        ASSERT_TRUE(screen.isValid());
        // Both sizes are derived from the screen so that they stay smaller than it: 800 x 600
        // gives 600 x 450 and 400 x 300.
        large = QSize(screen.width() * 3 / 4, screen.height() * 3 / 4);
        small = screen / 2;
        // The offscreen screen is smaller than any area limit the box may name, so nothing is recommended
        // and the full screen is preselected.
        setBox({{"pc_resolutions", QStringLiteral(R"(["%1*%2", "%3*%4"])")
                                       .arg(large.width()).arg(large.height()).arg(small.width()).arg(small.height())}});
        // The stored choice, a small window, differs from the preselected full screen. Confirming
        // the full screen therefore changes both the size and the flag, which the reports in the
        // tests below depend on.
        ConfigCenter::instance()->setGameWindowSize(small);
        ConfigCenter::instance()->setGameWindowExclusiveFullscreen(false);
    }
    // The mode controller goes first, while the launcher window that carries its dialog still
    // exists; the base deletes that window last.
    void TearDown() override {
        resolutions.reset();
        ConfigCenter::instance()->setGameWindowExclusiveFullscreen(true);
        ConfigCenter::instance()->setGameWindowSize(QSize());
        NodeChoice::TearDown();
    }
    // The pointer is valid until the dialog is confirmed or closed; after that a test has to call
    // this again.
    ResolutionsOptionDialog* showModes() {
        resolutions->showDialog();
        flush();
        return resolutions->shownDialog();
    }
    static QList<ResolutionOptionItem*> modeRows(ResolutionsOptionDialog* dialog) {
        return dialog->optionsWidget()->options();
    }
    // Sends the event straight to the row, so no pointer has to be moved. sendEvent() handles it
    // at once, so the preview button can be checked right after the call.
    static void hover(QWidget* row, bool enter) {
        QEvent event(enter ? QEvent::Enter : QEvent::Leave);
        QCoreApplication::sendEvent(row, &event);
    }

    // Declared before the manager because the manager is initialised with it.
    BusinessTest::CallLog log;
    BusinessTest::NimbraWindowManagerDouble manager{log};
    std::unique_ptr<ResolutionsOptionDialogDataController> resolutions =
        std::make_unique<ResolutionsOptionDialogDataController>();
    QSize screen;
    QSize large;
    QSize small;
};

TEST_F(DisplayMode, RowsNameTheirSizesAndOnlyHoveredWindowRowsOfferAPreview) {
    ResolutionsOptionDialog* dialog = showModes();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleText()->text(), QStringLiteral("选择游戏显示模式"));
    EXPECT_EQ(dialog->okButton()->text(), QStringLiteral("确认"));
    const QList<ResolutionOptionItem*> rowsShown = modeRows(dialog);
    ASSERT_EQ(rowsShown.size(), 3);
    // The order of the rows: the screen's own size first, then the sizes in the order the box
    // names them.
    const QSize sizes[] = {screen, large, small};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rowsShown[i]->radioButton()->text(),
                  QStringLiteral("%1*%2").arg(sizes[i].width()).arg(sizes[i].height()));
        EXPECT_EQ(rowsShown[i]->modeLabel()->text(), i == 0 ? QStringLiteral("全屏") : QStringLiteral("窗口"));
        EXPECT_EQ(rowsShown[i]->size(), QSize(240, 34));
    }
    // The full screen is checked although the small window is the stored choice.
    EXPECT_TRUE(rowsShown[0]->radioButton()->isChecked());
    for (ResolutionOptionItem* row : rowsShown) {
        EXPECT_TRUE(row->tag()->isHidden());
    }
    // Three rows of 34, two gaps of 1 between them and 12 around: 102 + 2 + 12 = 116. The fourth
    // row added below brings it to 136 + 3 + 12 = 151.
    EXPECT_EQ(dialog->optionsWidget()->height(), 3 * 34 + 2 * 1 + 12);
    // A recommended option carries the tag.
    ResolutionOptionItem* tagged = dialog->optionsWidget()->addOption(QSize(640, 360), QStringLiteral("窗口"), true,
                                                                     false, true);
    EXPECT_FALSE(tagged->tag()->isHidden());
    EXPECT_EQ(tagged->tag()->text(), QStringLiteral("推荐"));
    EXPECT_EQ(dialog->optionsWidget()->height(), 4 * 34 + 3 * 1 + 12);

    QSignalSpy preview(resolutions.get(), &ResolutionsOptionDialogDataController::requestPreviewGameWindow);
    // The first row is the full screen, for which there is nothing to preview, so hovering it must
    // not bring up the button.
    hover(rowsShown[0], true);
    EXPECT_TRUE(rowsShown[0]->preview()->isHidden());
    hover(rowsShown[0], false);
    EXPECT_TRUE(rowsShown[2]->preview()->isHidden());
    hover(rowsShown[2], true);
    EXPECT_FALSE(rowsShown[2]->preview()->isHidden());
    // The click lands on the button only because the row is still hovered. The controller turns
    // the row into its size, which the signal carries.
    QTest::mouseClick(rowsShown[2]->preview(), Qt::LeftButton);
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview[0][0].toSize(), small);
    hover(rowsShown[2], false);
    EXPECT_TRUE(rowsShown[2]->preview()->isHidden());
}

TEST_F(DisplayMode, OkStoresTheChoiceAndReportsOnlyWhatChanged) {
    ConfigCenter* config = ConfigCenter::instance();
    ResolutionsOptionDialog* dialog = showModes();
    ASSERT_NE(dialog, nullptr);
    QSignalSpy enter(resolutions.get(), &ResolutionsOptionDialogDataController::requestEnterGame);
    // A press and release anywhere on the row chooses it.
    QTest::mouseClick(modeRows(dialog)[0], Qt::LeftButton, {}, QPoint(200, 17));
    EXPECT_TRUE(modeRows(dialog)[0]->radioButton()->isChecked());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(enter.count(), 1);
    EXPECT_TRUE(config->gameWindowExclusiveFullscreen());
    EXPECT_EQ(config->gameWindowSize(), screen);
    // One report for the confirmed choice, and one for each setting that changed.
    EXPECT_EQ(count(417), 1);
    EXPECT_EQ(count(428), 2);  // the size and the full-screen flag
    EXPECT_EQ(resolutions->shownDialog(), nullptr);

    // The size already stored: only the choice is reported.
    dialog = showModes();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(modeRows(dialog)[0]->radioButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(count(417), 2);
    EXPECT_EQ(count(428), 2);
    EXPECT_EQ(enter.count(), 2);
}

TEST_F(DisplayMode, AWindowSizeIsNeverFullScreenAndOkWithoutAChoiceKeepsTheDialog) {
    ConfigCenter* config = ConfigCenter::instance();
    // Just one size in the box, so the dialog has two rows: the full screen and the small window.
    setBox({{"pc_resolutions", QStringLiteral(R"(["%1*%2"])").arg(small.width()).arg(small.height())}});
    ResolutionsOptionDialog* dialog = showModes();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(modeRows(dialog).size(), 2);
    // Cleared after the dialog was built, so that a stored size found later could only have been
    // written by the OK button.
    ConfigCenter::instance()->setGameWindowSize(QSize());
    // The first row is preselected. Take the check away to confirm nothing.
    modeRows(dialog)[0]->radioButton()->group()->setExclusive(false);
    // An exclusive button group does not let its checked button be unchecked, which is why the
    // exclusiveness is lifted just before and put back further down.
    modeRows(dialog)[0]->radioButton()->setChecked(false);
    QSignalSpy enter(resolutions.get(), &ResolutionsOptionDialogDataController::requestEnterGame);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(enter.count(), 0);
    EXPECT_FALSE(config->hasGameWindowSize());
    EXPECT_EQ(count(417), 0);
    // Without a checked row the OK button stores nothing, reports nothing and leaves the dialog
    // open, so the player can still choose.
    EXPECT_EQ(resolutions->shownDialog(), dialog);
    modeRows(dialog)[0]->radioButton()->group()->setExclusive(true);

    // The same dialog goes on to work: its second row is a window, so the flag has to be off and
    // the small size stored.
    QTest::mouseClick(modeRows(dialog)[1]->radioButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    flush();
    EXPECT_EQ(enter.count(), 1);
    EXPECT_FALSE(config->gameWindowExclusiveFullscreen());
    EXPECT_EQ(config->gameWindowSize(), small);
}

TEST_F(DisplayMode, AScreenChangeRebuildsTheRowsAndTheCloseButtonGoesHome) {
    ResolutionsOptionDialog* dialog = showModes();
    ASSERT_NE(dialog, nullptr);
    // Moves the choice away from the preselected row, so that the rebuild has something to lose.
    QTest::mouseClick(modeRows(dialog)[2]->radioButton(), Qt::LeftButton);
    ASSERT_TRUE(modeRows(dialog)[2]->radioButton()->isChecked());
    QPointer<ResolutionOptionItem> oldRow = modeRows(dialog)[2];
    emit manager.triggerScreenChanged(nullptr);
    flush();
    // The old row is destroyed, so pointers to rows must be fetched again after a screen change.
    EXPECT_TRUE(oldRow.isNull());
    ASSERT_EQ(modeRows(dialog).size(), 3);
    // The rebuild starts over with the preselected full screen and drops a choice that was not
    // confirmed. The settings window differs here, as it keeps the chosen size.
    EXPECT_TRUE(modeRows(dialog)[0]->radioButton()->isChecked());
    EXPECT_FALSE(modeRows(dialog)[2]->radioButton()->isChecked());

    QSignalSpy home(resolutions.get(), &ResolutionsOptionDialogDataController::requestEnterHomePage);
    // The close button asks for the home page through a signal. The dialog itself is then removed
    // by the logout slot.
    emit dialog->clickedClose();
    EXPECT_EQ(home.count(), 1);
    resolutions->triggerLogoutIsKicked_slot();
    flush();
    EXPECT_EQ(resolutions->shownDialog(), nullptr);
}

TEST_F(DisplayMode, ScreenshotOfTheDisplayModeDialog) {
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    ResolutionsOptionDialog* dialog = showModes();
    ASSERT_NE(dialog, nullptr);
    // Hovered so that the row's preview button appears in the picture.
    hover(modeRows(dialog)[2], true);
    flush();
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-display-mode.png")));
}

}  // namespace
