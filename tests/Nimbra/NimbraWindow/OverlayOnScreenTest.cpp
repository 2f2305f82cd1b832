// The overlay controller over its two real overlay windows and a game window showing the node's test
// picture, on an X server of this program's own without a compositing manager: what the server shows
// (the screen's pixels, the windows' shapes) is read back after what a player does. The pictures are
// kept under build/test-artifacts/overlay.

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <vector>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Dialogs/BaseMessageBox.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "OverlayScreen.h"
#include "OwnXvfb.h"
#include "TelemetryFixture.h"
#include "WidgetTestSupport.h"
#include "media.h"

namespace {

constexpr QSize kScreen(1440, 840);
constexpr QRect kGame(60, 40, 1280, 720);

// Before the application exists: Qt on an X server of this program's own, so that no window of
// another test lies on the screen that is read back.
TestSupport::OwnXvfb& server() {
    static TestSupport::OwnXvfb own("1440x840x24");
    return own;
}
const bool kOwnDisplay = [] {
    if (server().name().empty()) {
        return false;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(server().name()));
    qputenv("NIMBRA_TEST_PLATFORM", "xcb");
    return true;
}();

// The node's still test picture at the game window's size, as the stream shows it.
const QImage& streamPicture() {
    static const QImage picture = [] {
        namespace media = nodesim::media;
        media::I420Image frame(kGame.width(), kGame.height());
        media::drawPattern(frame, 7);
        QImage rgb(kGame.size(), QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                const media::Yuv yuv{frame.y()[y * frame.width() + x],
                                     frame.u()[(y / 2) * (frame.width() / 2) + x / 2],
                                     frame.v()[(y / 2) * (frame.width() / 2) + x / 2]};
                const media::Rgb c = media::toRgb(yuv, media::ColourMatrix::Bt601Limited);
                line[x] = qRgb(c.r, c.g, c.b);
            }
        }
        return rgb;
    }();
    return picture;
}

// The game window: the stream's picture and nothing else; it counts the clicks the server hands it.
class StreamWindow : public QWidget {
public:
    StreamWindow() {
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(kGame);
    }
    int clicks = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, streamPicture());
    }
    void mouseReleaseEvent(QMouseEvent*) override { ++clicks; }
};

// Ends every glide of the ball at once.
void finishGlides(GameWindowHoverBall* ball) {
    for (QVariantAnimation* animation : ball->findChildren<QVariantAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
}

QRgb premultiplied(QRgb colour) {
    return qPremultiply(colour);
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The pointer events the server hands the program, each counted once, as its window receives it.
class PointerLog : public QObject {
public:
    int presses = 0;
    int releases = 0;
    QPoint lastMove;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWindowType() && event->spontaneous()) {
            switch (event->type()) {
                case QEvent::MouseButtonPress:
                    ++presses;
                    break;
                case QEvent::MouseButtonRelease:
                    ++releases;
                    break;
                case QEvent::MouseMove:
                    lastMove = static_cast<QMouseEvent*>(event)->globalPos();
                    break;
                default:
                    break;
            }
        }
        return false;
    }
};

class OverlayOnScreen : public BusinessTest::TelemetryFixture {
protected:
    void SetUp() override {
        if (!kOwnDisplay || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs Xvfb";
        }
        TelemetryFixture::SetUp();
        texts.load();
        scope.setWindowController(&windows).setTextCenter(&texts);
        record = std::make_unique<BadNetworkDataBase>([this] { return ticks.nowSecs(); });
        qApp->installEventFilter(&pointer);
        open();
    }
    void TearDown() override {
        qApp->removeEventFilter(&pointer);
        close();
        GameWindowOverlayWidget::setBlendsForTest(std::nullopt);
        TelemetryFixture::TearDown();
    }

