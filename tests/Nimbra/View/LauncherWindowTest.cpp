// The launcher window: close behaviour and close tips, popups, the settings window's place, the tray,
// the end of the session and the frameless kit, over the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QCheckBox>
#include <QDir>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/Settings/SettingsController.h"
#include "Config/ConfigCenter.h"
#include "Dialogs/BaseInformationDialog.h"
#include "Dialogs/BaseMessageBox.h"
#include "Dialogs/LoadingPopupDialog.h"
#include "LogCapture.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "../Business/TelemetryFixture.h"
#include "View/HomePageWidget.h"
#include "View/MainWindowCloseTipsDialog.h"
#include "View/MainWindowController.h"
#include "View/Settings/SettingsView.h"
#include "View/SystemTray.h"
#include "Widgets/ImageLabel.h"
#include "Widgets/ToastMessageBox.h"
#include "frameless/frameless.h"
#include "win/session_end.h"

namespace {

// Upper limit in milliseconds for waiting on exposure and on the background picture. The waits
// return as soon as their condition holds, so a passing run does not spend this time.
constexpr int kWaitMs = 5000;

// Returns the path for a file the tests leave behind and creates its folder on demand; mkpath also
// succeeds when the folder is already there. NIMBRA_BINARY_DIR has to be a string literal, because
// it is joined to the next literal at compile time.
QString artifactPath(const QString& name) {
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Settles the queue without a running event loop. A plain sendPostedEvents() can hold back
// deleteLater() requests at this level, so DeferredDelete is sent by name. The rounds are repeated
// because a handler or destructor may post further events. Tests call this before they check that
// a closed dialog is gone.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The real launcher window in the application's place, its data controller, the recording telemetry.
class LauncherWindow : public BusinessTest::TelemetryFixture {
protected:
    // The window goes into the scope before the data controller is built, because the controller
    // is handed no window and has to find it there. The stored close settings are then put into a
    // known state: tips on, behaviour 0.
    void SetUp() override {
        TelemetryFixture::SetUp();
        window = new MainWindowController();
        scope.setMainWindowController(window);
        controller = std::make_unique<MainWindowDataController>();
        window->show();
        // A fatal failure here leaves SetUp; gtest then skips the test body but still runs
        // TearDown, which therefore has to cope with a half-finished setup.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
        setClose(true, 0);
    }
    // Takes things down in reverse: the controller goes while its window still exists, then the
    // window, then whatever they left in the queue. The close settings are reset because
    // ConfigCenter is a singleton and would carry a test's values into the next one.
    void TearDown() override {
        controller.reset();
        delete window.data();
        flush();
        setClose(true, 0);
        TelemetryFixture::TearDown();
    }

    // Stores both close settings and syncs them. With tips off the behaviour is acted on directly:
    // 0 hides to the tray and 1 quits. With tips on it is the choice the dialog starts with.
    static void setClose(bool tips, int behaviour) {
        ConfigCenter::instance()->setCloseWindowBehaviorTips(tips);
        ConfigCenter::instance()->setCloseWindowBehavior(behaviour);
        ConfigCenter::instance()->sync();
    }
    // The search also finds a dialog that is already closed but still waiting for its deferred
    // deletion, so flush() before expecting an empty list.
    QList<MainWindowCloseTipsDialog*> tipsDialogs() const {
        return window->findChildren<MainWindowCloseTipsDialog*>();
    }
    // Returns the buttons that carry text, which leaves out icon-only ones. The order is that of
    // the object tree, not of the screen; the tests that use index 1 for the confirm button rely
    // on the cancel button coming first in that tree.
    QList<QPushButton*> buttonsOf(QWidget* box) const {
        QList<QPushButton*> buttons;
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (!button->text().isEmpty()) {
                buttons << button;
            }
        }
        return buttons;
    }

    // A QPointer turns null when the window is destroyed elsewhere, so the delete in TearDown
    // can't run on a dead window.
    QPointer<MainWindowController> window;
    std::unique_ptr<MainWindowDataController> controller;
};

// With tips off, the close button acts at once. Behaviours 2 and -1 are unknown values: they fall
// back to the tray like 0, but leave a log line.
TEST_F(LauncherWindow, CloseRequestsFollowTheStoredBehaviour) {
    const struct {
        int behaviour;
        bool quits;
        bool warns;
    } rows[] = {{0, false, false}, {1, true, false}, {2, false, true}, {-1, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.behaviour);
        TestSupport::LogCapture log;
        setClose(false, row.behaviour);
        // The row before may have hidden the window, so it is shown again before the click.
        window->show();
        // Telemetry keeps growing through the rows; the mark lets mid(mark) pick out what this row
        // alone reported.
        const int mark = actionIds().size();
        QSignalSpy quit(window.data(), &MainWindowController::quitApp);
        QSignalSpy tray(window.data(), &MainWindowController::minimizedToSystemTray);
        window->closeButton()->click();
        EXPECT_EQ(quit.count(), row.quits ? 1 : 0);
        EXPECT_EQ(tray.count(), row.quits ? 0 : 1);
        // Quitting leaves the window visible: it emits quitApp and does not hide itself.
        EXPECT_EQ(window->isVisible(), row.quits);
        // Hiding to the tray reports action 105; quitting reports no action here.
        EXPECT_EQ(actionIds().mid(mark), row.quits ? QList<int>() : QList<int>{105});
        EXPECT_EQ(log.count("is not known; the window hides to the tray."), row.warns ? 1 : 0);
        EXPECT_TRUE(tipsDialogs().isEmpty());
    }

    // A close event (Alt+F4, the taskbar) is the close button.
    setClose(false, 0);
    window->show();
    QSignalSpy tray(window.data(), &MainWindowController::minimizedToSystemTray);
    // close() returns false because the close event is refused, even though the window ends up
    // hidden. Accepting it would make close() return true.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(tray.count(), 1);
    EXPECT_FALSE(window->isVisible());
}

// Covers the dialog while it is open and when it is dismissed. Dismissing leaves the window as it
// was, so the second pass can click the same close button again without showing the window first.
TEST_F(LauncherWindow, WithTipsOnOneDialogAsksWithTheStoredChoice) {
    for (int behaviour : {0, 1}) {
        SCOPED_TRACE(behaviour);
        setClose(true, behaviour);
        window->closeButton()->click();
        ASSERT_EQ(tipsDialogs().size(), 1);
        MainWindowCloseTipsDialog* dialog = tipsDialogs().first();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->minimizeButton()->isChecked(), behaviour == 0);
        EXPECT_EQ(dialog->exitAppButton()->isChecked(), behaviour == 1);

        // A second close while it asks: no second dialog, and the minimised window comes forward.
        window->showMinimized();
        EXPECT_FALSE(window->close());
        EXPECT_EQ(tipsDialogs().size(), 1);
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());

