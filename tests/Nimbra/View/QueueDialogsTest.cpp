// The queue choice, the queue dialog and the cost tips over the real launcher window, driven through
// their data controllers, the counts on the manual clock.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "../Business/TelemetryFixture.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"
#include "Business/ViewDataController/CostTipsDialogDataController.h"
#include "Business/ViewDataController/QueueingDialogDataController.h"
#include "Config/ConfigCenter.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/CoinsQueueChooseDialog.h"
#include "View/CostTipsDialog.h"
#include "Widgets/CountButton.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "localtext/LocalTextCenter.h"
#include "View/FreePlayArrowTipsLabel.h"
#include "View/FreePlayTipsLabel.h"
#include "View/MainWindowController.h"
#include "View/QueueingDialog.h"
#include "Widgets/TextTriggerButton.h"
#include "dispatcher/dispatcher.pb.h"
#include "wallet/wallet.pb.h"

namespace {

// Upper limit in milliseconds for a window to be exposed; the wait ends as soon as that happens,
// so a large value costs time only on failure.
constexpr int kWaitMs = 5000;

// Brings the widgets to rest before a check. With no event loop running, ordinary processing
// leaves objects passed to deleteLater() alive, so DeferredDelete events are sent by name.
// Handling one event can post another, for instance a close that leads to a deletion, hence three
// rounds rather than one.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Switch centre that reports an id as enabled unless it is listed in off, so a test names just the
// functions it wants disabled and an empty set means everything is on.
class Switches : public FunctionSwitchCenter {
public:
    bool isFunctionEnabled(int id) override { return !off.contains(id); }
    QSet<int> off;
};

// One row of the queue table: the switches, the coin balance and the service flags go in, the
// title, the tip and the buy entry are expected out. A false centre means the controller finds no
// switch centre at all, which is not the same as a centre with its switches off.
struct QueueCase {
    const char* name;
    const char* queueType;
    bool charge;
    bool playCard;
    bool centre;
    qint64 coins;
    bool vipQueue;
    bool vipBuy;
    bool coinDisplay;
    // Holds a text key, not wording: the fixture runs without a text centre, and the queue dialog
    // then shows the key itself.
    const char* title;
    const char* tip;  // null: no tip shown
    bool buyEntry;
};

// Builds the service message for one queue. Rank and length default to 3 and 12 for tests that
// don't care about them, and they are 64-bit here so that large values reach the message
// unchanged.
dispatcher::DispatchQueueInfo queueInfo(const char* type, bool vipQueue, bool vipBuy, bool coinDisplay,
                                        qint64 rank = 3, qint64 length = 12) {
    dispatcher::DispatchQueueInfo info;
    info.set_node_alias("华东一");
    info.set_queue_rank(rank);
    info.set_queue_length(length);
    info.set_queue_type(type);
    info.set_vip_queue(vipQueue);
    info.set_vip_buy(vipBuy);
    info.set_coin_queue_display(coinDisplay);
    return info;
}

// Writes to the process-wide data source, so the balance outlives the test that set it;
// QueueDialog::TearDown puts it back to 0.
void setCoins(qint64 coins) {
    wallet::CoinItem item;
    item.set_coin_num(coins);
    BusinessDataSource::instance()->setCoinItem(item);
}

// A downloaded text table as an earlier run left it.
void writeTexts(const QJsonObject& table) {
    // The text centre's own path is used, so a following TextCenter::load() finds this table.
    const QString path = LocalText::LocalTextCenter::downloadedFilePath();
    // QFile::open() doesn't create missing folders. The ASSERT macros also require a void
    // function, and a failure leaves this helper, not the test that called it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    // WriteOnly truncates, so a later table replaces the earlier one completely instead of mixing
    // with its keys.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope here, which puts the bytes on disk before a
    // caller loads them.
    file.write(QJsonDocument(table).toJson());
}

// The table the service hands out, as a download of an earlier run.
void servedTexts(TextCenter& texts) {
    // The two button texts carry a %d that the choice dialog replaces with the queue lengths; the
    // other texts are shown as they are.
    const QJsonObject table{
        {"title_enqueue_dialog_normal_queue", QStringLiteral("排队中")},
        {"title_enqueue_dialog_pay_queue", QStringLiteral("畅玩卡加速排队中")},
        {"title_enqueue_dialog_coin_queue", QStringLiteral("晶云币快速通道排队中")},
        {"action_speed_up_confirm", QStringLiteral("加速排队")},
        {"icon_vip_open_speed_up", QStringLiteral("开通畅玩卡")},
        {"icon_vip_speed_up", QStringLiteral("加速中")},
        {"icon_coin_queue_speed_up", QStringLiteral("快速通道")},
        {"coins_queue_choose_dialog_title", QStringLiteral("当前排队人数较多")},
        {"coins_queue_choose_dialog_content", QStringLiteral("使用晶云币可进入快速通道")},
        {"coins_queue_choose_dialog_priority_button", QStringLiteral("晶云币快速通道（%d人排队）")},
        {"coins_queue_choose_dialog_ordinary_button", QStringLiteral("普通排队（%d人排队）")},
    };
    writeTexts(table);
    ASSERT_TRUE(texts.load());
}

// Fixture for the queue dialog: a real launcher window, adjustable switches and a controller.
// Tests drive the controller through show() and read the widgets back from the dialog it returns.
class QueueDialog : public BusinessTest::TelemetryFixture {
protected:
    // The base fixture comes first because scope belongs to it. Clearing the text centre makes the
    // queue dialog show keys, which keeps the expectations independent of wording, and the window
    // is registered before a dialog is asked for because it becomes the dialog's parent.
    void SetUp() override {
        TelemetryFixture::SetUp();
        scope.setTextCenter(nullptr);
        scope.setFunctionSwitchCenter(&switches);
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    }
    // The controller goes before the window, so it closes down while its dialog's parent still
    // exists. The window pointer is a QPointer: if a test already deleted the window it reads
    // null, and deleting null does nothing. The flush then completes pending deletions before the
    // base fixture is taken down.
    void TearDown() override {
        controller.reset();
        delete window.data();
        flush();
        setCoins(0);
        TelemetryFixture::TearDown();
    }