    // A game window of its own with its two overlays and their controller, as the window controller
    // makes them.
    void open() {
        close();
        windows.windowScaler()->setWindowSize(kGame.size());
        windows.windowScaler()->rescaleAll();
        game = std::make_unique<StreamWindow>();
        interactive = std::make_unique<GameWindowOverlayWidget>(game.get());
        toasts = std::make_unique<GameWindowOverlayWidget>(game.get());
        game->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(game.get()));
        settle();
        controller = std::make_unique<GameWindowOverlayController>();
        controller->setSessionData(&session);
        controller->setBadNetworkRecord(record.get());
        controller->init(interactive.get(), toasts.get());
        settle();
    }
    void close() {
        controller.reset();
        interactive.reset();
        toasts.reset();
        game.reset();
        WidgetTest::flush();
    }

    // The first frame: the ball comes in and docks where the session controller places it, a third
    // down the left edge when no place is stored yet.
    GameWindowHoverBall* playing() {
        controller->moveHoverBall(QPoint(), QSize());
        controller->receivedFirstFrame();
        GameWindowHoverBall* ball = controller->hoverBallWidget();
        finishGlides(ball);
        settle();
        return ball;
    }

    // Everything queued has run, in the order it was queued, and the server has drawn it. Each round
    // first waits for the server's answer, after which every event it sent before is in; deferred
    // deletions are let through only after the events queued before them.
    static void settle() {
        for (int round = 0; round < 4; ++round) {
            QGuiApplication::sync();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QGuiApplication::sync();
    }

    // The server hands its pointer events to the program's reader in their own time: each step waits
    // until the program has received its event, then lets what follows it run.
    void movePointer(QPoint global) {
        if (QCursor::pos() == global) {
            return;
        }
        OverlayScreen::movePointer(global);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pointer.lastMove == global; }, 10000)) << "no move event";
        settle();
    }
    void pressButton(bool down) {
        int& count = down ? pointer.presses : pointer.releases;
        const int before = count;
        OverlayScreen::pressButton(down);
        EXPECT_TRUE(QTest::qWaitFor([&] { return count > before; }, 10000)) << "no button event";
        settle();
    }
    // A click of the player's at a place of the game window, through the server.
    void click(QPoint local) {
        movePointer(game->mapToGlobal(local));
        pressButton(true);
        pressButton(false);
    }
    // Presses the ball's middle, moves the pointer by the offset and lets go, through the server.
    void drag(GameWindowHoverBall* ball, QPoint offset) {
        const QPoint start = ball->mapToGlobal(ball->rect().center());
        movePointer(start);
        pressButton(true);
        movePointer(start + offset / 2);
        movePointer(start + offset);
        pressButton(false);
    }

    // The game window's area as the server shows it, and the stream's own pixel at a place of it.
    // The server draws what the program hands it in its own time: the picture counts once it stays
    // the same over a few rounds.
    QImage screen() const {
        QImage last = OverlayScreen::grab(game->geometry());
        int unchanged = 0;
        for (int round = 0; round < 200 && unchanged < 3; ++round) {
            settle();
            QImage next = OverlayScreen::grab(game->geometry());
            unchanged = next == last ? unchanged + 1 : 0;
            last = std::move(next);
        }
        return last;
    }
    static QRgb stream(QPoint local) { return streamPicture().pixel(local); }
    static QRegion shapeOf(GameWindowOverlayWidget* overlay) {
        return OverlayScreen::boundingShape(overlay->winId());
    }

    // Every given place of the game window shows the stream's own pixel.
    static void expectStream(const QImage& shown, const std::vector<QPoint>& places,
                             const std::string& what) {
        for (const QPoint& place : places) {
            EXPECT_EQ(shown.pixel(place) & 0xFFFFFF, stream(place) & 0xFFFFFF)
                << what << " at " << place.x() << "," << place.y();
        }
    }
    // Every given place shows something else than the stream.
    static void expectDrawn(const QImage& shown, const std::vector<QPoint>& places, const std::string& what) {
        for (const QPoint& place : places) {
            EXPECT_NE(shown.pixel(place) & 0xFFFFFF, stream(place) & 0xFFFFFF)
                << what << " at " << place.x() << "," << place.y();
        }
    }
    // Places just outside a rectangle, on each side.
    static std::vector<QPoint> around(const QRect& rect, int distance) {
        const QPoint c = rect.center();
        return {QPoint(rect.left() - distance, c.y()), QPoint(rect.right() + distance, c.y()),
                QPoint(c.x(), rect.top() - distance), QPoint(c.x(), rect.bottom() + distance)};
    }
    static std::vector<QPoint> corners(const QRect& rect, int inset) {
        const QRect r = rect.adjusted(inset, inset, -inset, -inset);
        return {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
    }

    static void keep(const QImage& shown, const char* name) {
        const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts/overlay");
        QDir().mkpath(folder);
        EXPECT_TRUE(shown.save(folder + "/" + name + ".png")) << name;
    }

    NimbraWindowController windows;
    TextCenter texts;
    BusinessDataSource session;
    std::unique_ptr<BadNetworkDataBase> record;
    std::unique_ptr<StreamWindow> game;
    std::unique_ptr<GameWindowOverlayWidget> interactive;
    std::unique_ptr<GameWindowOverlayWidget> toasts;
    std::unique_ptr<GameWindowOverlayController> controller;
    PointerLog pointer;
};