        // Its own close button answers nothing.
        QSignalSpy answer(dialog, &MainWindowCloseTipsDialog::closeTipsResult);
        // The spies are made just before the click, so a count of 0 speaks for the dialog's own
        // close button alone.
        QSignalSpy quit(window.data(), &MainWindowController::quitApp);
        dialog->dialogCloseButton()->click();
        flush();
        EXPECT_EQ(answer.count(), 0);
        EXPECT_EQ(quit.count(), 0);
        EXPECT_TRUE(tipsDialogs().isEmpty());
        EXPECT_EQ(window->closeTipsDialog(), nullptr);
    }
}

// Each row gives the stored behaviour, the user's choice and the result. For "minimise instead of
// quit", 1 is stored and Minimize is chosen: the store becomes 0, the change signal carries (1,
// 0), the window hides, and the actions reported are 428 and then 105. Choosing what is already
// stored emits no change and reports no 428.
TEST_F(LauncherWindow, TheCloseTipsAnswers) {
    enum Choice { Minimize, Quit, None };
    const struct {
        const char* name;
        int stored;
        Choice choice;
        bool never;
        bool quits;
        int storedAfter;
        bool changed;
    } rows[] = {
        {"quit as before", 1, Quit, false, true, 1, false},
        {"minimise instead of quit", 1, Minimize, false, false, 0, true},
        {"quit instead of minimise, never again", 0, Quit, true, true, 1, true},
        {"minimise as before, never again", 0, Minimize, true, false, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Tips have to be switched on again for each row, since a row with never set turns them
        // off in the store.
        setClose(true, row.stored);
        window->show();
        const int mark = actionIds().size();
        QSignalSpy quit(window.data(), &MainWindowController::quitApp);
        QSignalSpy tray(window.data(), &MainWindowController::minimizedToSystemTray);
        QSignalSpy changed(window.data(), &MainWindowController::closeWindowBehaviorChanged);
        window->closeButton()->click();
        ASSERT_NE(window->closeTipsDialog(), nullptr);
        MainWindowCloseTipsDialog* dialog = window->closeTipsDialog();
        if (row.choice == Minimize) {
            dialog->minimizeButton()->click();
        } else if (row.choice == Quit) {
            dialog->exitAppButton()->click();
        }
        // The two choices exclude each other: exactly one is checked, whether it came from the
        // store or from the click.
        EXPECT_NE(dialog->minimizeButton()->isChecked(), dialog->exitAppButton()->isChecked());
        // Has to be set before confirming, because the confirm click reads the box and sends the
        // answer.
        dialog->neverTipsBox()->setChecked(row.never);
        dialog->confirmButton()->click();
        // The dialog pointer must not be used after this: the closed dialog is deleted as the
        // queue is worked off.
        flush();

        EXPECT_EQ(quit.count(), row.quits ? 1 : 0);
        EXPECT_EQ(tray.count(), row.quits ? 0 : 1);
        EXPECT_EQ(window->isVisible(), row.quits);
        EXPECT_EQ(ConfigCenter::instance()->closeWindowBehavior(), row.storedAfter);
        EXPECT_EQ(ConfigCenter::instance()->closeWindowBehaviorTips(), !row.never);
        // An assertion rather than an expectation, because first() below must not be called on an
        // empty list.
        ASSERT_EQ(changed.count(), row.changed ? 1 : 0);
        QList<int> expected;
        if (row.changed) {
            EXPECT_EQ(changed.first(), (QList<QVariant>{row.stored, row.storedAfter}));
            expected << 428;
        }
        // The order matters in the comparison below: the change of setting is reported before the
        // move to the tray.
        if (!row.quits) {
            expected << 105;
        }
        EXPECT_EQ(actionIds().mid(mark), expected);
        if (row.changed) {
            // The entry at mark is the first one this row produced, which is the 428 report
            // because it comes ahead of 105.
            const QJsonObject body = logInfos().at(mark)["cBody"].toObject();
            EXPECT_EQ(body["SettingName"].toString(), "close_type") << QJsonDocument(body).toJson().toStdString();
            EXPECT_EQ(body["source"].toVariant().toInt(), 2);
        }
        EXPECT_EQ(window->closeTipsDialog(), nullptr);

        if (row.never) {
            // The next close acts at once.
            window->show();
            // Both signals have the same signature, so one conditional expression can choose
            // between them. After "quit instead of minimise, never again" the store holds 1, so
            // the spy watches quitApp.
            QSignalSpy again(window.data(), row.storedAfter == 1 ? &MainWindowController::quitApp
                                                                 : &MainWindowController::minimizedToSystemTray);
            window->closeButton()->click();
            EXPECT_EQ(again.count(), 1);
            EXPECT_TRUE(tipsDialogs().isEmpty());
        }
    }
}

// The dialog lives on the stack with the window as its parent. It is destroyed when the test body
// ends, before TearDown deletes the window, so the parent never deletes it a second time.
TEST_F(LauncherWindow, ConfirmingWithNoChoiceAnswersNeitherAndUncheckingWorks) {
    MainWindowCloseTipsDialog dialog(window);
    EXPECT_FALSE(dialog.minimizeButton()->isChecked());
    EXPECT_FALSE(dialog.exitAppButton()->isChecked());
    dialog.setExitAppChecked(true);
    // Qt ignores setChecked(false) on the checked button of an auto-exclusive group, so simply
    // passing the value on would leave the button checked.
    dialog.setExitAppChecked(false);
    EXPECT_FALSE(dialog.exitAppButton()->isChecked());
    QSignalSpy answer(&dialog, &MainWindowCloseTipsDialog::closeTipsResult);
    dialog.neverTipsBox()->setChecked(true);
    dialog.clickConfirm_slot();
    ASSERT_EQ(answer.count(), 1);
    // The last value is the never-again box. The first two stand for the choices, and both are
    // false since neither was made; a receiver has to handle that case.
    EXPECT_EQ(answer.first(), (QList<QVariant>{false, false, true}));
}

// The last argument of the show calls makes a box exclusive. While such a box is up, further
// requests are dropped; an ordinary box is replaced by the next request instead.
TEST_F(LauncherWindow, ExclusiveMessageBoxesAndTheButtonBars) {
    TestSupport::LogCapture log;
    int runs = 0;
    window->showSingleButtonMessageBox("重启", "核心已更新", "立即重启", [&] { ++runs; }, true);
    BaseMessageBox* exclusive = window->currentMessageBox();
    ASSERT_NE(exclusive, nullptr);
    EXPECT_EQ(buttonsOf(exclusive).size(), 1);
    EXPECT_EQ(buttonsOf(exclusive).first()->size(), QSize(240, 40));
    EXPECT_EQ(exclusive->width(), 280);

    // Dropped while it is up: not shown, its callbacks never run, the drop logged with its title.
    auto counted = std::make_shared<int>(0);
    window->showMessageBox("游戏时间已耗尽", "x", "前往购买", [counted] { ++*counted; }, "取消",
                           [counted] { ++*counted; }, false);
    EXPECT_EQ(window->currentMessageBox(), exclusive);
    // Each callback held its own copy of the pointer. A count of 1 proves that both were destroyed
    // with the dropped request; a callback still kept somewhere would make it 2 or 3.
    EXPECT_EQ(counted.use_count(), 1);
    EXPECT_EQ(log.count("Message box \"游戏时间已耗尽\" dropped"), 1);
    EXPECT_EQ(window->findChildren<BaseMessageBox*>().size(), 1);

    buttonsOf(exclusive).first()->click();
    flush();
    EXPECT_EQ(runs, 1);
    // Clicking the button has to lift the exclusive state as well as run the callback, or every
    // later request would be dropped.
    EXPECT_FALSE(window->isExclusiveMessageBoxShown());

    // Requests work again; two in a row leave only the second.
    window->showMessageBox("提示", "first", "确认", nullptr, "取消", nullptr, false);
    window->showMessageBox("提示", "second", "确认", nullptr, "取消", nullptr, false);
    flush();
    ASSERT_EQ(window->findChildren<BaseMessageBox*>().size(), 1);
    BaseMessageBox* second = window->currentMessageBox();
    const QList<QPushButton*> two = buttonsOf(second);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0]->text(), "取消");
    EXPECT_EQ(two[1]->text(), "确认");
    // Both positions are mapped into the box before they are compared, so this checks the order on
    // screen, which the order of the list does not prove.
    EXPECT_LT(two[0]->mapTo(second, QPoint()).x(), two[1]->mapTo(second, QPoint()).x());
    EXPECT_EQ(two[0]->size(), QSize(110, 36));
    EXPECT_EQ(two[1]->size(), QSize(110, 36));

    // Empty button texts ask for a box without buttons. It can't be answered by a click, so
    // closeMessageBox() takes it down.
    window->showMessageBox("提示", "none", QString(), nullptr, QString(), nullptr, false);
    flush();
    EXPECT_TRUE(buttonsOf(window->currentMessageBox()).isEmpty());
    window->closeMessageBox();
    flush();
    EXPECT_EQ(window->currentMessageBox(), nullptr);
    EXPECT_TRUE(window->findChildren<BaseMessageBox*>().isEmpty());
}

