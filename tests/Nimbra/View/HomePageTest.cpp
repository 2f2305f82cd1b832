// The home page, its wallet board and play-card block, and the home-page data controller over the
// real launcher window.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <QDialog>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessProcess.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Doubles.h"
#include "LogCapture.h"
#include "ManualTicks.h"
#include "NimbraApp.h"
#include "Utils/PathHelper.h"
#include "View/FreePlayArrowTipsLabel.h"
#include "View/FreePlayCardInfosBoard.h"
#include "View/FreePlayTipsLabel.h"
#include "View/HomePageWalletBoard.h"
#include "View/HomePageWidget.h"
#include "View/MainWindowController.h"
#include "Widgets/AnimationButton.h"
#include "Widgets/ImageLabel.h"
#include "wallet/wallet.pb.h"

namespace {

// Upper limit in milliseconds for the polling waits. They return as soon as their condition holds,
// so a passing test does not spend this time.
constexpr int kWaitMs = 5000;

// The rich text as a reader sees it.
QString plain(const QString& richText) {
    // QTextDocument parses the markup and toPlainText() drops the tags. simplified() then trims
    // the ends and folds runs of whitespace into one space, so a leading span holding " : " reads
    // as ": " before the value.
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().simplified();
}

// NIMBRA_BINARY_DIR has to be defined by the build as a string literal, because it is joined to
// the suffix by literal concatenation. mkpath() also succeeds when the folder is already there.
// Its result is not checked here; a folder that could not be made shows up when the caller's
// asserted save() fails.
QString artifactPath(const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Waits until every shown picture label under root has its picture, loaded in the background.
bool waitForPictures(QWidget* root) {
    // qWaitFor() keeps the event loop running between checks, which lets background loads deliver
    // their pictures. The labels are looked up again on each pass, so one created during the wait
    // counts too. Labels hidden relative to root are skipped, as they may never get a picture.
    // With no shown labels the wait succeeds at once; on timeout it returns false.
    return QTest::qWaitFor(
        [root] {
            for (ImageLabel* label : root->findChildren<ImageLabel*>()) {
                if (label->isVisibleTo(root) && label->pixmap(Qt::ReturnByValue).isNull()) {
                    return false;
                }
            }
            return true;
        },
        kWaitMs);
}

// A click where the player would click: through the window, at the widget's centre.
void clickOn(QWidget* window, QWidget* widget) {
    // mapTo() requires window to be an ancestor of widget. The click goes to the native window
    // rather than to the widget, so Qt's own hit testing picks the receiver and a widget lying on
    // top would take it. windowHandle() is null until the window has a native handle, so
    // showWindow() has to come first.
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Switch centre with everything on except the ids in off. A test changes off and then calls
// refreshFunctionShield() to have the page follow.
class SwitchesDouble : public FunctionSwitchCenter {
public:
    bool isFunctionEnabled(int id) override { return !off.contains(id); }
    QSet<int> off;
};

// Loads each picture from the compiled-in resources and compares its pixel size, so a file dropped
// from the resource list or exported at another scale is reported by its path.
TEST(HomePagePictures, EveryPictureOfThePagesIsThereAtItsSize) {
    const struct {
        const char* path;
        QSize size;
    } pictures[] = {
        {":/images/home_feedback.png", {28, 28}},
        {":/images/home_feedback_hover.png", {28, 28}},
        {":/images/home_feedback_pressed.png", {28, 28}},
        {":/images/icon_setting.png", {28, 28}},
        {":/images/icon_setting_hover.png", {28, 28}},
        {":/images/icon_setting_pressed.png", {28, 28}},
        {":/images/icon_logout.png", {28, 28}},
        {":/images/icon_logout_hover.png", {28, 28}},
        {":/images/icon_logout_pressed.png", {28, 28}},
        {":/images/icon_notification.png", {28, 28}},
        {":/images/icon_notification_hover.png", {28, 28}},
        {":/images/icon_notification_pressed.png", {28, 28}},
        {":/images/icon_start_game.png", {165, 56}},
        {":/images/icon_start_game_hover.png", {165, 56}},
        {":/images/icon_start_game_pressed.png", {165, 56}},
        {":/images/launch_logo_ostrel.png", {232, 103}},
        {":/images/launch_logo_veyra.png", {163, 127}},
        {":/images/launch_logo_version.png", {560, 56}},
        {":/images/home_logo_veyra.png", {132, 104}},
        {":/images/home_bg.png", {1080, 620}},
        {":/images/home_wallet_board.png", {324, 230}},
        {":/images/uid_bg.png", {}},
        {":/images/icon_free_times.png", {14, 14}},
        {":/images/icon_home_explain.png", {14, 14}},
        {":/images/wallet_glint_coin_bg.png", {133, 40}},
        {":/images/icon_glint_cloud_coin.png", {15, 14}},
        {":/images/avatar_border.png", {48, 48}},
        {":/images/avatar_placeholder.png", {42, 42}},
        {":/images/wallet_apply_play_card.png", {18, 18}},
        {":/images/wallet_unapply_play_card.png", {18, 18}},
        {":/images/home_freeplay_card_right.png", {10, 10}},
        {":/images/home_wallet_board_playcard_privilege_bg.png", {290, 28}},
        {":/images/icon_unlimited_playtime.png", {12, 12}},
        {":/images/icon_fast_channel.png", {12, 12}},
        {":/images/free_play_label_arrow.png", {2, 7}},
        {":/images/free_play_label_tail.png", {11, 18}},
        {":/images/icon_minimized.png", {24, 24}},
        {":/images/icon_minimized_dark.png", {24, 24}},
        {":/images/icon_close.png", {24, 24}},
        {":/images/icon_close_dark.png", {24, 24}},
        {":/images/loading.png", {50, 50}},
        {":/images/radio_button_unchecked_normal.png", {14, 14}},
        {":/images/radio_button_unchecked_hover.png", {14, 14}},
        {":/images/radio_button_checked_normal.png", {14, 14}},
        {":/images/radio_button_checked_hover.png", {14, 14}},
        {":/images/checkbox_uncheck_normal.png", {14, 14}},
        {":/images/checkbox_uncheck_hover.png", {14, 14}},
        {":/images/checkbox_checked_normal.png", {14, 14}},
        {":/images/checkbox_checked_hover.png", {14, 14}},
        {":/images/node_recommend_symbol.png", {28, 16}},
        {":/images/node_last_select_symbol.png", {28, 16}},
        {":/images/icon_preview_normal.png", {10, 10}},
    };
    for (const auto& picture : pictures) {
        const QImage image(QString::fromLatin1(picture.path));
        EXPECT_FALSE(image.isNull()) << picture.path;
        // A default QSize is (-1, -1) and therefore invalid. The entry written with {} is checked
        // for being loadable but not for its size.
        if (picture.size.isValid()) {
            EXPECT_EQ(image.size(), picture.size) << picture.path;
        }
    }
}

// Pins both the wording and the colours of the two wallet values. The board is built without a
// parent or a window, since the label texts can be read without being shown.
TEST(HomePageWalletBoardTexts, TimeAndBalanceAsTheBoardWritesThem) {
    HomePageWalletBoard board(nullptr);
    const struct {
        int hours;
        int minutes;
        const char* reads;
        const char* color;
        bool minutesPart;
    } times[] = {
        {2, 5, ": 2 小时 5 分钟", "#FFDEBC60", true},
        {0, -30, ": -30 分钟", "#F96149", false},
        {-1, -30, ": -1 小时 30 分钟", "#F96149", true},
        {3, 0, ": 3 小时", "#FFDEBC60", false},
        {0, 0, ": 0 分钟", "#FFDEBC60", false},
    };
    // The rows cover how the parts combine. A zero hour part is dropped (0, -30 reads "-30 分钟"), a
    // zero minute part is dropped when there are hours (3, 0 reads "3 小时"), and 0, 0 still shows
    // its minutes. When both parts are negative the sign is written once: -1, -30 reads "-1 小时 30
    // 分钟".
    for (const auto& row : times) {
        board.setFreeTime(row.hours, row.minutes);
        const QString text = board.freeTimeLabel()->text();
        EXPECT_EQ(plain(text), QString::fromUtf8(row.reads)) << row.hours << " " << row.minutes;
        EXPECT_TRUE(text.startsWith("<html><head/><body><p><span style=\"font-size:14px;color:#7a4a2a;\"> : </span>"));
        const QString colored = QStringLiteral("color:%1;").arg(QLatin1String(row.color));
        // The value, and the minutes too when both are shown, in the colour; the units in grey.
        EXPECT_EQ(text.count(colored), row.minutesPart ? 2 : 1) << text.toStdString();
        // Matches a closing tag bracket, a space and a negative number. A count of exactly one for
        // negative input proves that the minus is not repeated on the minutes, and zero that
        // positive input carries none.
        EXPECT_EQ(text.count(QRegularExpression("> -\\d")), row.hours < 0 || row.minutes < 0 ? 1 : 0)
            << text.toStdString();
        EXPECT_EQ(board.freeTimeLabel()->textFormat(), Qt::RichText);
    }

    const struct {
        qint64 coins;
        const char* reads;
        const char* color;
    } balances[] = {
        {600, ": 600", "#FFDEBC60"},
        {5000000000LL, ": 5000000000", "#FFDEBC60"},
        {-7, ": -7", "#F96149"},
    };
    // 5000000000 does not fit in 32 bits (the largest signed value is 2147483647), so this row
    // fails if the balance is narrowed to an int on its way to the label. The negative row
    // switches to the warning colour.
    for (const auto& row : balances) {
        board.setCoinBalance(row.coins);
        EXPECT_EQ(plain(board.coinLabel()->text()), QString::fromUtf8(row.reads));
        EXPECT_TRUE(board.coinLabel()->text().contains(QStringLiteral("color:%1;").arg(QLatin1String(row.color))));
    }

    // Every value is first set to something other than its default, so the checks after reset()
    // cannot pass on texts left over from construction.
    board.setPlayerId("10000001");
    board.setFreeTime(1, 1);
    board.setCoinBalance(9);
    board.reset();
    EXPECT_EQ(board.idChip()->text(), "ID:000000");
    EXPECT_EQ(board.playCardBoard()->passportIdLabel()->text(), "通行证ID:000000");
    EXPECT_EQ(plain(board.freeTimeLabel()->text()), ": 0 分钟");
    EXPECT_EQ(plain(board.coinLabel()->text()), ": 0");
}

// Checks where the id chip sits and that it trades places with the passport id label: the chip
// shows together with the play-card parts, the passport label when they are hidden.
TEST(HomePageWalletBoardTexts, TheIdChipSitsTopRightAndGoesWithThePlayCardParts) {
    HomePageWalletBoard board(nullptr);
    // isVisible() is true only when all ancestors are shown as well, so the board must be on
    // screen before the visibility checks below mean anything.
    board.show();
    board.setPlayerId("10000001");
    QLabel* chip = board.idChip();
    QWidget* block = chip->parentWidget();
    EXPECT_EQ(chip->text(), "ID:10000001");
    // QRect::topRight() names the last pixel inside the rectangle, hence width - 1 for a chip that
    // touches the right edge of its block.
    EXPECT_EQ(chip->geometry().topRight(), QPoint(block->width() - 1, 0));
    EXPECT_EQ(chip->height(), 20);

    FreePlayCardInfosBoard* playCard = board.playCardBoard();
    // Hiding the play card takes the chip, the info part, the privilege bar and the badge away
    // together, and leaves the passport label to show the id.
    board.setPlayCardVisible(false);
    EXPECT_FALSE(chip->isVisible());
    EXPECT_FALSE(playCard->infoWidget()->isVisible());
    EXPECT_FALSE(playCard->privilegeBar()->isVisible());
    EXPECT_FALSE(playCard->badgeLabel()->isVisible());
    EXPECT_TRUE(playCard->passportIdLabel()->isVisible());
    board.setPlayCardVisible(true);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_TRUE(playCard->infoWidget()->isVisible());
    EXPECT_FALSE(playCard->passportIdLabel()->isVisible());

    // Texts from the services are never read as markup.
    board.setPlayerId("<b>x</b>");
    EXPECT_EQ(chip->textFormat(), Qt::PlainText);
    EXPECT_EQ(playCard->passportIdLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(playCard->infoLabel()->textFormat(), Qt::PlainText);
}

// Finds the coin by its colour in the painted chip, because its shape cannot be read from any
// widget property. The ids run from one to thirteen characters, so the chip's width changes a lot
// while the coin has to keep its proportions.
TEST(HomePageWalletBoardTexts, TheChipsCoinStaysRoundAndLeftOfItsTextWhateverTheIdsLength) {
    HomePageWalletBoard board(nullptr);
    board.show();
    for (const char* id : {"1", "000000", "10000001", "1234567890123"}) {
        SCOPED_TRACE(id);
        board.setPlayerId(id);
        QLabel* chip = board.idChip();
        // The board is grabbed rather than the chip alone, so the chip is painted over its real
        // background. mapTo() turns the chip's origin into board coordinates for the cut-out.
        const QImage painted = board.grab(QRect(chip->mapTo(&board, QPoint()), chip->size())).toImage();
        QRect coin;
        // Starts one past the last column, so qMin() can only move it left to the first white
        // pixel found.
        int textLeft = painted.width();
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                const QColor c = painted.pixelColor(x, y);
                // Strong red, fairly strong green and weak blue select the gold of the coin. White
                // text fails the blue limit and is caught by the next branch, which wants all
                // three channels above 245.
                if (c.red() > 200 && c.green() > 140 && c.blue() < 110) {
                    // Uniting with a 1x1 rectangle grows the bounding box of the gold pixels. The
                    // first one replaces the empty rectangle, so the initial value adds no stray
                    // corner at 0, 0.
                    coin |= QRect(x, y, 1, 1);
                } else if (qMin(c.red(), qMin(c.green(), c.blue())) > 245) {  // the white of the text
                    textLeft = qMin(textLeft, x);
                }
            }
        }
        ASSERT_FALSE(coin.isEmpty()) << "the coin is drawn";
        // One pixel of difference is allowed, because smoothed edge pixels may fall on either side
        // of the colour limits.
        EXPECT_LE(qAbs(coin.width() - coin.height()), 1) << "round, not stretched with the id";
        EXPECT_LT(coin.right(), textLeft) << "the coin ends before \"ID:\" begins";
    }
}

// The text is set twice, long and then short, so the tail must follow the label when it shrinks
// and not just sit right after the first layout. Markup in the arrow label's text has to come back
// unchanged as plain text.
TEST(FreePlayTips, TheTailStaysAtTheRightEdgeAndTextsArePlain) {
    FreePlayTipsLabel tips(nullptr);
    tips.setText("开通畅玩卡免排队");
    EXPECT_EQ(tips.tailLabel()->geometry().right(), tips.width() - 1);
    EXPECT_EQ(tips.tailLabel()->y(), 0);
    tips.setText("短");
    EXPECT_EQ(tips.tailLabel()->geometry().right(), tips.width() - 1);
    EXPECT_EQ(tips.textLabel()->textFormat(), Qt::PlainText);

    FreePlayArrowTipsLabel arrow(nullptr);
    arrow.setText("<i>限时</i>");
    EXPECT_EQ(arrow.textLabel()->text(), "<i>限时</i>");
    EXPECT_EQ(arrow.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(arrow.objectName(), "FreePlayArrowTipsLabel");
}

// The real launcher window in the application's place, with the doubles of the business layer's
// neighbours.
class LauncherHome : public ::testing::Test {
protected:
    // The window goes into the scope before any controller is made, since the controllers built
    // later work on it. Text and switch centres start as null, so a test that needs them installs
    // its own. The session is cleared here too, as it is a singleton that carries data from one
    // test to the next.
    void SetUp() override {
        window = std::make_unique<MainWindowController>();
        scope.setMainWindowController(window.get());
        scope.setTextCenter(nullptr);
        scope.setFunctionSwitchCenter(nullptr);
        resetSession();
    }
    void TearDown() override {
        // The controller goes before the window it works on. The current box is a raw pointer, so
        // it is cleared before the box it refers to is destroyed.
        controller.reset();
        window.reset();
        BoxCenter::setCurrent(nullptr);
        box.reset();
        resetSession();
    }

    // Default-constructed protobuf messages hold zeros and empty strings, which amounts to no
    // coins, no free time and no play card.
    void resetSession() {
        BusinessDataSource* session = BusinessDataSource::instance();
        session->setCoinItem(wallet::CoinItem());
        session->setFreetimeItem(wallet::FreetimeItem());
        session->setPlayCardItem(wallet::PlayCardItem());
    }
    // The open_id given here is the text the board shows after "ID:" and "通行证ID:" once the
    // controller has refreshed. Call it before refreshFunctionShield(), which is what brings the
    // value onto the page.
    void signIn(const QString& openId) {
        doubles.facade.signIn = QJsonObject{{"open_id", openId}, {"account_type", 2}, {"channel_id", "7"}};
    }
    // Free time is given in whole minutes and the board splits it: 125 shows as 2 hours 5 minutes.
    // The values go into the session alone; the labels change at the next refresh.
    void setWallet(qint64 freeMinutes, qint64 coins) {
        wallet::FreetimeItem time;
        time.set_free_time(freeMinutes);
        BusinessDataSource::instance()->setFreetimeItem(time);
        wallet::CoinItem coin;
        coin.set_coin_num(coins);
        BusinessDataSource::instance()->setCoinItem(coin);
    }
    // A card that expires this many seconds from now (0: no card).
    void setPlayCard(qint64 secondsLeft, const QString& message) {
        wallet::PlayCardItem card;
        // With 0 the expiry stays unset, which is protobuf's default of 0 and stands for no card.
        // A negative value gives a moment already past, so the card counts as expired. The base is
        // the fixture's own clock.
        if (secondsLeft != 0) {
            card.set_expire(ticks.nowSecs() + secondsLeft);
        }
        // toStdString() yields UTF-8, the encoding protobuf expects in string fields, so the
        // Chinese messages survive the trip.
        card.set_msg(message.toStdString());
        BusinessDataSource::instance()->setPlayCardItem(card);
    }
    // Writes the values as box.json, loads them through a real BoxCenter and makes that the
    // current one. Truncating drops what an earlier call wrote, and the file is closed before
    // loading so that all of it is on disk. The assignment to box destroys the previous object, so
    // that one should no longer be current when this is called. A failed ASSERT leaves this
    // helper, not the calling test.
    void setBox(const QJsonObject& values) {
        QDir().mkpath(PathHelper::configDir());
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(values).toJson());
        file.close();
        box = std::make_unique<BoxCenter>();
        ASSERT_TRUE(box->load());
        BoxCenter::setCurrent(box.get());
    }
    // The reference stays valid until the next call or TearDown(). A second call builds the new
    // controller before the old one is destroyed, so for a moment both exist.
    HomePageDataController& makeController() {
        controller = std::make_unique<HomePageDataController>();
        return *controller;
    }
    HomePageWidget* page() const { return window->homePageWidget(); }
    HomePageWalletBoard* board() const { return page()->walletBoard(); }
    FreePlayCardInfosBoard* playCard() const { return board()->playCardBoard(); }
    // Mouse events and hit testing need a window that is really on screen, so this waits for its
    // exposure and not merely for show() to return.
    void showWindow() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    }

    // Members are destroyed in reverse order of declaration, so the clock, the doubles and the
    // component scope outlast the window and the controller that use them. Keep these three first.
    ManualTicks ticks;
    BusinessTest::Doubles doubles;
    NimbraApp::ComponentScope scope;
    std::unique_ptr<MainWindowController> window;
    std::unique_ptr<HomePageDataController> controller;
    std::unique_ptr<BoxCenter> box;
    SwitchesDouble switches;
};

// A fresh window must not let clicks through to controls that lie under the launch screen. The
// three spies watch the signals such a click would cause.
TEST_F(LauncherHome, AfterConstructionOnlyTheLaunchScreenShowsAndTheHiddenControlsEmitNothing) {
    showWindow();
    HomePageDataController& home = makeController();
    QSignalSpy start(&home, &HomePageDataController::requestStartGame);
    QSignalSpy login(&home, &HomePageDataController::requestShowLoginView);
    QSignalSpy charge(&home, &HomePageDataController::requestChargeCoin);

    EXPECT_TRUE(window->isLaunchScreenVisible());
    EXPECT_TRUE(page()->launchScreen()->isVisible());
    EXPECT_EQ(page()->launchScreen()->size(), QSize(1080, 620));
    EXPECT_FALSE(page()->homeContentPanel()->isVisible());
    EXPECT_FALSE(page()->loginPrompt()->isVisible());
    // Where the start button and the charge button would be, the player hits the launch screen.
    for (const QPoint at : {QPoint(937, 462), QPoint(980, 300), QPoint(540, 310)}) {
        // childAt() returns the innermost visible child, which may be a label on the launch
        // screen. isAncestorOf() does not count a widget as its own ancestor, hence the separate
        // comparison with the screen itself.
        QWidget* hit = window->childAt(at);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == page()->launchScreen() || page()->launchScreen()->isAncestorOf(hit));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Counts cannot be negative, so a sum of zero means that none of the three signals was
    // emitted.
    EXPECT_EQ(start.count() + login.count() + charge.count(), 0);
}

// The window is never shown here, so the checks use isVisibleTo(window), which tells whether a
// widget would appear if the window did.
TEST_F(LauncherHome, TheLaunchScreenSwitchMakesItsCallsAndLeavesTheContentToTheDataController) {
    // Both parts are switched on first, so that showing the launch screen has something to hide.
    page()->setLoginPromptVisible(true);
    page()->setHomeContentVisible(true);
    window->setLaunchScreenVisible(true);
    EXPECT_FALSE(page()->loginPrompt()->isVisibleTo(window.get()));
    EXPECT_FALSE(page()->homeContentPanel()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->isLaunchScreenVisible());

    // Removing the launch screen does not bring the content back; it stays hidden until the data
    // controller's refresh below. Showing it here as well would let the page appear before its
    // entries match the switches.
    window->setLaunchScreenVisible(false);
    EXPECT_FALSE(window->isLaunchScreenVisible());
    EXPECT_FALSE(page()->homeContentPanel()->isVisibleTo(window.get()));

    scope.setFunctionSwitchCenter(&switches);
    makeController().refreshFunctionShield();
    EXPECT_TRUE(page()->homeContentPanel()->isVisibleTo(window.get()));
}

// Drives one window and one controller through the rows below, each a combination of switches,
// card, box settings and texts, and compares what the page shows after a refresh. As the widgets
// are reused, a row also fails if something from the row before it is not undone.
TEST_F(LauncherHome, TheEntriesAndTheWalletFollowTheSwitchesAndTheSessionData) {
    enum Card { NoCard, ValidCard, ExpiredCard, DayLeftCard, DaysLeftCard };
    const struct {
        const char* name;
        bool centre;
        // Ids that are switched off. The rows show their effect: without 1 the charge button and
        // the play-card parts are gone, without 2 and 3 the announcement and feedback entries are.
        QSet<int> off;
        Card card;
        QJsonObject box;  // empty: no box
        bool texts;
        // What shows.
        bool announcement;
        bool feedback;
        bool charge;
        bool playCardEntry;
        // With a valid card this is the message of the service. Without a card, or with an expired
        // one, a built-in text takes its place, so the expired row's own message must not appear.
        // The colour tells the time left: the normal one at ten days, orange at two days and red
        // at one hour.
        const char* infoText;
        const char* infoColor;
        const char* applyText;
        const char* badge;
        // Introduces the privilege icons: one wording for a card in force, another for none or an
        // expired one. It stays while one icon is left and is empty when both are off. Without a
        // text centre the bare key appears.
        const char* lead;
        bool unlimited;
        bool fast;
    } rows[] = {
        {"no switch centre", false, {}, NoCard, {}, true, false, false, false, false, "开通即享不限时长",
         "#807A4A2A", "开通", ":/images/wallet_unapply_play_card.png", "开通即享：", true, true},
        {"charge off, play card on", true, {1}, NoCard, {}, true, true, true, false, false, "开通即享不限时长",
         "#807A4A2A", "开通", ":/images/wallet_unapply_play_card.png", "开通即享：", true, true},
        {"no card", true, {}, NoCard, {}, true, true, true, true, true, "开通即享不限时长", "#807A4A2A", "开通",
         ":/images/wallet_unapply_play_card.png", "开通即享：", true, true},
        {"valid card", true, {2, 3}, ValidCard, {}, true, false, false, true, true, "畅玩卡剩余10天",
         "#807A4A2A", "续期", ":/images/wallet_apply_play_card.png", "已享特权：", true, true},
        {"expired card", true, {}, ExpiredCard, {}, true, true, true, true, true, "已过期", "#807A4A2A", "开通",
         ":/images/wallet_unapply_play_card.png", "开通即享：", true, true},
        {"under a day left", true, {}, DayLeftCard, {}, true, true, true, true, true, "畅玩卡剩余1小时", "#F96149",
         "续期", ":/images/wallet_apply_play_card.png", "已享特权：", true, true},
        {"two days left", true, {}, DaysLeftCard, {}, true, true, true, true, true, "畅玩卡剩余2天", "#FB9947", "续期",
         ":/images/wallet_apply_play_card.png", "已享特权：", true, true},
        {"both privileges off", true, {}, NoCard,
         QJsonObject{{"enable_unlimited_play_time_icon", false}, {"enable_fast_channel_icon", false}}, true, true,
         true, true, true, "开通即享不限时长", "#807A4A2A", "开通", ":/images/wallet_unapply_play_card.png", "",
         false, false},
        {"one privilege off", true, {}, NoCard, QJsonObject{{"enable_fast_channel_icon", false}}, true, true, true,
         true, true, "开通即享不限时长", "#807A4A2A", "开通", ":/images/wallet_unapply_play_card.png", "开通即享：",
         true, false},
        {"no text centre", true, {}, NoCard, {}, false, true, true, true, true, "开通即享不限时长", "#807A4A2A",
         "开通", ":/images/wallet_unapply_play_card.png", "privilege_will_get", true, true},
    };
    // Loaded once and then plugged in or left out per row, so the row without a text centre
    // differs from the others in just that respect.
    TextCenter texts;
    texts.load();
    signIn("10000001");
    setWallet(125, 600);
    showWindow();
    HomePageDataController& home = makeController();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        switches.off = row.off;
        scope.setFunctionSwitchCenter(row.centre ? &switches : nullptr);
        scope.setTextCenter(row.texts ? &texts : nullptr);
        // Drops the box of the row before, so its settings do not leak into rows without one. It
        // also has to happen before setBox(), which destroys the old object.
        BoxCenter::setCurrent(nullptr);
        if (!row.box.isEmpty()) {
            setBox(row.box);
        }
        switch (row.card) {
            case NoCard:
                setPlayCard(0, QString());
                break;
            case ValidCard:
                // The extra 100 seconds keep the remaining time above ten full days (864100
                // against 864000), so the row does not sit exactly on a day boundary.
                setPlayCard(10 * 86400 + 100, "畅玩卡剩余10天");
                break;
            case ExpiredCard:
                setPlayCard(-100, "过期的卡");
                break;
            case DayLeftCard:
                setPlayCard(3600, "畅玩卡剩余1小时");
                break;
            case DaysLeftCard:
                setPlayCard(2 * 86400 + 100, "畅玩卡剩余2天");
                break;
        }
        // The content is hidden first, so finding it visible afterwards proves that this refresh
        // showed it and not the one of the previous row.
        page()->setHomeContentVisible(false);
        home.refreshFunctionShield();

        EXPECT_TRUE(page()->homeContentPanel()->isVisible());
        EXPECT_EQ(page()->announcementHolder()->isVisible(), row.announcement);
        EXPECT_EQ(page()->feedbackButton()->isVisible(), row.feedback);
        EXPECT_EQ(board()->chargeButton()->isVisible(), row.charge);
        EXPECT_EQ(playCard()->infoWidget()->isVisible(), row.playCardEntry);
        EXPECT_EQ(playCard()->privilegeBar()->isVisible(), row.playCardEntry);
        EXPECT_EQ(board()->idChip()->isVisible(), row.playCardEntry);
        // The passport label is the exact opposite of the chip: one of the two shows the id in
        // every row. The texts of both are checked regardless of which is visible, since both are
        // filled.
        EXPECT_EQ(playCard()->passportIdLabel()->isVisible(), !row.playCardEntry);
        EXPECT_EQ(playCard()->passportIdLabel()->text(), "通行证ID:10000001");
        EXPECT_EQ(board()->idChip()->text(), "ID:10000001");
        EXPECT_EQ(plain(board()->freeTimeLabel()->text()), ": 2 小时 5 分钟");
        EXPECT_EQ(plain(board()->coinLabel()->text()), ": 600");

        EXPECT_EQ(playCard()->infoLabel()->text(), QString::fromUtf8(row.infoText));
        EXPECT_TRUE(playCard()->infoLabel()->styleSheet().contains(
            QStringLiteral("color:%1;").arg(QLatin1String(row.infoColor))))
            << playCard()->infoLabel()->styleSheet().toStdString();
        EXPECT_EQ(playCard()->applyButton()->text(), QString::fromUtf8(row.applyText));
        // Pixmaps have no comparison by content, so both sides are turned into images, which
        // compare pixel by pixel.
        EXPECT_EQ(playCard()->badgeLabel()->pixmap(Qt::ReturnByValue).toImage(),
                  QPixmap(QString::fromLatin1(row.badge)).toImage());
        EXPECT_EQ(playCard()->leadLabel()->text(), QString::fromUtf8(row.lead));
        // isHidden() reports the item's own state. isVisible() would also be false whenever the
        // whole privilege bar is hidden, as in the rows without the play-card entry, although the
        // item itself is still switched on there.
        EXPECT_EQ(!playCard()->unlimitedItem()->isHidden(), row.unlimited);
        EXPECT_EQ(!playCard()->fastItem()->isHidden(), row.fast);
        // With no text centre installed the title falls back to the key it was looked up by.
        EXPECT_EQ(playCard()->unlimitedTitleLabel()->text(), row.texts ? "不限时长" : "unlimited_play_time_title");
        EXPECT_EQ(playCard()->fastTitleLabel()->text(), row.texts ? "快速通道" : "fast_channel_title");
    }