    // Sends one queue update and lets its events settle before returning the controller's current
    // dialog, which is null if none is open. Calling it again while a dialog is open refreshes
    // that same dialog.
    QueueingDialog* show(const dispatcher::DispatchQueueInfo& info, int state = 1) {
        controller->showQueueInfo(info, state);
        flush();
        return controller->shownDialog();
    }
    // A tip that was never created and one that exists but is hidden both count as not shown, so
    // callers needn't tell them apart.
    static bool tipShown(QueueingDialog* dialog) {
        return dialog->speedUpTip() != nullptr && dialog->speedUpTip()->isVisible();
    }
    // Same reading as tipShown(): a missing link and a hidden one give false.
    static bool buyShown(QueueingDialog* dialog) {
        return dialog->buyLink() != nullptr && dialog->buyLink()->isVisible();
    }

    // Declared ahead of the controller, so it is destroyed after it.
    Switches switches;
    QPointer<MainWindowController> window;
    // Built together with the fixture object, before SetUp() creates the window; the window is
    // needed only once a dialog is shown.
    std::unique_ptr<QueueingDialogDataController> controller = std::make_unique<QueueingDialogDataController>();
};

// Each row opens a fresh dialog and compares title, tip, buy entry and size. The pay title needs
// both switches, and its tip also needs vip_queue. A coin queue with charge on shows its tip with
// 5 coins or with 0, but the coin title only with 5. The buy entry appears for the ordinary queue
// with vip_buy and both switches on. Without a switch centre each queue type falls back to the
// ordinary title with no extras.
TEST_F(QueueDialog, TitleTipAndBuyEntryFollowTheQueueTheSwitchesAndTheWallet) {
    const QueueCase cases[] = {
        {"pay queue, charge and play card", "pay", true, true, true, 0, true, false, false,
         "title_enqueue_dialog_pay_queue", "icon_vip_speed_up", false},
        {"pay queue without vip_queue", "pay", true, true, true, 0, false, true, true,
         "title_enqueue_dialog_pay_queue", nullptr, false},
        {"pay queue, play card off", "pay", true, false, true, 0, true, true, false,
         "title_enqueue_dialog_normal_queue", nullptr, false},
        {"coin queue with coins", "coin", true, true, true, 5, false, true, true, "title_enqueue_dialog_coin_queue",
         "icon_coin_queue_speed_up", false},
        {"coin queue without coins", "coin", true, false, true, 0, false, false, true,
         "title_enqueue_dialog_normal_queue", "icon_coin_queue_speed_up", false},
        {"coin queue, charge off", "coin", false, true, true, 5, false, false, true,
         "title_enqueue_dialog_normal_queue", nullptr, false},
        {"ordinary queue with vip_buy", "normal", true, true, true, 0, true, true, true,
         "title_enqueue_dialog_normal_queue", nullptr, true},
        {"ordinary queue, play card off", "normal", true, false, true, 0, false, true, false,
         "title_enqueue_dialog_normal_queue", nullptr, false},
        {"no switch centre, pay", "pay", true, true, false, 5, true, true, true,
         "title_enqueue_dialog_normal_queue", nullptr, false},
        {"no switch centre, coin", "coin", true, true, false, 5, true, true, true,
         "title_enqueue_dialog_normal_queue", nullptr, false},
        {"no switch centre, ordinary", "normal", true, true, false, 5, true, true, true,
         "title_enqueue_dialog_normal_queue", nullptr, false},
    };
    for (const QueueCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The switch object is shared by the rows, so ids turned off by the previous row must be
        // dropped first.
        switches.off.clear();
        if (!row.charge) {
            // Id 1 is the charge switch.
            switches.off.insert(1);
        }
        if (!row.playCard) {
            // Id 7 is the play card switch.
            switches.off.insert(7);
        }
        // Passing null exercises the controller's path without a switch centre, where the contents
        // of switches no longer matter.
        scope.setFunctionSwitchCenter(row.centre ? &switches : nullptr);
        setCoins(row.coins);
        QueueingDialog* dialog = show(queueInfo(row.queueType, row.vipQueue, row.vipBuy, row.coinDisplay));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleText()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(tipShown(dialog), row.tip != nullptr);
        if (row.tip != nullptr) {
            EXPECT_EQ(dialog->speedUpTip()->textLabel()->text(), QString::fromUtf8(row.tip));
            // The tip is a child of the launcher window, not of the dialog, so Qt's parent
            // ownership won't remove it together with the dialog; the controller has to see to
            // that.
            EXPECT_EQ(dialog->speedUpTip()->parentWidget(), window.data());
        }
        EXPECT_EQ(buyShown(dialog), row.buyEntry);
        // The buy entry adds 41 pixels of height: 222 without it, 263 with it. The width stays
        // 280.
        EXPECT_EQ(dialog->size(), QSize(280, row.buyEntry ? 263 : 222));
        // Without closing, the next row would refresh this dialog in place and might pass on state
        // left over from this row.
        controller->closeDialog();
        flush();
        EXPECT_EQ(controller->shownDialog(), nullptr);
    }
}

// Two updates in a row must reuse one dialog. The first has vip_buy and shows the buy entry; the
// second withdraws it, so the dialog has to shrink again and hide what it had added.
TEST_F(QueueDialog, RefreshesInPlaceAndTheBuyEntryComesAndGoes) {
    QueueingDialog* first = show(queueInfo("normal", false, true, false, 3, 12), 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), window.data());
    EXPECT_EQ(first->serverText()->text(), QStringLiteral("服务器：华东一"));
    // State 2 maps to this badge text; the second update checks a state that has no entry.
    EXPECT_EQ(first->statusBadge()->text(), QStringLiteral("少量"));
    EXPECT_TRUE(first->statusBadge()->isVisible());
    EXPECT_TRUE(first->statusBadge()->styleSheet().contains(QStringLiteral("background-color:#FFEDC50E;")));
    // The spaces are part of the match, so the number has to stand alone: 13 or 30 would not
    // satisfy it.
    EXPECT_TRUE(first->queueText()->text().contains(QStringLiteral(" 3 ")));
    EXPECT_TRUE(first->queueText()->text().contains(QStringLiteral(" 12 ")));
    EXPECT_TRUE(buyShown(first));
    EXPECT_EQ(first->buyArrowTip()->textLabel()->text(), QStringLiteral("icon_vip_open_speed_up"));
    EXPECT_EQ(first->size(), QSize(280, 263));