// The data controller keeps track of whether it opened the loading popup itself. That decides what
// hideLoading() may close, and why its own popup goes away when it shows something else.
TEST_F(LauncherWindow, LoadingAndTheDataControllersOwnPopup) {
    // Hiding when nothing is shown must be harmless and must not create a popup.
    window->showLoading(false, QString());
    flush();
    EXPECT_EQ(window->loadingPopup(), nullptr);

    // Opened by another part directly on the window: the controller leaves it.
    window->showLoading(true, "开始调度");
    ASSERT_NE(window->loadingPopup(), nullptr);
    EXPECT_EQ(window->loadingPopup()->size(), QSize(280, 146));
    // The controller did not open this popup, so its hide request leaves it standing; the window's
    // own call below removes it.
    controller->hideLoading();
    flush();
    EXPECT_NE(window->loadingPopup(), nullptr);
    window->showLoading(false, QString());
    flush();
    EXPECT_EQ(window->loadingPopup(), nullptr);

    const std::function<void()> asks[] = {
        [&] { controller->showMessageBox("t", "c", "好的", nullptr, QString(), nullptr, false); },
        [&] { controller->showSingleButtonMessageBox("t", "c", "好的", nullptr, false); },
        [&] { controller->showToast("toast", false, 1500); },
        [&] { controller->showInformationDialog("说明", "内容"); },
    };
    // Every request in the table must first take down the controller's loading popup, which would
    // otherwise stay up together with the message. Both the window's popup and the controller's
    // own flag have to be cleared.
    for (const auto& ask : asks) {
        controller->showLoading(true, "加载中...");
        ASSERT_NE(window->loadingPopup(), nullptr);
        ask();
        flush();
        EXPECT_EQ(window->loadingPopup(), nullptr);
        EXPECT_FALSE(controller->isLoadingShown());
    }
    // The newest information dialog wins; toasts are at most 366 wide.
    controller->showInformationDialog("第二", "内容");
    flush();
    // The last request in the table left an information dialog open, so one remaining dialog means
    // the new one replaced it.
    EXPECT_EQ(window->findChildren<BaseInformationDialog*>().size(), 1);
    for (ToastMessageBox* toast : window->findChildren<ToastMessageBox*>()) {
        EXPECT_LE(toast->maximumWidth(), 366);
    }
}