    // A logout resets the board and hides the content.
    home.resetHomePage();
    EXPECT_FALSE(page()->homeContentPanel()->isVisibleTo(window.get()));
    EXPECT_EQ(board()->idChip()->text(), "ID:000000");
    EXPECT_EQ(plain(board()->coinLabel()->text()), ": 0");
}

// Puts markup into the two texts that come from outside, the account id and the card message. Both
// must reach the labels character for character and be drawn literally, because a rich-text label
// would load the picture or apply the bold.
TEST_F(LauncherHome, AServiceMessageIsShownAsItsPlainText) {
    signIn("<img src=x>10000001");
    setPlayCard(10 * 86400, "<b>畅玩卡</b>");
    scope.setFunctionSwitchCenter(&switches);
    makeController().refreshFunctionShield();
    EXPECT_EQ(board()->idChip()->text(), "ID:<img src=x>10000001");
    EXPECT_EQ(board()->idChip()->textFormat(), Qt::PlainText);
    EXPECT_EQ(playCard()->infoLabel()->text(), "<b>畅玩卡</b>");
    EXPECT_EQ(playCard()->infoLabel()->textFormat(), Qt::PlainText);
}

// Runs the real press of start up to the update check that opens the play road.
class StartProcess : public BusinessProcess {
public:
    // Makes the protected step callable, so the test gets the controller wired to the process
    // without starting the rest of it.
    void installHomePage() { createHomePageDataController(); }
    HomePageDataController* home() const { return homePageDataController; }
    // Notes the reason for the check and stops there, so pressing start in the test ends at this
    // call and no real update check runs.
    void checkSelfUpdate(SelfUpdateRunner::CheckOpportunity opportunity) override { checks << int(opportunity); }
    QList<int> checks;
};

