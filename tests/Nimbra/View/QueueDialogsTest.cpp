// The queue dialog over the real launcher window, driven through its data controller.
#include <gtest/gtest.h>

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
#include "Business/ViewDataController/QueueingDialogDataController.h"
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

constexpr int kWaitMs = 5000;

void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class Switches : public FunctionSwitchCenter {
public:
    bool isFunctionEnabled(int id) override { return !off.contains(id); }
    QSet<int> off;
};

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
    const char* title;
    const char* tip;  // null: no tip shown
    bool buyEntry;
};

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

void setCoins(qint64 coins) {
    wallet::CoinItem item;
    item.set_coin_num(coins);
    BusinessDataSource::instance()->setCoinItem(item);
}

// The table the service hands out, as a download of an earlier run.
void servedTexts(TextCenter& texts) {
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
    const QString path = LocalText::LocalTextCenter::downloadedFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(table).toJson());
    file.close();
    ASSERT_TRUE(texts.load());
}

class QueueDialog : public BusinessTest::TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        scope.setTextCenter(nullptr);
        scope.setFunctionSwitchCenter(&switches);
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    }
    void TearDown() override {
        controller.reset();
        delete window.data();
        flush();
        setCoins(0);
        TelemetryFixture::TearDown();
    }

    QueueingDialog* show(const dispatcher::DispatchQueueInfo& info, int state = 1) {
        controller->showQueueInfo(info, state);
        flush();
        return controller->shownDialog();
    }
    static bool tipShown(QueueingDialog* dialog) {
        return dialog->speedUpTip() != nullptr && dialog->speedUpTip()->isVisible();
    }
    static bool buyShown(QueueingDialog* dialog) {
        return dialog->buyLink() != nullptr && dialog->buyLink()->isVisible();
    }

    Switches switches;
    QPointer<MainWindowController> window;
    std::unique_ptr<QueueingDialogDataController> controller = std::make_unique<QueueingDialogDataController>();
};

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
        switches.off.clear();
        if (!row.charge) {
            switches.off.insert(1);
        }
        if (!row.playCard) {
            switches.off.insert(7);
        }
        scope.setFunctionSwitchCenter(row.centre ? &switches : nullptr);
        setCoins(row.coins);
        QueueingDialog* dialog = show(queueInfo(row.queueType, row.vipQueue, row.vipBuy, row.coinDisplay));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleText()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(tipShown(dialog), row.tip != nullptr);
        if (row.tip != nullptr) {
            EXPECT_EQ(dialog->speedUpTip()->textLabel()->text(), QString::fromUtf8(row.tip));
            EXPECT_EQ(dialog->speedUpTip()->parentWidget(), window.data());
        }
        EXPECT_EQ(buyShown(dialog), row.buyEntry);
        EXPECT_EQ(dialog->size(), QSize(280, row.buyEntry ? 263 : 222));
        controller->closeDialog();
        flush();
        EXPECT_EQ(controller->shownDialog(), nullptr);
    }
}

TEST_F(QueueDialog, RefreshesInPlaceAndTheBuyEntryComesAndGoes) {
    QueueingDialog* first = show(queueInfo("normal", false, true, false, 3, 12), 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), window.data());
    EXPECT_EQ(first->serverText()->text(), QStringLiteral("服务器：华东一"));
    EXPECT_EQ(first->statusBadge()->text(), QStringLiteral("少量"));
    EXPECT_TRUE(first->statusBadge()->isVisible());
    EXPECT_TRUE(first->statusBadge()->styleSheet().contains(QStringLiteral("background-color:#FFEDC50E;")));
    EXPECT_TRUE(first->queueText()->text().contains(QStringLiteral(" 3 ")));
    EXPECT_TRUE(first->queueText()->text().contains(QStringLiteral(" 12 ")));
    EXPECT_TRUE(buyShown(first));
    EXPECT_EQ(first->buyArrowTip()->textLabel()->text(), QStringLiteral("icon_vip_open_speed_up"));
    EXPECT_EQ(first->size(), QSize(280, 263));

    // Rank and length beyond 16 bits, a state outside the table, and no vip_buy any more.
    QueueingDialog* second = show(queueInfo("normal", false, false, false, 70000, 2147483647), 9);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->queueText()->text().contains(QStringLiteral(" 70000 ")));
    EXPECT_TRUE(second->queueText()->text().contains(QStringLiteral(" 2147483647 ")));
    EXPECT_EQ(second->statusBadge()->text(), QStringLiteral("未知"));
    EXPECT_FALSE(buyShown(second));
    EXPECT_FALSE(second->buyArrowTip()->isVisible());
    EXPECT_EQ(second->size(), QSize(280, 222));
    EXPECT_EQ(window->findChildren<QueueingDialog*>().size(), 1);
}

TEST_F(QueueDialog, ServiceTextsAreShownAsPlainText) {
    dispatcher::DispatchQueueInfo info = queueInfo("normal", false, false, false);
    info.set_node_alias("<b>华东</b>");
    QueueingDialog* dialog = show(info);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->serverText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->serverText()->text(), QStringLiteral("服务器：<b>华东</b>"));
}

TEST_F(QueueDialog, ButtonsReachTheControllerWithoutClosingTheDialog) {
    QSignalSpy exits(controller.get(), &QueueingDialogDataController::clickedExitQueue);
    QSignalSpy buys(controller.get(), &QueueingDialogDataController::clickedBuyFreePlayCard);
    QueueingDialog* dialog = show(queueInfo("normal", false, true, false));
    ASSERT_NE(dialog, nullptr);
    dialog->exitButton()->click();
    emit dialog->buyLink()->clicked();
    flush();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(buys.count(), 1);
    EXPECT_EQ(controller->shownDialog(), dialog);
}

TEST_F(QueueDialog, ADialogDeletedWithItsWindowIsMadeAgain) {
    switches.off.clear();
    setCoins(0);
    ASSERT_NE(show(queueInfo("coin", false, false, true)), nullptr);
    delete window.data();
    flush();
    EXPECT_EQ(controller->shownDialog(), nullptr);

    window = new MainWindowController();
    scope.setMainWindowController(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    QueueingDialog* again = show(queueInfo("coin", false, false, true, 2, 5));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentWidget(), window.data());
    EXPECT_TRUE(again->isVisible());
    EXPECT_TRUE(tipShown(again));
    controller->closeDialog();
    flush();
    EXPECT_TRUE(window->findChildren<FreePlayTipsLabel*>().isEmpty());
}

TEST_F(QueueDialog, ScreenshotOfTheQueue) {
    TextCenter texts;
    servedTexts(texts);
    scope.setTextCenter(&texts);
    QueueingDialog* dialog = show(queueInfo("normal", false, true, false, 3, 12), 3);
    ASSERT_NE(dialog, nullptr);
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(window->grab().save(folder + QStringLiteral("/launcher-queue.png")));
    EXPECT_EQ(window->size(), QSize(1080, 620));
}

}  // namespace
