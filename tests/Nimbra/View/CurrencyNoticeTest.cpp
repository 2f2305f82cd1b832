// The currency-received notice over the real launcher window and over the game's overlay, driven
// through its data controller with notification texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "../Business/TelemetryFixture.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Business/ViewDataController/ReciveCurrencyComponentsDataController.h"
#include "LogCapture.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "View/AppReciveCurrencyDialog.h"
#include "View/MainWindowController.h"
#include "Widgets/CountButton.h"

namespace {

constexpr int kWaitMs = 5000;

// Deferred deletes are sent by hand because processEvents() alone does not carry out a
// deleteLater() called outside a running event loop. Three rounds let events posted by one round
// be handled in the next. Checks that a QPointer has become null depend on this.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Creates the folder on first use; mkpath also succeeds when it already exists.
QString artifactPath(const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Gives "<hidden>" both for a label that does not exist and for one that is hidden, itself or
// through a parent below root. Visibility is judged relative to root, so root itself need not be
// on screen.
QString shownText(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr && label->isVisibleTo(root) ? label->text() : QStringLiteral("<hidden>");
}

// The game window's controller with an overlay controller of the case's choice.
class GameWindowsWithOverlay : public NimbraWindowController {
public:
    // Null until a case sets the field, which lets one case have a game window without an overlay.
    GameWindowOverlayController* overlayController() const override { return overlay; }
    GameWindowOverlayController* overlay = nullptr;
};

// Runs the notice controller against real widgets on top of the telemetry fixture. The launcher
// window is created only by the cases that ask for it, because others need it to be missing.
class CurrencyNotice : public BusinessTest::TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        // The real notice, not the double the fixture installs.
        ReciveCurrencyComponentsDataController::Factory::set({});
        notice = std::make_unique<ReciveCurrencyComponentsDataController>(nullptr);
    }
    void TearDown() override {
        // The controller goes before the window its dialogs are shown on. Deleting the window is
        // harmless where none was made, and the flush finishes pending deletes while the base
        // fixture is still up.
        notice.reset();
        delete window.data();
        flush();
        TelemetryFixture::TearDown();
    }
    void withLauncher() {
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        // Waits for the window to be on screen, since the cases go on to click in it, measure it
        // and grab it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
    }

    std::unique_ptr<ReciveCurrencyComponentsDataController> notice;
    QPointer<MainWindowController> window;
};