// Follows real clicks from the window through the page and the controller to the process. The
// launch screen and the login prompt are removed first, since either would lie over the buttons
// and take the clicks.
TEST_F(LauncherHome, ClicksOnThePageReachTheBusinessProcess) {
    scope.setFunctionSwitchCenter(&switches);
    signIn("10000001");
    showWindow();
    window->setLaunchScreenVisible(false);
    StartProcess process;
    process.installHomePage();
    HomePageDataController* home = process.home();
    ASSERT_NE(home, nullptr);
    home->refreshFunctionShield();
    page()->setLoginPromptVisible(false);

    QSignalSpy start(home, &HomePageDataController::requestStartGame);
    clickOn(window.get(), page()->startGameButton());
    EXPECT_EQ(start.count(), 1);
    // One entry with the StartGame reason shows that the process is connected to the signal and
    // reacts once per click.
    EXPECT_EQ(process.checks, QList<int>{int(SelfUpdateRunner::CheckOpportunity::StartGame)});
    // The start button sits where the demo clicks it: its centre is (937, 462) of the window.
    QPushButton* startButton = page()->startGameButton();
    EXPECT_EQ(QRect(startButton->mapTo(window.get(), QPoint()), startButton->size()), QRect(855, 434, 165, 56));

    // Each click of the wallet board sets where the purchase view was opened from first.
    QList<int> entrances;
    // Reads the entrance at the moment the signal arrives. The controller therefore has to store
    // it before emitting; if it did so afterwards, the list would hold the value of the previous
    // click.
    auto entrance = [&] { entrances << ReportDataSource::instance()->rechargeEntrance(); };
    QObject::connect(home, &HomePageDataController::requestChargeCoin, entrance);
    QObject::connect(home, &HomePageDataController::requestOpenPlayCard, entrance);
    clickOn(window.get(), board()->chargeButton());
    clickOn(window.get(), playCard()->infoButton());
    clickOn(window.get(), playCard()->applyButton());
    // In click order: charge button 2, the play card's info button 12, its apply button 1. The
    // last two emit the same signal, so the entrance is what tells them apart.
    EXPECT_EQ(entrances, (QList<int>{2, 12, 1}));

    const struct {
        QWidget* control;
        void (HomePageDataController::*signal)();
    } clicks[] = {
        {page()->feedbackButton(), &HomePageDataController::requestFeedback},
        {page()->announcementButton(), &HomePageDataController::requestOpenAnnouncement},
        {page()->settingButton(), &HomePageDataController::requestOpenSetting},
        {page()->logoutButton(), &HomePageDataController::requestLogout},
        {board()->freeTimeTipsButton(), &HomePageDataController::requestFreeTimeTips},
    };
    for (const auto& click : clicks) {
        // A new spy for each row starts from zero, so a count of one belongs to this click alone.
        QSignalSpy spy(home, click.signal);
        clickOn(window.get(), click.control);
        EXPECT_EQ(spy.count(), 1) << click.control->objectName().toStdString();
    }
    QSignalSpy coinTips(home, &HomePageDataController::requestGlintCloudCoinTips);
    // The board's signal is emitted directly, so this covers just the step from the board to the
    // controller and not a click.
    emit board()->clickedGlintCloudCoinTips();
    EXPECT_EQ(coinTips.count(), 1);

    // The login prompt takes a click anywhere.
    QSignalSpy login(home, &HomePageDataController::requestShowLoginView);
    // Shown last because the prompt covers the page and would swallow the clicks tested above. The
    // start count staying at one shows that a click on the prompt does not reach the game button
    // as well.
    page()->setLoginPromptVisible(true);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 500));
    EXPECT_EQ(login.count(), 1);
    EXPECT_EQ(start.count(), 1);
}