    // Rank and length beyond 16 bits, a state outside the table, and no vip_buy any more.
    QueueingDialog* second = show(queueInfo("normal", false, false, false, 70000, 2147483647), 9);
    // The same pointer proves a refresh rather than a new dialog.
    EXPECT_EQ(second, first);
    // Cut to 16 bits, 70000 would show as 4464 (70000 - 65536), so this catches a narrowing on the
    // way to the label.
    EXPECT_TRUE(second->queueText()->text().contains(QStringLiteral(" 70000 ")));
    // The largest signed 32-bit value; one bit less would turn it negative or cut it.
    EXPECT_TRUE(second->queueText()->text().contains(QStringLiteral(" 2147483647 ")));
    // State 9 is not in the table and gets the fallback text instead of keeping the badge of state
    // 2.
    EXPECT_EQ(second->statusBadge()->text(), QStringLiteral("未知"));
    EXPECT_FALSE(buyShown(second));
    EXPECT_FALSE(second->buyArrowTip()->isVisible());
    EXPECT_EQ(second->size(), QSize(280, 222));
    // Looks among the window's children as well, since a stray second dialog would not show up
    // through the controller's pointer.
    EXPECT_EQ(window->findChildren<QueueingDialog*>().size(), 1);
}

// The node name comes from the service. A QLabel left on automatic format would render the tags as
// bold text, so both the format and the literal text are checked.
TEST_F(QueueDialog, ServiceTextsAreShownAsPlainText) {
    dispatcher::DispatchQueueInfo info = queueInfo("normal", false, false, false);
    info.set_node_alias("<b>华东</b>");
    QueueingDialog* dialog = show(info);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->serverText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->serverText()->text(), QStringLiteral("服务器：<b>华东</b>"));
}

