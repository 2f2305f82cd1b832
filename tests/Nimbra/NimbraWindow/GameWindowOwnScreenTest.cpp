// The game window of a session on an X server of the test's own, at the desktop scales a player may
// have, read back from that server: where the window lies, what covers the screen, the cursor over
// the picture, and the lock keys of the desktop's keyboard reaching the core. The window belongs to
// game_window_probe, a program of its own for each scale (Qt takes the scale when it starts).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <memory>
#include <ostream>

#include "OwnXvfb.h"
#include "TempHome.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.width() << "x" << rect.height() << " at " << rect.x() << "," << rect.y();
}
QT_END_NAMESPACE

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

struct ProbeReport {
    unsigned long window = 0;
    bool active = false;
    QRect geometry;  // logical
    QRect screen;    // logical
    double ratio = 0;
    QStringList calls;
};

class GameWindowOwnScreen : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        server = std::make_unique<TestSupport::OwnXvfb>("1920x1080x24");
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
        // A white desktop: whatever the game window leaves uncovered shows.
        const Window root = DefaultRootWindow(display);
        XSetWindowBackground(display, root, WhitePixel(display, DefaultScreen(display)));
        XClearWindow(display, root);
        XSync(display, False);
    }
    void TearDown() override {
        if (probe) {
            probe->closeWriteChannel();
            if (!probe->waitForFinished(10000)) {
                probe->kill();
                probe->waitForFinished();
            }
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        server.reset();
        TempHomeTest::TearDown();
    }

    // Starts the probe at the scale and reads its report; false when it did not come.
    bool runProbe(const char* mode, const QString& scale, ProbeReport* report) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server->name()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        environment.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
        environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        probe = std::make_unique<QProcess>();
        probe->setProcessEnvironment(environment);
        probe->setProcessChannelMode(QProcess::SeparateChannels);
        probe->start(QStringLiteral(GAME_WINDOW_PROBE), {QString::fromLatin1(mode)});
        QString out;
        while (!out.contains(QStringLiteral("\nready\n"))) {
            if (!probe->waitForReadyRead(20000)) {
                ADD_FAILURE() << "the probe said: " << out.toStdString() << "\n"
                              << probe->readAllStandardError().right(3000).toStdString();
                return false;
            }
            out += QString::fromUtf8(probe->readAllStandardOutput());
        }
        static const QRegularExpression line(
            QStringLiteral("window (\\d+) active (\\d) geometry (-?\\d+) (-?\\d+) (\\d+) (\\d+) screen "
                           "(-?\\d+) (-?\\d+) (\\d+) "
                           "(\\d+) ratio ([0-9.]+)"));
        const QRegularExpressionMatch match = line.match(out);
        if (!match.hasMatch()) {
            ADD_FAILURE() << out.toStdString();
            return false;
        }
        report->window = match.captured(1).toULong();
        report->active = match.captured(2) == QLatin1String("1");
        report->geometry = QRect(match.captured(3).toInt(), match.captured(4).toInt(),
                                 match.captured(5).toInt(), match.captured(6).toInt());
        report->screen = QRect(match.captured(7).toInt(), match.captured(8).toInt(),
                               match.captured(9).toInt(), match.captured(10).toInt());
        report->ratio = match.captured(11).toDouble();
        for (const QString& text : out.split('\n')) {
            if (text.startsWith(QStringLiteral("call "))) {
                report->calls << text.mid(5);
            }
        }
        return true;
    }

    // The window's rectangle on the screen in the server's pixels.
    QRect onScreen(unsigned long window) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) {
            return QRect();
        }
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    QImage screenshot() {
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kScreenWidth, kScreenHeight,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) {
            return QImage();
        }
        QImage copy = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                             image->bytes_per_line, QImage::Format_RGB32)
                          .copy();
        XDestroyImage(image);
        return copy;
    }

    static void keep(const QImage& picture, const QString& name) {
        const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
        QDir().mkpath(folder);
        picture.save(folder + QLatin1Char('/') + name);
    }

    std::unique_ptr<TestSupport::OwnXvfb> server;
    Display* display = nullptr;
    std::unique_ptr<QProcess> probe;
};