TEST_F(LauncherHome, TheAnnouncementButtonItsRedDotAndItsTips) {
    scope.setFunctionSwitchCenter(&switches);
    showWindow();
    window->setLaunchScreenVisible(false);
    HomePageDataController& home = makeController();
    home.refreshFunctionShield();
    QWidget* holder = page()->announcementHolder();
    // Two pixels wider than the 28 px button: the red dot begins at x 22 and is 8 px wide, so it
    // ends at 30 and overhangs the button's right side.
    EXPECT_EQ(holder->size(), QSize(30, 28));

    home.setAnnouncementRedDotVisible(true);
    EXPECT_TRUE(page()->announcementRedDot()->isVisible());
    EXPECT_EQ(page()->announcementRedDot()->geometry(), QRect(22, 0, 8, 8));
    home.setAnnouncementRedDotVisible(false);
    EXPECT_FALSE(page()->announcementRedDot()->isVisible());

    // The bubble's bottom-right corner lies 10 px across and 9 px down inside the holder's corner.
    auto expectAttached = [&] {
        QLabel* tips = page()->announcementTipsLabel();
        ASSERT_NE(tips, nullptr);
        // bottomRight() is the last pixel inside the rectangle, so adding (1, 1) gives the outer
        // corner. It can be compared with the holder's pos() because both are measured in the same
        // parent's coordinates.
        const QPoint corner = tips->geometry().bottomRight() + QPoint(1, 1);
        EXPECT_EQ(corner, holder->pos() + QPoint(10, 9));
    };
    home.showAnnouncementTips("<b>新版本上线</b>", 1);
    QLabel* tips = page()->announcementTipsLabel();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->isVisible());
    EXPECT_EQ(tips->text(), "<b>新版本上线</b>");
    EXPECT_EQ(tips->textFormat(), Qt::PlainText);
    EXPECT_EQ(tips->height(), 22);
    EXPECT_TRUE(tips->styleSheet().contains("color:#F4D8A8;"));
    expectAttached();
    // The text is now shorter and the second argument selects the other colour. The same label is
    // reused, and since its right corner is what stays fixed, a change of width moves its left
    // edge.
    home.showAnnouncementTips("新版本上线", 0);
    EXPECT_TRUE(tips->styleSheet().contains("color:#FF393B40;"));
    expectAttached();
    // The page is resized (a screen change): the bubble stays attached.
    window->setFixedSize(1200, 700);
    // The new size may reach the page only through the event loop, so the geometry is checked
    // after the page has taken it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return page()->size() == QSize(1200, 700); }, kWaitMs));
    EXPECT_EQ(page()->backgroundLabel()->size(), QSize(1200, 700));
    EXPECT_EQ(page()->loginPrompt()->size(), QSize(1200, 700));
    expectAttached();
    window->setFixedSize(1080, 620);
    EXPECT_TRUE(QTest::qWaitFor([this] { return page()->size() == QSize(1080, 620); }, kWaitMs));
    expectAttached();

    // A click with tips shown clears them and remembers that.
    const QString settings = PathHelper::configDir() + "/config.ini";
    QSignalSpy open(&home, &HomePageDataController::requestOpenAnnouncement);
    // The stored flag is set to true and written out first, so finding "false" in the file later
    // must come from the click.
    ConfigCenter::instance()->setAnnouncementTipsVisible(true);
    ConfigCenter::instance()->sync();
    clickOn(window.get(), page()->announcementButton());
    EXPECT_EQ(open.count(), 1);
    EXPECT_FALSE(home.isAnnouncementTipsShown());
    EXPECT_FALSE(tips->isVisible());
    // Flushes the setting to disk before a separate QSettings object reads the file. The ini
    // format stores the value as text, hence the comparison with the string "false".
    ConfigCenter::instance()->sync();
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value("SETTING/announcement_tips_visible").toString(),
              "false");
    EXPECT_TRUE(page()->announcementButton()->styleSheet().contains(":/images/icon_notification.png"));

    // Without tips a click only asks for the announcements.
    ConfigCenter::instance()->setAnnouncementTipsVisible(true);
    ConfigCenter::instance()->sync();
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    clickOn(window.get(), page()->announcementButton());
    EXPECT_EQ(open.count(), 2);
    ConfigCenter::instance()->sync();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Feeds the button icons that cannot be played and expects the static icon at its usual size, with
