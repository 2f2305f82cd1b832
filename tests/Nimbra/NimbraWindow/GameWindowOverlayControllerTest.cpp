// The overlay controller over two real overlay windows of a plain game window, at 1920 x 1080, on the
// manual clock, with the recording telemetry, a box of its own and a temporary home.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <memory>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Dialogs/BaseMessageBox.h"
#include "MachineDoubles.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/GameWindowOverlayKeepPlayingEventFilter.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TelemetryFixture.h"
#include "Utils/PathHelper.h"
#include "WidgetTestSupport.h"
#include "localtext/LocalTextCenter.h"
#include "wallet/wallet.pb.h"

namespace {

using namespace BusinessTest;

QString labelText(QWidget* root, const QString& name) {
    QLabel* label = root != nullptr ? root->findChild<QLabel*>(name) : nullptr;
    return label != nullptr ? label->text() : QString();
}

// Ends a card's fade at once.
void finishFade(QWidget* card) {
    // Moving a running animation to its full duration makes Qt apply the end value and stop it, so
    // its finish handling runs inside this call. Fades run on Qt's own timers, not on the manual
    // clock, which is why the tests end them by hand.
    for (QVariantAnimation* animation : card->findChildren<QVariantAnimation*>("fadeAnimation")) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
}

// Ends the ball's glide to its edge at once.
void finishDock(GameWindowHoverBall* ball) {
    // Ends the animation named dockAnimation and leaves the ball's others running; finishGlides()
    // below ends those too.
    for (QVariantAnimation* animation : ball->findChildren<QVariantAnimation*>()) {
        if (animation->objectName() == "dockAnimation" && animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
}

// The text must match exactly. isVisibleTo(root) asks whether the label would show if root were
// shown, so the answer does not depend on root itself being on screen.
bool hasVisibleLabel(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root)) {
            return true;
        }
    }
    return false;
}

// Shared fixture for the test suites below. The tests own the overlays, the session data and the
// record, and the controller gets raw pointers to them. Most tests set up the box, the config or
// the switches first, then call playing() and drive the controller through its slots or through
// signals emitted on its widgets.
class OverlayControllerTest : public TelemetryFixture {
protected:
    // The window controller is registered and its scaler sized before the overlays or a controller
    // exist, so whatever scales itself during construction already works at 1920 x 1080.
    void SetUp() override {
        TelemetryFixture::SetUp();
        scope.setWindowController(&windows);
        windows.windowScaler()->setWindowSize(QSize(1920, 1080));
        game = std::make_unique<QWidget>();
        game->resize(1920, 1080);
        interactive = std::make_unique<GameWindowOverlayWidget>(game.get());
        toasts = std::make_unique<GameWindowOverlayWidget>(game.get());
        game->show();
        WidgetTest::flush();
        // The size is fixed after the game window is shown and the events are flushed, so nothing
        // that happens while showing can leave the overlays at another size. The expected geometry
        // in the tests counts on exactly 1920 x 1080.
        interactive->setFixedSize(1920, 1080);
        toasts->setFixedSize(1920, 1080);
        // The record takes its time from the manual clock, so the hourly limit can be tested
        // without waiting.
        record = std::make_unique<BadNetworkDataBase>([this] { return ticks.nowSecs(); });
    }
    // The controller goes first because it holds raw pointers to the overlays and the record. The
    // overlays were built on the game window, so they go before it; the flush then delivers what
    // is still queued for them.
    void TearDown() override {
        controller.reset();
        interactive.reset();
        toasts.reset();
        game.reset();
        WidgetTest::flush();
        // These singletons outlive the test. Without the reset, a gear list, a frame rate of 30 or
        // an already answered smoothness question would leak into the next test.
        SpeedLimitDataSource::instance()->parseConfig(R"({"list": []})");
        SpeedLimitDataSource::instance()->setCurrentGearKey(QString());
        ConfigCenter::instance()->setGameFpsSetting(60);
        ConfigCenter::instance()->setGameFirstSettingSmoothPrior(true);
        TelemetryFixture::TearDown();
    }

    // Builds a controller that has not yet seen a frame. Session data and record are handed over
    // before init(). Assigning to the pointer constructs the new controller before the old one is
    // destroyed, so tests that build several in a row reset the pointer first.
    GameWindowOverlayController& make() {
        controller = std::make_unique<GameWindowOverlayController>();
        controller->setSessionData(&session);
        controller->setBadNetworkRecord(record.get());
        controller->init(interactive.get(), toasts.get());
        return *controller;
    }
    // Brings the controller to the state most tests start from: the first frame has come, the ball
    // is shown and the queued events are delivered.
    GameWindowOverlayController& playing() {
        make().receivedFirstFrame();
        WidgetTest::flush();
        return *controller;
    }
    // Registers the feature-switch centre. The tests call it before playing(); without it the
    // board hides its feedback, recharge and play-card items.
    void withSwitches() { scope.setFunctionSwitchCenter(&switches); }
    // Sets up the notice: it is due once the share of bad samples in a window of that many samples
    // reaches the ratio. Entries in extra are inserted last, so they replace a default with the
    // same key.
    void badNetworkBox(int window, double ratio, const QJsonObject& extra = {}) {
        QJsonObject values{{"enable_bad_network_tip", true}, {"length_point_queue", window},
                           {"ratio_show_bad_network_tip", ratio}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            values.insert(it.key(), it.value());
        }
        setBox(values);
    }
    // Two gears, "11" from 4000 to 8000 and "12" from 2000 to 4000, with "11" current. The list is
    // parsed before the current key is set, so the key names a gear that exists.
    void gears() {
        SpeedLimitDataSource::instance()->parseConfig(
            R"({"list": [{"name": "高清", "id": "11", "top": 8000, "bottom": 4000},
                         {"name": "标清", "id": "12", "top": 4000, "bottom": 2000}], "default_gear": 0})");
        SpeedLimitDataSource::instance()->setCurrentGearKey("11");
    }
    // Counts the records with this action id logged so far. Tests that reach an action by several
    // steps compare against an earlier count rather than a fixed number.
    int countLogs(int actionId) const { return actionIds().count(actionId); }

    NimbraWindowController windows;
    FunctionSwitchCenterDouble switches;
    BusinessDataSource session;
    std::unique_ptr<BadNetworkDataBase> record;
    std::unique_ptr<QWidget> game;
    std::unique_ptr<GameWindowOverlayWidget> interactive;
    std::unique_ptr<GameWindowOverlayWidget> toasts;
    std::unique_ptr<GameWindowOverlayController> controller;
};

// ---- hover ball and board ----

using HoverBall = OverlayControllerTest;

TEST_F(HoverBall, MovesToTheThirdOfTheHeightOrScalesTheStoredPlace) {
    GameWindowOverlayController& overlay = make();
    GameWindowHoverBall* ball = overlay.hoverBallWidget();
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->size(), QSize(64, 64));
    // Until the first frame arrives the ball exists but stays hidden.
    EXPECT_FALSE(ball->isVisibleTo(interactive.get()));
    struct Case {
        QPoint stored;
        QSize storedSize;
        int x;
        int y;
    };
    // The ball docks at the nearest edge from the target; x goes to that edge, y stays.
    for (const Case& c : {Case{{0, 0}, {777, 333}, 22, 328}, Case{{100, 200}, {1280, 720}, 22, 300}}) {
        // A stored place of (0, 0) counts as none, whatever size comes with it: y is then 1080 / 3
        // - 64 / 2 = 328. The place (100, 200) stored at 1280 x 720 scales by 1.5 to (150, 300); y
        // stays 300 and the ball glides to the left edge, where x is 22.
        overlay.moveHoverBall(c.stored, c.storedSize);
        finishDock(ball);
        EXPECT_EQ(ball->y(), c.y) << c.stored.x();
        EXPECT_EQ(ball->x(), c.x) << c.stored.x();
    }
    windows.windowScaler()->setWindowSize(QSize(1280, 720));
    windows.windowScaler()->rescaleAll();
    // The expected width comes from the scaler itself, so the test does not depend on how 64 x 720
    // / 1080 is rounded.
    EXPECT_EQ(ball->width(), windows.windowScaler()->scaleByHeight(64));
}