TEST_F(CurrencyNotice, ShowsEachNotificationOnTheLauncher) {
    withLauncher();
    // The amount shown is num plus over_num: 30 and 30 make 60 minutes, shown as 1 hour. Type 2 is
    // split into hours and minutes, so 90 gives 1 and 30, 120 leaves out the minutes and 45 leaves
    // out the hours. Type 1 keeps 60 as a plain count and type 4 counts days. An over_num above
    // zero adds the tip, worded as a failed claim when num is 0, and makes the content 23 pixels
    // higher.
    const struct {
        const char* json;
        const char* number;
        const char* unit;
        const char* second;
        const char* secondUnit;
        const char* toastAmount;
        const char* tip;
        const char* tipColour;
        int height;
    } table[] = {
        {R"({"num": 90, "type": 2, "msg": "奖励"})", "1", "小时", "30", "分钟", "1小时30分钟", nullptr, nullptr, 114},
        {R"({"num": 120, "type": 2, "msg": "奖励"})", "2", "小时", nullptr, nullptr, "2小时", nullptr, nullptr, 114},
        {R"({"num": 45, "type": 2, "msg": "奖励"})", "45", "分钟", nullptr, nullptr, "45分钟", nullptr, nullptr, 114},
        {R"({"num": 0, "over_num": 60, "type": 2, "msg": "奖励"})", "1", "小时", nullptr, nullptr, "1小时",
         "免费时长已达到上限，本次领取失败", "#FFF96149", 137},
        {R"({"num": 30, "over_num": 30, "type": 2, "msg": "奖励"})", "1", "小时", nullptr, nullptr, "1小时",
         "免费时长已达到上限，本次领取30分钟", "#FFFB9947", 137},
        {R"({"num": 60, "over_num": 0, "type": 1, "msg": "<b>奖励</b>"})", "60", "个", nullptr, nullptr, "60个",
         nullptr, nullptr, 114},
        {R"({"num": 3, "type": 4, "msg": "奖励"})", "3", "天", nullptr, nullptr, "3天", nullptr, nullptr, 114},
        {"not json", "0", "", nullptr, nullptr, "", nullptr, nullptr, 114},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.json);
        TestSupport::LogCapture logs;
        notice->parseNotification(QString::fromUtf8(row.json));
        // The capture is new for each row, so the count belongs to this text alone.
        EXPECT_EQ(logs.count("Parse notification msg json error."), QByteArray(row.json) == "not json" ? 1 : 0);
        EXPECT_EQ(notice->amountText(notice->totalAmount()), QString::fromUtf8(row.toastAmount));
        notice->showOnHomePage();
        AppReciveCurrencyDialog* dialog = notice->shownDialog();
        ASSERT_NE(dialog, nullptr);
        // Lets posted layout and show events run before labels and heights are read.
        flush();
        EXPECT_EQ(dialog->parentWidget(), window.data());
        EXPECT_EQ(shownText(dialog, "CurrencyNumberLabel"), QString::fromUtf8(row.number));
        EXPECT_EQ(shownText(dialog, "CurrencyNumberUnitLabel"), QString::fromUtf8(row.unit));
        EXPECT_EQ(shownText(dialog, "CurrencySecondNumberLabel"), row.second ? QString::fromUtf8(row.second) : "<hidden>");
        EXPECT_EQ(shownText(dialog, "CurrencySecondNumberUnitLabel"),
                  row.secondUnit ? QString::fromUtf8(row.secondUnit) : "<hidden>");
        EXPECT_EQ(shownText(dialog, "TipsLabel"), row.tip ? QString::fromUtf8(row.tip) : "<hidden>");
        if (row.tipColour) {
            EXPECT_TRUE(dialog->findChild<QLabel*>("TipsLabel")->styleSheet().contains(row.tipColour));
        }
        EXPECT_EQ(dialog->contentWidget()->height(), row.height);
        // As plain text, a label shows markup characters as they are instead of rendering them.
        EXPECT_EQ(dialog->findChild<QLabel*>("TitleLabel")->textFormat(), Qt::PlainText);
        EXPECT_EQ(shownText(dialog, "CloseTipsLabel"), QStringLiteral("点击空白区域关闭"));
        // The controller is reused for all rows, so this also shows that a text that cannot be
        // parsed resets the type and name left by the row before it.
        if (QByteArray(row.json) == "not json") {
            EXPECT_EQ(shownText(dialog, "CurrencyNameLabel"), QStringLiteral("unknown"));
            EXPECT_EQ(notice->currencyType(), 0);
        }
        // No click closes the dialog here, so it is removed by hand before the next row shows its
        // own.
        delete dialog;
        flush();
    }
}