// The dialog only passes the clicks on: one signal per click leaves the controller, and closing
// remains the decision of whoever receives it.
TEST_F(QueueDialog, ButtonsReachTheControllerWithoutClosingTheDialog) {
    QSignalSpy exits(controller.get(), &QueueingDialogDataController::clickedExitQueue);
    QSignalSpy buys(controller.get(), &QueueingDialogDataController::clickedBuyFreePlayCard);
    QueueingDialog* dialog = show(queueInfo("normal", false, true, false));
    ASSERT_NE(dialog, nullptr);
    dialog->exitButton()->click();
    // Qt signals are public functions, so the link's signal is raised directly and no mouse event
    // has to be aimed at the text.
    emit dialog->buyLink()->clicked();
    flush();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(buys.count(), 1);
    // Checked after the flush, so a delayed close would be noticed too.
    EXPECT_EQ(controller->shownDialog(), dialog);
}

// Deleting the window destroys the dialog as its child, behind the controller's back. The
// controller must then report no dialog, not a stale pointer, and build a new one in the window
// registered next.
TEST_F(QueueDialog, ADialogDeletedWithItsWindowIsMadeAgain) {
    switches.off.clear();
    setCoins(0);
    ASSERT_NE(show(queueInfo("coin", false, false, true)), nullptr);
    delete window.data();
    flush();
    EXPECT_EQ(controller->shownDialog(), nullptr);

    // The QPointer became null with the old window. The new window must be registered again, or
    // the controller would have no valid parent for the next dialog.
    window = new MainWindowController();
    scope.setMainWindowController(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    QueueingDialog* again = show(queueInfo("coin", false, false, true, 2, 5));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentWidget(), window.data());
    EXPECT_TRUE(again->isVisible());
    // The tip belonged to the old window as well, so it too has to be made anew. With 0 coins the
    // coin queue still shows it.
    EXPECT_TRUE(tipShown(again));
    controller->closeDialog();
    flush();
    // The tips are children of the window, so a search there finds any left behind by
    // closeDialog().
    EXPECT_TRUE(window->findChildren<FreePlayTipsLabel*>().isEmpty());
}

