// The settings window over the real launcher window: its side bar and sections, and the settings
// controller's loading, folder handling and writing on close, with the recording telemetry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <functional>
#include <memory>

#include "../Business/TelemetryFixture.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/Settings/SettingsController.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "Dialogs/BaseMessageBox.h"
#include "Dialogs/BaseRoundedDialog.h"
#include "Doubles.h"
#include "NimbraApp.h"
#include "View/HomePageWalletBoard.h"
#include "View/HomePageWidget.h"
#include "View/MainWindowController.h"
#include "View/ResolutionOptionItem.h"
#include "View/Settings/AboutView.h"
#include "View/Settings/AccountInfoView.h"
#include "View/Settings/AppSettingView.h"
#include "View/Settings/GameSettingView.h"
#include "View/Settings/SettingsView.h"
#include "View/Settings/SideBar.h"
#include "Widgets/ScrollArea.h"
#include "Widgets/ToastMessageBox.h"
#include "win/registry.h"

namespace {

using Business::Settings::SettingsController;
using namespace View::Settings;

// An upper limit, not a delay: qWaitForWindowExposed returns as soon as the window is exposed, so
// only a failing run takes the full five seconds.
constexpr int kWaitMs = 5000;
// Where runValue() looks for the value named after the application. The doubled backslashes are
// C++ escapes; the key itself has single ones.
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Three rounds, because an event handled in one round may post another or call deleteLater(). The
// deferred deletions are sent explicitly, since processEvents() by itself can leave such objects
// alive, and then a QPointer checked afterwards would still be set. A chain longer than three
// rounds is not fully drained.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Records the URLs handed to the desktop services.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival, so the size tells how many times a folder was opened.
    QList<QUrl> urls;
public slots:
    // Found by its name: setUrlHandler() is given the string "open". It must stay a slot, and a
    // new name has to be changed in that string too, which the compiler does not check.
    void open(const QUrl& url) { urls << url; }
};