class RecordingSettings : public Business::Settings::SettingsController {
public:
    void dialogClosed() override {
        ++closes;
        SettingsController::dialogClosed();
    }
    void changedGameScreenshotSaveDirectory_slot() override { ++choices; }
    int closes = 0;
    int choices = 0;
};

TEST_F(LauncherWindow, TheSettingsWindowsPlace) {
    controller->showSettings(true);
    // The repeated call must not build a second window; the single SettingsView found below
    // confirms it.
    controller->showSettings(true);
    // The guarded pointers turn null on destruction, so the test can tell deleted objects from
    // ones the controller merely forgot.
    QPointer<BaseRoundedDialog> dialog = controller->settingsWindow();
    QPointer<Business::Settings::SettingsController> settings = controller->settings();
    ASSERT_FALSE(dialog.isNull());
    ASSERT_FALSE(settings.isNull());
    EXPECT_EQ(dialog->parentWidget(), window.data());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChildren<View::Settings::SettingsView*>().size(), 1);
    EXPECT_EQ(dialog->layout()->contentsMargins(), QMargins());

    // The view's close goes through the controller, which closes the window and goes with it.
    emit dialog->findChild<View::Settings::SettingsView*>()->closed();
    flush();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(settings.isNull());
    EXPECT_EQ(controller->settingsWindow(), nullptr);
    EXPECT_EQ(controller->settings(), nullptr);
    // After the close, a fresh settings window can be opened, and showSettings(false) is the
    // second way to close it.
    controller->showSettings(true);
    EXPECT_NE(controller->settingsWindow(), nullptr);
    controller->showSettings(false);
    flush();
    EXPECT_EQ(controller->settingsWindow(), nullptr);

    // An unwritable folder: confirming asks for another folder, unless the window has gone.
    controller->showSettings(true);
    // The signal is raised by hand in place of a real folder that can't be written to.
    emit controller->settings()->requestHanldeNonWriteableDirectory();
    BaseMessageBox* box = window->currentMessageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(buttonsOf(box).size(), 2);
    EXPECT_EQ(buttonsOf(box)[0]->text(), "取消修改");
    EXPECT_EQ(buttonsOf(box)[1]->text(), "好的");
    // The settings go while the box is still open. The box is the launcher's, so it survives, and
    // its confirm callback then runs with no settings controller to talk to.
    controller->showSettings(false);
    flush();
    buttonsOf(box)[1]->click();
    flush();
    EXPECT_EQ(controller->settings(), nullptr);
}