TEST_F(HoverBall, FirstFrameShowsItDockedAndReportsWhereItRests) {
    GameWindowOverlayController& overlay = make();
    QSignalSpy placed(&overlay, &GameWindowOverlayController::hoverBallPositionChanged);
    overlay.receivedFirstFrame();
    GameWindowHoverBall* ball = overlay.hoverBallWidget();
    // The glide has to end first, since the position compared below is the one where the ball
    // rests.
    finishDock(ball);
    EXPECT_TRUE(ball->isVisibleTo(interactive.get()));
    EXPECT_NE(ball->nearestEdge(), GameWindowHoverBall::NoEdge);
    // At least one report is asserted before last() is used, because last() on an empty spy is
    // undefined. More than one report is fine; the final one must match the resting place.
    ASSERT_GE(placed.count(), 1);
    // The place is reported together with the window size it belongs to. That is the pair
    // moveHoverBall() needs to scale it for another window size.
    EXPECT_EQ(placed.last().at(0).toPoint(), ball->pos());
    EXPECT_EQ(placed.last().at(1).toSize(), QSize(1920, 1080));
}

TEST_F(HoverBall, AltQAndTheGamepadOpenTheBoardOnlyWhenTheyMay) {
    GameWindowOverlayController& overlay = make();
    QSignalSpy shown(&overlay, &GameWindowOverlayController::triggerHoverBoardIsShow);
    // Neither the slot nor toggleHoverBoard() opens a board when it may not: the first is tried
    // before the first frame, the second while a message box is open.
    overlay.requestGameWindowHoverBallOpen_slot();
    EXPECT_EQ(overlay.hoverBoardWidget(), nullptr) << "before the first frame";
    overlay.receivedFirstFrame();
    overlay.showAlertMessageBox("t", "c", "ok", nullptr);
    overlay.toggleHoverBoard();
    EXPECT_EQ(overlay.hoverBoardWidget(), nullptr) << "a box is open";
    overlay.closeMessageBox();
    // Lets the closed box really go before the board is asked for again, since an open box blocks
    // it.
    WidgetTest::flush();

    const int opened = countLogs(304);
    overlay.requestGameWindowHoverBallOpen_slot();
    ASSERT_NE(overlay.hoverBoardWidget(), nullptr);
    EXPECT_TRUE(overlay.isHoverBoardShown());
    // Ball and board take turns: opening the board hides the ball, and closing it brings the ball
    // back.
    EXPECT_FALSE(overlay.hoverBallWidget()->isVisibleTo(interactive.get()));
    EXPECT_EQ(countLogs(304), opened + 1);
    // The source tells how the board was opened: 2 for this slot, 1 for a click on the ball.
    EXPECT_EQ(lastBody()["source"].toInt(), 2);
    GameWindowHoverBoard* board = overlay.hoverBoardWidget();
    overlay.requestGameWindowHoverBallOpen_slot();
    // A second request keeps the same board object, logs nothing more and does not emit the shown
    // signal again.
    EXPECT_EQ(overlay.hoverBoardWidget(), board) << "already open";
    EXPECT_EQ(countLogs(304), opened + 1);
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(HoverBall, AClickOpensTheBoardThenAsksToKeepPlaying) {
    GameWindowOverlayController& overlay = playing();
    // Both handlers append to one list, so the test checks the order of the two signals and not
    // just that both came.
    QStringList order;
    QObject::connect(&overlay, &GameWindowOverlayController::triggerHoverBoardIsShow, [&] { order << "shown"; });
    QObject::connect(&overlay, &GameWindowOverlayController::requestKeepPlaying, [&] { order << "keep"; });
    // Emitting the ball's signal directly leaves out its mouse handling; what is tested is the
    // controller's reaction.
    emit overlay.hoverBallWidget()->manaulClicked();
    EXPECT_EQ(order, QStringList({"shown", "keep"}));
    EXPECT_EQ(lastBody()["source"].toInt(), 1);
    ASSERT_NE(overlay.hoverBoardWidget(), nullptr);
    emit overlay.hoverBoardWidget()->triggerClose();
    // The controller forgets the board as soon as the signal has been handled; no flush is needed
    // for the accessor to return null.
    EXPECT_EQ(overlay.hoverBoardWidget(), nullptr);
    EXPECT_TRUE(overlay.hoverBallWidget()->isVisibleTo(interactive.get()));
}

TEST_F(HoverBall, WalletTextsAndSwitches) {
    struct Case {
        int minutes;
        const char* text;
    };
    // Under an hour only minutes are shown, full hours drop the minutes, and the rest shows both:
    // 125 = 2 x 60 + 5 gives two hours and five minutes.
    for (const Case& c : {Case{45, "45分钟"}, Case{120, "2小时"}, Case{125, "2小时5分钟"}}) {
        wallet::FreetimeItem free;
        free.set_free_time(c.minutes);
        // The play time is set before the controller is built, so it is already there when the
        // board is created.
        session.setFreetimeItem(free);
        GameWindowOverlayController& overlay = playing();
        overlay.requestGameWindowHoverBallOpen_slot();
        GameWindowHoverBoard* board = overlay.hoverBoardWidget();
        ASSERT_NE(board, nullptr);
        EXPECT_TRUE(hasVisibleLabel(board, QString::fromUtf8(c.text))) << c.text;
        // No feature-switch centre: the feedback, recharge and play-card items stay hidden.
        for (const char* name : {"feedbackButton", "rechargeButton", "playCardButton", "mFreePlayCardVipButton"}) {
            QPushButton* item = board->findChild<QPushButton*>(name);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_FALSE(item->isVisibleTo(board)) << name;
        }
        // The controller and its board go before the next pass builds new ones on the same
        // overlays, so no old board or ball is left on them.
        controller.reset();
        WidgetTest::flush();
    }
    // The same board with the switch centre registered: now the feedback button is shown.
    withSwitches();
    GameWindowOverlayController& overlay = playing();
    overlay.requestGameWindowHoverBallOpen_slot();
    EXPECT_TRUE(overlay.hoverBoardWidget()->findChild<QPushButton*>("feedbackButton")->isVisibleTo(
        overlay.hoverBoardWidget()));
}

TEST_F(HoverBall, BoardEntrancesSetTheRechargeEntrance) {
    GameWindowOverlayController& overlay = playing();
    overlay.requestGameWindowHoverBallOpen_slot();
    GameWindowHoverBoard* board = overlay.hoverBoardWidget();
    QSignalSpy card(&overlay, &GameWindowOverlayController::triggerOpenPlayCard);
    QSignalSpy coin(&overlay, &GameWindowOverlayController::triggerRequestChargeCoin);
    struct Case {
        // A pointer to the signal lets one loop emit all three. The first two cases share the card
        // spy, so the count is compared with its value just before the signal.
        void (GameWindowHoverBoard::*signal)();
        int entrance;
        QSignalSpy* spy;
    };
    for (const Case& c : {Case{&GameWindowHoverBoard::clickedPlayCardLabel, 5, &card},
                          Case{&GameWindowHoverBoard::clickedPlayCardButton, 6, &card},
                          Case{&GameWindowHoverBoard::clickedRecharge, 7, &coin}}) {
        const int before = c.spy->count();
        emit(board->*c.signal)();
        // The entrance is stored in the report singleton as part of handling the signal, so that a
        // later recharge can be attributed to the item that led to it.
        EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), c.entrance);
        EXPECT_EQ(c.spy->count(), before + 1) << c.entrance;
    }
}