// Full screen covers exactly its monitor at every desktop scale: the game size is in physical
// pixels, the window's size in logical ones, so the game size as the window's size reached past
// the monitor at any scale above 100 %.
TEST_F(GameWindowOwnScreen, FullScreenCoversExactlyTheMonitorAtEveryDesktopScale) {
    for (const char* scale : {"1", "1.25", "1.5"}) {
        SCOPED_TRACE(scale);
        ProbeReport report;
        ASSERT_TRUE(runProbe("full-screen", QString::fromLatin1(scale), &report));
        EXPECT_DOUBLE_EQ(report.ratio, QString::fromLatin1(scale).toDouble());
        EXPECT_EQ(report.geometry, report.screen) << "logical";
        EXPECT_EQ(onScreen(report.window), QRect(0, 0, kScreenWidth, kScreenHeight)) << "on the server";
        const QImage shot = screenshot();
        ASSERT_FALSE(shot.isNull());
        keep(shot, QStringLiteral("game-window-full-screen-%1.png").arg(QString::fromLatin1(scale)));
        probe->closeWriteChannel();
        ASSERT_TRUE(probe->waitForFinished(10000));
        probe.reset();
    }
}

// Over the picture the pointer shows the shipped arrow, 32 pixels at 100 % and 48 at 150 % on a
// full-screen game, its hot spot at the tip: not the plain arrow of the window system.
TEST_F(GameWindowOwnScreen, TheCursorOverThePictureIsTheShippedArrowSizedForTheScale) {
    struct Case {
        const char* scale;
        int side;
    };
    for (const Case& c : {Case{"1", 32}, Case{"1.5", 48}}) {
        SCOPED_TRACE(c.scale);
        ProbeReport report;
        ASSERT_TRUE(runProbe("full-screen", QString::fromLatin1(c.scale), &report));
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, kScreenWidth / 2,
                     kScreenHeight / 2);
        XSync(display, False);
        XFixesCursorImage* cursor = XFixesGetCursorImage(display);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->width, c.side);
        EXPECT_EQ(cursor->height, c.side);
        EXPECT_EQ(cursor->xhot, 0);
        EXPECT_EQ(cursor->yhot, 0);
        QImage picture(cursor->width, cursor->height, QImage::Format_ARGB32);
        for (int y = 0; y < cursor->height; ++y) {
            for (int x = 0; x < cursor->width; ++x) {
                picture.setPixel(x, y, static_cast<QRgb>(cursor->pixels[y * cursor->width + x]));
            }
        }
        XFree(cursor);
        keep(picture, QStringLiteral("game-window-cursor-%1.png").arg(QString::fromLatin1(c.scale)));
        // The arrow's white body inside its dark rim; nothing right of the tip's column at the bottom.
        const int unit = c.side;
        EXPECT_EQ(picture.pixel(unit * 8 / 64, unit * 24 / 64), 0xFFFFFFFFu) << "the body";
        EXPECT_EQ(qAlpha(picture.pixel(unit * 2 / 64, unit * 2 / 64)), 255) << "the rim at the tip";
        EXPECT_EQ(qAlpha(picture.pixel(unit - 2, unit - 2)), 0) << "beside the arrow";
        probe->closeWriteChannel();
        ASSERT_TRUE(probe->waitForFinished(10000));
        probe.reset();
    }
}

// Num Lock and Scroll Lock on at the desktop are held down at the core from the moment the game
// window is active, as Caps Lock is; Caps Lock off sends nothing.
TEST_F(GameWindowOwnScreen, NumLockAndScrollLockOnAtTheDesktopReachTheCoreWhenTheWindowIsActive) {
    ASSERT_TRUE(XkbLockModifiers(display, XkbUseCoreKbd, Mod2Mask, Mod2Mask));
    const Atom scrollLock = XInternAtom(display, "Scroll Lock", False);
    ASSERT_TRUE(XkbSetNamedIndicator(display, scrollLock, True, True, False, nullptr));
    XSync(display, False);
    unsigned indicators = 0;
    ASSERT_EQ(XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators), Success);
    ASSERT_NE(indicators, 0u) << "the desktop's lock lights";

    ProbeReport report;
    ASSERT_TRUE(runProbe("windowed", QStringLiteral("1"), &report));
    ASSERT_TRUE(report.active) << "the game window came to the front";
    EXPECT_TRUE(report.calls.contains(QStringLiteral("down 144"))) << report.calls.join(", ").toStdString();
    EXPECT_TRUE(report.calls.contains(QStringLiteral("down 145"))) << report.calls.join(", ").toStdString();
    EXPECT_FALSE(report.calls.contains(QStringLiteral("down 20"))) << report.calls.join(", ").toStdString();
}

}  // namespace