// A forced logout must not delete the settings window directly: the controller's requestClose has
// to be emitted while the dialog still exists.
TEST_F(LauncherWindow, AKickedLogoutClosesTheSettingsThroughTheirController) {
    controller->showSettings(true);
    QPointer<BaseRoundedDialog> dialog = controller->settingsWindow();
    ASSERT_FALSE(dialog.isNull());
    QStringList order;
    // The lambda runs directly inside the emit, so it records the state at that very moment. The
    // comparison with a one-entry list also fails if the close is requested twice.
    QObject::connect(controller->settings(), &Business::Settings::SettingsController::requestClose,
                     [&] { order << (dialog.isNull() ? "closed" : "asked while open"); });
    controller->triggerLogoutIsKicked_slot();
    flush();
    EXPECT_EQ(order, QStringList{"asked while open"});
    EXPECT_TRUE(dialog.isNull());

    // Without a settings window it only hides its loading popup.
    controller->showLoading(true, "x");
    controller->triggerLogoutIsKicked_slot();
    flush();
    EXPECT_EQ(window->loadingPopup(), nullptr);
}

TEST_F(LauncherWindow, TheToastsOfTheWindowsEvents) {
    // Cleared first, so that the check below can't pass on text left by something else.
    QGuiApplication::clipboard()->clear();
    controller->mailClicked_slot("service@veyra.example");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "service@veyra.example");
    QList<ToastMessageBox*> toasts = window->findChildren<ToastMessageBox*>();
    ASSERT_EQ(toasts.size(), 1);

    // A screen's DPI change: repaint, sync, then the signal, each queued; the toast after it.
    QSignalSpy dpi(window.data(), &MainWindow::dpiChanged);
    emit window->screen()->logicalDotsPerInchChanged(120);
    // Nothing has been delivered yet; if the steps were direct calls, the count would already be
    // 1.
    EXPECT_EQ(dpi.count(), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dpi.count(), 1);
    // The toast of the copied mail address is still there, so the second one belongs to the DPI
    // change.
    EXPECT_EQ(window->findChildren<ToastMessageBox*>().size(), 2);
}

