/*
 * Tests the board that opens over the game: the texts its setters produce, the signals its choices
 * send, how it fits its parent, when it closes, and the pictures it gives of its own parts.
 * Smaller tests cover the option boards and network switches that it is built from. Boards are
 * children of the fixture's host and many tests find their parts by object name, so renaming a
 * child breaks them. Setters can be called before the board is shown, but sizes, positions and
 * deletion are checked after a flush or settle has let pending events run.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "Dialogs/BaseRoundedDialog.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameOverlayComponents/NetStatusSwitches.h"
#include "OverlayWidgetFixture.h"

namespace {

using WidgetTest::flush;

class GameWindowHoverBoardTest : public OverlayWidgetTest {
protected:
    GameWindowHoverBoard* newBoard() { return new GameWindowHoverBoard(host.get()); }

    GameWindowHoverBoard* shownBoard() {
        GameWindowHoverBoard* board = newBoard();
        board->show();
        flush();
        return board;
    }

    static QString labelText(GameWindowHoverBoard* board, const char* name) {
        auto* label = board->findChild<QLabel*>(name);
        // EXPECT is used because ASSERT can't stand in a function that returns a value. A missing
        // label yields an empty text, which could match a case that expects none, so the failure
        // has to be recorded here.
        EXPECT_NE(label, nullptr) << name;
        return label != nullptr ? label->text() : QString();
    }
};

TEST_F(GameWindowHoverBoardTest, CoinsShowTheirPlayTimeAboveTenCoins) {
    struct Case {
        qint64 coins;
        const char* amount;
        const char* hint;
    };
    // Ten coins make one minute, rounded down, and the hint needs more than 10 coins. So 11 gives
    // 1 minute, 610 gives 61 minutes or 1 hour 1 minute, and 36001 gives 3600 minutes or 60 hours,
    // without turning hours into days. A part that is zero is left out.
    const Case cases[] = {
        {10, "10", ""},
        {11, "11", "（1分钟）"},
        {600, "600", "（1小时）"},
        {610, "610", "（1小时1分钟）"},
        {-5, "-5", ""},
        {0, "0", ""},
        {36001, "36001", "（60小时）"},
    };
    GameWindowHoverBoard* board = newBoard();
    for (const Case& c : cases) {
        board->setCoin(c.coins);
        EXPECT_EQ(labelText(board, "coinAmountLabel"), c.amount) << c.coins;
        EXPECT_EQ(labelText(board, "coinTimeLabel"), c.hint) << c.coins;
    }
}

TEST_F(GameWindowHoverBoardTest, TheCurrentGameNamesItsDurationAndWhatItConsumes) {
    struct Case {
        int hours;
        int minutes;
        int consumeType;
        const char* text;
    };
    // A game of 0 hours and 0 minutes is shown as 1 minute, and zero hours or minutes are
    // otherwise dropped. Type 0 names the play card and 2 the coins; both 1 and the unknown 7 give
    // the free time text.
    const Case cases[] = {
        {0, 0, 1, "本次游戏：1分钟 | 免费时长消耗中"},
        {2, 0, 0, "本次游戏：2小时 | 畅玩卡无限畅玩中"},
        {1, 25, 2, "本次游戏：1小时25分钟 | 晶云币消耗中"},
        {0, 45, 7, "本次游戏：45分钟 | 免费时长消耗中"},
    };
    GameWindowHoverBoard* board = newBoard();
    for (const Case& c : cases) {
        board->setCurrentGameInfo(c.hours, c.minutes, c.consumeType);
        EXPECT_EQ(labelText(board, "currentGameLabel"), c.text);
    }
}

TEST_F(GameWindowHoverBoardTest, ThePlayCardStateDrawsTheBadgeTheExpiryAndTheButton) {
    struct Case {
        int state;
        const char* stateText;
        const char* expiry;
        const char* expiryColor;
        const char* badge;
        const char* button;
    };
    // States 2 and 3 are the active ones: the remaining time moves into brackets in the expiry
    // label, and only its colour tells the two apart. In states 0 and 1 the state label itself
    // carries the remaining time and the expiry label is emptied, so nothing stays over from the
    // case before.
    const Case cases[] = {
        {3, "生效中", "（剩余12天）", "#FB9947", "url(:/images/bg_play_card.png)", "续期"},
        {2, "生效中", "（剩余12天）", "#F96149", "url(:/images/bg_play_card.png)", "续期"},
        {0, "剩余12天", "", "#999999", "url(:/images/bg_play_card_not_vip.png)", "开通"},
        {1, "剩余12天", "", "#999999", "url(:/images/bg_play_card_not_vip.png)", "开通"},
    };
    GameWindowHoverBoard* board = newBoard();
    for (const Case& c : cases) {
        board->setPlayCardState(c.state, "剩余12天");
        auto* stateLabel = board->findChild<QLabel*>("PlayCardItemVipLabel");
        auto* expiry = board->findChild<QLabel*>("playCardItemExpirationLabel");
        ASSERT_NE(stateLabel, nullptr);
        ASSERT_NE(expiry, nullptr);
        EXPECT_EQ(stateLabel->text(), c.stateText) << c.state;
        EXPECT_EQ(expiry->text(), c.expiry) << c.state;
        EXPECT_TRUE(expiry->styleSheet().contains(QString("color:%1;").arg(c.expiryColor))) << c.state;
        EXPECT_TRUE(stateLabel->styleSheet().contains(c.state > 1 ? "color:#BA933D;" : "color:#999999;"))
            << c.state;
        const QString badge = board->findChild<QPushButton*>("mFreePlayCardVipButton")->styleSheet();
        EXPECT_EQ(badge, QString("QPushButton#mFreePlayCardVipButton{border-image: %1;}").arg(c.badge))
            << c.state;
        EXPECT_EQ(board->findChild<QPushButton*>("playCardButton")->text(), c.button) << c.state;
    }
}

TEST_F(GameWindowHoverBoardTest, TheFrameRateAndQualityChoicesEmitOnlyForARealChange) {
    GameWindowHoverBoard* board = newBoard();
    QSignalSpy fps(board, &GameWindowHoverBoard::selectFpsType);
    QSignalSpy quality(board, &GameWindowHoverBoard::selectVideoQuality);
    QSignalSpy mode(board, &GameWindowHoverBoard::selectVideoQualityMode);

    // On a new board neither 45 nor 60 sends anything, while 30 does so once and is silent when
    // repeated.
    board->setFpsType(45);
    board->setFpsType(60);
    EXPECT_EQ(fps.count(), 0);
    board->setFpsType(30);
    ASSERT_EQ(fps.count(), 1);
    EXPECT_EQ(fps.at(0).at(0).toInt(), 30);
    board->setFpsType(30);
    EXPECT_EQ(fps.count(), 1);

    // The mode starts out as true, so the first false is a change and the second is not.
    board->setVideoQualityMode(false);
    board->setVideoQualityMode(false);
    ASSERT_EQ(mode.count(), 1);
    EXPECT_FALSE(mode.at(0).at(0).toBool());

    // Each pair is the caption, then the key; the signal and option() work with the key.
    const QList<QPair<QString, QString>> gears{{"标清", "gear_sd"}, {"高清", "gear_hd"}};
    board->setVideoQualityOptions(gears, "gear_hd");
    ASSERT_EQ(quality.count(), 1);
    EXPECT_EQ(quality.at(0).at(0).toString(), "gear_hd");
    CustomOptionButtonBoard* options = board->videoQualityBoard();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->optionCount(), 2);
    // An empty list keeps what is there.
    board->setVideoQualityOptions({}, "gear_sd");
    // The key passed with the empty list is ignored too: gear_hd stays checked and no signal goes
    // out.
    EXPECT_EQ(options->optionCount(), 2);
    EXPECT_TRUE(options->option("gear_hd")->isChecked());
    EXPECT_EQ(quality.count(), 1);
    // A new list replaces the old one.
    board->setVideoQualityOptions({{"流畅", "gear_ld"}}, "gear_ld");
    EXPECT_EQ(options->optionCount(), 1);
    EXPECT_EQ(options->option("gear_hd"), nullptr);
    EXPECT_EQ(quality.last().at(0).toString(), "gear_ld");
}

TEST_F(GameWindowHoverBoardTest, TheNetworkSwitchShowsTheCardsAndSetNetStatusSaysNothing) {
    GameWindowHoverBoard* board = shownBoard();
    QSignalSpy toggled(board, &GameWindowHoverBoard::toggledNetStatus);
    QSignalSpy switched(board, &GameWindowHoverBoard::switchedNetStatusCard);
    auto* group = board->findChild<NetStatusSwitchGroup*>();
    auto* toggle = board->findChild<NetStatusSwitchButton*>();
    ASSERT_NE(group, nullptr);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(group->detailedOption()->isSelected());

    // Starting from on and detailed, this call changes both settings, so a setter that reported
    // its changes would show up in the counts below.
    board->setNetStatus(false, true);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(group->isHidden());
    EXPECT_TRUE(group->simpleOption()->isSelected());
    EXPECT_EQ(toggled.count() + switched.count(), 0);

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(group->isHidden());
    // The argument is true for the simple card, so choosing the detailed one reports false. The
    // click also needs the group to be back on screen, which the toggle has just done.
    QTest::mouseClick(group->detailedOption(), Qt::LeftButton);
    ASSERT_EQ(switched.count(), 1);
    EXPECT_FALSE(switched.at(0).at(0).toBool());
}

TEST_F(GameWindowHoverBoardTest, TheBoardFitsWhatItShowsIntoItsParent) {
    struct Case {
        const char* name;
        int parentHeight;
        bool network;
        bool currentGame;
        bool playCard;
        int height;
    };
    // Hiding the network part takes 831 - 722 = 109 off the height and hiding the play card 831 -
    // 773 = 58. Hiding all three takes 190, which leaves 23 for the current game line. In a parent
    // of 600 the 641 doesn't fit, so the height is held at 600 - 10 = 590.
    const Case cases[] = {
        {"everything", 1080, true, true, true, 831},
        {"all three hidden", 1080, false, false, false, 641},
        {"network off", 1080, false, true, true, 722},
        {"play card hidden", 1080, true, true, false, 773},
        {"all three hidden, small parent", 600, false, false, false, 590},
    };
    for (const Case& c : cases) {
        resizeHost(QSize(1280, c.parentHeight));
        GameWindowHoverBoard* board = newBoard();
        board->setNetStatus(c.network, false);
        board->setCurrentGameInfoVisible(c.currentGame);
        board->setPlayCardVisible(c.playCard);
        board->show();
        flush();
        EXPECT_EQ(board->height(), c.height) << c.name;
        EXPECT_EQ(board->width(), 375) << c.name;
        EXPECT_EQ(board->pos(), QPoint(8, 8)) << c.name;
        // Each case gets a board of its own, closed before the host is resized for the next one.
        board->closeDialog();
        flush();
    }
}

TEST_F(GameWindowHoverBoardTest, EscAltQAndAClickOutsideCloseItUnlessALaterDialogCoversIt) {
    struct Case {
        const char* name;
        std::function<void(QWidget* board, QWidget* host)> act;
        bool closes;
    };
    // The board starts at x = 8 and is 375 wide, so x = 900 lies right of it and x = 4 in the gap
    // on its left. The same six actions run under each of the three arrangements below.
    const Case cases[] = {
        {"Esc on the board", [](QWidget* b, QWidget*) { QTest::keyPress(b, Qt::Key_Escape); }, true},
        {"Alt+Q on the overlay", [](QWidget*, QWidget* h) { QTest::keyPress(h, Qt::Key_Q, Qt::AltModifier); },
         true},
        {"a click outside",
         [](QWidget*, QWidget* h) { QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(900, 400)); }, true},
        {"a click in the gap left of it",
         [](QWidget*, QWidget* h) { QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(4, 300)); }, true},
        {"a click inside",
         [](QWidget* b, QWidget*) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(200, 300)); }, false},
        {"Q without Alt", [](QWidget* b, QWidget*) { QTest::keyPress(b, Qt::Key_Q); }, false},
    };
    // What lies above the board among the overlay's children: nothing, the full-size mask of a later
    // dialog, or a hidden full-size widget, which covers nothing.
    enum Above { Nothing, LaterDialog, HiddenFullSize };
    for (Above above : {Nothing, LaterDialog, HiddenFullSize}) {
        const bool covered = above == LaterDialog;
        for (const Case& c : cases) {
            // A QPointer turns null once its object is destroyed, so the checks below ask for a
            // deleted board, not merely a hidden one.
            QPointer<GameWindowHoverBoard> board = shownBoard();
            QPointer<QWidget> later;
            if (above == LaterDialog) {
                auto* dialog = new BaseRoundedDialog(host.get());
                later = dialog;
                dialog->resize(300, 200);
                dialog->show();
            } else if (above == HiddenFullSize) {
                later = new QWidget(host.get());
                later->setGeometry(host->rect());
                later->hide();
            }
            flush();
            // Checks the arrangement itself first, as the action would prove nothing if the cover
            // were not in place.
            ASSERT_EQ(board->isCoveredBySibling(), covered) << above;
            c.act(board.data(), host.get());
            flush();
            // A covered board must ignore even the actions that would otherwise close it.
            const bool expectClosed = c.closes && !covered;
            EXPECT_EQ(board.isNull(), expectClosed) << c.name << " with " << above << " above";
            // The dialog is closed in its own way and the plain widget deleted directly; with
            // nothing above, the pointer is null and the delete does nothing.
            if (auto* dialog = qobject_cast<BaseRoundedDialog*>(later.data())) {
                dialog->closeDialog();
            } else {
                delete later.data();
            }
            if (board) {
                // A board that survived the action must close now that its cover is gone, which
                // also leaves the host clear for the next run.
                board->closeIfUncovered();
            }
            flush();
            EXPECT_TRUE(board.isNull()) << c.name;
        }
    }
}

TEST_F(GameWindowHoverBoardTest, SnapshotsShowTheirTargetsInTheOverlayAndAreEmptyWithoutThem) {
    GameWindowHoverBoard* board = shownBoard();
    const GuideWidgetSnapshot back = board->backToMainSnapshot();
    // The rectangle is in overlay coordinates: the board's own corner at (8, 8) plus the button's
    // place at (20, 17) inside it.
    EXPECT_EQ(back.rect, QRect(8 + 20, 8 + 17, 100, 20));
    EXPECT_EQ(back.snapshot.size(), QSize(100, 20));
    const GuideWidgetSnapshot video = board->guideTargetSnapshot();
    QWidget* videoCard = board->videoQualityBoard()->parentWidget();
    EXPECT_EQ(video.rect.size(), videoCard->size());
    EXPECT_EQ(video.rect.topLeft(), videoCard->mapTo(host.get(), QPoint(0, 0)));
    EXPECT_FALSE(video.snapshot.isNull());

    // Scrolled to the quality choice, the card stands higher.
    resizeHost(QSize(1280, 410));
    // A parent of 410 leaves the board 400, too low for its column, so there is something to
    // scroll.
    ASSERT_EQ(board->height(), 400);
    board->showVideoQualityPage();
    EXPECT_EQ(board->findChild<QScrollArea*>()->verticalScrollBar()->value(),
              board->videoQualityBoard()->mapTo(board->findChild<QWidget*>("ContentList"), QPoint(0, 0)).y());
    // The place must be worked out anew at each call, since scrolling moves the card inside the
    // overlay.
    EXPECT_EQ(board->guideTargetSnapshot().rect.topLeft(), videoCard->mapTo(host.get(), QPoint(0, 0)));

    // Deleting the card also deletes the quality board, its child, so neither that board nor the
    // older pointer to it may be used from here on.
    delete videoCard;
    auto* backLabel = board->findChild<QPushButton*>("backButton");
    delete backLabel;
    for (const GuideWidgetSnapshot& missing : {board->backToMainSnapshot(), board->guideTargetSnapshot()}) {
        EXPECT_TRUE(missing.rect.isNull());
        EXPECT_TRUE(missing.snapshot.isNull());
    }
    // The setters touch only what is there.
    board->setFpsType(30);
    // No expectation follows: the test passes if these calls return although the quality board is
    // gone.
    board->setVideoQualityOptions({{"高清", "gear_hd"}}, "gear_hd");
    board->showVideoQualityPage();
}

TEST_F(GameWindowHoverBoardTest, ScreenshotOfAFilledBoard) {
    darkenHost();
    GameWindowHoverBoard* board = newBoard();
    board->setNodeName("华东-上海2");
    board->setDelayText("延迟:28ms");
    board->setAccountId("107465680");
    board->setPlayCardState(3, "剩余12天");
    board->setCurrentGameInfo(1, 25, 0);
    board->setCoin(1013);
    board->setFreeTimeText("2小时23分钟");
    board->setVideoQualityOptions({{"流畅", "gear_ld"}, {"高清", "gear_hd"}, {"超清", "gear_fhd"}},
                                  "gear_hd");
    board->setNetStatus(true, false);
    board->show();
    WidgetTest::settle(host.get());
    ASSERT_EQ(board->size(), QSize(375, 831));
    auto* area = board->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // As the player first sees it: the column's last entry lies below the fold and scrolls.
    const QString shown = WidgetTest::saveScreenshot(board, "hover_board_shown");
    EXPECT_FALSE(QImage(shown).isNull());
    keepArtifact(shown);
    // The largest scroll value is the number of pixels of the column that don't fit into the view.
    const int below = area->verticalScrollBar()->maximum();
    EXPECT_LT(below, 60);

    // The whole column at once: the board drawn tall enough to hold it, with its own fitting
    // (an event filter on itself and the overlay) taken off for the picture.
    board->removeEventFilter(board);
    host->removeEventFilter(board);
    // With the filters still on, the board could set its height back to the fitted 831. The added
    // height goes wholly to the scroll area, so its range must drop to 0.
    board->setFixedHeight(831 + below);
    WidgetTest::settle(host.get());
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    const QString whole = WidgetTest::saveScreenshot(board, "hover_board");
    EXPECT_FALSE(QImage(whole).isNull());
    keepArtifact(whole);
    for (const char* text : {"返回主界面", "使用「alt+Q」可直接打开浮窗", "畅玩卡：", "晶云币：", "画质选择",
                             "帧率选择", "网络状态", "问题反馈"}) {
        bool found = false;
        for (QLabel* label : board->findChildren<QLabel*>()) {
            // A label scrolled out of view would still count as visible, so this finds labels that
            // are hidden or missing. The width check then catches a caption that is cut off.
            if (label->text() == QString::fromUtf8(text) && label->isVisible()) {
                found = true;
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << text;
                EXPECT_GE(label->height(), 16) << text;
            }
        }
        EXPECT_TRUE(found) << text;
    }
}

// ---- option boards and network switches ----

class OptionBoards : public OverlayWidgetTest {};

TEST_F(OptionBoards, CheckingAnOptionReportsTheOldOneOffThenTheNewOneOn) {
    CustomOptionButtonBoard board(host.get());
    board.addOption("30帧", "A");
    board.addOption("60帧", "B");
    QSignalSpy toggled(&board, &CustomOptionButtonBoard::optionToggled);
    // Turns each recorded signal into its key with + for on or - for off, then empties the spy, so
    // every check sees only what happened since the last one.
    auto events = [&] {
        QStringList seen;
        for (const QList<QVariant>& call : toggled) {
            seen << call.at(0).toString() + (call.at(1).toBool() ? "+" : "-");
        }
        toggled.clear();
        return seen;
    };
    board.setOptionChecked("A", true);
    EXPECT_EQ(events(), QStringList({"A+"}));
    board.setOptionChecked("B", true);
    EXPECT_EQ(events(), QStringList({"A-", "B+"}));
    board.setOptionChecked("B", true);
    // A click on the option already checked can't switch it off and reports nothing.
    QTest::mouseClick(board.option("B"), Qt::LeftButton);
    EXPECT_EQ(events(), QStringList());
    QTest::mouseClick(board.option("A"), Qt::LeftButton);
    EXPECT_EQ(events(), QStringList({"B-", "A+"}));
    board.setOptionChecked("C", true);
    EXPECT_EQ(events(), QStringList());

    // A is checked at this point, yet clearing must not report it as switched off. The later calls
    // show that a removed key is ignored and that an empty board can be cleared again.
    board.clearOptions();
    EXPECT_EQ(board.optionCount(), 0);
    board.setOptionChecked("A", true);
    board.clearOptions();
    EXPECT_EQ(events(), QStringList());
    // No flush runs before this, so the buttons must be gone at once and not wait for the event
    // loop.
    EXPECT_TRUE(board.findChildren<CustomRadioButton*>().isEmpty());
}

TEST_F(OptionBoards, ARepeatedKeyReplacesItsButton) {
    CustomOptionButtonBoard board(host.get());
    board.addOption("高清", "gear_hd");
    QPointer<QAbstractButton> earlier = board.option("gear_hd");
    board.addOption("高清+", "gear_hd");
    // The earlier button must already be destroyed when addOption returns. If it lingered, one key
    // would have two buttons.
    EXPECT_TRUE(earlier.isNull());
    ASSERT_EQ(board.findChildren<CustomRadioButton*>().size(), 1);
    EXPECT_EQ(board.option("gear_hd")->text(), "高清+");
    QSignalSpy toggled(&board, &CustomOptionButtonBoard::optionToggled);
    board.setOptionChecked("gear_hd", true);
    EXPECT_EQ(toggled.count(), 1);
    board.clearOptions();
    EXPECT_TRUE(board.findChildren<CustomRadioButton*>().isEmpty());
}

TEST_F(OptionBoards, OptionsWrapIntoRowsOfTheBoardsWidth) {
    CustomOptionButtonBoard board(host.get());
    board.setTitle("画质选择");
    for (int index = 0; index < 4; ++index) {
        board.addOption(QString("档位%1").arg(index), QString::number(index));
    }
    board.setFixedWidth(315);
    board.show();
    flush();
    // Three pills of 96 with 12 between them fit into 315; the fourth starts a row 15 lower.
    EXPECT_EQ(board.option("0")->y(), board.option("2")->y());
    // Rows are compared with each other, so the height of the title doesn't matter: the second row
    // lies 31 + 15 = 46 lower. Three pills take 3 * 96 + 2 * 12 = 312, and a fourth would need
    // 420.
    EXPECT_EQ(board.option("3")->y(), board.option("0")->y() + 31 + 15);
    EXPECT_EQ(board.option("1")->x(), 96 + 12);
    EXPECT_EQ(board.option("0")->size(), QSize(96, 31));
}

TEST_F(OptionBoards, TheNetworkGroupReportsEveryClickAndSetSimpleNothing) {
    NetStatusSwitchGroup group(315, 94, host.get());
    group.show();
    flush();
    QSignalSpy switched(&group, &NetStatusSwitchGroup::netStatusSwitched);
    EXPECT_TRUE(group.simpleOption()->isSelected());
    EXPECT_FALSE(group.detailedOption()->isSelected());

    // The simple option is selected from the start, so both clicks change nothing and are still
    // reported, unlike on the option board.
    QTest::mouseClick(group.simpleOption(), Qt::LeftButton);
    QTest::mouseClick(group.simpleOption(), Qt::LeftButton);
    ASSERT_EQ(switched.count(), 2);
    EXPECT_TRUE(switched.at(1).at(0).toBool());
    QTest::mouseClick(group.detailedOption(), Qt::LeftButton);
    ASSERT_EQ(switched.count(), 3);
    EXPECT_FALSE(switched.at(2).at(0).toBool());
    EXPECT_TRUE(group.detailedOption()->isSelected());
    EXPECT_FALSE(group.simpleOption()->isSelected());
    EXPECT_TRUE(group.detailedOption()->styleSheet().contains("#FFDEBC60"));

    // This does change the selection, and the styles of both options must follow it, while the
    // count stays at the 3 that came from clicks.
    group.setSimple(true);
    EXPECT_EQ(switched.count(), 3);
    EXPECT_TRUE(group.simpleOption()->isSelected());
    EXPECT_TRUE(group.simpleOption()->styleSheet().contains("#FFDEBC60"));
    EXPECT_TRUE(group.detailedOption()->styleSheet().contains("#DBDBDC"));
    EXPECT_EQ(group.size(), QSize(315, 94));
}

}  // namespace