// no error logged and no dialog raised. The cases are a missing GIF, an existing one with unusable
// content, and a missing file with another extension.
TEST_F(LauncherHome, AnAnnouncementIconThatCannotBePlayedLeavesTheStaticIcon) {
    TestSupport::LogCapture log;
    QTemporaryDir folder;
    const QString garbage = folder.path() + "/icon.gif";
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    const QString playable = folder.path() + "/ok.png";
    // Copies a picture out of the compiled-in resources, so the playable case uses a real file on
    // disk as the others do.
    ASSERT_TRUE(QFile::copy(":/images/icon_notification.png", playable));

    showWindow();
    window->setLaunchScreenVisible(false);
    HomePageDataController& home = makeController();
    AnimationButton* button = page()->announcementButton();
    for (const QString& path : {folder.path() + "/missing.gif", garbage, folder.path() + "/icon.txt"}) {
        SCOPED_TRACE(path.toStdString());
        home.setAnnouncementIcon(0, path);
        // Waits instead of checking at once, because a failure to load may be noticed only while
        // events are processed.
        EXPECT_TRUE(QTest::qWaitFor([button] { return button->styleSheet().contains(":/images/icon_notification.png"); },
                                    kWaitMs));
        EXPECT_EQ(button->size(), QSize(28, 28));
    }
    // A picture that plays: the plain button with the animation on it.
    home.setAnnouncementIcon(0, playable);
    QCoreApplication::processEvents();
    // While an animation plays, the static picture must be gone from the style sheet, or both
    // would be drawn over each other.
    EXPECT_FALSE(button->styleSheet().contains(":/images/icon_notification.png"));
    EXPECT_TRUE(button->styleSheet().contains("#33FFFFFF"));
    // The built-in icon on request.
    home.setAnnouncementIcon(1, QString());
    // With 1 as the first argument the path is not needed and the built-in icon returns. Setting
    // an icon this way still counts as showing tips, as the check below expects.
    EXPECT_TRUE(button->styleSheet().contains(":/images/icon_notification.png"));
    EXPECT_TRUE(home.isAnnouncementTipsShown());
    EXPECT_EQ(log.count("error"), 0);
    EXPECT_TRUE(window->findChildren<QDialog*>().isEmpty());
}