// The report reaches the window through a shared source. A log-off is ignored, while a shut-down
// makes the window emit quitApp once.
TEST_F(LauncherWindow, TheEndOfTheSessionQuitsOnlyAtAShutDown) {
    QSignalSpy quit(window.data(), &MainWindowController::quitApp);
    winplatform::SessionEndSource::instance()->report(winplatform::SessionEndSource::Kind::LogOff);
    EXPECT_EQ(quit.count(), 0);
    winplatform::SessionEndSource::instance()->report(winplatform::SessionEndSource::Kind::ShutDown);
    EXPECT_EQ(quit.count(), 1);
    // What the session manager's request is taken as.
    EXPECT_EQ(winplatform::SessionEndSource::classify(), winplatform::SessionEndSource::Kind::ShutDown);
}

TEST_F(LauncherWindow, TheTopBarDragsTheWindowAndItsButtonsTakeTheirClicks) {
    FramelessWidgetsHelper* helper = FramelessWidgetsHelper::get(window);
    // Asking for the helper from a nested widget yields the one of its top-level window, so both
    // share one title bar and one list of clickable widgets.
    EXPECT_EQ(helper, FramelessWidgetsHelper::get(window->homePageWidget()));
    EXPECT_TRUE(helper->isWindowFixedSize());
    EXPECT_EQ(helper->titleBarWidget(), window->topBar());
    EXPECT_EQ(window->topBar()->geometry(), QRect(0, 0, 1080, 44));
    EXPECT_TRUE(helper->isHitTestVisible(window->minimizeButton()));
    EXPECT_TRUE(helper->isHitTestVisible(window->closeButton()));
    EXPECT_EQ(window->minimizeButton()->size(), QSize(24, 24));

    QSignalSpy moves(helper, &FramelessWidgetsHelper::systemMoveRequested);
    QSignalSpy minimised(window.data(), &MainWindow::clickedMinimized);
    // The press goes to the native window rather than to a widget, so it passes through the kit's
    // hit test. The point (300, 20) is inside the 1080 by 44 bar and away from its buttons, so it
    // starts a move.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(moves.count(), 1);
    const QPoint onButton = window->minimizeButton()->mapTo(window, window->minimizeButton()->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton);
    // Still 1: the press on a marked button reached the button and did not start a drag.
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(minimised.count(), 1);

    // A widget laid over the bar (a web view's navigation button) is clickable only while marked.
    auto* button = new QPushButton("返回", window->topBar());
    // The button covers x 500 to 539 and y 10 to 33, inside the bar, so the point (520, 20) used
    // below lies on it.
    button->setGeometry(500, 10, 40, 24);
    button->show();
    MainWindow::setHitTestVisible(window, button, true);
    EXPECT_TRUE(helper->isHitTestVisible(button));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(520, 20));
    EXPECT_EQ(moves.count(), 1);
    MainWindow::setHitTestVisible(window, button, false);
    EXPECT_FALSE(helper->isHitTestVisible(button));
    EXPECT_FALSE(helper->hitTestVisibleObjects().contains(button));
    // The same press as before, but on an unmarked widget, now counts as the bar and raises the
    // moves to 2.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(520, 20));
    EXPECT_EQ(moves.count(), 2);
    delete button;
    // Back to the bar's own minimise and close buttons; a deleted widget must not stay in the
    // list.
    EXPECT_EQ(helper->hitTestVisibleObjects().size(), 2);

    // The top bar's styles over the launch screen and over the home page.
    window->setLaunchScreenVisible(true);
    EXPECT_TRUE(window->minimizeButton()->styleSheet().contains(":/images/icon_minimized_dark.png"));
    window->setLaunchScreenVisible(false);
    EXPECT_TRUE(window->closeButton()->styleSheet().contains(":/images/icon_close.png"));
    EXPECT_TRUE(window->topBar()->styleSheet().contains("qlineargradient"));
}