// Writes a picture for people to look at. The image is not compared with a reference; the test
// asserts that it could be saved and that the dialog left the window at its usual size.
TEST_F(QueueDialog, ScreenshotOfTheQueue) {
    TextCenter texts;
    // Loaded before the dialog opens, so the picture carries the service wording in place of bare
    // keys.
    servedTexts(texts);
    scope.setTextCenter(&texts);
    QueueingDialog* dialog = show(queueInfo("normal", false, true, false, 3, 12), 3);
    ASSERT_NE(dialog, nullptr);
    // The macro has to expand to a string literal, since it is joined with the folder name at
    // compile time.
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-queue.png")));
    EXPECT_EQ(window->size(), QSize(1080, 620));
}

using Alias = QPair<QString, QString>;

// Counts the requests for attention and doesn't call the base class, so no desktop alert is
// triggered while the tests run.
class AlertingWindowManager : public NimbraWindowManager {
public:
    void alertCurrentWindow() override { ++alerts; }
    int alerts = 0;
};

// Fixture for the queue choice and the cost tips, each with its own controller over one launcher
// window. Time comes from the manual clock, so a count moves only when a test advances it.
class LauncherDialogs : public BusinessTest::TelemetryFixture {
protected:
    // The display setting lives in a process-wide object and is turned on here, because ticking
    // the never-again box in a dialog turns it off.
    void SetUp() override {
        TelemetryFixture::SetUp();
        scope.setTextCenter(nullptr);
        scope.setWindowManager(&manager);
        ConfigCenter::instance()->setDisplayCostTips(true);
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    }
    // Both controllers are released while the window is still alive. The dispatch result and the
    // display setting are process-wide, so they are reset here or the next test would inherit
    // them.
    void TearDown() override {
        costTips.reset();
        choice.reset();
        delete window.data();
        flush();
        BusinessDataSource::instance()->clearDispatchFinishResult();
        ConfigCenter::instance()->setDisplayCostTips(true);
        TelemetryFixture::TearDown();
    }

    // Replaces the stored dispatch result, from which the cost tips take the queue type for their
    // text.
    static void setQueueType(const char* type) {
        dispatcher::DispatchFinishResult result;
        result.set_queue_type(type);
        BusinessDataSource::instance()->setDispatchFinishResult(result);
    }
    // Opens the tips for the given ids, or hands new ids to a dialog that is already open, and
    // returns the current dialog once events have settled. The region pair is fixed, so tests can
    // compare it after the signal.
    CostTipsDialog* showTips(const char* sdk = "sdk-1", const char* session = "session-1") {
        costTips->showCostTips(QString::fromUtf8(sdk), QString::fromUtf8(session),
                               Alias(QStringLiteral("华东一"), QStringLiteral("region-1")));
        flush();
        return costTips->shownDialog();
    }
    // Collects the bodies of the end reports, action 414, in the order they were logged, so the
    // last element belongs to the latest ending. Action 413 is its counterpart for the opening.
    QList<QJsonObject> endReports() const {
        QList<QJsonObject> ends;
        for (const QJsonObject& log : logInfos()) {
            if (log["actionId"].toInt() == 414) {
                ends << log["cBody"].toObject();
            }
        }
        return ends;
    }

    // Declared before the controllers, so it outlives them when the fixture is destroyed.
    AlertingWindowManager manager;
    QPointer<MainWindowController> window;
    std::unique_ptr<CoinsQueueChooseDialogDataController> choice =
        std::make_unique<CoinsQueueChooseDialogDataController>();
    std::unique_ptr<CostTipsDialogDataController> costTips = std::make_unique<CostTipsDialogDataController>();
};

// ---- queue choice