// These labels are created when first needed. Hiding the loading label before it exists must not
// create it, showing it twice must keep the same one, and hiding it makes the accessor return null
// again.
TEST_F(LauncherHome, OnDemandLabelsOfThePage) {
    showWindow();
    page()->setContentLoadingVisible(false);
    EXPECT_EQ(page()->contentLoadingLabel(), nullptr);
    page()->setContentLoadingVisible(true);
    QLabel* loading = page()->contentLoadingLabel();
    ASSERT_NE(loading, nullptr);
    page()->setContentLoadingVisible(true);
    EXPECT_EQ(page()->contentLoadingLabel(), loading);
    EXPECT_EQ(loading->text(), "内容加载中…");
    // The label's top lies 44 px above the bottom of the 620 px page, at y 576. Horizontally it is
    // centred from its own width: one of 100 px would start at 490.
    EXPECT_EQ(loading->y(), 620 - 44);
    EXPECT_EQ(loading->x(), (1080 - loading->width()) / 2);
    page()->setContentLoadingVisible(false);
    EXPECT_EQ(page()->contentLoadingLabel(), nullptr);

    page()->showBetaTip(true, "*测试");
    ASSERT_NE(page()->noticeLine(), nullptr);
    EXPECT_TRUE(page()->noticeLine()->isVisible());
    EXPECT_EQ(page()->noticeLine()->pos(), QPoint(0, 0));
    EXPECT_EQ(page()->noticeLine()->height(), 24);
    // Asking to show the notice with an empty text hides the line, so no empty strip is left at
    // the top. The announcement tips below behave alike: the label is created but not shown.
    page()->showBetaTip(true, QString());
    EXPECT_FALSE(page()->noticeLine()->isVisible());

    page()->showAnnouncementTips(QString(), true);
    ASSERT_NE(page()->announcementTipsLabel(), nullptr);
    EXPECT_FALSE(page()->announcementTipsLabel()->isVisibleTo(page()));
}

