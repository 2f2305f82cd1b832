/*
 * Runs the display layer against a real X server. Test windows live on connections of their own;
 * they are measured, drawn into, closed and given owners, and the outcome is read back through the
 * layer or as pixels from the server. The helper window waits for the server after each change, so
 * a query on another connection already sees it. Test monitors, the shared memory switch and the
 * display override apply to the whole process and have to be put back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "display/keyboard.h"
#include "display/monitors.h"
#include "display/windows.h"
#include "display/x11.h"
#include "x11_test_window.h"

#include <X11/Xlib.h>

#include "OwnXvfb.h"

namespace {

class X11Display : public ::testing::Test {
protected:
    void SetUp() override {
        // DISPLAY may name a server that does not answer, so the variable alone is not enough. A
        // skip here leaves out the test body, but TearDown still runs.
        if (!std::getenv("DISPLAY") || !display::x11::available()) {
            GTEST_SKIP() << "needs an X display";
        }
    }
    void TearDown() override {
        display::setMonitorsForTest(std::nullopt);
        display::x11::setShmEnabledForTest(true);
    }
};

// Makes a tightly packed image of one colour with blue in the lowest byte: 0x3366CC is stored as
// CC 66 33 FF. The top byte of the argument is ignored, as the fourth byte is set to 0xFF.
std::vector<uint8_t> solid(uint32_t width, uint32_t height, uint32_t bgrx) {
    // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = bgrx & 0xFF;
        pixels[i + 1] = (bgrx >> 8) & 0xFF;
        pixels[i + 2] = (bgrx >> 16) & 0xFF;
        pixels[i + 3] = 0xFF;
    }
    return pixels;
}

TEST_F(X11Display, RealWindowsAreWindowsUntilDestroyed) {
    X11TestWindow window(10, 20, 200, 100);
    ASSERT_TRUE(window.ok());
    WindowHandle handle = display::windowHandleFromId(window.id());
    EXPECT_TRUE(display::isWindow(handle));
    EXPECT_FALSE(display::isRegistryWindow(handle));
    ASSERT_TRUE(display::windowSize(handle));
    EXPECT_EQ(display::windowSize(handle)->width, 200u);
    EXPECT_EQ(display::windowSize(handle)->height, 100u);
    window.resize(300, 150);
    EXPECT_EQ(display::windowSize(handle)->width, 300u);

    window.destroy();
    EXPECT_FALSE(display::isWindow(handle));
    EXPECT_FALSE(display::windowSize(handle));
    // An id that names no window gets the same answer as one whose window has been destroyed.
    EXPECT_FALSE(display::isWindow(display::windowHandleFromId(0x7FFFFFF)));
}

// The size of the server's screen is not known here, so the test checks only that values are
// present and agree with each other.
TEST_F(X11Display, MonitorsComeFromTheServer) {
    std::vector<display::MonitorInfo> list = display::monitors();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list[0].primary);
    EXPECT_GT(list[0].rect.width(), 0);
    EXPECT_EQ(display::primaryScreenHeight(), list[0].rect.height());
    EXPECT_GT(list[0].refreshHz, 0u);
    EXPECT_GT(list[0].rawDpi, 0u);
    EXPECT_EQ(list[0].bitsPerPixel, 32u);
}

TEST_F(X11Display, AWindowBelongsToTheMonitorThatHoldsMostOfIt) {
    // The monitors are set by the test while the windows are real, so the border at x = 1000 does
    // not depend on the server's own layout.
    display::setMonitorsForTest(
        std::vector<display::MonitorInfo>{{"A", "", "A", {0, 0, 1000, 1080}, 60, 32, 96, 96, true},
                                          {"B", "", "B", {1000, 0, 1920, 1080}, 144, 32, 144, 110, false}});
    // This window covers x from 900 to 1300: 100 columns lie on A and 300 on B. Its top left
    // corner is on A, so a choice by corner would give the wrong monitor.
    X11TestWindow mostlyOnB(900, 100, 400, 300);
    ASSERT_TRUE(mostlyOnB.ok());
    EXPECT_EQ(display::monitorFromWindow(display::windowHandleFromId(mostlyOnB.id())).monitorName, "B");
    X11TestWindow onA(10, 10, 100, 100);
    EXPECT_EQ(display::monitorFromWindow(display::windowHandleFromId(onA.id())).monitorName, "A");
}

// The state comes from the server's keyboard events: a change shows once its event has come in,
// which another client's lock makes happen at once.
bool capsLockBecomes(bool on) {
    // The limit turns an event that never arrives into a failed test instead of an endless loop.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (display::capsLockOn() != on) {
        if (std::chrono::steady_clock::now() > bound) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(X11Display, CapsLockFollowsTheServersKeyboardEvents) {
    X11TestWindow window(0, 0, 10, 10);
    // The lock belongs to the server's keyboard, which its clients share. The test starts from a
    // known off state, whatever was set before, and ends with the lock off for those that follow.
    window.lockCaps(false);
    ASSERT_TRUE(capsLockBecomes(false));
    window.lockCaps(true);
    EXPECT_TRUE(capsLockBecomes(true));
    window.lockCaps(false);
    EXPECT_TRUE(capsLockBecomes(false));
}

// The same image comes back from the window, through shared memory and through XPutImage.
TEST_F(X11Display, ConnectionsPutImagesIntoTheWindow) {
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "XShmPutImage" : "XPutImage");
        display::x11::setShmEnabledForTest(shm);
        // Each round gets a fresh window, so the second cannot pass on pixels that the first one
        // left behind.
        X11TestWindow window(0, 0, 64, 48);
        std::unique_ptr<display::x11::Connection> connection = display::x11::Connection::open();
        ASSERT_TRUE(connection);
        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_TRUE(connection->windowSize(window.id(), &width, &height));
        std::vector<uint8_t> pixels = solid(64, 48, 0x3366CC);
        // The byte offset is (5 * 64 + 7) * 4 + 1 = 1309, the green byte of that pixel, which
        // turns 0x3366CC into 0x33ABCC. A single odd pixel shows up a shifted row or column that a
        // plain colour would hide.
        pixels[(5 * 64 + 7) * 4 + 1] = 0xAB;  // one pixel of another colour at (7, 5)
        ASSERT_TRUE(connection->putImage(window.id(), pixels.data(), 64, 48, 64 * 4));
        // usedShm() tells which way the image went, so the test notices if both rounds took the
        // same path.
        EXPECT_EQ(connection->usedShm(), shm);
        std::vector<uint32_t> shown = window.pixels(&width, &height);
        ASSERT_EQ(shown.size(), 64u * 48u);
        EXPECT_EQ(shown[0], 0x3366CCu);
        EXPECT_EQ(shown[5 * 64 + 7], 0x33ABCCu);
        EXPECT_EQ(shown.back(), 0x3366CCu);
        // An image 32 wide is refused for a window 64 wide; it is neither clipped nor stretched.
        EXPECT_FALSE(connection->putImage(window.id(), pixels.data(), 32, 48, 64 * 4)) << "size differs";
    }
}

// What is drawn into a shared image is what the window shows; the image is refused by another
// connection and for a window of another size, is not made without MIT-SHM, and keeps its pixels
// after its connection closed.
TEST_F(X11Display, ASharedImageIsPutAsDrawnAndOutlivesItsConnection) {
    X11TestWindow window(0, 0, 40, 30);
    X11TestWindow smaller(50, 0, 20, 30);
    std::unique_ptr<display::x11::Connection> connection = display::x11::Connection::open();
    ASSERT_TRUE(connection);
    std::shared_ptr<display::x11::SharedImage> image = connection->createSharedImage(window.id(), 40, 30);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pitch(), 40u * 4);
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            // Rows are stepped by the image's pitch. At the last pixel blue is 39 * 6 = 234 (0xEA)
            // and green is 29 * 8 = 232 (0xE8), so both stay within a byte and the window must
            // show 0x40E8EA there.
            uint8_t* p = image->data() + y * image->pitch() + x * 4;
            p[0] = uint8_t(x * 6);  // blue across, green down
            p[1] = uint8_t(y * 8);
            p[2] = 0x40;
            p[3] = 0xFF;
        }
    }
    ASSERT_TRUE(connection->putSharedImage(window.id(), *image));
    EXPECT_TRUE(connection->usedShm());
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> shown = window.pixels(&width, &height);
    ASSERT_EQ(shown.size(), 40u * 30u);
    EXPECT_EQ(shown[0], 0x400000u);
    EXPECT_EQ(shown[29 * 40 + 39], 0x40E8EAu);

    EXPECT_FALSE(connection->putSharedImage(smaller.id(), *image)) << "size differs";
    // This connection is opened while shared memory is still enabled, so the refusal below comes
    // from the image belonging to another connection.
    std::unique_ptr<display::x11::Connection> other = display::x11::Connection::open();
    EXPECT_FALSE(other->putSharedImage(window.id(), *image)) << "not that connection's";
    display::x11::setShmEnabledForTest(false);
    EXPECT_FALSE(display::x11::Connection::open()->createSharedImage(window.id(), 40, 30));

    connection.reset();
    image->data()[0] = 0x12;  // still mapped
    EXPECT_EQ(image->data()[0], 0x12);
    // The last reference goes after the connection has closed, so freeing the image must work
    // without it.
    image.reset();
}

// A window closed under a connection fails that connection's calls; the process and every other
// connection go on.
TEST_F(X11Display, AGoneWindowFailsOnlyItsOwnConnection) {
    X11TestWindow doomed(0, 0, 32, 32);
    X11TestWindow other(40, 0, 32, 32);
    auto first = display::x11::Connection::open();
    auto second = display::x11::Connection::open();
    std::vector<uint8_t> pixels = solid(32, 32, 0x00FF00);
    uint32_t w = 0;
    uint32_t h = 0;
    ASSERT_TRUE(first->windowSize(doomed.id(), &w, &h));
    ASSERT_TRUE(first->putImage(doomed.id(), pixels.data(), 32, 32, 128));
    // The id is copied first because destroy() resets it, and id() would then return 0.
    unsigned long id = doomed.id();
    doomed.destroy();

    // Xlib's default error handler ends the process on an error such as BadWindow. These calls
    // must turn it into a false result instead.
    EXPECT_FALSE(first->putImage(id, pixels.data(), 32, 32, 128));
    EXPECT_FALSE(first->windowSize(id, &w, &h));
    // A failed call on a vanished window does not mark the connection as broken: the same
    // connection draws into the other window below.
    EXPECT_FALSE(first->broken());
    ASSERT_TRUE(second->windowSize(other.id(), &w, &h));
    EXPECT_TRUE(second->putImage(other.id(), pixels.data(), 32, 32, 128));
    ASSERT_TRUE(first->windowSize(other.id(), &w, &h));
    EXPECT_TRUE(first->putImage(other.id(), pixels.data(), 32, 32, 128));
}

}  // namespace

namespace {

// A compositing manager announces itself by owning the selection of its screen.
TEST_F(X11Display, ACompositingManagerRunsWhileItOwnsItsScreensSelection) {
    // A server of its own keeps a compositing manager in the surrounding session from changing the
    // answers, and the selection can be claimed without disturbing anyone.
    TestSupport::OwnXvfb own("64x64x24");
    ASSERT_FALSE(own.name().empty());
    display::x11::overrideDisplayForTest(own.name());
    EXPECT_EQ(display::compositingManagerRunning(), std::optional<bool>(false)) << "plain Xvfb";
    Display* manager = XOpenDisplay(own.name().c_str());
    ASSERT_NE(manager, nullptr);
    const Window window = XCreateSimpleWindow(manager, DefaultRootWindow(manager), 0, 0, 1, 1, 0, 0, 0);
    // The number at the end of the selection's name is the screen, here screen 0 of the private
    // server.
    XSetSelectionOwner(manager, XInternAtom(manager, "_NET_WM_CM_S0", False), window, CurrentTime);
    // The query runs on a different connection, so the server must have handled the change of
    // owner before it is asked.
    XSync(manager, False);
    EXPECT_EQ(display::compositingManagerRunning(), std::optional<bool>(true));
    XCloseDisplay(manager);
    display::x11::overrideDisplayForTest(std::string());
    // There are three answers: true and false come from a server, while nullopt means that there
    // was none to ask.
    EXPECT_EQ(display::compositingManagerRunning(), std::nullopt) << "no display";
    // The fixture's TearDown does not remove this override, so the test must, or later tests would
    // find no display.
    display::x11::overrideDisplayForTest(std::nullopt);
}

TEST_F(X11Display, AnOwnerIsSetAndReadBackAndAGoneOwnerIsRefusedWithItsCode) {
    X11TestWindow owner(0, 0, 100, 100);
    X11TestWindow owned(10, 10, 50, 50);
    ASSERT_TRUE(owner.ok() && owned.ok());
    // Zero means that the window exists and has no owner; nullopt, as in the last check, means
    // that the window itself does not exist.
    EXPECT_EQ(display::windowOwner(owned.id()), std::optional<uint64_t>(0)) << "no owner yet";
    EXPECT_EQ(display::setWindowOwner(owned.id(), owner.id()), 0);
    EXPECT_EQ(display::windowOwner(owned.id()), std::optional<uint64_t>(owner.id()));

    // BadWindow for an owner that is gone; the owned window keeps what it had.
    const unsigned long gone = owner.id();
    owner.destroy();
    EXPECT_EQ(display::setWindowOwner(owned.id(), gone), 3);
    EXPECT_EQ(display::windowOwner(owned.id()), std::optional<uint64_t>(gone));
    EXPECT_FALSE(display::windowOwner(gone)) << "a window that does not exist has no answer";
}

}  // namespace