TEST_F(LauncherDialogs, QueueChoiceFillsTheLengthsIntoEveryPlaceholder) {
    // The rows cover a text without a placeholder, one with the placeholder twice, and lookalikes:
    // an upper-case %D stays as it is, and markup must come out as visible characters.
    const struct {
        const char* priority;
        const char* ordinary;
        const char* priorityShown;
        const char* ordinaryShown;
    } cases[] = {
        {"晶云币快速通道", "普通排队", "晶云币快速通道", "普通排队"},
        {"快速 %d / %d 人", "普通 %d 人", "快速 7 / 7 人", "普通 123 人"},
        {"%D 不换 %d", "<b>%d</b>", "%D 不换 7", "<b>123</b>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.priority);
        TextCenter texts;
        const QJsonObject table{{"coins_queue_choose_dialog_priority_button", QString::fromUtf8(row.priority)},
                                {"coins_queue_choose_dialog_ordinary_button", QString::fromUtf8(row.ordinary)}};
        // Overwrites the previous row's table; the new TextCenter then loads just this one.
        writeTexts(table);
        ASSERT_TRUE(texts.load());
        scope.setTextCenter(&texts);
        choice->showDialog(7, 123);
        flush();
        CoinsQueueChooseDialog* dialog = choice->shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->priorityButton()->text(), QString::fromUtf8(row.priorityShown));
        // The ordinary button keeps its text in a child label as rich text, so the expected string
        // is escaped first: <b>123</b> is looked for as &lt;b&gt;123&lt;/b&gt;.
        EXPECT_EQ(dialog->ordinaryButton()->findChild<QLabel*>()->text().contains(
                      QString::fromUtf8(row.ordinaryShown).toHtmlEscaped()),
                  true);
        // The downloaded table names no title: the built-in one stands.
        EXPECT_EQ(dialog->titleText()->text(), QStringLiteral("选择排队方式"));
        // An open dialog would be kept by the next showDialog(), with the texts of this row.
        choice->closeDialog();
        flush();
        EXPECT_EQ(choice->shownDialog(), nullptr);
        // texts dies at the end of this pass, so the pointer to it is withdrawn first.
        scope.setTextCenter(nullptr);
    }
}


// Choosing a queue reports the type and leaves the dialog open; the close button ends the dialog
// and reports the abort, once.
TEST_F(LauncherDialogs, QueueChoiceButtonsEmitTheQueueTypeAndOnlyTheCloseButtonAborts) {
    QSignalSpy types(choice.get(), &CoinsQueueChooseDialogDataController::currentQueueTypeChanged);
    QSignalSpy aborts(choice.get(), &CoinsQueueChooseDialogDataController::abortQueueTypeChoose);
    choice->showDialog(4, 9);
    flush();
    CoinsQueueChooseDialog* dialog = choice->shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.data());
    EXPECT_EQ(dialog->width(), 380);
    dialog->priorityButton()->click();
    emit dialog->ordinaryButton()->clicked();
    flush();
    // The order of the two emissions identifies the buttons: the priority button gives "coin", the
    // ordinary one "normal". These are the same type names a dispatch result carries.
    ASSERT_EQ(types.count(), 2);
    EXPECT_EQ(types[0][0].toString(), QStringLiteral("coin"));
    EXPECT_EQ(types[1][0].toString(), QStringLiteral("normal"));
    EXPECT_EQ(choice->shownDialog(), dialog);
    EXPECT_EQ(aborts.count(), 0);

    // A second call while open keeps the old lengths.
    scope.setTextCenter(nullptr);
    choice->showDialog(100, 200);
    flush();
    // The second call reuses the open dialog, and the window holds no other one.
    EXPECT_EQ(choice->shownDialog(), dialog);
    EXPECT_EQ(window->findChildren<CoinsQueueChooseDialog*>().size(), 1);

    ASSERT_NE(dialog->closeIcon(), nullptr);
    dialog->closeIcon()->click();
    flush();
    EXPECT_EQ(aborts.count(), 1);
    EXPECT_EQ(choice->shownDialog(), nullptr);
}

// ---- cost tips

