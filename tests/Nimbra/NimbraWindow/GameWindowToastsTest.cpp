/*
 * Runs the toasts of the game overlay on a host widget, with time moved by hand through `ticks`
 * rather than by waiting. A test makes a toast as a child of `host`, fills it, shows it and calls
 * `flush()`, then sends input or advances the clock and reads back signals, callbacks, text and
 * position. Closing has two stages: the signal or callback comes at once, while the toast is
 * destroyed when pending events run, so a `flush()` stands before a check that a QPointer has gone
 * null. Fades are driven by setting the time of the child animation named "fadeAnimation". The
 * last test puts the toasts together in one picture and checks that none is cut.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <functional>

#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "OverlayWidgetFixture.h"
#include "Widgets/CountButton.h"
#include "Widgets/CountLabel.h"
#include "Widgets/ImageLabel.h"

namespace {

using WidgetTest::flush;

// The overlay as the window shows it, under build/screenshots. A child carrying a graphics effect,
// as every toast does, is drawn at twice its offset by QWidget::render (which the kit's saveScreenshot
// uses); QWidget::grab puts it where it stands.
QString saveGrabbed(QWidget* window, const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/screenshots");
    // Saving a pixmap does not create missing folders, so the folder has to exist before the save.
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    window->grab().save(path);
    return path;
}

// The host starts at 1280 by 720, so positions expected without a resize are worked out from that
// size.
class GameWindowToasts : public OverlayWidgetTest {
protected:
    GameWindowToasts() : OverlayWidgetTest(QSize(1280, 720)) {}

    // The host owns the toast as its Qt parent. A toast that closes itself is gone before the host
    // is, so a test that lets this happen holds the result in a QPointer and not in this raw
    // pointer.
    GameWindowMessageToast* messageToast(const QString& text) {
        auto* toast = new GameWindowMessageToast(host.get());
        toast->setText(text);
        return toast;
    }
};

TEST_F(GameWindowToasts, AMessageToastWithoutAButtonCountsSevenSecondsThenClosesItself) {
    QPointer<GameWindowMessageToast> toast = messageToast("网络波动，建议降低画质");
    // The spy is attached before the toast is shown, so a close signalled too early would be
    // counted as well.
    QSignalSpy closed(toast.data(), &GameWindowBaseToast::triggerClose);
    toast->show();
    flush();
    auto* button = toast->findChild<CountButton*>("CountButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "我知道了");
    // One millisecond short of the seven seconds. Together with the single millisecond further
    // down this pins the limit exactly: at 6999 the toast lives, at 7000 it closes.
    ticks.advance(6999);
    flush();
    ASSERT_TRUE(toast);
    // The count stays out of the button's text.
    EXPECT_EQ(button->text(), "我知道了");
    EXPECT_EQ(closed.count(), 0);
    ticks.advance(1);
    // The signal is sent while the clock advances, before events are processed. The object itself
    // outlives it until the flush that follows.
    EXPECT_EQ(closed.count(), 1);
    flush();
    EXPECT_FALSE(toast);
}

TEST_F(GameWindowToasts, TheCloseButtonAndTheCountEachRunTheirOwnCallbackThenClose) {
    // `clickedRuns` and `countOutRuns` are the exact number of runs expected, so a case fails both
    // when its own callback is missed and when the other one runs too.
    struct Case {
        const char* name;
        QString buttonText;
        bool click;
        int clickedRuns;
        int countOutRuns;
    };
    // An empty button text selects the icon form and a text the plain form; each form is closed
    // once by a click and once by the count.
    const Case cases[] = {
        {"icon clicked", "", true, 1, 0},
        {"icon counted out", "", false, 0, 1},
        {"text clicked", "知道了", true, 1, 0},
        {"text counted out", "知道了", false, 0, 1},
    };
    for (const Case& c : cases) {
        int clicked = 0;
        int countedOut = 0;
        QPointer<GameWindowMessageToast> toast = messageToast("已为您切换至流畅画质");
        toast->setButton(
            c.buttonText, [&] { ++clicked; }, [&] { ++countedOut; });
        // Three seconds replace the default count, which is why 3000 ms on the clock is enough
        // below to run it out.
        toast->setCount(3);
        toast->show();
        flush();
        auto* button = toast->findChild<CountButton*>("CountButton");
        ASSERT_NE(button, nullptr) << c.name;
        // The icon form has its two pictures in the style sheet, a fixed 28 by 28 size and no
        // text. The text form must carry no trace of those pictures.
        if (c.buttonText.isEmpty()) {
            EXPECT_TRUE(button->styleSheet().contains("url(:/images/toast_close_normal.png)")) << c.name;
            EXPECT_TRUE(button->styleSheet().contains("url(:/images/toast_close_hover.png)")) << c.name;
            EXPECT_EQ(button->size(), QSize(28, 28)) << c.name;
            EXPECT_TRUE(button->text().isEmpty()) << c.name;
        } else {
            EXPECT_EQ(button->text(), c.buttonText) << c.name;
            EXPECT_FALSE(button->styleSheet().contains("toast_close")) << c.name;
        }
        if (c.click) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            ticks.advance(3000);
        }
        flush();
        EXPECT_EQ(clicked, c.clickedRuns) << c.name;
        EXPECT_EQ(countedOut, c.countOutRuns) << c.name;
        EXPECT_FALSE(toast) << c.name;
        // A clicked toast's countdown is gone with it.
        ticks.advance(10000);
        EXPECT_EQ(countedOut, c.countOutRuns) << c.name;
    }
}

TEST_F(GameWindowToasts, TheCurrencyToastShowsTheAmountAndClosesOnItsButtonOrItsCount) {
    for (bool click : {true, false}) {
        int clicked = 0;
        int countedOut = 0;
        QPointer<GameWindowReciveCurrencyToast> toast = new GameWindowReciveCurrencyToast(host.get());
        toast->setCurrency("恭喜获得晶云币", ":/images/icon_glint_cloud_coin.png", "100个");
        toast->setButton(
            "我知道了", [&] { ++clicked; }, [&] { ++countedOut; });
        auto* tips = toast->findChild<QLabel*>("TipsLabel");
        ASSERT_NE(tips, nullptr);
        // `isHidden()` is asked and not `isVisible()`: the toast is not shown yet, so a child
        // would count as not visible even after `setTips()` has revealed it.
        EXPECT_TRUE(tips->isHidden());
        toast->setTips("已存入您的钱包", "#FFDEBC60");
        EXPECT_FALSE(tips->isHidden());
        EXPECT_EQ(tips->text(), "已存入您的钱包");
        QStringList texts;
        for (QLabel* label : toast->findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains("恭喜获得晶云币"));
        // The toast puts "x " before the amount it was given, so "100个" is shown as "x 100个".
        EXPECT_TRUE(texts.contains("x 100个"));
        auto* icon = toast->findChild<ImageLabel*>();
        ASSERT_NE(icon, nullptr);
        // The picture may arrive after `setCurrency()` has returned, so the event loop is run
        // until the label has a pixmap; a check made at once could come too early.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !icon->pixmap(Qt::ReturnByValue).isNull(); }));
        toast->show();
        flush();
        auto* button = toast->findChild<CountButton*>("CountButton");
        ASSERT_NE(button, nullptr);
        if (click) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // No `setCount()` was called, so this toast runs on its default of seven seconds:
            // nothing at 6999 ms, the callback at 7000.
            ticks.advance(6999);
            EXPECT_EQ(countedOut, 0);
            ticks.advance(1);
        }
        flush();
        EXPECT_EQ(clicked, click ? 1 : 0);
        // The two callbacks exclude each other: a click must not also count as a count-out, nor
        // the other way round.
        EXPECT_EQ(countedOut, click ? 0 : 1);
        EXPECT_FALSE(toast);
    }
}

TEST_F(GameWindowToasts, ThePositiveButtonRunsItsCallbackAndClosesOnTheNextTurn) {
    int runs = 0;
    QPointer<GameWindowMessageToast> toast = messageToast("网络波动，建议降低画质");
    toast->setPositiveButton("调整画质", [&] { ++runs; });
    toast->show();
    flush();
    auto* positive = toast->findChild<QPushButton*>("TipsButtonBuilder");
    ASSERT_NE(positive, nullptr);
    EXPECT_TRUE(positive->isVisible());
    EXPECT_EQ(positive->text(), "调整画质");
    // It stands left of the count button.
    EXPECT_LT(positive->x(), toast->findChild<CountButton*>("CountButton")->x());

    QTest::mouseClick(positive, Qt::LeftButton);
    // The callback runs inside the click, but the toast is still alive and visible afterwards. It
    // goes with the next flush, so the button is not destroyed while its own click is being
    // handled.
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    flush();
    EXPECT_FALSE(toast);
}

TEST_F(GameWindowToasts, AnEmptyPositiveTextHidesTheButtonAndDropsItsCallback) {
    int runs = 0;
    GameWindowMessageToast* toast = messageToast("网络波动");
    toast->setPositiveButton("调整画质", [&] { ++runs; });
    // The second call undoes the first: the button object stays, hidden, and the callback stored
    // before must be forgotten.
    toast->setPositiveButton(QString(), nullptr);
    toast->show();
    flush();
    auto* positive = toast->findChild<QPushButton*>("TipsButtonBuilder");
    ASSERT_NE(positive, nullptr);
    EXPECT_FALSE(positive->isVisible());
    // A hidden button cannot be clicked by a user, so the slot is called by name. If the old
    // callback were still stored behind the hidden button, `runs` would become 1 here.
    QMetaObject::invokeMethod(toast, "onPositiveBtnClicked");
    flush();
    EXPECT_EQ(runs, 0);
}

TEST_F(GameWindowToasts, TheIdleToastClosesOnTheFirstReleaseAndReportsWhetherItCountedOut) {
    struct Case {
        const char* name;
        std::function<void(QWidget* toast, QWidget* host)> act;
        bool countOut;
    };
    // Releases count on the toast and on the overlay beneath it, from mouse and keyboard alike.
    // Only the last case lets the time run out, so it alone expects true.
    const Case cases[] = {
        {"mouse release on the toast", [](QWidget* t, QWidget*) { QTest::mouseRelease(t, Qt::LeftButton); },
         false},
        {"key release on the toast", [](QWidget* t, QWidget*) { QTest::keyRelease(t, Qt::Key_W); }, false},
        {"mouse release on the overlay",
         [](QWidget*, QWidget* h) { QTest::mouseRelease(h, Qt::RightButton, {}, QPoint(5, 5)); }, false},
        {"key release on the overlay", [](QWidget*, QWidget* h) { QTest::keyRelease(h, Qt::Key_Space); },
         false},
        {"its button",
         [](QWidget* t, QWidget*) { QTest::mouseClick(t->findChild<QPushButton*>(), Qt::LeftButton); },
         false},
        {"the countdown", [this](QWidget*, QWidget*) { ticks.advance(30000); }, true},
    };
    for (const Case& c : cases) {
        QPointer<GameWindowNotPlayingToast> toast = new GameWindowNotPlayingToast(host.get());
        // The %1 takes the number together with its unit, so 30 and "秒" become "30秒" in the
        // sentence.
        toast->setTipText("您已长时间未操作，%1后将断开连接", 30, "秒");
        toast->setButtonText("继续游戏");
        // This toast reports through the overload with a bool, which tells whether the count ran
        // out. The base class's signal without an argument is watched beside it and must stay
        // silent, or a listener on both would hear one close twice.
        QSignalSpy closed(toast.data(), qOverload<bool>(&GameWindowNotPlayingToast::triggerClose));
        QSignalSpy baseClosed(static_cast<GameWindowBaseToast*>(toast.data()),
                              &GameWindowBaseToast::triggerClose);
        toast->show();
        flush();
        EXPECT_EQ(toast->findChild<CountLabel*>("ContentLabel")->text(), "您已长时间未操作，30秒后将断开连接")
            << c.name;
        // A press alone is no reason to go.
        QTest::mousePress(toast.data(), Qt::LeftButton);
        // 29 of the 30 seconds pass, leaving "1秒" in the text. The toast is thus still open when
        // the case acts, and for the countdown case another 30000 ms runs well past the end yet
        // must give a single signal.
        ticks.advance(29000);
        EXPECT_EQ(toast->findChild<CountLabel*>("ContentLabel")->text(), "您已长时间未操作，1秒后将断开连接")
            << c.name;
        EXPECT_EQ(closed.count(), 0) << c.name;
        c.act(toast.data(), host.get());
        flush();
        ASSERT_EQ(closed.count(), 1) << c.name;
        EXPECT_EQ(closed.at(0).at(0).toBool(), c.countOut) << c.name;
        EXPECT_EQ(baseClosed.count(), 0) << c.name;
        EXPECT_FALSE(toast) << c.name;
    }
}

TEST_F(GameWindowToasts, AFadeStartsFromTheCurrentOpacityAndRunsWholeMilliseconds) {
    GameWindowMessageToast* toast = messageToast("画质已调整");
    toast->show();
    flush();
    EXPECT_DOUBLE_EQ(toast->opacity(), 1.0);
    toast->fadeTo(0.0, 1000);
    auto* fade = toast->findChild<QVariantAnimation*>("fadeAnimation");
    ASSERT_NE(fade, nullptr);
    // Setting the animation's time by hand makes the result independent of real time: halfway
    // through 1000 ms, on the way from 1.0 to 0.0, the opacity is 0.5.
    fade->setCurrentTime(500);
    EXPECT_NEAR(toast->opacity(), 0.5, 1e-9);

    // A new fade asked for in the middle of another starts at the 0.5 reached so far, not at 1.0
    // or 0.0, so the toast does not jump. The fraction is cut off, not rounded: 299.9 becomes 299.
    toast->fadeTo(1.0, 299.9);
    auto* again = toast->findChild<QVariantAnimation*>("fadeAnimation");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->duration(), 299);
    EXPECT_NEAR(again->startValue().toDouble(), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(again->endValue().toDouble(), 1.0);
    again->setCurrentTime(150);
    EXPECT_GT(toast->opacity(), 0.5);
    EXPECT_LT(toast->opacity(), 1.0);
    // Reaching the full duration ends the fade at exactly its target value.
    again->setCurrentTime(299);
    EXPECT_DOUBLE_EQ(toast->opacity(), 1.0);
    flush();
    // A finished fade is let go; the next one is made anew.
    EXPECT_EQ(toast->findChild<QVariantAnimation*>("fadeAnimation"), nullptr);
    toast->fadeTo(0.2, 10);
    EXPECT_NE(toast->findChild<QVariantAnimation*>("fadeAnimation"), nullptr);
}

TEST_F(GameWindowToasts, ToastsKeepTheirPlacesWhenTheOverlayIsResized) {
    auto* centred = messageToast("画质已调整");
    centred->setTopOffset(64);
    auto* simple = new GameWindowNetworkStatusSimpleToast(host.get());
    simple->setIcon("url(:/images/wifi_green.png)");
    simple->setText("28ms", "#FF2BB673");
    auto* tip = new GameWindowStartGameLoadingTip(host.get());
    tip->setTipText("游戏加载中，请耐心等待", 45);
    for (QWidget* toast : std::initializer_list<QWidget*>{centred, simple, tip}) {
        toast->show();
    }
    flush();
    // The first size is the one the host already has; the second is a real change. The centred
    // toasts must move sideways and the simple card must stay at the right edge.
    for (const QSize size : {QSize(1280, 720), QSize(1600, 900)}) {
        resizeHost(size);
        EXPECT_EQ(centred->pos(), QPoint((size.width() - centred->width()) / 2, 64)) << size.width();
        EXPECT_EQ(simple->pos(), QPoint(size.width() - simple->width(), 80)) << size.width();
        // The tip is tied to the bottom edge, leaving 40 px beneath it: on a 900 px high overlay
        // its lower edge lies at 860.
        EXPECT_EQ(tip->pos(), QPoint((size.width() - tip->width()) / 2, size.height() - 40 - tip->height()))
            << size.width();
    }
}

// The overlay window is mapped only once something on it is shown: a card shown before stands at its
// place at once, not at the corner until its width changes.
TEST_F(GameWindowToasts, ToastsShownOnAnOverlayNotYetMappedStandAtTheirPlaces) {
    // This parent is never shown. It is declared first and owns the cards made below, which are
    // destroyed with it.
    QWidget unmapped;
    unmapped.resize(1280, 720);
    setGameWindowSize(QSize(1280, 720));
    auto* detailed = new GameWindowNetworkStatusToast(&unmapped);
    detailed->setDelay("28", "#8FBA62");
    auto* simple = new GameWindowNetworkStatusSimpleToast(&unmapped);
    simple->setText("28ms", "#8FBA62");
    for (QWidget* card : std::initializer_list<QWidget*>{detailed, simple}) {
        // Showing a child of a parent that is not visible sends the child no show event, so a card
        // that waited for one to find its place would still be at the corner.
        card->hide();
        card->show();
    }
    flush();
    // Guards the test's own premise: if showing the cards had mapped the parent, the positions
    // below would prove nothing.
    ASSERT_FALSE(unmapped.isVisible());
    EXPECT_EQ(detailed->pos(), QPoint((1280 - detailed->width()) / 2, 27));
    // 53 is two thirds of the 80 px at which the same card stands in the resize test, rounded down
    // from 53.3.
    EXPECT_EQ(simple->pos(), QPoint(1280 - simple->width(), 53));
}

// Where no compositing manager blends the overlay with the game, a toast draws its colours as they
// show over black, opaque, and its fades are kept but not drawn.
TEST_F(GameWindowToasts, UnblendedToastsDrawOpaqueAsTheirColoursShowOverBlack) {
    struct Case {
        const char* given;
        const char* unblended;
    };
    // In the second case the alpha 0x66 is 102 of 255, or 0.4: 0xBA (186) becomes 74 (4a), 0x93
    // (147) becomes 59 (3b) and 0x3D (61) becomes 24 (18). A colour without alpha and the word
    // "transparent" come back as they were given, letter case included.
    const Case cases[] = {{"#99000000", "#000000"},
                          {"#66BA933D", "#4a3b18"},
                          {"#FFFFFF", "#FFFFFF"},
                          {"transparent", "transparent"}};
    for (bool blends : {true, false}) {
        // Set before the toast is built, because the toast's style sheet and effect are read right
        // after its construction.
        GameWindowOverlayWidget::setBlendsForTest(blends);
        for (const Case& c : cases) {
            EXPECT_EQ(GameWindowBaseToast::drawnColour(c.given),
                      blends ? QString(c.given) : QString(c.unblended))
                << c.given << (blends ? " blended" : " unblended");
        }
        GameWindowMessageToast* toast = messageToast("网络波动，建议降低画质");
        EXPECT_EQ(toast->styleSheet().contains("background-color: #000000;"), !blends);
        // Without blending the opacity effect is switched off, but `opacity()` must still follow
        // the fade to 0.5, so code that reads it behaves the same in both modes.
        EXPECT_EQ(toast->graphicsEffect()->isEnabled(), blends);
        toast->fadeTo(0.5, 200);
        toast->findChild<QVariantAnimation*>("fadeAnimation")->setCurrentTime(200);
        EXPECT_DOUBLE_EQ(toast->opacity(), 0.5);
        delete toast;
    }
    // The override is static and would carry over into later tests. The checks above are EXPECTs,
    // which do not leave the function; a failing ASSERT would skip this line.
    GameWindowOverlayWidget::setBlendsForTest(std::nullopt);
}

TEST_F(GameWindowToasts, AStartTipWrapsOnlyWhenItsTextIsLongerThanALine) {
    struct Case {
        int characters;
        int hostWidth;
        bool wraps;
        int labelWidth;  // when it wraps
    };
    // 16 px a character: 45 of them make 720 px.
    const Case cases[] = {{10, 1280, false, 0}, {60, 1280, true, 720}, {60, 600, true, 480}};
    for (const Case& c : cases) {
        resizeHost(QSize(c.hostWidth, 720));
        auto* tip = new GameWindowStartGameLoadingTip(host.get());
        // 60 characters at 16 px need 960 px, more than the line of 45 characters (720 px), so the
        // tip wraps; 10 need 160 and stay on one line. On the 600 px host a 720 px label would not
        // fit, so it narrows to 480.
        tip->setTipText(QString(c.characters, QChar(0x8F7D)), 45);
        auto* label = tip->findChild<QLabel*>("Label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->wordWrap(), c.wraps) << c.characters << " at " << c.hostWidth;
        if (c.wraps) {
            EXPECT_EQ(label->width(), c.labelWidth) << c.characters << " at " << c.hostWidth;
            EXPECT_EQ(label->maximumWidth(), c.labelWidth);
        } else {
            // An unwrapped label must have no maximum width set; QWIDGETSIZE_MAX is Qt's value for
            // that.
            EXPECT_EQ(label->maximumWidth(), QWIDGETSIZE_MAX);
            EXPECT_LT(label->sizeHint().width(), 720);
        }
        EXPECT_TRUE(
            label->text().startsWith("<span style=\"font-size:16px;color:#FFBA933D;\">小提示：</span>"));
        delete tip;
    }
}

TEST_F(GameWindowToasts, TheNetworkCardsFillTheirItems) {
    auto* detailed = new GameWindowNetworkStatusToast(host.get());
    detailed->setDelay("28", "#FF2BB673");
    detailed->setPacketLoss("0.5", "#FFF2C94C");
    detailed->setBandwidth("12.4MB/s", "#FFFFFFFF");
    detailed->setFps("60", "#FFFFFFFF");
    QStringList texts;
    for (QLabel* label : detailed->findChildren<QLabel*>()) {
        texts << label->text();
    }
    // `findChildren()` follows the order in which the labels were added, so this checks the order
    // of the items as well as their text. The units ms and % are added by the card, while the
    // bandwidth arrives with its own.
    EXPECT_EQ(texts, QStringList({"延迟：28ms", "丢包率：0.5%", "带宽：12.4MB/s", "FPS：60"}));
    EXPECT_TRUE(detailed->findChildren<QLabel*>().at(1)->styleSheet().contains("color:#FFF2C94C"));
    // Four items need three lines between them.
    EXPECT_EQ(detailed->findChildren<QFrame*>("SplitLine").size(), 3);
    EXPECT_EQ(detailed->height(), 32);
    // Dimmed until its controller fades it in.
    EXPECT_DOUBLE_EQ(detailed->opacity(), 0.5);
    // It follows the game window's scale.
    detailed->show();
    // The card is already shown when the game window's size changes, so both the stored offset and
    // the actual position have to follow.
    setGameWindowSize(QSize(1280, 720));
    EXPECT_EQ(detailed->topOffset(), 27);
    EXPECT_EQ(detailed->y(), 27);
}

TEST_F(GameWindowToasts, ScreenshotOfTheToastsOverADarkGame) {
    setGameWindowSize(QSize(1280, 720));
    darkenHost();
    auto* message = messageToast("当前网络波动较大，建议降低画质以获得更流畅的体验");
    message->setTopOffset(200);
    message->setPositiveButton("调整画质", nullptr);
    message->setTips("本月已为您自动调整2次", "#F96149");
    auto* detailed = new GameWindowNetworkStatusToast(host.get());
    detailed->setDelay("28", "#FF2BB673");
    detailed->setPacketLoss("0", "#FF2BB673");
    detailed->setBandwidth("12.4MB/s", "#FFFFFFFF");
    detailed->setFps("60", "#FFFFFFFF");
    // This card starts at half opacity, so it is faded to full for the picture.
    detailed->fadeTo(1.0, 0);
    auto* simple = new GameWindowNetworkStatusSimpleToast(host.get());
    simple->setIcon("url(:/images/wifi_green.png)");
    simple->setText("28ms", "#FF2BB673");
    auto* idle = new GameWindowNotPlayingToast(host.get());
    idle->setTipText("您已长时间未操作，%1后将断开连接", 30, "秒");
    idle->setButtonText("继续游戏");
    idle->setTopOffset(380);
    auto* tip = new GameWindowStartGameLoadingTip(host.get());
    tip->setTipText("游戏首次启动需要加载资源，请耐心等待，加载完成后将自动进入游戏画面", 45);
    auto* currency = new GameWindowReciveCurrencyToast(host.get());
    currency->setCurrency("恭喜获得晶云币", ":/images/icon_glint_cloud_coin.png", "100个");
    currency->setButton("我知道了", nullptr, nullptr);
    currency->setTopOffset(500);
    auto* ball = new GameWindowHoverBall(host.get());
    ball->setImages(":/images/hover_ball_normal.png", ":/images/hover_ball_hover.png");
    ball->setFixedSize(43, 43);
    ball->activate();
    ball->move(22, 300);
    for (QWidget* toast :
         std::initializer_list<QWidget*>{message, detailed, simple, idle, tip, currency, ball}) {
        toast->show();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !currency->findChild<ImageLabel*>()->pixmap(Qt::ReturnByValue).isNull(); }));
    WidgetTest::settle(host.get());
    // The animation may already have finished and been deleted, hence the check for null; one
    // still running is moved to its end so the picture does not catch it half faded.
    if (auto* fade = detailed->findChild<QVariantAnimation*>("fadeAnimation")) {
        fade->setCurrentTime(fade->duration());
    }
    const QString path = saveGrabbed(host.get(), "in_game_toasts");
    keepArtifact(path);
    EXPECT_FALSE(QImage(path).isNull());
    // Nothing is cut: every toast lies inside the overlay, and each text fits its label.
    for (QWidget* toast : std::initializer_list<QWidget*>{message, detailed, simple, idle, tip, currency}) {
        // The toasts are direct children of the host, so their geometry is in the host's own
        // coordinates and can be compared with its rectangle.
        EXPECT_TRUE(host->rect().contains(toast->geometry())) << toast->metaObject()->className();
        for (QLabel* label : toast->findChildren<QLabel*>()) {
            // The width of the raw string says something only about a plain single line: a wrapped
            // label is narrower than its text on purpose, and rich text contains tags that are not
            // drawn.
            if (!label->wordWrap() && label->isVisible() && label->textFormat() != Qt::RichText) {
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << label->text().toStdString();
            }
        }
    }
}

}  // namespace