// ---- the overlay windows ----

using Shape = OverlayControllerTest;

// Ends every glide of the ball at once.
void finishGlides(GameWindowHoverBall* ball) {
    for (QVariantAnimation* animation : ball->findChildren<QVariantAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
}

// Where a compositing manager blends the overlays (as on this platform), each shows the rectangles
// of its visible children and nothing else, wherever they move.
TEST_F(Shape, TheOverlaysShowExactlyTheirVisibleChildrenWhereverTheyMove) {
    // A precondition of the whole test: without blending, the shown region would not have to equal
    // the rectangles of the children.
    ASSERT_TRUE(GameWindowOverlayWidget::blends());
    GameWindowOverlayController& overlay = playing();
    GameWindowHoverBall* ball = overlay.hoverBallWidget();
    finishGlides(ball);
    WidgetTest::flush();
    EXPECT_EQ(interactive->shownRegion(), QRegion(ball->geometry()));
    EXPECT_TRUE(toasts->shownRegion().isEmpty()) << "nothing on it yet";
    // An overlay with nothing to show is hidden altogether, not merely given an empty region.
    EXPECT_FALSE(toasts->isVisible());
    struct Case {
        const char* name;
        std::function<void()> act;
        bool moves;
    };
    // The cases run in sequence, each starting where the last one left the ball. The last column
    // tells whether the ball's geometry must have changed: idling for three seconds moves it,
    // while hiding or showing the game's cursor leaves it where it is.
    const Case cases[] = {
        {"a move", [&] { ball->moveTo(QPoint(1500, 600)); }, true},
        {"the game window's resize", [&] { overlay.moveHoverBall(QPoint(300, 900), QSize(1280, 720)); },
         true},
        {"three idle seconds", [&] { ticks.advance(3000); }, true},
        {"the game hiding its cursor", [&] { overlay.cursorVisibilityChanged_slot(false); }, false},
        {"the game showing it again", [&] { overlay.cursorVisibilityChanged_slot(true); }, false},
    };
    for (const Case& c : cases) {
        const QRect before = ball->geometry();
        c.act();
        // The region is compared at rest: the glide is ended first, then the flush lets the
        // overlay take over the new geometry.
        finishGlides(ball);
        WidgetTest::flush();
        // The ball may reach past the overlay's edge, so the expected region is cut to the
        // overlay's rectangle.
        EXPECT_EQ(interactive->shownRegion(), QRegion(ball->geometry()) & interactive->rect()) << c.name;
        EXPECT_TRUE(interactive->isVisible()) << c.name;
        // Without this check a case in which nothing moved would pass the region comparison for
        // the wrong reason.
        EXPECT_EQ(ball->geometry() != before, c.moves) << c.name;
    }
    // The board's dimming layer covers the whole overlay; closed, the ball alone is shown again.
    overlay.requestGameWindowHoverBallOpen_slot();
    WidgetTest::flush();
    EXPECT_EQ(interactive->shownRegion(), QRegion(interactive->rect()));
    overlay.hoverBoardWidget()->closeDialog();
    WidgetTest::flush();
    // Closing the board shows the ball again and may set it gliding, so it is brought to rest and
    // the events are flushed once more before the comparison.
    finishGlides(ball);
    WidgetTest::flush();
    EXPECT_EQ(interactive->shownRegion(), QRegion(ball->geometry()));
    // A card on the toast overlay, then nothing.
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    // True selects the detailed card, false the simple one.
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    overlay.updateStatisticInfo(20, 0.0f, 1000, 60);
    WidgetTest::flush();
    EXPECT_EQ(toasts->shownRegion(), QRegion(overlay.networkCard()->geometry()));
    overlay.networkCard()->hide();
    WidgetTest::flush();
    EXPECT_TRUE(toasts->shownRegion().isEmpty());
    EXPECT_FALSE(toasts->isVisible());
}

// ---- popups and focus ----

using Popups = OverlayControllerTest;

TEST_F(Popups, ASecondBoxReplacesTheFirstAndCloseStaysDisabledUntilItGoes) {
    GameWindowOverlayController& overlay = playing();
    // Records each value the controller reports, so a short flicker to enabled between two boxes
    // would show up in the list.
    QList<bool> closeEnabled;
    QObject::connect(&overlay, &GameWindowOverlayController::enabledGameWindowCloseChanged,
                     [&](bool on) { closeEnabled << on; });
    overlay.showMessageBox("one", "first", "ok", nullptr, "no", nullptr, QString(), QString(), QString());
    BaseMessageBox* first = overlay.messageBoxWidget();
    ASSERT_NE(first, nullptr);
    // The secondary button stands left of the primary one.
    QList<QPushButton*> buttons = first->findChildren<QPushButton*>();
    QPushButton* ok = nullptr;
    QPushButton* no = nullptr;
    // The conditional yields a variable that can be assigned to: ok or no when the text matches,
    // otherwise b itself, which makes the assignment harmless.
    for (QPushButton* b : buttons) {
        (b->text() == "ok" ? ok : b->text() == "no" ? no : b) = b;
    }
    ASSERT_TRUE(ok != nullptr && no != nullptr);
    // The layout has to be applied before positions are compared; until then both buttons may sit
    // at the same place.
    WidgetTest::settle(first);
    EXPECT_LT(no->mapTo(first, QPoint()).x(), ok->mapTo(first, QPoint()).x());

    overlay.showMessageBox("two", "second", "ok", nullptr, QString(), nullptr, QString(), QString(), QString());
    // The first box still exists at this point, as it is destroyed by the flush below. Different
    // addresses therefore really mean different boxes.
    EXPECT_NE(overlay.messageBoxWidget(), first);
    WidgetTest::flush();  // the first one is destroyed now
    // One false for each box and no true, even though the first box is gone: the end of a replaced
    // box must not enable closing while its successor is open.
    EXPECT_EQ(closeEnabled, QList<bool>({false, false}));
    overlay.closeMessageBox();
    EXPECT_EQ(closeEnabled.last(), true);
    WidgetTest::flush();
    EXPECT_FALSE(overlay.hasMessageBox());
}

TEST_F(Popups, APressedButtonRunsItsActionAndReEnablesClosing) {
    GameWindowOverlayController& overlay = playing();
    QList<bool> closeEnabled;
    QObject::connect(&overlay, &GameWindowOverlayController::enabledGameWindowCloseChanged,
                     [&](bool on) { closeEnabled << on; });
    int pressed = 0;
    overlay.showAlertMessageBox("t", "c", "ok", [&] { ++pressed; });
    // The first button is just a fallback; the loop picks the one labelled "ok", as the box may
    // hold other buttons.
    QPushButton* ok = overlay.messageBoxWidget()->findChildren<QPushButton*>().value(0);
    for (QPushButton* b : overlay.messageBoxWidget()->findChildren<QPushButton*>()) {
        if (b->text() == "ok") ok = b;
    }
    ok->click();
    WidgetTest::flush();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(overlay.hasMessageBox());
    // Closing is disabled once when the box opens and enabled once when the button closes it.
    EXPECT_EQ(closeEnabled, QList<bool>({false, true}));
}

TEST_F(Popups, RemovingTheLastOverlayWidgetGivesTheGameTheKeyboardUnlessABoxIsOpen) {
    GameWindowOverlayController& overlay = playing();
    QSignalSpy active(&overlay, &GameWindowOverlayController::triggerActiveGameWindow);
    // The same removal without and with a box open. Without one, the game window is asked to
    // become active; with one, the box still needs the keyboard and no signal comes.
    for (bool withBox : {false, true}) {
        QWidget web;
        overlay.addOverlayWidget(&web);
        // Adding a widget moves it into the interactive overlay, stretches it over the whole area
        // and starts a driver that keeps the game from going idle.
        EXPECT_EQ(web.parentWidget(), interactive.get());
        EXPECT_EQ(web.size(), QSize(1920, 1080));
        EXPECT_EQ(overlay.keepPlayingDriverCount(), 1);
        if (withBox) {
            overlay.showAlertMessageBox("t", "c", "ok", nullptr);
        }
        WidgetTest::showActive(interactive.get());
        // Makes sure the overlay has the focus before the removal, so that a missing signal in the
        // second pass is due to the box and not to an inactive window.
        ASSERT_TRUE(interactive->isActiveWindow());
        const int before = active.count();
        overlay.removeOverlayWidget(&web);
        EXPECT_EQ(active.count() - before, withBox ? 0 : 1) << withBox;
        EXPECT_EQ(overlay.keepPlayingDriverCount(), 0);
        // The widget lives on the stack, so it leaves the overlay, which could otherwise delete it
        // as its child.
        web.setParent(nullptr);
    }
}

TEST_F(Popups, HideLoadingAfterTheFirstFrameDoesNothing) {
    GameWindowOverlayController& overlay = make();
    overlay.showLoading(true, "loading", 20);
    EXPECT_TRUE(overlay.isLoadingShown());
    overlay.receivedFirstFrame();
    EXPECT_FALSE(overlay.isLoadingShown());
    WidgetTest::flush();
    // The children are counted after the flush, when the loading view closed by the first frame is
    // gone. An equal count after hideLoading() shows that it neither removed nor created a widget.
    const int children = interactive->findChildren<QWidget*>().size();
    overlay.hideLoading();
    WidgetTest::flush();
    EXPECT_EQ(interactive->findChildren<QWidget*>().size(), children);
    EXPECT_FALSE(overlay.isLoadingShown());
}

// ---- keep playing and the toast queue ----

using KeepPlaying = OverlayControllerTest;

TEST_F(KeepPlaying, FilterAsksAtMostEveryTwoSecondsOnMouseActivityOnly) {
    GameWindowOverlayKeepPlayingEventFilter filter;
    QPushButton button;
    QWidget board;
    auto* inner = new QPushButton(&board);
    auto* label = new QLabel(&board);
    for (QWidget* w : std::initializer_list<QWidget*>{&board, inner, label}) {
        w->setMouseTracking(true);  // else Qt delivers no move without a button
    }
    // Only a filter of its own could count a move on the label, not the board's by propagation.
    label->setAttribute(Qt::WA_NoMousePropagation);
    // Watching starts after the children exist and takes in the button but not the label.
    filter.watch(&board, true);
    QSignalSpy asked(&filter, &GameWindowOverlayKeepPlayingEventFilter::requestKeepPlaying);
    // sendEvent() delivers at once, so the spy can be read right after the call without running
    // the event loop.
    auto move = [](QWidget* w) {
        QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        return QApplication::sendEvent(w, &e);
    };
    // Counted from here: the ask at 0 s blocks those at 1.9 s, and at exactly 2.0 s the next one
    // goes through.
    ticks.advance(2000);
    move(inner);
    EXPECT_EQ(asked.count(), 1);
    ticks.advance(1900);
    move(inner);
    move(&board);
    EXPECT_EQ(asked.count(), 1) << "within 2 s";
    ticks.advance(100);
    // The label is tried at the moment an ask is due again, so the two-second limit cannot be what
    // keeps the count at 1. The move on the button right after it proves that the ask was due.
    move(label);
    EXPECT_EQ(asked.count(), 1) << "labels are not watched";
    move(inner);
    EXPECT_EQ(asked.count(), 2) << "at 2.0 s";

    struct Case {
        const char* name;
        std::function<void()> send;
        bool counts;
    };
    const Case cases[] = {
        {"wheel",
         [&] {
             QWheelEvent e(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
             // A wheel event the button does not accept goes on to its parent, which is watched
             // too. The two-second limit still makes it one ask.
             QApplication::sendEvent(inner, &e);
         },
         true},
        {"release",
         [&] {
             QMouseEvent e(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(inner, &e);
         },
         true},
        {"press",
         [&] {
             QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(inner, &e);
             QMouseEvent up(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
             // The button must get its release, or it would stay pressed for the next case. A
             // release counts as activity, though, so the filter is taken off while it is sent and
             // the case measures the press alone.
             inner->removeEventFilter(&filter);
             QApplication::sendEvent(inner, &up);
             inner->installEventFilter(&filter);
         },
         false},
        {"key",
         [&] {
             QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
             QApplication::sendEvent(inner, &e);
         },
         false},
    };
    for (const Case& c : cases) {
        // Two seconds pass before each case, so that an ask by the previous one cannot hide this
        // one.
        ticks.advance(2000);
        const int before = asked.count();
        c.send();
        EXPECT_EQ(asked.count() - before, c.counts ? 1 : 0) << c.name;
    }
}

TEST_F(KeepPlaying, DriverAsksElevenTimesThirtySecondsApart) {
    GameKeepPlayingDriver driver;
    QList<qint64> at;
    QObject::connect(&driver, &GameKeepPlayingDriver::requestKeepPlaying, [&] { at << ticks.processMSecs(); });
    driver.start();
    // Runs for twice the 300 seconds the asks take, which shows that the driver stops by itself
    // after the last one.
    ticks.advance(600000);
    QList<qint64> expected;
    // The first ask comes at the start, at 0 ms, and ten more follow up to 300000 ms, which makes
    // eleven.
    for (int i = 0; i <= 10; ++i) {
        expected << i * 30000;
    }
    EXPECT_EQ(at, expected);
}

TEST_F(KeepPlaying, AddingTheSameWidgetTwiceRestartsItsDriver) {
    GameWindowOverlayController& overlay = playing();
    QSignalSpy asked(&overlay, &GameWindowOverlayController::requestKeepPlaying);
    QWidget web;
    web.setObjectName("webView");
    overlay.addOverlayWidget(&web);
    ticks.advance(60000);
    // Asks at 0, 30 and 60 seconds.
    EXPECT_EQ(asked.count(), 3);
    overlay.addOverlayWidget(&web);
    EXPECT_EQ(asked.count(), 4) << "asked again at once";
    // The second add replaces the driver of this widget; two running side by side would double the
    // asks.
    EXPECT_EQ(overlay.keepPlayingDriverCount(), 1);
    // 300 seconds hold ten further asks of the restarted driver, so 4 + 10 = 14. Had the first
    // driver gone on as well, there would be more.
    ticks.advance(300000);
    EXPECT_EQ(asked.count(), 14) << "eleven from the restart";
    overlay.removeOverlayWidget(&web);
    web.setParent(nullptr);
}

TEST_F(KeepPlaying, ToastsShowOneAtATimeInOrder) {
    GameWindowOverlayController& overlay = playing();
    for (const char* text : {"a", "b", "c"}) {
        overlay.showMessageToast(text, nullptr, nullptr, QString(), 7, QString(), nullptr, QString(), QString());
    }
    // A copy of the queue taken at the start. Its pointers are not updated, so an entry must not
    // be used once its toast has been closed or deleted.
    const QList<QWidget*> queued = overlay.toastQueue()->queuedToasts();
    ASSERT_EQ(queued.size(), 3);
    EXPECT_TRUE(queued[0]->isVisibleTo(interactive.get()));
    EXPECT_FALSE(queued[1]->isVisibleTo(interactive.get()));
    EXPECT_FALSE(queued[2]->isVisibleTo(interactive.get()));
    queued[0]->close();
    WidgetTest::flush();
    EXPECT_TRUE(queued[1]->isVisibleTo(interactive.get()));
    // Deleting a waiting toast takes it out of the queue and leaves the one on show alone.
    delete queued[2];
    EXPECT_TRUE(queued[1]->isVisibleTo(interactive.get()));
    EXPECT_EQ(overlay.toastQueue()->queuedToasts(), QList<QWidget*>({queued[1]}));

    // The queue still has a toast on show, so the new one has to wait hidden.
    auto* idle = new GameWindowNotPlayingToast(interactive.get());
    idle->hide();
    QSignalSpy counting(idle, &GameWindowBaseToast::triggerShow);
    overlay.addToast(idle, true);
    EXPECT_FALSE(idle->isVisibleTo(interactive.get()));
    // triggerShow comes although the toast is still hidden, so a handler must not take the signal
    // as proof that the toast is on screen.
    EXPECT_GE(counting.count(), 1);
}

// ---- network card and notice ----

using Network = OverlayControllerTest;

// The texts and style sheets of the detailed card as read by readCard(). The bandwidth has no
// style here because its colour is not tested.
struct Card {
    QString delay, loss, bandwidth, fps;
    QString delayStyle, lossStyle, fpsStyle;
};

// Relies on findChildren() returning the labels in the order delay, loss, bandwidth, frame rate. A
// new label placed before or between them shifts the fields. With fewer than four labels the card
// comes back empty, so the comparisons fail instead of reading past the list.
Card readCard(GameWindowNetworkStatusToast* card) {
    const QList<QLabel*> labels = card->findChildren<QLabel*>();
    Card c;
    if (labels.size() >= 4) {
        c = {labels[0]->text(), labels[1]->text(), labels[2]->text(), labels[3]->text(),
             labels[0]->styleSheet(), labels[1]->styleSheet(), labels[3]->styleSheet()};
    }
    return c;
}

TEST_F(Network, DetailedCardColoursAndTexts) {
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    GameWindowOverlayController& overlay = playing();
    struct Case {
        int rtt;
        float loss;
        uint32_t speed;
        int fps;
        const char* delayColour;
        const char* lossText;
        const char* lossColour;
        const char* bandwidth;
        bool fpsRed;
    };
    // The rows sit on the borders of the levels: 29 ms is green and 30 ms yellow, 180 ms is red,
    // and the frame rate turns red below 30. The speed is divided by 8: 100 gives 12.5, shown as
    // 13KB/s; 8191 gives 1023.9, shown as 1024KB/s; 8192 gives 1024 and is the first to show as
    // MB.
    const Case cases[] = {
        {29, 0.0005f, 100, 60, "#8FBA62", "丢包率：0.1%", "#8FBA62", "带宽：13KB/s", false},
        {30, 0.0f, 8191, 30, "#FFC013", "丢包率：0.0%", "#8FBA62", "带宽：1024KB/s", false},
        {180, 0.012f, 8192, 29, "#F96149", "丢包率：1.2%", "#FB9947", "带宽：1.00MB/s", true},
    };
    for (const Case& c : cases) {
        overlay.updateStatisticInfo(c.rtt, c.loss, c.speed, c.fps);
        const Card card = readCard(overlay.networkCard());
        EXPECT_TRUE(overlay.networkCard()->isVisibleTo(toasts.get()));
        EXPECT_EQ(card.delay, QString("延迟：%1ms").arg(c.rtt));
        EXPECT_TRUE(card.delayStyle.contains(c.delayColour)) << c.rtt << card.delayStyle.toStdString();
        EXPECT_TRUE(card.lossStyle.contains(c.lossColour)) << c.rtt;
        // A loss of 0.0005 is 0.05 percent, right between 0.0 and 0.1 when rounded to one decimal,
        // so the text of that row is not compared.
        if (c.rtt != 29) {
            EXPECT_EQ(card.loss, QString::fromUtf8(c.lossText));
        }
        EXPECT_EQ(card.bandwidth, QString::fromUtf8(c.bandwidth));
        EXPECT_EQ(card.fpsStyle.contains("red"), c.fpsRed) << c.fps;
    }
}

TEST_F(Network, CardDimsTenSecondsAfterTheLastBadSample) {
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    GameWindowOverlayController& overlay = playing();
    GameWindowNetworkStatusToast* card = overlay.networkCard();
    // The first bad sample, at 0 s. The second one at 5 s restarts the ten seconds.
    overlay.updateStatisticInfo(200, 0, 100, 60);
    finishFade(card);
    EXPECT_NEAR(card->opacity(), 1.0, 0.01);
    ticks.advance(5000);
    overlay.updateStatisticInfo(200, 0, 100, 60);
    overlay.updateStatisticInfo(20, 0, 100, 60);  // a good one restarts nothing
    // Now at 14 s: more than ten seconds after the first bad sample but nine after the second, so
    // the card must still be opaque.
    ticks.advance(9000);
    finishFade(card);
    EXPECT_NEAR(card->opacity(), 1.0, 0.01) << "restarted by the later bad sample";
    // At 15 s, ten seconds after the last bad sample, the card fades to half opacity.
    ticks.advance(1000);
    finishFade(card);
    EXPECT_NEAR(overlay.networkCard()->opacity(), 0.5, 0.01);
}

TEST_F(Network, SimpleCardTakesTheWorseLevel) {
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    ConfigCenter::instance()->setGameWindowNetToastType(false);
    GameWindowOverlayController& overlay = playing();
    // The latency is at its best level while a loss of 2 percent is orange. Icon and text colour
    // follow the loss, yet the text still shows the latency.
    overlay.updateStatisticInfo(20, 0.02f, 100, 60);
    GameWindowNetworkStatusSimpleToast* card = overlay.simpleNetworkCard();
    EXPECT_TRUE(card->isVisibleTo(toasts.get()));
    // The icon is recognised by the picture named in a style sheet, whichever child of the card
    // carries it.
    bool orangeIcon = false;
    for (QWidget* w : card->findChildren<QWidget*>()) {
        orangeIcon = orangeIcon || w->styleSheet().contains("wifi_orange");
    }
    EXPECT_TRUE(orangeIcon);
    QLabel* text = card->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "20ms");
    EXPECT_TRUE(text->styleSheet().contains("#FB9947"));
}

TEST_F(Network, NoticeComesAtTheRatioOfTheWindow) {
    struct Case {
        int window;
        double ratio;
        int rtt;
        int samplesToNotice;
    };
    // With a ratio of 0.6 over 180 samples the notice is due at bad sample 0.6 x 180 = 108, before
    // the window is full. With a ratio of 0 the first sample is enough, even a good one of 10 ms.
    for (const Case& c : {Case{180, 0.6, 300, 108}, Case{180, 0.0, 10, 1}}) {
        badNetworkBox(c.window, c.ratio);
        GameWindowOverlayController& overlay = playing();
        // Sends one sample fewer than needed, so that the next one must bring the notice. For the
        // second case the loop does not run at all.
        for (int i = 1; i < c.samplesToNotice; ++i) {
            overlay.updateStatisticInfo(c.rtt, 0, 100, 60);
        }
        EXPECT_EQ(overlay.badNetworkNoticeWidget(), nullptr) << c.ratio;
        overlay.updateStatisticInfo(c.rtt, 0, 100, 60);
        ASSERT_NE(overlay.badNetworkNoticeWidget(), nullptr) << c.ratio;
        // The window is emptied when the notice comes, so the same bad samples cannot bring
        // another one.
        EXPECT_TRUE(overlay.networkWindow().isEmpty());
        EXPECT_EQ(session.badNetworkTipCount(), 1);
        overlay.badNetworkNoticeWidget()->close();
        // The controller goes before the record it points to. Stopping the game sets the session's
        // count back and the new record forgets the hour, so the next case starts from zero and
        // expects 1 again.
        controller.reset();
        session.onGameStopped();
        record = std::make_unique<BadNetworkDataBase>([this] { return ticks.nowSecs(); });
        WidgetTest::flush();
    }
}

TEST_F(Network, LimitsPerGameAndPerHourStopTheNotice) {
    // A window of one sample and a ratio of 0 make a notice due at each sample, so only the limits
    // can hold it back.
    badNetworkBox(1, 0.0, QJsonObject{{"bad_network_tip_limit_per_game", 2}});
    GameWindowOverlayController& overlay = playing();
    for (int i = 0; i < 5; ++i) {
        overlay.updateStatisticInfo(300, 0, 100, 60);
        if (GameWindowMessageToast* notice = overlay.badNetworkNoticeWidget()) {
            // Closes the notice before the next sample, so that a notice still open is not what
            // prevents the third.
            notice->close();
            WidgetTest::flush();
        }
    }
    EXPECT_EQ(session.badNetworkTipCount(), 2);

    // Five in the last hour, read back from badnewwork.db by a fresh record.
    controller.reset();
    // A session with no notices yet, so the limit per game cannot be what stops this one.
    BusinessDataSource other;
    BadNetworkDataBase older([this] { return ticks.nowSecs(); });
    for (int i = 0; i < 5; ++i) {
        // Shown 0, 100, 200, 300 and 400 seconds ago, all well within the hour.
        older.recordShown(ticks.nowSecs() - 100 * i);
    }
    older.save();
    record = std::make_unique<BadNetworkDataBase>([this] { return ticks.nowSecs(); });
    record->load();
    // Built by hand rather than with make(), which would hand over the fixture's session and its
    // count of 2.
    controller = std::make_unique<GameWindowOverlayController>();
    controller->setSessionData(&other);
    controller->setBadNetworkRecord(record.get());
    controller->init(interactive.get(), toasts.get());
    controller->receivedFirstFrame();
    controller->updateStatisticInfo(300, 0, 100, 60);
    EXPECT_EQ(controller->badNetworkNoticeWidget(), nullptr);
    EXPECT_EQ(other.badNetworkTipCount(), 0);
}

TEST_F(Network, BadRemoteConfigurationKeepsTheLevelsAndWithoutTheSwitchNoNotice) {
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    // A negative level would wrap as unsigned and make every latency the best one.
    for (const char* levels : {R"({"delay": [50, 40, 30], "loss": [1]})", R"({"delay": [-10, 50, 100]})"}) {
        // Window and ratio would allow a notice at the first sample, but enable_bad_network_tip is
        // not set, so none may come.
        setBox(QJsonObject{
            {"net_state_config", levels}, {"length_point_queue", 1}, {"ratio_show_bad_network_tip", 0.0}});
        controller.reset();
        GameWindowOverlayController& overlay = playing();
        // Both values lie just under the border to the worst level, with 180 ms being the first
        // red one. They show orange only if the built-in levels are still in force; with the
        // latency levels given here, 179 would lie beyond the last one.
        overlay.updateStatisticInfo(179, 0.049f, 100, 60);
        Card card = readCard(overlay.networkCard());
        EXPECT_TRUE(card.delayStyle.contains("#FB9947")) << levels;
        EXPECT_TRUE(card.lossStyle.contains("#FB9947")) << levels;
        overlay.updateStatisticInfo(500, 0.0f, 100, 60);
        card = readCard(overlay.networkCard());
        EXPECT_TRUE(card.delayStyle.contains("#F96149")) << levels << ": 500 ms is the worst level";
        EXPECT_EQ(overlay.badNetworkNoticeWidget(), nullptr) << levels;
    }
}

TEST_F(Network, TheControllerForgetsTheCardsWhenTheirOverlayGoesFirst) {
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    GameWindowOverlayController& overlay = playing();
    ASSERT_NE(overlay.networkCard(), nullptr);
    ASSERT_NE(overlay.simpleNetworkCard(), nullptr);
    // The cards are children of the toast overlay and are destroyed with it. The controller has to
    // notice this, or its pointers would dangle.
    toasts.reset();
    EXPECT_EQ(overlay.networkCard(), nullptr);
    EXPECT_EQ(overlay.simpleNetworkCard(), nullptr);
    // A sample without cards must pass without touching them.
    overlay.updateStatisticInfo(20, 0.0f, 1000, 60);
    interactive.reset();
    EXPECT_EQ(overlay.hoverBallWidget(), nullptr);
    // Its end touches nothing that went before it.
    controller.reset();
}

TEST_F(Network, AdjustQualityOpensTheBoardAtTheQualityOptions) {
    // The gears are parsed before the controller is built, so the board has quality options to
    // open at.
    gears();
    badNetworkBox(1, 0.0);
    GameWindowOverlayController& overlay = playing();
    overlay.updateStatisticInfo(300, 0, 100, 60);
    GameWindowMessageToast* notice = overlay.badNetworkNoticeWidget();
    ASSERT_NE(notice, nullptr);
    QPushButton* adjust = nullptr;
    for (QPushButton* b : notice->findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8("调整画质")) adjust = b;
    }
    ASSERT_NE(adjust, nullptr);
    adjust->click();
    WidgetTest::flush();
    EXPECT_NE(overlay.hoverBoardWidget(), nullptr);
    // The click on the button has a record of its own, apart from that of the opening board.
    EXPECT_GE(countLogs(501), 1);
    // Source 3 in the last record marks the way over the notice, next to 1 for the ball and 2 for
    // the slot.
    EXPECT_EQ(lastBody()["source"].toInt(), 3);
}

// ---- the player's choices ----

using Choices = OverlayControllerTest;

TEST_F(Choices, GearChoiceSetsTheBitrateOnceAndUnknownKeysAreLogged) {
    gears();
    GameWindowOverlayController& overlay = playing();
    overlay.requestGameWindowHoverBallOpen_slot();
    QSignalSpy bitrate(&overlay, &GameWindowOverlayController::setBitrate);
    GameWindowHoverBoard* board = overlay.hoverBoardWidget();
    const int reported = countLogs(428);
    // Three choices in a row: the current gear, an unknown key and a real change. The last one
    // alone may set the bitrate and add a record with id 428, which the count at the end checks
    // for all three together.
    emit board->selectVideoQuality("11");
    EXPECT_EQ(bitrate.count(), 0);
    EXPECT_EQ(countLogs(428), reported) << "the current gear reports nothing";
    emit board->selectVideoQuality("99");
    EXPECT_EQ(bitrate.count(), 0);
    emit board->selectVideoQuality("12");
    ASSERT_EQ(bitrate.count(), 1);
    // The signal carries the lower limit first, then the upper one.
    EXPECT_EQ(bitrate.at(0).at(0).toUInt(), 2000u);
    EXPECT_EQ(bitrate.at(0).at(1).toUInt(), 4000u);
    EXPECT_EQ(SpeedLimitDataSource::instance()->currentGearKey(), "12");
    EXPECT_EQ(countLogs(428), reported + 1);
}

TEST_F(Choices, FirstSmoothnessChoiceAsksFirst) {
    withSwitches();
    GameWindowOverlayController& overlay = playing();
    overlay.requestGameWindowHoverBallOpen_slot();
    QSignalSpy changed(&overlay, &GameWindowOverlayController::triggerVideoQualityModeChanged);
    GameWindowHoverBoard* board = overlay.hoverBoardWidget();
    emit board->selectVideoQualityMode(false);
    ConfigCenter* config = ConfigCenter::instance();
    // The flag is cleared when the question is asked, not when it is answered, so the question
    // comes once even if the player declines. The mode itself is still unchanged.
    EXPECT_FALSE(config->gameFirstSettingSmoothPrior());
    EXPECT_EQ(config->gameVideoQualityMode(), 0);
    ASSERT_TRUE(overlay.hasMessageBox());
    bool hasDecline = false;
    for (QWidget* w : overlay.messageBoxWidget()->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QPushButton*>(w); b != nullptr && b->text() == QString::fromUtf8("确认切换")) {
            hasDecline = true;
        }
    }
    EXPECT_TRUE(hasDecline);
    // Closing the box without pressing its confirm button counts as declining: the mode stays and
    // no change is signalled.
    overlay.closeMessageBox();  // "暂不切换"
    WidgetTest::flush();
    EXPECT_EQ(changed.count(), 0);
    const int reported = countLogs(428);
    // The same choice again now switches at once, without a box, and is reported.
    emit board->selectVideoQualityMode(false);
    EXPECT_EQ(config->gameVideoQualityMode(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(overlay.hasMessageBox());
    EXPECT_EQ(countLogs(428), reported + 1);
    EXPECT_EQ(lastBody()["source"].toInt(), 5);
}

// ---- the boxes' texts, as the player sees them ----

class BoxTexts : public OverlayControllerTest {
protected:
    // These tests check the words as drawn, so they need a loaded text table. It is registered
    // before a controller is built, so its boxes find their texts.
    void SetUp() override {
        OverlayControllerTest::SetUp();
        texts.load();  // the built-in table: the temporary home holds no downloaded one
        scope.setTextCenter(&texts);
    }
    // The widget's rectangle in the coordinates of the interactive overlay, which are also those
    // of the rendered picture and of the mouse clicks. The widget must be a descendant of the
    // overlay, as mapTo() requires.
    QRect inOverlay(QWidget* widget) const {
        return QRect(widget->mapTo(interactive.get(), QPoint(0, 0)), widget->size());
    }
    // Finds a visible button by its exact text, or returns null, which the callers assert against
    // before they click.
    QPushButton* button(QWidget* box, const QString& text) const {
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            if (b->text() == text && b->isVisibleTo(box)) {
                return b;
            }
        }
        return nullptr;
    }
    // The box's content is drawn whole inside its card: text inside the label on every side, the label
    // inside the card and above the buttons. The picture goes under build/test-artifacts.
    void expectWholeText(GameWindowOverlayController& overlay, const QString& file) {
        WidgetTest::settle(interactive.get());
        QWidget* box = overlay.messageBoxWidget();
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_NE(box, nullptr);
        auto* content = box->findChild<QLabel*>("AdaptionTextLabel");
        ASSERT_NE(content, nullptr);
        const QImage picture = WidgetTest::render(interactive.get());
        QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts"));
        // The overlay is transparent around the box, so the saved picture gets a dark ground. The
        // checks below read the untouched rendering.
        QImage shot(picture.size(), QImage::Format_ARGB32);
        shot.fill(QColor("#1B1E24"));
        QPainter(&shot).drawImage(0, 0, picture);
        EXPECT_TRUE(shot.save(QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts/") + file));
        const QRect card = inOverlay(box);
        const QRect label = inOverlay(content);
        EXPECT_TRUE(card.contains(label)) << "label outside the card";
        // The card itself is drawn: the text stands on white, not on the game picture.
        EXPECT_TRUE(
            WidgetTest::near(picture.pixelColor(card.left() + 6, label.center().y()), QColor("#FFFFFF"), 8))
            << picture.pixelColor(card.left() + 6, label.center().y()).name(QColor::HexArgb).toStdString();
        // The smallest rectangle around the drawn text, in picture coordinates.
        const QRect ink = WidgetTest::inkIn(picture, label);
        ASSERT_FALSE(ink.isEmpty()) << "no text drawn";
        // Text cut off at a side runs into the label's edge.
        EXPECT_GT(ink.left(), label.left());
        EXPECT_LT(ink.right(), label.right());
        EXPECT_GT(ink.top(), label.top());
        EXPECT_LT(ink.bottom(), label.bottom());
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            if (b->isVisibleTo(box)) {
                EXPECT_GE(inOverlay(b).top(), label.bottom()) << b->text().toStdString();
            }
        }
    }

    TextCenter texts;
};

TEST_F(BoxTexts, TheStartFailureBoxShowsItsMessageWrappedAndItsButtonEndsTheGame) {
    GameWindowOverlayController& overlay = playing();
    const int code = -1025;
    const QString message = uiText(GameWindowDataController::startFailureTextKey(code));
    // A message that still holds the key's name would mean that the text was not found in the
    // table.
    ASSERT_FALSE(message.contains("nq_error_code")) << message.toStdString();
    bool exited = false;
    overlay.showAlertMessageBox(QString::fromUtf8("启动失败"),
                                GameWindowDataController::errorText(message, code),
                                QString::fromUtf8("退出游戏"), [&exited] { exited = true; });
    expectWholeText(overlay, "start-failure-1025.png");
    QPushButton* exit = button(overlay.messageBoxWidget(), QString::fromUtf8("退出游戏"));
    ASSERT_NE(exit, nullptr);
    // The click goes to the overlay's window, so it reaches the button only if the button really
    // lies there and nothing covers it; calling click() would not show that.
    QTest::mouseClick(interactive->windowHandle(), Qt::LeftButton, {}, inOverlay(exit).center());
    WidgetTest::flush();
    EXPECT_TRUE(exited);
    EXPECT_FALSE(overlay.hasMessageBox());
}

TEST_F(BoxTexts, TheSmoothPriorityQuestionShowsItsWordsAndItsConfirmSwitches) {
    withSwitches();
    GameWindowOverlayController& overlay = playing();
    overlay.requestGameWindowHoverBallOpen_slot();
    emit overlay.hoverBoardWidget()->selectVideoQualityMode(false);
    ASSERT_TRUE(overlay.hasMessageBox());
    for (QLabel* label : overlay.messageBoxWidget()->findChildren<QLabel*>()) {
        // A label showing the text key instead of its words fails here.
        EXPECT_FALSE(label->text().contains("smooth_prior")) << label->text().toStdString();
    }
    expectWholeText(overlay, "smooth-priority-question.png");
    QPushButton* confirm = button(overlay.messageBoxWidget(), QString::fromUtf8("确认切换"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(interactive->windowHandle(), Qt::LeftButton, {}, inOverlay(confirm).center());
    WidgetTest::flush();
    // Pressing the confirm button changes the mode, whereas closing the box in the test above left
    // it at 0.
    EXPECT_EQ(ConfigCenter::instance()->gameVideoQualityMode(), 1);
    EXPECT_FALSE(overlay.hasMessageBox());
}

TEST_F(Choices, FrameRateAndCardChoicesAreStoredAndReported) {
    GameWindowOverlayController& overlay = playing();
    overlay.requestGameWindowHoverBallOpen_slot();
    GameWindowHoverBoard* board = overlay.hoverBoardWidget();
    QSignalSpy fps(&overlay, &GameWindowOverlayController::triggerFpsTypeChanged);
    emit board->selectFpsType(30);
    EXPECT_EQ(ConfigCenter::instance()->gameFpsSetting(), 30);
    EXPECT_EQ(fps.count(), 1);
    const QJsonObject body = lastBody();
    EXPECT_EQ(body["source"].toInt(), 5);

    ConfigCenter::instance()->setGameWindowNetToastVisible(false);
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    const int reported = countLogs(428);
    // While the card is off, a switch of its kind is ignored: nothing is stored and nothing
    // reported.
    emit board->switchedNetStatusCard(true);
    EXPECT_TRUE(ConfigCenter::instance()->gameWindowNetToastType()) << "the card is off";
    EXPECT_EQ(countLogs(428), reported);
    emit board->toggledNetStatus(true);
    EXPECT_TRUE(ConfigCenter::instance()->gameWindowNetToastVisible());
    EXPECT_TRUE(overlay.networkCard()->isVisibleTo(toasts.get()));
    // With the card on, the same signal stores the simple kind and swaps the two cards on the
    // toast overlay.
    emit board->switchedNetStatusCard(true);
    EXPECT_FALSE(ConfigCenter::instance()->gameWindowNetToastType());
    EXPECT_TRUE(overlay.simpleNetworkCard()->isVisibleTo(toasts.get()));
    EXPECT_FALSE(overlay.networkCard()->isVisibleTo(toasts.get()));
    // One record for turning the card on and one for changing its kind; the ignored switch added
    // none.
    EXPECT_EQ(countLogs(428), reported + 2);
    // The last setting record: the card went from detailed to simple while shown.
    QJsonObject setting;
    // Each match overwrites the one before, so the last record with id 428 remains.
    for (const QJsonObject& log : logInfos()) {
        if (log["actionId"].toInt() == 428) {
            setting = log["cBody"].toObject();
        }
    }
    EXPECT_EQ(setting["SettingName"].toString(), "net_type");
    EXPECT_EQ(setting["source"].toInt(), 5);
    EXPECT_EQ(setting["before"].toString(), "2");
    EXPECT_EQ(setting["after"].toString(), "1");
}

// ---- routes and the picture ----

using Routes = OverlayControllerTest;

// A window controller whose overlay controller can be set from outside, so the window manager
// finds the one the test built. It does not own it.
class RoutedWindows : public NimbraWindowController {
public:
    GameWindowOverlayController* overlayController() const override { return overlay; }
    GameWindowOverlayController* overlay = nullptr;
};

TEST_F(Routes, GameModeWebViewsAndPopupsGoOverTheGame) {
    GameWindowOverlayController& overlay = playing();
    RoutedWindows routed;
    routed.overlay = &overlay;
    scope.setWindowController(&routed);
    // This controller has a scaler of its own, which has not been given the window size yet.
    routed.windowScaler()->setWindowSize(QSize(1920, 1080));
    NimbraWindowManager manager;
    scope.setWindowManager(&manager);
    // The manager has to be in game mode before the web view is shown; that is what sends it to
    // the overlay instead of another window.
    manager.showGameWindow();
    QWidget web;
    manager.showWebview(&web);
    EXPECT_EQ(web.parentWidget(), interactive.get());
    EXPECT_EQ(overlay.keepPlayingDriverCount(), 1);
    EXPECT_TRUE(overlay.hasPopup());
    manager.hideWebview(&web);
    EXPECT_EQ(overlay.keepPlayingDriverCount(), 0);
    EXPECT_FALSE(overlay.hasPopup());
    web.setParent(nullptr);
    // Created without a parent; showing it hands it to the overlay, which then deletes it as its
    // child.
    auto* popup = new QWidget();
    manager.showWidget(popup);
    EXPECT_EQ(popup->parentWidget(), interactive.get());
    EXPECT_TRUE(popup->isVisibleTo(interactive.get()));
}

TEST_F(Routes, Screenshot) {
    // The table has to be on disk before load() reads it. The directory is created first because
    // the temporary home starts without it.
    QDir().mkpath(PathHelper::languagesDir());
    QFile table(LocalText::LocalTextCenter::downloadedFilePath());
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"notice_bad_network": "当前网络较差，可尝试降低画质以获得更流畅的体验"})");
    table.close();
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    gears();
    ConfigCenter::instance()->setGameLastSpeedLimitGear("11");
    badNetworkBox(1, 0.0);
    // Everything is brought to 1280 x 720 before the controller is built: the windows, the fixed
    // overlays and the scaler.
    game->resize(1280, 720);
    interactive->setFixedSize(1280, 720);
    toasts->setFixedSize(1280, 720);
    windows.windowScaler()->setWindowSize(QSize(1280, 720));
    windows.windowScaler()->rescaleAll();
    GameWindowOverlayController& overlay = playing();
    // An empty place puts the ball at the default height, a third of the window, as tested above.
    overlay.moveHoverBall(QPoint(), QSize());
    finishDock(overlay.hoverBallWidget());
    overlay.requestGameWindowHoverBallOpen_slot();
    // One sample fills the window and brings the notice, while the same values appear on the card
    // and on the board.
    overlay.updateStatisticInfo(36, 0.001f, 20000, 60);
    ticks.advance(1000);
    WidgetTest::settle(interactive.get());
    QImage picture(1280, 720, QImage::Format_ARGB32);
    picture.fill(QColor("#1B1E24"));
    {
        // The painter lives in its own block, so it has finished with the picture before this is
        // saved. The toasts are drawn second and so lie on top.
        QPainter painter(&picture);
        painter.drawImage(0, 0, WidgetTest::render(interactive.get()));
        painter.drawImage(0, 0, WidgetTest::render(toasts.get()));
    }
    QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
    const QString path = QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/overlay_playing.png");
    ASSERT_TRUE(picture.save(path));
    // The colon here is the narrow one, while the network card writes a wide one, so the match can
    // only be the board's own label.
    EXPECT_TRUE(hasVisibleLabel(overlay.hoverBoardWidget(), QString::fromUtf8("延迟:36ms")));
    ASSERT_NE(overlay.badNetworkNoticeWidget(), nullptr);
    bool adjust = false;
    for (QPushButton* b : overlay.badNetworkNoticeWidget()->findChildren<QPushButton*>()) {
        adjust = adjust || (b->text() == QString::fromUtf8("调整画质") && b->isVisibleTo(interactive.get()));
    }
    EXPECT_TRUE(adjust);
}

}  // namespace