TEST_F(LauncherDialogs, CostTipsTextFollowsTheQueueType) {
    // An empty type stands for a dispatch result that names no queue; it shares the wording of the
    // ordinary queue.
    const struct {
        const char* queueType;
        const char* text;
    } cases[] = {
        {"pay", "本次游戏将使用畅玩卡无限畅玩"},
        {"coin", "本次游戏将使用晶云币支付"},
        {"normal", "本次游戏将使用您的免费时长或晶云币"},
        {"", "本次游戏将使用您的免费时长或晶云币"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.queueType);
        // Must precede showTips(), because the text is settled for the dialog being opened.
        setQueueType(row.queueType);
        CostTipsDialog* dialog = showTips();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->contentText()->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(dialog->titleText()->text(), QStringLiteral("计费提示"));
        EXPECT_EQ(dialog->size(), QSize(280, 216));
        // Ends this dialog so that the next row gets a new one; a reused dialog could keep the
        // earlier text.
        dialog->exitButton()->click();
        flush();
        EXPECT_EQ(costTips->shownDialog(), nullptr);
    }
}

// The configured duration counts from 5 to 99 inclusive. Values just outside, 4 and 100, are not
// clamped to the nearest bound but replaced by 15.
TEST_F(LauncherDialogs, CountLengthComesFromTheBoxWithinItsRange) {
    const struct {
        int duration;
        int counted;
    } cases[] = {{4, 15}, {5, 5}, {99, 99}, {100, 15}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.duration);
        setBox({{"credit_alert_display_duration", row.duration}});
        // Created anew in each pass, so its count starts at 0 and is not disturbed by the previous
        // row's signal.
        QSignalSpy enters(costTips.get(), &CostTipsDialogDataController::requestEnterGame);
        CostTipsDialog* dialog = showTips();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (%1s)").arg(row.counted));
        // Stops one second short: for a count of 5 the clock moves 4000 ms and the button must
        // read 1s, with nothing entered yet.
        ticks.advance((row.counted - 1) * 1000);
        flush();
        EXPECT_EQ(enters.count(), 0);
        EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (1s)"));
        // The last second brings the count to its end, which enters the game and closes the dialog
        // just as a click would.
        ticks.advance(1000);
        flush();
        EXPECT_EQ(enters.count(), 1);
        EXPECT_EQ(costTips->shownDialog(), nullptr);
    }
}

