/*
 * Drives InstallerAppManager against installer images written to a temporary folder and checks
 * which window it opens: the install window, the update dialog or the damaged-image box. The
 * fixture points the module file name at an image and then reloads the DataCenter singleton, in
 * that order, because the reload reads the file the name gives. Command lines pass through
 * CommandLine::parse and setUpdateArguments before showApp picks the window. Other tests send the
 * manager the messages of a second start, or emit the window's exit signal.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

#include "CommandLine.h"
#include "DataCenter.h"
#include "ImageFixture.h"
#include "InstallerAppManager.h"
#include "InstallerConfig.h"
#include "MainWindow.h"
#include "UpdateDialog.h"
#include "Widgets/DlgMessageBox.h"
#include "win/module_file.h"

namespace {

// These four values are the ones the --info row of the table expects to see printed.
InstallerConfig channelConfig() {
    InstallerConfig config;
    config.parseJson(R"({"AppId":"1001","CPS":"pc_official","Channel":"1","SubChannel":"0"})");
    return config;
}

// Parses the arguments as main does, with what --info printed.
CommandLine parse(const QStringList& arguments, QByteArray* printed) {
    // A temporary stream stands in for the console, so the printed text can be compared.
    std::FILE* out = std::tmpfile();
    const CommandLine line = CommandLine::parse(arguments, channelConfig(), out);
    // Writing left the position at the end; without going back the read would return nothing.
    std::rewind(out);
    char buffer[512] = {};
    // At most 511 bytes are read, so longer output would be cut. The count n sets the length of
    // the result.
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    *printed = QByteArray(buffer, int(n));
    return line;
}

// An image with a configuration in the installer's default language.
InstallerTest::Image soundImage() {
    InstallerTest::Image image;
    // ProductName shows up again in the window title that the second-start test expects.
    image.json = QStringLiteral("{\"ProductName\":\"Demo\",\"AppId\":\"42\"}");
    return image;
}

// The program's own file is a sound installer image unless a test makes it another.
class AppManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        useImage(soundImage().bytes());
    }
    // The application and the DataCenter singleton outlive the test, so both are reset here. The
    // module file name is cleared before the reload; the other way round the singleton would read
    // this test's image again. The temporary folder still exists at this point, as members are
    // destroyed after TearDown.
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QCoreApplication::processEvents();
        win::setModuleFileNameForTest(QString());
        DataCenter::instance()->reloadForTest();
    }
    void useImage(const QByteArray& bytes) {
        // The default Image merely lends its write method; the file's content is the bytes passed
        // in. The reload must follow, or the singleton would keep what it read from the previous
        // file.
        win::setModuleFileNameForTest(InstallerTest::Image().write(dir.path(), bytes));
        DataCenter::instance()->reloadForTest();
    }

    QTemporaryDir dir;
};

TEST_F(AppManagerTest, TheCommandLineChoosesTheWindowAndWhatTheUpdateDialogGets) {
    const QString url = "http://127.0.0.1:18080/strategy";
    // A missing or empty folder after -u opens the install window. An id that is no number, like
    // abc, becomes 0, and a -strategy without a value leaves the URL empty, hence the trailing
    // space in "strategy 0 ". An unknown switch such as -x is skipped and a repeated -id takes the
    // last value, so 7 followed by 9 gives 9. With --info the channel line is printed and the
    // folder after -u is not used.
    const struct {
        QStringList arguments;
        QStringList updateReceives;  // empty: the install window opens
        QByteArray printed;
    } table[] = {
        {{"-u"}, {}, ""},
        {{"-u", ""}, {}, ""},
        {{"-u", "/opt/Nimbra", "-id", "12", "-strategy", url, "-d"},
         {"deleteSelf true", "strategy 12 " + url, "installDir /opt/Nimbra"},
         ""},
        {{"-u", "/opt/Nimbra", "-id", "abc"}, {"deleteSelf false", "strategy 0 ", "installDir /opt/Nimbra"}, ""},
        {{"-u", "/opt/Nimbra", "-id", "7", "-x", "-id", "9"},
         {"deleteSelf false", "strategy 9 ", "installDir /opt/Nimbra"},
         ""},
        {{"-u", "/opt/Nimbra", "-strategy"}, {"deleteSelf false", "strategy 0 ", "installDir /opt/Nimbra"}, ""},
        {{"--info", "-u", "/opt/Nimbra"}, {}, "AppId=1001 CPS=pc_official Channel=1 SubChannel=0\n"},
    };
    for (const auto& row : table) {
        const std::string what = row.arguments.join(' ').toStdString();
        QByteArray printed;
        const CommandLine line = parse(row.arguments, &printed);
        EXPECT_EQ(printed, row.printed) << what;
        // Each row gets its own manager, so a window opened for one row can't satisfy the checks
        // of the next.
        InstallerAppManager manager;
        manager.setUpdateArguments(line.installDir, line.deleteSelf, line.strategyId, line.strategyUrl);
        manager.showApp();
        if (row.updateReceives.isEmpty()) {
            EXPECT_NE(manager.installWindow(), nullptr) << what;
            EXPECT_EQ(manager.updateWindow(), nullptr) << what;
        } else {
            // A fatal check, because the pointer is dereferenced below; a failure ends the whole
            // test, not just this row.
            ASSERT_NE(manager.updateWindow(), nullptr) << what;
            EXPECT_EQ(manager.installWindow(), nullptr) << what;
            EXPECT_EQ(manager.updateWindow()->receivedArguments(), row.updateReceives) << what;
            EXPECT_TRUE(manager.updateWindow()->isVisible());
        }
    }
}

TEST_F(AppManagerTest, ASecondStartRaisesTheInstallWindowWithANotice) {
    InstallerAppManager manager;
    ASSERT_TRUE(manager.initApp());
    manager.showApp();
    MainWindow* window = manager.installWindow();
    ASSERT_NE(window, nullptr);
    // Taken before the message arrives, so the same check further down shows that raising the
    // window leaves this flag as it was.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());

    // An unknown message must leave the window minimized and show no notice. Sending it first
    // proves that the later change comes from the text of the message and not from the arrival of
    // one.
    manager.onSingleReceivedAppMessage("something else");
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(window->messageBox(), nullptr);

    manager.onSingleReceivedAppMessage("raise_window_noop");
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "not left on top";
    ASSERT_NE(window->messageBox(), nullptr);
    EXPECT_EQ(window->messageBox()->findChild<QLabel*>("textBrowser")->text(), QString::fromUtf8("安装程序已经在运行"));
    EXPECT_TRUE(window->messageBox()->findChild<QWidget*>("btnCancel")->isHidden());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Demo 安装程序"));

    // Closing the notice releases it.
    window->messageBox()->accept();
    // The box is checked for release after pending events have run, not directly after accept().
    QCoreApplication::processEvents();
    EXPECT_EQ(window->messageBox(), nullptr);
}

TEST_F(AppManagerTest, WhileOnlyTheUpdateDialogRunsASecondStartChangesNothing) {
    // The manager has an update dialog but no install window when the message comes. The message
    // that raises an install window must then neither restore the dialog nor create the missing
    // window.
    InstallerAppManager manager;
    manager.setUpdateArguments("/opt/Nimbra", false, 0, QString());
    manager.showApp();
    UpdateDialog* dialog = manager.updateWindow();
    ASSERT_NE(dialog, nullptr);
    dialog->showMinimized();
    manager.onSingleReceivedAppMessage("raise_window_noop");
    EXPECT_TRUE(dialog->isMinimized());
    EXPECT_EQ(manager.installWindow(), nullptr);
}

TEST_F(AppManagerTest, ExitReleasesTheWindows) {
    InstallerAppManager manager;
    manager.showApp();
    // QPointer turns null when the object is destroyed, which a plain pointer could not show.
    QPointer<MainWindow> window = manager.installWindow();
    ASSERT_NE(window, nullptr);
    emit window->exitApp();
    // The manager lets go of the window at once, while the object itself is destroyed later
    // through a deferred delete. The next line delivers that event explicitly, so the destruction
    // can be checked without a running event loop.
    EXPECT_EQ(manager.installWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(AppManagerTest, AFileNothingCanBeInstalledFromSaysSoAndEnds) {
    const InstallerTest::Image image = soundImage();
    const QByteArray bytes = image.bytes();
    // The cut at 30 bytes into the block leaves three whole 8-byte numbers and part of a fourth,
    // so the block can't be read. The last two rows have a complete block and fail later, in
    // deciphering and in parsing the configuration.
    const struct {
        const char* what;
        QByteArray file;
    } table[] = {
        {"no block", image.program},
        {"the block cut", bytes.left(int(image.blockPos()) + 30)},
        {"a configuration under another key", [] {
             InstallerTest::Image other = soundImage();
             // The image is enciphered with a key other than the fixture's default, so its
             // configuration can't be deciphered.
             other.key = 0x0123456789abcdefULL;
             return other.bytes();
         }()},
        {"a configuration that is no JSON", [] {
             InstallerTest::Image other = soundImage();
             other.json = QStringLiteral("{ not json");
             return other.bytes();
         }()},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        useImage(row.file);
        EXPECT_FALSE(DataCenter::instance()->imageProblem().isEmpty());
        InstallerAppManager manager;
        ASSERT_TRUE(manager.initApp());
        // The spy is connected before showApp, so a quit requested too early would be counted as
        // well.
        QSignalSpy quits(&manager, &InstallerAppManager::quitRequested);
        manager.showApp();
        EXPECT_EQ(manager.installWindow(), nullptr) << "no install window with empty values";
        DlgMessageBox* box = manager.damagedImageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->findChild<QLabel*>("textBrowser")->text(), QString::fromUtf8("安装包已损坏，请重新下载"));
        EXPECT_TRUE(box->findChild<QWidget*>("btnCancel")->isHidden());
        // Showing the box must not end the program by itself; the request comes with the click on
        // OK and carries 1.
        EXPECT_EQ(quits.count(), 0);
        box->findChild<QPushButton*>("btnOk")->click();
        ASSERT_EQ(quits.count(), 1);
        EXPECT_EQ(quits[0][0].toInt(), 1);
    }
    // A sound image opens the install window.
    useImage(bytes);
    // The same singleton has just reported four damaged images, so this also shows that a reload
    // clears the earlier problem.
    EXPECT_TRUE(DataCenter::instance()->imageProblem().isEmpty());
    InstallerAppManager manager;
    manager.showApp();
    EXPECT_NE(manager.installWindow(), nullptr);
    EXPECT_EQ(manager.damagedImageBox(), nullptr);
}

}  // namespace