// Tests reach the settings in two ways. open() and close() drive a bare SettingsView and its
// controller without a dialog; tests that make a MainWindowDataController go through
// showSettings() and leave the members view and controller null. Both ways read and write the one
// ConfigCenter instance, so whatever a test stores there has to be put back in TearDown().
class SettingsWindow : public BusinessTest::TelemetryFixture {
protected:
    // The base fixture comes first because the scope used here is its own. The launcher window and
    // the doubles are registered before the window is shown and before a settings controller
    // exists.
    void SetUp() override {
        TelemetryFixture::SetUp();
        window = new MainWindowController();
        scope.setMainWindowController(window);
        manager.window = window.data();
        scope.setWindowManager(&manager).setFunctionSwitchCenter(&switches);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWaitMs));
        screen = BusinessDataOperator::getCurrentScreenResolution();
        // The two window sizes are computed from this one, so without a valid screen every later
        // expectation would be meaningless.
        ASSERT_TRUE(screen.isValid());
        // Both sizes follow the screen, so they are smaller than it whatever it measures. The
        // integer division cuts off, while QSize's own division rounds: a screen of 801 x 601
        // gives 600 x 450 here and 401 x 301 for the small one.
        large = QSize(screen.width() * 3 / 4, screen.height() * 3 / 4);
        small = screen / 2;
        setBoxWith(true);
        // An invalid size stands for nothing stored. Without this, a size left in the
        // configuration would decide which mode is selected first.
        ConfigCenter::instance()->setGameWindowSize(QSize());
    }
    // The order matters: close() lets the controller write its settings, so the configuration is
    // put back only after it, and the launcher window is deleted after the settings that ran over
    // it.
    void TearDown() override {
        // The chooser a test installs captures that test's local variables by reference. An empty
        // one replaces it, so that nothing can call into a finished test.
        SettingsController::setDirectoryChooser({});
        // Needed for a test that stops at a failed ASSERT before its own unset; its recorder is a
        // local object that is gone by now.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        close();
        delete window.data();
        flush();
        ConfigCenter* config = ConfigCenter::instance();
        config->setGameWindowSize(QSize());
        config->setGameWindowExclusiveFullscreen(true);
        config->setCloseWindowBehavior(0);
        TelemetryFixture::TearDown();
    }
    // Serves the given values together with the two sizes and the keep-alive switch; insert()
    // replaces keys of the same name. The sizes are JSON text inside a string, not a JSON array: a
    // screen of 800 x 600 gives ["600*450", "400*300"]. Controllers that are to see the values
    // have to be made afterwards.
    void setBoxWith(bool keepAlive, QJsonObject values = {}) {
        values.insert("pc_resolutions", QStringLiteral(R"(["%1*%2", "%3*%4"])")
                                            .arg(large.width())
                                            .arg(large.height())
                                            .arg(small.width())
                                            .arg(small.height()));
        values.insert("game_keep_alive_setting", keepAlive);
        setBox(values);
    }
    // A new window and its controller, as each opening makes them.
    void open() {
        // An opening that is still there is closed first, so its changes are in the configuration
        // before the new controller loads from it.
        close();
        view = new SettingsView();
        view->initUi();
        controller = std::make_unique<SettingsController>();
        controller->bindView(view);
    }
    // Calls dialogClosed() before dropping the controller, because that call is what writes and
    // reports the settings; a bare controller.reset() writes nothing. The controller goes before
    // its view, so it does not outlive the widgets it is bound to. With nothing open it merely
    // deletes a null pointer, which is why TearDown() can call it after a test has closed already.
    void close() {
        if (controller) {
            controller->dialogClosed();
            controller.reset();
        }
        delete view.data();
        flush();
    }
    // A button group lists its buttons in the order they were added, so the result can be compared
    // with the expected entries as a list.
    QStringList sideBarNames() const {
        QStringList names;
        for (QAbstractButton* button : view->sideBar()->buttonGroup()->buttons()) {
            names << button->text();
        }
        return names;
    }
    // Gives the "cBody" objects of the logs with this action id, in the order they were recorded.
    // A log without a body still adds an empty object, so the size of the list equals the number
    // of such reports.
    QList<QJsonObject> bodies(int actionId) const {
        QList<QJsonObject> list;
        for (const QJsonObject& log : logInfos()) {
            if (log["actionId"].toInt() == actionId) {
                list << log["cBody"].toObject();
            }
        }
        return list;
    }
    int count(int actionId) const { return actionIds().count(actionId); }
    // Asks the view again at each call, because a screen change destroys the items and builds new
    // ones. Don't keep the returned pointers across such a change.
    QList<ResolutionOptionItem*> modeItems() const { return view->gameSettingView()->displayModeItems(); }
    // A value that can't be read comes back as a null string. Qt compares null and empty strings
    // as equal, so a check against QString() would accept a stored empty value too.
    static QString runValue() {
        QString value;
        return win::readRegistryString(kRunKey, QCoreApplication::applicationName(), &value) ? value
                                                                                             : QString();
    }

    // Must stay declared before the manager, which is initialised with it; members are built in
    // the order of their declaration.
    BusinessTest::CallLog log;
    BusinessTest::NimbraWindowManagerDouble manager{log};
    // Its list "shielded" holds the ids of the features that are switched off. Tests set it before
    // open(), so that the new view and controller start with it.
    BusinessTest::FunctionSwitchCenterDouble switches;
    // A guarded pointer that becomes null when the window is deleted elsewhere, which makes the
    // delete in TearDown() valid in either case. The view below is held in the same way.
    QPointer<MainWindowController> window;
    QPointer<SettingsView> view;
    std::unique_ptr<SettingsController> controller;
    QSize screen;
    QSize large;
    QSize small;
};

TEST_F(SettingsWindow, LoadingSelectsTheStoredModeOrItsStandIn) {
    const BusinessDataOperator::ResolutionOptions options = BusinessDataOperator::getResolutionOptions();
    // The screen's own size comes first although the box names just the other two. The indexes
    // used throughout these tests rest on this order: 0 is the full screen, 1 the large window, 2
    // the small one.
    ASSERT_EQ(options.sizes, (QList<QSize>{screen, large, small}));
    // A negative recommended index means that there is no recommendation, and then the first mode
    // stands in.
    const int standIn = options.recommendIndex >= 0 ? options.recommendIndex : 0;
    const struct {
        const char* name;
        QSize stored;
        int expected;
    } rows[] = {
        {"offered", small, 2},
        {"no longer offered", QSize(123, 45), standIn},
        {"none stored", QSize(), options.defaultIndex},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ConfigCenter::instance()->setGameWindowSize(row.stored);
        open();
        EXPECT_EQ(controller->displayModeIndexValue(), row.expected);
        // Guards the indexing below: row.expected must be one of 0, 1 and 2.
        ASSERT_EQ(modeItems().size(), 3);
        EXPECT_TRUE(modeItems()[row.expected]->radioButton()->isChecked());
        EXPECT_EQ(modeItems()[1]->radioButton()->text(),
                  QStringLiteral("%1 x %2").arg(large.width()).arg(large.height()));
        controller.reset();  // not closed: nothing is written between the rows
    }
}