// Three endings, each with and without the never-again box. A click reports result 1, an expired
// count 4 and the exit button 2; the first two enter the game, the exit doesn't. The box is stored
// and reported whichever way the dialog ends.
TEST_F(LauncherDialogs, EveryEndingStoresTheBoxAndReportsItsResult) {
    enum Ending { Click, CountOut, Exit };
    const struct {
        const char* name;
        Ending ending;
        bool neverTips;
        int result;
        bool enters;
    } cases[] = {
        {"click", Click, false, 1, true},  {"click, never again", Click, true, 1, true},
        {"count out", CountOut, false, 4, true}, {"count out, never again", CountOut, true, 4, true},
        {"exit", Exit, false, 2, false},   {"exit, never again", Exit, true, 2, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Telemetry logs pile up over the rows, so each pass compares against the counts taken
        // before its own dialog opens.
        const int endsBefore = endReports().size();
        const int startsBefore = actionIds().count(413);
        ConfigCenter::instance()->setDisplayCostTips(true);
        // A fresh controller per row carries over no ids or count. The spy has to be created after
        // it, since a spy listens to one object.
        costTips = std::make_unique<CostTipsDialogDataController>();
        QSignalSpy enters(costTips.get(), &CostTipsDialogDataController::requestEnterGame);
        const int alertsBefore = manager.alerts;
        CostTipsDialog* dialog = showTips("sdk-7", "session-7");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(manager.alerts, alertsBefore + 1);
        EXPECT_EQ(actionIds().count(413), startsBefore + 1);
        if (row.neverTips) {
            dialog->neverTipsBox()->click();
        }
        switch (row.ending) {
            case Click:
                dialog->enterButton()->click();
                break;
            case CountOut:
                // No duration is configured in this test, so the default count of 15 seconds
                // applies and this runs it out exactly.
                ticks.advance(15000);
                break;
            case Exit:
                dialog->exitButton()->click();
                break;
        }
        flush();
        EXPECT_EQ(costTips->shownDialog(), nullptr);
        // The setting is the inverse of the box: ticking it turns the tips off, and the
        // controller's own query must agree.
        EXPECT_EQ(ConfigCenter::instance()->displayCostTips(), !row.neverTips);
        EXPECT_EQ(costTips->isCostTipsVisible(), !row.neverTips);
        ASSERT_EQ(enters.count(), row.enters ? 1 : 0);
        if (row.enters) {
            EXPECT_EQ(enters[0][0].toString(), QStringLiteral("sdk-7"));
            EXPECT_EQ(enters[0][1].toString(), QStringLiteral("session-7"));
            EXPECT_EQ(enters[0][2].value<Alias>(), Alias(QStringLiteral("华东一"), QStringLiteral("region-1")));
        }
        const QList<QJsonObject> ends = endReports();
        // Exactly one more end report, so an ending that reported twice, say on the click and
        // again on closing, would fail.
        ASSERT_EQ(ends.size(), endsBefore + 1);
        EXPECT_EQ(ends.constLast()["result"].toInt(), row.result);
        EXPECT_EQ(ends.constLast()["checkBox"].toBool(), row.neverTips);
        // The count of an ended dialog never enters later.
        ticks.advance(30000);
        flush();
        // The 30 seconds advanced above are twice the default count, so a count still running
        // would have emitted by now.
        EXPECT_EQ(enters.count(), row.enters ? 1 : 0);
    }
}

// A repeated call doesn't open, alert or report a second time, but it does replace the ids that
// entering will send. The dialog is a view over values held by the controller.
TEST_F(LauncherDialogs, ASecondCallWhileOpenEntersWithTheNewerValues) {
    QSignalSpy enters(costTips.get(), &CostTipsDialogDataController::requestEnterGame);
    CostTipsDialog* first = showTips("sdk-old", "session-old");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(showTips("sdk-new", "session-new"), first);
    EXPECT_EQ(manager.alerts, 1);
    EXPECT_EQ(actionIds().count(413), 1);
    first->enterButton()->click();
    flush();
    ASSERT_EQ(enters.count(), 1);
    EXPECT_EQ(enters[0][0].toString(), QStringLiteral("sdk-new"));
    EXPECT_EQ(enters[0][1].toString(), QStringLiteral("session-new"));
}

// After the exit, a call with empty values must emit empty values. If the controller kept the
// dropped session as a fallback, sdk-1 would turn up in the signal.
TEST_F(LauncherDialogs, LeavingClearsTheValuesSoALaterCountEntersWithNothing) {
    QSignalSpy enters(costTips.get(), &CostTipsDialogDataController::requestEnterGame);
    CostTipsDialog* dialog = showTips("sdk-1", "session-1");
    ASSERT_NE(dialog, nullptr);
    dialog->exitButton()->click();
    flush();
    EXPECT_EQ(enters.count(), 0);
    // A new dialog gets its own values; nothing of the dropped session comes back.
    costTips->showCostTips(QString(), QString(), Alias());
    flush();
    ASSERT_NE(costTips->shownDialog(), nullptr);
    costTips->shownDialog()->enterButton()->click();
    flush();
    // One signal over the whole test: the exit contributed none and the click on the new dialog
    // contributed this one.
    ASSERT_EQ(enters.count(), 1);
    EXPECT_TRUE(enters[0][0].toString().isEmpty());
    EXPECT_TRUE(enters[0][2].value<Alias>().first.isEmpty());
}

// Saves one picture per dialog for viewing. As with the queue picture, the contents aren't
// compared, only the saving, the button text and the window size.
TEST_F(LauncherDialogs, ScreenshotsOfTheQueueChoiceAndTheCostTips) {
    TextCenter texts;
    servedTexts(texts);
    scope.setTextCenter(&texts);
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    choice->showDialog(7, 123);
    flush();
    ASSERT_NE(choice->shownDialog(), nullptr);
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-queue-choice.png")));
    // Closed before the cost tips open, so the second picture shows that dialog alone.
    choice->closeDialog();
    flush();

    setQueueType("normal");
    CostTipsDialog* dialog = showTips();
    ASSERT_NE(dialog, nullptr);
    // The served table has no entry for this button, so the built-in wording appears, with the
    // default count because no duration is configured.
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (15s)"));
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-cost-tips.png")));
    EXPECT_EQ(window->size(), QSize(1080, 620));
}

}  // namespace