// Uses the manager directly on a bare window. With a 6 pixel border and a 40 pixel title area on
// 400 by 300, a press is sorted by position: a marked widget keeps it, the border resizes if
// allowed, the title area moves, and the rest is left to the content.
TEST(FramelessWindows, ANativeWindowsTitleAreaAndBorders) {
    QWidget widget;
    widget.resize(400, 300);
    widget.show();
    // The native window exists once the widget has been shown; before that windowHandle() would
    // return null.
    QWindow* native = widget.windowHandle();
    ASSERT_NE(native, nullptr);
    FramelessWindowsManager* manager = FramelessWindowsManager::instance();
    manager->addWindow(native);
    manager->setResizeBorderThickness(native, 6);
    manager->setTitleBarHeight(native, 40);
    manager->setResizable(native, false);
    auto* button = new QPushButton(&widget);
    button->setGeometry(350, 5, 30, 30);
    button->show();
    manager->setHitTestVisible(native, button, true);
    EXPECT_TRUE(native->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(manager->resizeBorderThickness(native), 6);
    EXPECT_EQ(manager->titleBarHeight(native), 40);
    EXPECT_FALSE(manager->isResizable(native));
    EXPECT_TRUE(manager->isHitTestVisible(native, button));

    QSignalSpy moves(manager, &FramelessWindowsManager::systemMoveRequested);
    QList<Qt::Edges> resizes;
    // The manager outlives this test, so the widget is given as context: the connection ends with
    // it and the lambda can't run later on a dead list.
    QObject::connect(manager, &FramelessWindowsManager::systemResizeRequested, &widget,
                     [&](QWindow*, Qt::Edges edges) { resizes << edges; });
    // Four presses, one move: (100, 20) is in the title area, (360, 20) is on the marked button,
    // (100, 200) is content, and (2, 200) is in the left border of a window that is not resizable.
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, QPoint(360, 20));
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, QPoint(2, 200));
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(resizes.count(), 0);
    manager->setResizable(native, true);
    QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, QPoint(2, 298));
    // With resizing allowed, (2, 298) is within 6 pixels of both the left edge at 0 and the bottom
    // at 300, so both edges are reported together.
    EXPECT_EQ(resizes, (QList<Qt::Edges>{Qt::LeftEdge | Qt::BottomEdge}));
    // The manager is shared, so the window is taken out again before the widget is destroyed.
    manager->removeWindow(native);
    EXPECT_FALSE(manager->hasWindow(native));
}

// The manager is given no window; it finds the launcher through the scope the fixture filled, and
// its popups are then read back from that launcher.
TEST_F(LauncherWindow, TheWindowManagerShowsItsPopupsOnTheLauncher) {
    NimbraWindowManager manager;
    QSignalSpy screens(&manager, &NimbraWindowManager::triggerScreenChanged);
    manager.showMainWindow();
    manager.showLoading(true, "加载中...");
    ASSERT_NE(window->loadingPopup(), nullptr);
    EXPECT_TRUE(window->loadingPopup()->isVisible());
    int confirms = 0;
    manager.showMessageBox("提示", "内容", "确认", [&] { ++confirms; }, "取消", nullptr);
    ASSERT_NE(window->currentMessageBox(), nullptr);
    // Index 1 is the confirm button, after cancel. The callback runs within the click, so no flush
    // is needed before the count.
    buttonsOf(window->currentMessageBox())[1]->click();
    EXPECT_EQ(confirms, 1);
    manager.showInformationDialog("说明", "内容");
    EXPECT_NE(window->currentInformationDialog(), nullptr);
    manager.showErrorToast("购买失败", true);
    EXPECT_EQ(window->findChildren<ToastMessageBox*>().size(), 1);
    // The window's signal must come out again as the manager's own, once.
    emit window->triggerScreenChanged(window->screen());
    EXPECT_EQ(screens.count(), 1);
}