TEST_F(SettingsWindow, AStoredKeepAliveOutsideTheChoicesShowsTheFirstAndIsRewrittenOnClose) {
    // Seven minutes is neither of the two choices. Nothing is clicked in this test, so the changed
    // value comes from loading and closing alone.
    ConfigCenter::instance()->setGameKeepAliveDuration(7);
    open();
    QButtonGroup* group = view->gameSettingView()->keepAliveGroup();
    ASSERT_EQ(group->buttons().size(), 2);
    EXPECT_EQ(group->button(0)->text(), QStringLiteral("5分钟"));
    EXPECT_EQ(group->button(1)->text(), QStringLiteral("10分钟"));
    EXPECT_TRUE(group->button(0)->isChecked());
    EXPECT_FALSE(view->gameSettingView()->keepAliveSection()->isHidden());
    close();
    EXPECT_EQ(ConfigCenter::instance()->gameKeepAliveDuration(), 5);
    ASSERT_EQ(bodies(115).size(), 1);
    // The configuration counts minutes and the reports count seconds: 7 * 60 = 420 before and 5 *
    // 60 = 300 after.
    EXPECT_EQ(bodies(115)[0]["stay_active_before"].toInt(), 420);
    EXPECT_EQ(bodies(115)[0]["stay_active_after"].toInt(), 300);
    // Starts as false, so the test also fails when no 428 report names this setting. In these
    // reports the values are strings, while the 115 report above carries them as numbers.
    bool stayReported = false;
    for (const QJsonObject& body : bodies(428)) {
        if (body["SettingName"].toString() == "stayactive_time") {
            stayReported = body["before"].toString() == "420" && body["after"].toString() == "300";
        }
    }
    EXPECT_TRUE(stayReported);
}

TEST_F(SettingsWindow, FeatureSwitchesDecideTheSectionsAndRows) {
    open();
    EXPECT_EQ(sideBarNames(), (QStringList{"游戏设置", "账户设置", "软件设置", "关于"}));
    // isHidden() is asked instead of isVisible() because open() does not show the view:
    // isVisible() would be false for every part, whereas isHidden() tells which child was hidden
    // on purpose.
    EXPECT_FALSE(view->accountInfoView()->isHidden());
    EXPECT_FALSE(view->gameSettingView()->recommendNodeSection()->isHidden());

    // With these four ids switched off, the account section loses all it has to show and goes
    // together with its side-bar entry, and the recommended-node row goes as well. The view is
    // opened anew so that it is built with the new list.
    switches.shielded = {4, 5, 6, 10};
    open();
    EXPECT_EQ(sideBarNames(), (QStringList{"游戏设置", "软件设置", "关于"}));
    // The size is tested first, so the button is not touched when the bar came out with another
    // number of entries. With the account entry gone, the first entry still has id 0 and is
    // checked.
    EXPECT_TRUE(sideBarNames().size() == 3 && view->sideBar()->buttonGroup()->button(0)->isChecked());
    EXPECT_TRUE(view->accountInfoView()->isHidden());
    EXPECT_TRUE(view->gameSettingView()->recommendNodeSection()->isHidden());

    // Only the free-time record: its button alone in the record part.
    switches.shielded = {4, 5};
    open();
    AccountInfoView* account = view->accountInfoView();
    EXPECT_FALSE(account->isHidden());
    EXPECT_TRUE(account->accountPart()->isHidden());
    EXPECT_FALSE(account->recordPart()->isHidden());
    EXPECT_FALSE(account->freeTimeButton()->isHidden());
    EXPECT_TRUE(account->coinsButton()->isHidden());
}

TEST_F(SettingsWindow, ClosingStoresTheModeAndReportsItOnce) {
    ConfigCenter* config = ConfigCenter::instance();
    // No stored size: the selected mode is stored with its reports.
    open();
    // Index 2 is the small window, so closing has to store both a new size and the full-screen
    // flag as off.
    view->gameSettingView()->displayModeItems()[2]->radioButton()->click();
    close();
    EXPECT_FALSE(config->gameWindowExclusiveFullscreen());
    EXPECT_EQ(config->gameWindowSize(), small);
    EXPECT_EQ(count(417), 1);
    QStringList kinds;
    // Collects the 428 reports in the order they were written. The comparison below therefore
    // checks that there are exactly two and that the window type comes before the size.
    for (const QJsonObject& body : bodies(428)) {
        kinds << body["SettingName"].toString();
        EXPECT_EQ(body["source"].toInt(), 1);
    }
    EXPECT_EQ(kinds, (QStringList{"window_type", "sci_type"}));

    // Unchanged: nothing written, nothing reported.
    const int before = int(events.records().size());
    open();
    close();
    EXPECT_EQ(int(events.records().size()), before);

    // Mode 0 stores full screen on.
    open();
    // The full-screen mode is stored with a size too, the screen's own, so a later opening finds a
    // stored size instead of none.
    modeItems()[0]->radioButton()->click();
    close();
    EXPECT_TRUE(config->gameWindowExclusiveFullscreen());
    EXPECT_EQ(config->gameWindowSize(), screen);
}