// The ball's outline in the overlay, and the shown ball's middle as the ball draws itself.
void expectOnlyTheBall(GameWindowHoverBall* ball, GameWindowOverlayWidget* overlay, const QImage& shown,
                       QRgb (*stream)(QPoint), const std::string& what) {
    const QRect place = ball->geometry();
    const QRegion shape = OverlayScreen::boundingShape(overlay->winId());
    EXPECT_EQ(shape, overlay->shownRegion()) << what;
    EXPECT_TRUE(place.contains(shape.boundingRect()))
        << what << ": the shape holds the ball and nothing else";
    EXPECT_TRUE(shape.contains(place.center())) << what;
    const QImage drawn = WidgetTest::render(ball);
    const QPoint middle = ball->rect().center();
    EXPECT_TRUE(near(shown.pixel(place.center()), premultiplied(drawn.pixel(middle)), 3))
        << what << ": the ball is drawn where it stands";
    for (const QPoint& corner :
         {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight()}) {
        if (overlay->rect().contains(corner)) {
            EXPECT_FALSE(shape.contains(corner)) << what;
            EXPECT_EQ(shown.pixel(corner) & 0xFFFFFF, stream(corner) & 0xFFFFFF)
                << what << ": no square around the ball at " << corner.x() << "," << corner.y();
        }
    }
}

TEST_F(OverlayOnScreen, TheBallIsDrawnWhereItStandsAfterEachMoveAndTheShapeHoldsOnlyIt) {
    ASSERT_FALSE(GameWindowOverlayWidget::blends()) << "plain Xvfb runs no compositing manager";
    GameWindowHoverBall* ball = playing();
    QSignalSpy docked(controller.get(), &GameWindowOverlayController::hoverBallPositionChanged);
    struct Case {
        const char* name;
        std::function<void()> move;
        const char* picture;
    };
    const Case cases[] = {
        {"a drag and its glide", [&] { drag(ball, QPoint(1100, 150)); }, "ball-after-drag"},
        // The session controller answers the overlay's new size with the place the ball docked at.
        {"the game window's resize",
         [&] {
             ASSERT_GE(docked.count(), 1);
             const QPoint stored = docked.last().at(0).toPoint();
             const QSize storedSize = docked.last().at(1).toSize();
             game->resize(960, 540);
             settle();
             controller->moveHoverBall(stored, storedSize);
         },
         nullptr},
        {"three idle seconds", [&] { ticks.advance(3000); }, "ball-resting"},
    };
    ASSERT_EQ(ball->nearestEdge(), GameWindowHoverBall::LeftEdge);
    for (const Case& c : cases) {
        const QRect before = ball->geometry();
        c.move();
        finishGlides(ball);
        settle();
        ASSERT_NE(ball->geometry(), before) << c.name;
        const QImage shown = screen();
        expectOnlyTheBall(ball, interactive.get(), shown, &OverlayOnScreen::stream, c.name);
        if (!before.intersects(ball->geometry()) && game->rect().contains(before.center())) {
            expectStream(shown, {before.center()}, std::string(c.name) + ": where the ball was");
        }
        if (c.picture != nullptr) {
            keep(shown, c.picture);
        }
        EXPECT_EQ(ball->nearestEdge(), GameWindowHoverBall::RightEdge) << c.name;
    }
}