// Compares painted pixels for the normal, hover and pressed states of the four buttons, and saves
// them as one picture for looking at. Pixels are compared because a style sheet may name a picture
// that does not get drawn.
TEST_F(LauncherHome, TheIconRowShowsFourSignsEachWithItsHoverAndPressedPicture) {
    scope.setFunctionSwitchCenter(&switches);
    signIn("10000001");
    showWindow();
    window->setBackgroundPicture(QString());
    window->setLaunchScreenVisible(false);
    makeController().refreshFunctionShield();
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitForPictures(window.get()));
    QWidget* const row[] = {page()->feedbackButton(), page()->announcementButton(), page()->settingButton(),
                            page()->logoutButton()};
    QRect area;
    for (QWidget* button : row) {
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(button->size(), QSize(28, 28));
        area |= QRect(button->mapTo(window.get(), QPoint()), button->size());
    }
    // Six pixels are added on every side so the saved picture shows some background around the
    // icons.
    area.adjust(-6, -6, 6, 6);
    QWindow* top = window->windowHandle();
    const QPoint away(100, 500);
    // Cuts the button out of a grab of the whole window, so the background behind the icon is
    // included and two shots of the same state compare equal.
    const auto shown = [&](QWidget* button) {
        return window->grab(QRect(button->mapTo(window.get(), QPoint()), button->size())).toImage();
    };
    // Parks the pointer away from the icons, so no button begins in its hover state and spoils the
    // normal picture.
    QTest::mouseMove(top, away);
    QCoreApplication::processEvents();
    QImage states(area.width(), area.height() * 3, QImage::Format_RGB32);
    QPainter painter(&states);
    // Three rows of the icon row: as drawn, with each button under the pointer, with each pressed.
    const QImage plain = window->grab(area).toImage();
    for (int state = 0; state < 3; ++state) {
        painter.drawImage(0, state * area.height(), plain);
    }
    QList<QImage> normals;
    for (QWidget* button : row) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QImage normal = shown(button);
        const QPoint centre = button->mapTo(window.get(), button->rect().center());
        QTest::mouseMove(top, centre);
        QCoreApplication::processEvents();
        // Stops here if the move has not registered. The hover shot would then equal the normal
        // one and the failure would look like a missing picture.
        ASSERT_TRUE(button->underMouse());
        const QImage hover = shown(button);
        // The button's window position minus the area's corner gives its place within one row.
        // Adding the area's height moves it to the second row, twice the height to the third.
        painter.drawImage(button->mapTo(window.get(), QPoint()) - area.topLeft() + QPoint(0, area.height()), hover);
        QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, centre);
        QCoreApplication::processEvents();
        const QImage pressed = shown(button);
        painter.drawImage(button->mapTo(window.get(), QPoint()) - area.topLeft() + QPoint(0, 2 * area.height()),
                          pressed);
        // Let go away from the button: no click.
        QTest::mouseMove(top, away);
        // A release outside the pressed button does not count as a click, so the row can be
        // tested, logout included, without setting off the actions behind the buttons.
        QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, away);
        QCoreApplication::processEvents();
        EXPECT_NE(normal, hover);
        EXPECT_NE(normal, pressed);
        EXPECT_NE(hover, pressed);
        EXPECT_EQ(shown(button), normal) << "back to its picture once the pointer has left";
        // Comparing with all earlier normal shots covers each pair of the four buttons once.
        for (const QImage& other : normals) {
            EXPECT_NE(normal, other) << "each button its own sign";
        }
        normals << normal;
    }
    // The painter has to be finished before the image it draws on is saved.
    painter.end();
    ASSERT_TRUE(states.save(artifactPath("launcher-home-icon-row.png")));
}