TEST_F(SettingsWindow, StartWithTheSessionWritesTheRunValueAndTheAutostartEntry) {
    // Turning the option on leaves two traces, the run value and this entry file. Both are checked
    // after switching on and again after switching off.
    const QString entry = win::autostartEntryPath(QCoreApplication::applicationName());
    open();
    EXPECT_FALSE(view->appSettingView()->autoRunCheckBox()->isChecked());
    view->appSettingView()->autoRunCheckBox()->click();
    close();
    QString path = QCoreApplication::applicationFilePath();
    // The run value holds the path with backslashes and in quotes, so /opt/app/test is stored as
    // "\opt\app\test". The entry file keeps the forward slashes in its Exec line.
    path.replace('/', '\\');
    EXPECT_EQ(runValue(), QStringLiteral("\"%1\"").arg(path));
    EXPECT_TRUE(isAutoRunEnabled(QCoreApplication::applicationName()));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        QStringLiteral("Exec=\"%1\"").arg(QCoreApplication::applicationFilePath()).toUtf8()));
    file.close();
    ASSERT_EQ(bodies(115).size(), 1);
    // Accepts either form of the value: toBool() gives false for a number, and toInt() gives 0 for
    // a boolean, so one test alone would reject the other form.
    EXPECT_TRUE(bodies(115)[0]["auto_run_after"].toBool() || bodies(115)[0]["auto_run_after"].toInt() == 1);

    // The second opening must find the box checked from what was stored. Unchecking it and closing
    // has to remove both the value and the file.
    open();
    EXPECT_TRUE(view->appSettingView()->autoRunCheckBox()->isChecked());
    view->appSettingView()->autoRunCheckBox()->click();
    close();
    EXPECT_EQ(runValue(), QString());
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(SettingsWindow, AnUnwritableRunStoreReportsTheStateItReallyHolds) {
    // A folder where the store's file belongs: it can be neither read nor replaced.
    QFile::remove(win::registryFilePath());
    // mkpath() fails where a plain file is in the way, so a store left by an earlier write is
    // removed first.
    ASSERT_TRUE(QDir().mkpath(win::registryFilePath()));
    open();
    view->appSettingView()->autoRunCheckBox()->click();
    close();
    EXPECT_FALSE(isAutoRunEnabled(QCoreApplication::applicationName()));
    // The box was clicked, but the write could not succeed, so the state before and after is the
    // same: off. Neither the summary report nor a single "auto_run" report may claim a change.
    EXPECT_EQ(count(115), 0);
    for (const QJsonObject& body : bodies(428)) {
        EXPECT_NE(body["SettingName"].toString(), "auto_run");
    }
}

TEST_F(SettingsWindow, TheScreenshotFolderDialogSpeaksChineseAndItsCancelKeepsTheFolder) {
    // Owned here for this test alone: destroying a QTranslator also takes it out of the
    // application, so later tests see Qt's own texts again.
    std::unique_ptr<QTranslator> translation(NimbraApp::installQtTranslations());
    ASSERT_NE(translation, nullptr) << "Qt's Chinese translation is missing";
    const QString before = ConfigCenter::instance()->saveGameScreenshotDirectory();
    open();
    QStringList buttons;
    QString title;
    bool clicked = false;
    // The system's own chooser: the player reads its buttons and presses "取消" where it is drawn.
    std::function<void()> answer = [&] {
        // No dialog may be up yet when the timer fires. In that case the function queues itself
        // again and looks once more on the next turn of the event loop, which the modal dialog
        // itself keeps running.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            QTimer::singleShot(0, answer);
            return;
        }
        title = dialog->windowTitle();
        QPushButton* cancel = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            // Skips buttons that exist in the dialog but are hidden, since the player can't read
            // those.
            if (button->isVisibleTo(dialog)) {
                buttons << button->text();
                // Only the beginning is compared, because the text may carry a shortcut behind it,
                // as in "取消(&C)".
                if (button->text().startsWith(QStringLiteral("取消"))) {
                    cancel = button;
                }
            }
        }
        dialog->grab().save(QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts/screenshot-folder-dialog.png"));
        if (cancel != nullptr) {
            clicked = true;
            // The click goes to the dialog's native window at the centre of the button, so it
            // meets whatever is really drawn there, unlike a call of click() on the button.
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(dialog, cancel->rect().center()));
        }
        // The way out when no button was found or the click did not end the dialog. Without it the
        // modal loop would go on and the test would never return.
        if (dialog->isVisible()) {
            dialog->reject();
        }
    };
    // Saving an image does not create missing folders, so this has to come before the timer can
    // fire.
    QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts"));
    // The timer must be set before the signal: the modal dialog holds up the emit below until it
    // is closed, so nothing placed after it could answer the dialog.
    QTimer::singleShot(0, answer);
    emit view->gameSettingView()->changeFolderButton()->clicked();
    EXPECT_EQ(title, QStringLiteral("选择截图保存目录"));
    EXPECT_FALSE(buttons.filter(QRegularExpression(QStringLiteral("^选择"))).isEmpty())
        << buttons.join(' ').toStdString();
    EXPECT_TRUE(clicked) << buttons.join(' ').toStdString();
    for (const QString& text : buttons) {
        // Two Latin letters in a row are taken for untranslated text. A single shortcut letter,
        // such as the C in "取消(&C)", passes.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")))) << text.toStdString();
    }
    EXPECT_EQ(ConfigCenter::instance()->saveGameScreenshotDirectory(), before);
}