TEST_F(LauncherWindow, ScreenshotOfTheCloseTips) {
    window->setBackgroundPicture(QString());
    window->setLaunchScreenVisible(false);
    window->homePageWidget()->setHomeContentVisible(true);
    setClose(true, 0);
    window->closeButton()->click();
    ASSERT_NE(window->closeTipsDialog(), nullptr);
    // The wait keeps events running until the label has a picture, so the shot isn't taken over an
    // empty background.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !window->homePageWidget()->backgroundLabel()->pixmap(Qt::ReturnByValue).isNull(); },
        kWaitMs));
    flush();
    const QImage shot = window->grab().toImage();
    // grab() gives device pixels, so this size assumes a scale of 1; at a scale of 2 the image
    // would be 2160 by 1240.
    EXPECT_EQ(shot.size(), QSize(1080, 620));
    // The picture is kept for people to look at; the test checks its size and that it was saved,
    // not its pixels.
    ASSERT_TRUE(shot.save(artifactPath("launcher-close-tips.png")));
}

TEST(SystemTrayMenu, EntriesAndClicks) {
    SystemTray tray;
    QObject receiver;
    // An entry without text or without a slot is skipped, so the menu stays empty after both
    // calls.
    tray.addAction(QString(), &receiver, SLOT(deleteLater()), QString());
    tray.addAction("空", &receiver, nullptr, QString());
    EXPECT_TRUE(tray.menu()->actions().isEmpty());
    // deleteLater() merely serves as a slot that a plain QObject has. Don't trigger this action in
    // the test: the receiver is on the stack and must not be deleted that way.
    tray.addAction("打开", &receiver, SLOT(deleteLater()), ":/logo/logo.png");
    ASSERT_EQ(tray.menu()->actions().size(), 1);
    QAction* action = tray.menu()->actions().first();
    // The tray owns its actions, so they go with it.
    EXPECT_EQ(action->parent(), &tray);
    EXPECT_FALSE(action->icon().isNull());

    QSignalSpy left(&tray, &SystemTray::leftButtonClick);
    // The handler is called directly, so no real tray icon has to be clicked. Of the reasons
    // tried, Trigger alone counts as a left click; a double click does not.
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context}) {
        tray.onActivated(reason);
    }
    EXPECT_EQ(left.count(), 0);
    tray.onActivated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(left.count(), 1);
}

}  // namespace

namespace {

// An account SDK whose web views have the given navigation buttons.
class NavigatingSdk : public OstrelSDKWrapper {
public:
    // Answers for the one registered view and gives an empty list for others, so buttons are
    // marked only if the manager asks about the right view.
    QList<QWidget*> webViewNavigationButtons(QObject* webView) const override {
        return webView == view ? buttons : QList<QWidget*>{};
    }
    // Neither the view nor the buttons are owned here; the test creates and deletes them.
    QObject* view = nullptr;
    QList<QWidget*> buttons;
};

TEST_F(LauncherWindow, AWebViewOnTheLauncherFillsItAndItsNavigationButtonsTakeClicksWhileShown) {
    // Declared before the scope that points to it, so it is destroyed after that scope has ended.
    NavigatingSdk sdk;
    NimbraApp::ComponentScope withSdk;
    withSdk.setOstrelSdkWrapper(&sdk);
    NimbraWindowManager manager;
    manager.showMainWindow();
    // Created without a parent, so that the checks below show it was showWebview() that placed it
    // on the launcher and sized it to fill the window.
    auto* view = new QWidget();
    auto* back = new QPushButton(view);
    auto* close = new QPushButton(view);
    sdk.view = view;
    sdk.buttons = {back, close};
    FramelessWidgetsHelper* helper = FramelessWidgetsHelper::get(window);

    manager.showWebview(view);
    EXPECT_EQ(view->parentWidget(), window.data());
    EXPECT_EQ(view->size(), window->size());
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(helper->isHitTestVisible(back));
    EXPECT_TRUE(helper->isHitTestVisible(close));

    manager.hideWebview(view);
    // Hiding has to take the marks back, or the spots of the hidden buttons would stay exempt from
    // dragging.
    EXPECT_FALSE(helper->isHitTestVisible(back));
    EXPECT_FALSE(helper->isHitTestVisible(close));
    EXPECT_EQ(view->parentWidget(), window.data()) << "the view itself is its owner's";
    EXPECT_EQ(stepMessages().filter("webview on window manager."),
              (QStringList{"Show webview on window manager.", "Hide webview on window manager."}));
    // Hiding does not delete the view, so the test does; its two buttons are its children and go
    // with it.
    delete view;
}

}  // namespace