// Saves the launch screen and the signed-in home page as pictures in the artifacts folder. The few
// checks make sure that the shots show the intended state, with the id filled in and the start
// button visible.
TEST_F(LauncherHome, ScreenshotsOfTheLaunchScreenAndTheHomeView) {
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    scope.setFunctionSwitchCenter(&switches);
    signIn("10000001");
    setWallet(125, 600);
    showWindow();
    // Without this wait the shot could be taken while labels are still empty. The same wait is
    // repeated after the switch to the home view, which brings other labels into sight.
    ASSERT_TRUE(waitForPictures(page()->launchScreen()));
    ASSERT_TRUE(window->grab().save(artifactPath("launcher-launch-screen.png")));

    window->setBackgroundPicture(QString());
    window->setLaunchScreenVisible(false);
    makeController().refreshFunctionShield();
    QCoreApplication::processEvents();  // the layout of the shown content
    ASSERT_TRUE(waitForPictures(window.get()));
    const QImage shot = window->grab().toImage();
    // grab() returns device pixels, so this size matches the window's 1080 x 620 at a pixel ratio
    // of 1.
    EXPECT_EQ(shot.size(), QSize(1080, 620));
    ASSERT_TRUE(shot.save(artifactPath("launcher-home-page.png")));
    EXPECT_EQ(board()->idChip()->text(), "ID:10000001");
    EXPECT_TRUE(page()->startGameButton()->isVisible());
}

}  // namespace