TEST_F(SettingsWindow, TheServiceMailIsTheRemoteConfigurationsAndWithoutOneTheRowCopiesNothing) {
    MainWindowDataController launcher;
    const struct {
        const char* name;
        QJsonValue value;  // undefined: the box has no such key
        QString shown;
    } rows[] = {
        {"configured", QStringLiteral("kefu@veyra.test"), QStringLiteral("kefu@veyra.test")},
        {"padded", QStringLiteral(" kefu@veyra.test "), QStringLiteral("kefu@veyra.test")},
        {"absent", QJsonValue::Undefined, QString()},
        {"empty", QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject mailValue;
        if (!row.value.isUndefined()) {
            mailValue.insert("customer_service_email", row.value);
        }
        // The box is served before showSettings(), so that the settings window of this row loads
        // this row's address.
        setBoxWith(true, mailValue);
        // A marker: if it is still on the clipboard afterwards, nothing was copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        launcher.showSettings(true);
        flush();
        // Hides the fixture's member of the same name, which stays null here because open() is not
        // used. The view is looked up inside the dialog the launcher made.
        auto* view = launcher.settingsWindow() != nullptr
                         ? launcher.settingsWindow()->findChild<SettingsView*>()
                         : nullptr;
        ASSERT_NE(view, nullptr);
        QPushButton* mail = view->aboutView()->mailButton();
        EXPECT_EQ(mail->text(), row.shown);
        // Takes away toasts left by the row before, so the count below belongs to this row's
        // click.
        qDeleteAll(window->findChildren<ToastMessageBox*>());
        if (!row.shown.isEmpty()) {
            // Where the player sees it: the about section brought up by its side-bar entry.
            view->sideBar()->items().value(QStringLiteral("关于"))->click();
            flush();
            ASSERT_TRUE(mail->isVisible());
            // The settings dialog lies inside the launcher window, so the click goes to that
            // window's handle with the button's centre mapped into its coordinates.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              mail->mapTo(window.data(), mail->rect().center()));
        } else {
            mail->click();
        }
        flush();
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  row.shown.isEmpty() ? QStringLiteral("before") : row.shown);
        const QList<ToastMessageBox*> toasts = window->findChildren<ToastMessageBox*>();
        // An address is copied and confirmed by one toast. Without an address the same click gives
        // neither a copy nor a toast.
        EXPECT_EQ(toasts.size(), row.shown.isEmpty() ? 0 : 1);
        launcher.showSettings(false);
        flush();
    }
}