TEST_F(OverlayOnScreen, AfterTheGameHidesItsCursorNoClosedBoxIsDrawnAndClicksReachTheGame) {
    controller->showLoadingWithButton(true, QStringLiteral("游戏启动中，黑屏时间可能较长，请耐心等待~"),
                                      QString(), nullptr);
    settle();
    auto* loading = interactive->findChild<GameWindowLoadingDialogWithCountTimer*>();
    ASSERT_NE(loading, nullptr);
    const QRect box = loading->geometry();
    expectDrawn(screen(), {box.center()}, "the loading box");

    GameWindowHoverBall* ball = playing();
    expectStream(screen(), corners(box, 4), "the closed loading box");
    for (bool cursorShown : {false, true}) {
        controller->cursorVisibilityChanged_slot(cursorShown);
        settle();
        const std::string what = cursorShown ? "cursor shown again" : "cursor hidden";
        const QImage shown = screen();
        expectStream(shown, corners(box, 4), what + ", the closed loading box");
        expectStream(shown, {box.center()}, what + ", the closed loading box");
        EXPECT_FALSE(shapeOf(interactive.get()).intersects(box)) << what;
        expectOnlyTheBall(ball, interactive.get(), shown, &OverlayOnScreen::stream, what);
        // Hidden, the game takes the pointer: a click on the ball goes to it. Shown, the ball opens the
        // board.
        const int clicksBefore = game->clicks;
        click(ball->geometry().center());
        EXPECT_EQ(game->clicks - clicksBefore, cursorShown ? 0 : 1) << what;
        EXPECT_EQ(controller->hoverBoardWidget() != nullptr, cursorShown) << what;
    }
}

TEST_F(OverlayOnScreen, TheNetworkCardsStandWhereTheyBelongFromTheirFirstSample) {
    ConfigCenter* config = ConfigCenter::instance();
    config->setGameWindowNetToastVisible(true);
    for (bool detailed : {true, false}) {
        config->setGameWindowNetToastType(detailed);
        open();
        playing();
        controller->updateStatisticInfo(20, 0.0f, 1000, 60);
        settle();
        const std::string what = detailed ? "the detailed card" : "the simple card";
        QWidget* card =
            detailed ? static_cast<QWidget*>(controller->networkCard()) : controller->simpleNetworkCard();
        ASSERT_NE(card, nullptr);
        const int width = game->width();
        const QPoint place =
            detailed ? QPoint((width - card->width()) / 2, windows.windowScaler()->scaleByHeight(40))
                     : QPoint(width - card->width(), windows.windowScaler()->scaleByHeight(80));
        EXPECT_EQ(card->pos(), place) << what;
        const QImage shown = screen();
        expectDrawn(shown, {card->geometry().center()}, what);
        expectStream(shown, {QPoint(3, 3), QPoint(card->width() / 2, card->height() / 2)},
                     what + ": nothing at the corner");
        const QRegion shape = shapeOf(toasts.get());
        EXPECT_TRUE(card->geometry().contains(shape.boundingRect())) << what;
        EXPECT_TRUE(shape.contains(card->geometry().center())) << what;
        keep(shown, detailed ? "card-detailed" : "card-simple");

        // The cards let the pointer through to the game, and stand clear of the board's back button.
        const int clicksBefore = game->clicks;
        click(card->geometry().center());
        EXPECT_EQ(game->clicks - clicksBefore, 1) << what;
        controller->requestGameWindowHoverBallOpen_slot();
        settle();
        GameWindowHoverBoard* board = controller->hoverBoardWidget();
        ASSERT_NE(board, nullptr);
        const QRect back = board->backToMainSnapshot().rect;
        EXPECT_FALSE(card->geometry().intersects(back)) << what;
        QSignalSpy leave(controller.get(), &GameWindowOverlayController::triggerCloseGameWindow);
        click(back.center());
        EXPECT_EQ(leave.count(), 1) << what << ": the back button takes the click";
    }
}