TEST_F(CurrencyNotice, AClickOutsideTheContentClosesTheNotice) {
    withLauncher();
    notice->parseNotification(R"({"num": 60, "type": 1, "msg": "到账"})");
    QSignalSpy closed(notice.get(), &ReciveCurrencyComponentsDataController::triggerNotificationClose);
    notice->showOnHomePage();
    // A QPointer, because the dialog deletes itself and the case has to see that happen.
    QPointer<AppReciveCurrencyDialog> dialog = notice->shownDialog();
    ASSERT_TRUE(dialog);
    flush();
    QWidget* content = dialog->contentWidget();
    // The position is relative to the content widget, so this click lands inside it.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 10));
    flush();
    EXPECT_TRUE(dialog) << "a click on the content keeps it";
    EXPECT_EQ(closed.count(), 0);
    // Here the position is relative to the dialog, whose corner lies outside the content. The
    // close is carried out from the event queue, so nothing is reported until the flush.
    QTest::mouseClick(dialog.data(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closed.count(), 0) << "queued";
    flush();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(CurrencyNotice, AMissingWindowEndsTheNoticeAtOnce) {
    const struct {
        const char* name;
        bool game;
        const char* error;
    } table[] = {
        {"no launcher", false, "Main window instance is null!"},
        {"no game window", true, "Game window instance is null!"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Both windows are taken away in every row, so the log line shows which of them the chosen
        // method looked for.
        scope.setMainWindowController(nullptr).setWindowController(nullptr);
        TestSupport::LogCapture logs;
        QSignalSpy closed(notice.get(), &ReciveCurrencyComponentsDataController::triggerNotificationClose);
        notice->parseNotification(R"({"num": 1, "type": 1})");
        // No flush follows: with nowhere to show the notice, the close signal is sent before the
        // call returns, so the spy has to be in place first.
        row.game ? notice->showOnGame() : notice->showOnHomePage();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(logs.count(row.error), 1);
    }
    // The next step of the same path: the game window is there, but its overlay controller is
    // still null.
    GameWindowsWithOverlay games;
    scope.setWindowController(&games);
    TestSupport::LogCapture logs;
    QSignalSpy closed(notice.get(), &ReciveCurrencyComponentsDataController::triggerNotificationClose);
    notice->showOnGame();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(logs.count("Overlay controller is null!"), 1);
}

TEST_F(CurrencyNotice, ShowsTheToastOverTheGameAndReportsItsEnd) {
    GameWindowsWithOverlay games;
    scope.setWindowController(&games);
    // The same size as the game widget and both overlay layers.
    games.windowScaler()->setWindowSize(QSize(1920, 1080));
    QWidget game;
    game.resize(1920, 1080);
    // Both layers are children of the game widget, which deletes them when the case ends.
    auto* interactive = new GameWindowOverlayWidget(&game);
    auto* toasts = new GameWindowOverlayWidget(&game);
    interactive->setFixedSize(1920, 1080);
    toasts->setFixedSize(1920, 1080);
    game.show();
    BusinessDataSource session;
    BadNetworkDataBase record([this] { return ticks.nowSecs(); });
    // Declared after the session data and the record it is given, so it is destroyed before them.
    GameWindowOverlayController overlay;
    overlay.setSessionData(&session);
    overlay.setBadNetworkRecord(&record);
    overlay.init(interactive, toasts);
    overlay.receivedFirstFrame();
    games.overlay = &overlay;

    // The value is the op expected in the telemetry: 1 when the player clicks the button, 2 when
    // the countdown ends the toast.
    const struct {
        const char* name;
        bool click;
        int value;
    } table[] = {{"clicked", true, 1}, {"counted out", false, 2}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const int before = logInfos().size();
        // 30 and 60 make the 90 minutes shown as 1 hour 30 minutes, while the tip names only the
        // 30 that were credited.
        notice->parseNotification(R"({"num": 30, "over_num": 60, "type": 2, "msg": "到账"})");
        QSignalSpy closed(notice.get(), &ReciveCurrencyComponentsDataController::triggerNotificationClose);
        notice->showOnGame();
        QPointer<GameWindowReciveCurrencyToast> toast = notice->shownToast();
        ASSERT_TRUE(toast);
        flush();
        auto* button = toast->findChild<CountButton*>("CountButton");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text().contains(QStringLiteral("我知道了")));
        QStringList texts;
        for (QLabel* label : toast->findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("x 1小时30分钟"))) << texts.join("|").toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("免费时长已达到上限，本次领取30分钟"))) << texts.join("|").toStdString();
        if (row.click) {
            button->click();
        } else {
            // Sends the button's own signal instead of waiting for the countdown to run out.
            emit button->countOut();
        }
        flush();
        EXPECT_EQ(closed.count(), 1);
        // Exactly one record per toast, whichever way it ended.
        ASSERT_EQ(logInfos().size(), before + 1);
        EXPECT_EQ(logInfos().constLast()["actionId"].toInt(), 501);
        EXPECT_EQ(lastBody()["type"].toInt(), 3);
        EXPECT_EQ(lastBody()["op"].toInt(), row.value);
        // Does nothing if the toast has already deleted itself, as the QPointer is null by then.
        delete toast.data();
        flush();
    }
}

TEST_F(CurrencyNotice, ScreenshotOfTheNoticeOnTheLauncher) {
    withLauncher();
    window->resize(1080, 620);
    notice->parseNotification(R"({"num": 60, "type": 1, "msg": "恭喜获得晶云币"})");
    notice->showOnHomePage();
    AppReciveCurrencyDialog* dialog = notice->shownDialog();
    ASSERT_NE(dialog, nullptr);
    // Gives the window a moment to lay out and paint at its new size before it is grabbed.
    QTest::qWait(50);
    flush();
    const QPixmap shot = window->grab();
    // A grab is measured in device pixels, so this equality holds at a pixel ratio of 1.
    EXPECT_EQ(shot.size(), QSize(1080, 620));
    EXPECT_TRUE(shot.save(artifactPath(QStringLiteral("launcher-currency-notice.png"))));
}

}  // namespace