TEST_F(SettingsWindow, TheScreenshotFolderChooser) {
    ConfigCenter* config = ConfigCenter::instance();
    const QString start = config->saveGameScreenshotDirectory();
    QStringList answers;
    int asked = 0;
    // Stands in for the system's folder dialog and checks its caption and starting folder at every
    // question. It hands out the prepared answers one by one; once they are used up it returns an
    // empty string, which counts as a cancel.
    SettingsController::setDirectoryChooser([&](const QString& caption, const QString& from) {
        EXPECT_EQ(caption, QStringLiteral("选择截图保存目录"));
        EXPECT_EQ(from, config->saveGameScreenshotDirectory());
        ++asked;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    const QString base = homePath() + QStringLiteral("/shots");
    // A plain file. A folder named below it, "a-file/sub", can't be created, which gives an
    // unwritable answer that does not depend on access rights.
    QFile blocker(homePath() + QStringLiteral("/a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString appName = QCoreApplication::applicationName();
    // The rows build on one another and must run in this order. Choosing base stores base plus the
    // application's name; choosing that folder again does not append the name a second time; the
    // unwritable answer leaves what the row before had stored.
    const struct {
        const char* name;
        QString answer;
        QString stored;
        bool unwritable;
    } rows[] = {
        {"cancelled", QString(), start, false},
        {"writable", base, base + "/" + appName, false},
        {"already named", base + "/" + appName, base + "/" + appName, false},
        {"unwritable", blocker.fileName() + "/sub", base + "/" + appName, true},
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so its count starts at zero.
        QSignalSpy refused(controller.get(), &SettingsController::requestHanldeNonWriteableDirectory);
        answers = QStringList{row.answer};
        emit view->gameSettingView()->changeFolderButton()->clicked();
        EXPECT_EQ(config->saveGameScreenshotDirectory(), row.stored);
        EXPECT_EQ(refused.count(), row.unwritable ? 1 : 0);
    }

    UrlRecorder recorder;
    // Takes over the opening of local files, so the click reaches the recorder and no file manager
    // is started.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    view->gameSettingView()->openFolderButton()->click();
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(base + "/" + appName));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // Through the launcher: "修改失败", whose "好的" asks again.
    close();
    MainWindowDataController launcher;
    launcher.showSettings(true);
    asked = 0;
    // One bad answer only. The message box's button asks a second time, the chooser then has
    // nothing left and cancels, and so the count ends at two instead of going round again.
    answers = QStringList{blocker.fileName() + "/sub"};
    launcher.settings()->changedGameScreenshotSaveDirectory_slot();
    BaseMessageBox* box = window->currentMessageBox();
    ASSERT_NE(box, nullptr);
    bool titled = false;
    QPushButton* ok = nullptr;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        titled = titled || label->text() == QStringLiteral("修改失败");
    }
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("好的")) {
            ok = button;
        }
    }
    EXPECT_TRUE(titled);
    ASSERT_NE(ok, nullptr);
    ok->click();
    flush();
    EXPECT_EQ(asked, 2);
    launcher.showSettings(false);
    flush();
}

TEST_F(SettingsWindow, AScreenChangeRebuildsTheModesAndKeepsTheChosenSize) {
    open();
    modeItems()[2]->radioButton()->click();
    ASSERT_EQ(controller->displayModeIndexValue(), 2);
    // Becomes null when the old item is destroyed, which proves that the rows were rebuilt and not
    // just updated.
    QPointer<ResolutionOptionItem> old = modeItems()[2];
    emit manager.triggerScreenChanged(nullptr);
    flush();
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(modeItems().size(), 3);
    // The screen has the same size as before, so the chosen small size is found again at index 2.
    EXPECT_EQ(controller->displayModeIndexValue(), 2);
    EXPECT_TRUE(modeItems()[2]->radioButton()->isChecked());
}

TEST_F(SettingsWindow, TheSideBarAndTheColumnFollowEachOther) {
    open();
    // The column needs a shown and laid-out view: the section positions and the scroll range used
    // below come from that layout.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.data(), kWaitMs));
    flush();
    SideBar* bar = view->sideBar();
    QScrollBar* scroll = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);

    bar->items().value("关于")->click();
    // A section near the end can't be brought to the top. With the section at y = 900 and a
    // maximum of 700, the bar stops at 700.
    EXPECT_EQ(scroll->value(), qMin(view->aboutView()->y(), scroll->maximum()));
    EXPECT_TRUE(bar->items().value("关于")->isChecked());

    // One pixel past the section's upper edge puts the top of the visible part inside that
    // section, which is what moves the mark in the side bar.
    scroll->setValue(view->appSettingView()->y() + 1);
    EXPECT_TRUE(bar->items().value("软件设置")->isChecked());
    scroll->setValue(view->gameSettingView()->y() + 1);
    EXPECT_TRUE(bar->items().value("游戏设置")->isChecked());
    // At the very bottom the last entry is checked, even when the top of the visible part still
    // lies in the section before it.
    scroll->setValue(scroll->maximum());
    EXPECT_TRUE(bar->items().value("关于")->isChecked());

    // A rebuilt bar checks its first item again.
    bar->indexListChanged_slot({"a", "b"});
    flush();
    ASSERT_EQ(bar->buttonGroup()->buttons().size(), 2);
    EXPECT_TRUE(bar->buttonGroup()->button(0)->isChecked());
    EXPECT_EQ(bar->buttonGroup()->button(0)->size(), QSize(108, 44));
}