TEST_F(OverlayOnScreen, InGameBoxesStandOnTheirOpaqueCardWithTheStreamAroundThem) {
    GameWindowHoverBall* ball = playing();
    bool left = false;
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* picture;
    };
    const Case cases[] = {
        {"the back-to-main question",
         [&] {
             controller->showMessageBox(
                 QStringLiteral("提示"), QStringLiteral("是否确认退出游戏并返回主界面"),
                 QStringLiteral("继续游戏"), nullptr, QStringLiteral("返回主界面"), [&] { left = true; },
                 QString(), QString(), QString());
         },
         "box"},
        {"the start failure",
         [&] {
             controller->showAlertMessageBox(QStringLiteral("启动失败"),
                                             QStringLiteral("游戏启动失败\n错误码：-1011"),
                                             QStringLiteral("我知道了"), nullptr);
         },
         nullptr},
        {"the smooth-priority question",
         [&] {
             controller->showConfirmMessageBox(QStringLiteral("流畅优先"), QStringLiteral("切换后画质会降低"),
                                               QStringLiteral("确认切换"), nullptr,
                                               QStringLiteral("暂不切换"), nullptr);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        c.show();
        settle();
        BaseMessageBox* box = controller->messageBoxWidget();
        ASSERT_NE(box, nullptr) << c.name;
        const QRect card = box->geometry();
        const QImage shown = screen();
        for (const QPoint& place : corners(card, 8)) {
            EXPECT_EQ(shown.pixel(place) & 0xFFFFFF, 0xFFFFFFu)
                << c.name << ": the white card at " << place.x();
        }
        expectStream(shown, around(card, 12), std::string(c.name) + ": around the card");
        expectStream(shown, {QPoint(4, game->height() - 4), QPoint(game->width() - 4, 4)},
                     std::string(c.name) + ": far from the card");
        const QRegion shape = shapeOf(interactive.get());
        EXPECT_EQ(shape, QRegion(card).intersected(shape) + QRegion(ball->geometry()).intersected(shape))
            << c.name << ": the box and the ball, no dimming layer";
        if (c.picture != nullptr) {
            keep(shown, c.picture);
        }
        controller->closeMessageBox();
        settle();
    }

    // The player leaves through the box's button, clicked where it stands.
    cases[0].show();
    settle();
    QPushButton* leave = nullptr;
    for (QPushButton* button : controller->messageBoxWidget()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("返回主界面")) {
            leave = button;
        }
    }
    ASSERT_NE(leave, nullptr);
    const QRect card = controller->messageBoxWidget()->geometry();
    click(leave->mapTo(interactive.get(), leave->rect().center()));
    EXPECT_TRUE(left);
    EXPECT_EQ(controller->messageBoxWidget(), nullptr);
    expectStream(screen(), {card.center()}, "the closed box");
}

TEST_F(OverlayOnScreen, TheHoverBoardShowsTheStreamBesideItAndAClickThereClosesIt) {
    playing();
    controller->requestGameWindowHoverBallOpen_slot();
    settle();
    GameWindowHoverBoard* board = controller->hoverBoardWidget();
    ASSERT_NE(board, nullptr);
    const QRect place = board->geometry();
    const QImage shown = screen();
    const QPoint inside = place.topLeft() + QPoint(4, place.height() / 2);
    EXPECT_TRUE(near(shown.pixel(inside), qRgb(0xF3, 0xF2, 0xF2), 4)) << "the board's own background";
    expectStream(
        shown,
        {QPoint(place.right() + 40, place.center().y()), QPoint(game->width() - 4, game->height() - 4)},
        "beside the board");
    keep(shown, "hover-board");

    const int clicksBefore = game->clicks;
    click(QPoint(place.right() + 200, place.center().y()));
    EXPECT_EQ(controller->hoverBoardWidget(), nullptr) << "a click beside the board closes it";
    EXPECT_EQ(game->clicks - clicksBefore, 1) << "and reaches the game";
    EXPECT_TRUE(controller->hoverBallWidget()->isVisible());
}

}  // namespace
