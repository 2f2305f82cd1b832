/*
 * Runs the finished installer image as a process of its own on an X display and judges it by the
 * titles of the windows that appear. The number of windows with a title is taken before the start
 * and polled until it has grown by one, so windows already open do not disturb the result. A test
 * without a display is skipped; the others make a temporary home first, start the image and end it
 * with stop.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <QFileInfo>

#include "TempHome.h"

// After every Qt header: Xlib's macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const QString kImage = QStringLiteral(NIMBRA_BINARY_DIR "/installer/Kestrin_setup");

// The titles of the viewable top-level windows of the display.
QStringList viewableTitles() {
    // Each call opens and closes its own connection. If the display cannot be opened, the list is
    // empty, as it is with no windows.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    QStringList titles;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // The query returns the direct children of the root window, so a title is found on windows
    // that sit straight below the root.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // Windows that were created but not mapped are passed over, so hidden helper windows
            // do not count.
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // The length of 1024 is in units of 32 bits, so up to 4096 bytes of a title are read.
            // A window without this property yields no data and adds no title.
            if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, utf8, &type, &format,
                                   &items, &after, &data) == Success &&
                data != nullptr) {
                titles << QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
                XFree(data);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return titles;
}

// Starts the image on the X display and waits until one more window of the title shows (at most 15 s);
// the titles then on the screen.
QStringList startUntilShown(QProcess* installer, const QString& image, const QString& title) {
    const int before = viewableTitles().count(title);
    // The environment is copied at this point, so whatever the test has set up for the home must
    // be in place before the call.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The installer shows its window on the X display even if the tests themselves use another Qt
    // platform.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    installer->setProcessEnvironment(environment);
    installer->start(image, QStringList());
    EXPECT_TRUE(installer->waitForStarted(15000));
    QDeadlineTimer deadline(15000);
    // The loop also ends when the time is up; the check after it decides. It asks for exactly one
    // more window, so a second one with the same title fails too.
    while (viewableTitles().count(title) == before && !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    const QStringList titles = viewableTitles();
    EXPECT_EQ(titles.count(title), before + 1) << titles.join(" | ").toStdString();
    return titles;
}

// Asks the process to end and kills it if it has not done so within 15 seconds. Waiting after each
// step keeps the QProcess from being destroyed while its process still runs.
void stop(QProcess* installer) {
    installer->terminate();
    if (!installer->waitForFinished(15000)) {
        installer->kill();
        installer->waitForFinished(15000);
    }
}

TEST(ShippedInstallerWindow, OpensOneWindowNamedAfterTheProduct) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        GTEST_SKIP() << "needs the X display";
    }
    TestSupport::TempHome home;
    QProcess installer;
    startUntilShown(&installer, kImage, QString::fromUtf8("云·Veyra 安装程序"));
    stop(&installer);
}

// A download cut short: the box says so and nothing is installed or even asked.
TEST(ShippedInstallerWindow, ACutImageSaysItIsDamagedAndTouchesNoFolder) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        GTEST_SKIP() << "needs the X display";
    }
    TestSupport::TempHome home;
    QFile shipped(kImage);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString cut = home.path() + "/Kestrin_setup";
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // With the last 100 bytes gone, the sizes in the data block no longer fit the length of the
    // file.
    out.write(shipped.read(shipped.size() - 100));
    // Closed before the start, because Linux refuses to execute a file that is still open for
    // writing.
    out.close();
    // A newly written file has no execute permission, and the process could not start without it.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess installer;
    const QStringList titles = startUntilShown(&installer, cut, QString::fromUtf8("提示"));
    for (const QString& title : titles) {
        // The main window's title ends this way, so none may be open beside the message box.
        EXPECT_FALSE(title.endsWith(QString::fromUtf8(" 安装程序"))) << title.toStdString();
    }
    // The installer is still running here, so the line must reach the file without waiting for the
    // process to end.
    QFile log(home.dataHome() + "/NimbraInstaller/installer.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLocal8Bit(log.readAll());
    EXPECT_TRUE(lines.contains("nothing can be installed: the data block of " + cut + " is missing or cut"))
        << lines.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.local/opt")) << "no install folder";
    stop(&installer);
}

}  // namespace