TEST_F(SettingsWindow, TheGameSectionReportsClicksOnly) {
    open();
    GameSettingView* game = view->gameSettingView();
    QSignalSpy chosen(game, &GameSettingView::displayModeChanged);
    QSignalSpy previewIndex(game, &GameSettingView::triggerPreviewResolution);
    QSignalSpy preview(controller.get(), &SettingsController::requestPreviewGameWindow);
    // The way the controller sets the selection. It checks the row but must not emit
    // displayModeChanged, or a loaded value would come back as if the player had chosen it.
    game->displayModeChanged_slot(1);
    EXPECT_TRUE(modeItems()[1]->radioButton()->isChecked());
    EXPECT_EQ(chosen.count(), 0);
    modeItems()[2]->radioButton()->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), 2);

    EXPECT_EQ(modeItems()[0]->modeLabel()->text(), QStringLiteral("全屏"));
    EXPECT_EQ(modeItems()[1]->modeLabel()->text(), QStringLiteral("窗口"));
    EXPECT_EQ(modeItems()[0]->size(), QSize(240, 26));
    // Follows the request through both layers: the view turns the row's signal into its index, 2,
    // and the controller turns that index into the size to preview.
    emit modeItems()[2]->clickedPreviewButton();
    ASSERT_EQ(previewIndex.count(), 1);
    EXPECT_EQ(previewIndex[0][0].toInt(), 2);
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview[0][0].toSize(), small);

    // An index past the end leaves the marks.
    game->recommendResolutionIndexChanged_slot(1);
    game->recommendResolutionIndexChanged_slot(3);
    EXPECT_FALSE(modeItems()[1]->tag()->isHidden());
    // Unlike an index past the end, -1 takes the mark away: index 1 set it, 3 left it alone, and
    // -1 clears it.
    game->recommendResolutionIndexChanged_slot(-1);
    EXPECT_TRUE(modeItems()[1]->tag()->isHidden());
}

TEST_F(SettingsWindow, TheApplicationAndAboutSections) {
    AppSettingView app;
    app.initUi();
    QSignalSpy checked(&app, &AppSettingView::autoRunChecked);
    QSignalSpy mode(&app, &AppSettingView::closeModeChanged);
    // The two slots of this view differ. This one reports through autoRunChecked, while
    // closeModeChanged_slot() below checks a button without emitting closeModeChanged.
    app.autoRunChanged_slot(true);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_TRUE(checked[0][0].toBool());
    app.closeModeChanged_slot(true);
    EXPECT_EQ(mode.count(), 0);
    EXPECT_TRUE(app.closeModeGroup()->button(1)->isChecked());
    EXPECT_EQ(app.closeModeGroup()->button(1)->text(), QStringLiteral("退出云·Veyra"));
    // Button 1 was already checked by the slot, yet clicking it still reports the mode, with true
    // standing for that button.
    app.closeModeGroup()->button(1)->click();
    ASSERT_EQ(mode.count(), 1);
    EXPECT_TRUE(mode[0][0].toBool());

    AboutView about;
    about.initUi();
    QSignalSpy mail(&about, &AboutView::mailClicked);
    // The view reports a click even before it has an address, with an empty string. Deciding that
    // nothing is copied then is left to the receiver.
    about.mailButton()->click();
    about.mailChanged_slot("help@example.com");
    about.mailButton()->click();
    ASSERT_EQ(mail.count(), 2);
    EXPECT_EQ(mail[0][0].toString(), QString());
    EXPECT_EQ(mail[1][0].toString(), QStringLiteral("help@example.com"));
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("版本号：3.6.1"));
}

TEST_F(SettingsWindow, ScreenshotOfTheSettingsWindow) {
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    // The optional rows and the account section away, so the application section shows too.
    setBoxWith(false);
    switches.shielded = {4, 5, 6, 10};
    MainWindowDataController launcher;
    launcher.showSettings(true);
    flush();
    ASSERT_NE(launcher.settingsWindow(), nullptr);
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    EXPECT_EQ(window->size(), QSize(1080, 620));
    // The column is taller than the window: the whole window at the top of the column, and under it
    // the whole window again with the application section chosen in the side bar.
    const QPixmap top = window->grab();
    auto* view = launcher.settingsWindow()->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    // The service mail is remote configuration, which this case has none of.
    view->aboutView()->mailChanged_slot(QStringLiteral("service@example.com"));
    view->sideBar()->items().value(QStringLiteral("软件设置"))->click();
    flush();
    const QPixmap application = window->grab();
    // Room for the two pictures one above the other: at 1080 x 620 the result is 1080 x 1240.
    QImage both(top.width(), top.height() * 2, QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, top);
    painter.drawPixmap(0, top.height(), application);
    // Ends the painting before the image is saved.
    painter.end();
    ASSERT_TRUE(both.save(folder + QStringLiteral("/launcher-settings.png")));
    launcher.showSettings(false);
    flush();
}

// The pixels of the dialog's inside (its rounded corners left out) that the window shows otherwise
// than the dialog paints them.
int strayPixels(const QImage& onScreen, const QImage& dialog, const QPoint& at, int radius) {
    int stray = 0;
    // The radius is left out along all four edges, not just in the corners: for a dialog of 100 x
    // 80 and a radius of 10, the inner 80 x 60 pixels are compared. The dialog must lie wholly
    // within the screen image, since the position is added without a check.
    for (int y = radius; y < dialog.height() - radius; ++y) {
        for (int x = radius; x < dialog.width() - radius; ++x) {
            const QColor shown = onScreen.pixelColor(at.x() + x, at.y() + y);
            const QColor painted = dialog.pixelColor(x, y);
            // The differences of the three colour channels are added up and 24 is still accepted:
            // 8 in each channel passes, one more in any of them counts as stray.
            if (qAbs(shown.red() - painted.red()) + qAbs(shown.green() - painted.green()) +
                    qAbs(shown.blue() - painted.blue()) > 24) {
                ++stray;
            }
        }
    }
    return stray;
}

TEST_F(SettingsWindow, TheDialogStaysOpaqueOverTheWalletBoardAfterASideBarOrWheelScroll) {
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    // The wallet board has to be visible under the dialog, or there would be nothing that could
    // show through it.
    window->setLaunchScreenVisible(false);
    window->homePageWidget()->setHomeContentVisible(true);
    MainWindowDataController launcher;
    launcher.showSettings(true);
    flush();
    BaseRoundedDialog* dialog = launcher.settingsWindow();
    ASSERT_NE(dialog, nullptr);
    auto* view = dialog->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    view->aboutView()->mailChanged_slot(QStringLiteral("service@example.com"));
    HomePageWalletBoard* board = window->homePageWidget()->walletBoard();
    ASSERT_TRUE(board->isVisible());
    // Both rectangles are in the launcher window's coordinates: the dialog's geometry is relative
    // to that window already, while the board's position has to be mapped.
    const QRect over = dialog->geometry().intersected(QRect(board->mapTo(window.data(), QPoint()), board->size()));
    ASSERT_FALSE(over.isEmpty()) << "the dialog lies over the wallet board";
    QWindow* top = window->windowHandle();
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    // Reads what the screen really shows. QWidget::grab() would paint the widgets anew, so an area
    // left stale by scrolling could not be seen with it.
    const auto screenShows = [&] { return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage(); };

    const char* steps[] = {"软件设置", "wheel", "关于", "wheel", "游戏设置"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        const QString name = QString::fromUtf8(step);
        if (name == QLatin1String("wheel")) {
            // One notch down over the column, to the widget under the pointer as the window hands it on.
            QWidget* column = view->scrollArea()->viewport();
            const QPoint onWindow = column->mapTo(window.data(), QPoint(column->width() / 2, column->height() / 2));
            // The wheel event goes to the innermost widget under the point, as it would with a
            // real pointer, and not straight to the scroll area.
            QWidget* target = window->childAt(onWindow);
            ASSERT_NE(target, nullptr);
            const QPoint local = target->mapFrom(window.data(), onWindow);
            // An angle of -120 is one notch of a usual wheel, turned down.
            QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        } else {
            QWidget* item = view->sideBar()->items().value(name);
            ASSERT_NE(item, nullptr);
            QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier,
                              item->mapTo(window.data(), item->rect().center()));
        }
        flush();
        const QImage shown = screenShows();
        // The freshly painted dialog is the expected picture and the screen image the actual one,
        // compared at the dialog's place in the window.
        const int stray = strayPixels(shown, dialog->grab().toImage(), dialog->pos(), 10);
        EXPECT_EQ(stray, 0) << "pixels of what lies under the dialog show through it";
        // Keeps a picture of one ordinary step and of every failing one. The "-stray" suffix stops
        // a failing picture from being overwritten by an ordinary one.
        if (stray != 0 || name == QStringLiteral("关于")) {
            EXPECT_TRUE(shown.save(folder + QStringLiteral("/launcher-settings-after-scroll%1.png")
                                                .arg(stray != 0 ? QStringLiteral("-stray") : QString())));
        }
    }
    launcher.showSettings(false);
    flush();
}

}  // namespace

#include "SettingsWindowTest.moc"
