// A play through the client's session controller into its real game window under Xvfb: the core
// loaded through the bridge, the in-process node, the picture read back from the window with
// XGetImage, the stop at the node, and what is left after the session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <google/protobuf/util/json_util.h>
#include <QCursor>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Business/Runner/Game/ReconnectGameRunner.h"
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "api/corvell.h"
#include "common/time.h"
#include "gpu/window_surfaces.h"
#include "media.h"
#include "node_sim.h"
#include "orvane.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/dispatch.pb.h"
#include "silent_listener.h"
#include "window_pixels.h"
#include "HttpTestSupport.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "gamepad/xinput.h"
#include "reporter/KibanaReporter.h"
#include "win/registry.h"
#include "LogCapture.h"
#include "OstrelSDKViewBridge.h"
#include "ServiceSimProcess.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"
#include "sdk_channel.h"
#include <QBuffer>

#include <QJsonArray>
#include <QVariantAnimation>
#include <mutex>

// One scripted pad at user index 0, exported as the process's XInput entry points, which the core's
// gamepad layer takes as an XInput library; its packet number moves with every change, as a real
// pad's does.
namespace {
// The test thread writes these fields through setPad while the exported XInput functions may be
// called from a polling thread, so each access holds the mutex.
struct ScriptedPad {
    std::mutex mutex;
    bool connected = false;
    uint16_t buttons = 0;
    uint8_t trigger = 0;
    uint32_t packet = 1;
    uint64_t reads = 0;  // of a connected pad's state
};
// A function-local static is built at its first use, under the language's own lock, so it does not
// matter whether a test or an XInput caller gets here first.
ScriptedPad& scriptedPad() {
    static ScriptedPad pad;
    return pad;
}
// Tests compare two values of this counter: reads made after a change are known to have returned
// the changed state, which a fixed sleep could not show.
uint64_t padReads() {
    ScriptedPad& pad = scriptedPad();
    std::lock_guard<std::mutex> lock(pad.mutex);
    return pad.reads;
}
void setPad(bool connected, uint16_t buttons, uint8_t trigger = 0) {
    ScriptedPad& pad = scriptedPad();
    std::lock_guard<std::mutex> lock(pad.mutex);
    // The packet number moves only on a real change, since XInput callers may take an equal number
    // to mean that nothing happened. From the initial state, setPad(true, 0) moves it from 1 to 2,
    // and the same call again leaves it at 2.
    if (pad.connected != connected || pad.buttons != buttons || pad.trigger != trigger) {
        ++pad.packet;
    }
    pad.connected = connected;
    pad.buttons = buttons;
    pad.trigger = trigger;
}
}  // namespace

// C linkage keeps the plain name and default visibility keeps the symbol exported even where the
// build hides symbols; a lookup by name would miss it without either.
extern "C" __attribute__((visibility("default"))) uint32_t XInputGetState(uint32_t index,
                                                                          gamepad::XInputState* state) {
    ScriptedPad& pad = scriptedPad();
    std::lock_guard<std::mutex> lock(pad.mutex);
    // Every index but 0 reads as an empty slot. Such a call leaves the caller's state untouched
    // and does not count as a read, so padReads grows only while the pad is plugged in.
    if (index != 0 || !pad.connected) {
        return gamepad::kErrorDeviceNotConnected;
    }
    ++pad.reads;
    state->packetNumber = pad.packet;
    // The whole gamepad is cleared first, so the sticks and the right trigger read as zero instead
    // of whatever the caller's buffer held.
    state->gamepad = gamepad::XInputGamepad{};
    state->gamepad.buttons = pad.buttons;
    state->gamepad.leftTrigger = pad.trigger;
    return gamepad::kErrorSuccess;
}

extern "C" __attribute__((visibility("default"))) uint32_t XInputGetCapabilities(
    uint32_t index, uint32_t, gamepad::XInputCapabilities* capabilities) {
    ScriptedPad& pad = scriptedPad();
    std::lock_guard<std::mutex> lock(pad.mutex);
    if (index != 0 || !pad.connected) {
        return gamepad::kErrorDeviceNotConnected;
    }
    capabilities->type = gamepad::kXInputDevTypeGamepad;
    capabilities->subType = gamepad::kXInputDevSubtypeGamepad;
    return gamepad::kErrorSuccess;
}

namespace {

// This test reads a real window back: it runs on the X display when there is one.
const bool kOnX11 = [] {
    // Runs as static initialisation, so the variable is set before main begins. A display alone is
    // not enough: SetUp also checks that Qt really came up on the xcb platform.
    if (std::getenv("DISPLAY") != nullptr) {
        qputenv("NIMBRA_TEST_PLATFORM", "xcb");
        return true;
    }
    return false;
}();

namespace media = nodesim::media;
using e2e::SilentListener;
// Real time, unrelated to the manual clock: the simulated time that passes within it depends on
// the step a test chooses.
constexpr auto kBound = std::chrono::seconds(20);

std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Linux lists each thread of the process as a folder in /proc/self/task. The dot check leaves out
// "." and "..", and the result is 0 when the folder cannot be opened.
int threadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

// Wires the client's own components together for one test. The controller starts and stops plays,
// the window controller holds the game window and its overlays, the bridge holds the SDK and its
// event handler, and the node is the far end whose records show what arrived. All of it runs on
// the manual clock, so a timeout passes only when a test advances that clock.
class GameWindowPlay : public TestSupport::TempHomeTest {
protected:
    // Hides any suite set-up of the base class, because gtest looks the function up through the
    // fixture's own name.
    static void SetUpTestSuite() {}

    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, but gtest still runs TearDown, which therefore
        // has to cope with a node that was never started.
        if (!kOnX11 || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display";
        }
        TempHomeTest::SetUp();
        common::setTimeSource(clock);
        ConfigCenter::instance()->setGameWindowExclusiveFullscreen(false);
        startNode({});
        scope.setNimbraSdkWrapper(&bridge).setWindowController(&windows).setWindowManager(&manager);
        ASSERT_TRUE(bridge.initSdk());
        // The graphics self-test's hardware probe, which the start chain runs before a play.
        ASSERT_TRUE(orvane::initHardwareEnv());
    }

    void TearDown() override {
        // The session is stopped while the node still runs, so the stop has a peer to go to. A
        // test that has dropped its node ends the session itself, since this block is then passed
        // over.
        if (node) {
            controller.stopGame();
            settle();
            node.reset();
        }
        common::setTimeSource(nullptr);
        // The business rules hold a plain pointer to the box, so it is taken back before the box
        // is destroyed.
        BoxCenter::setCurrent(nullptr);
        box.reset();
        // The probe is set through a static function and would outlast the test that installed it.
        ReconnectGameRunner::setInterfaceProbe({});
        if (kOnX11) {
            TempHomeTest::TearDown();
        }
    }

    // The in-process node, with these timed steps after its first frame.
    void startNode(std::vector<nodesim::ScenarioStep> scenario) {
        // The old node is gone before the new one starts, and its ports with it. A dispatch item
        // has to be built after this call, or it would name the earlier node.
        node.reset();
        nodesim::Options options;
        options.pattern = nodesim::PatternOption::Still;  // the tests compare pixels
        options.width = 320;
        options.height = 180;
        options.fps = 25;
        options.codec = nodesim::CodecOption::H264;
        options.scenario = std::move(scenario);
        std::string error;
        int exitCode = 0;
        node = nodesim::NodeSim::start(options, error, exitCode);
        ASSERT_TRUE(node) << error;
    }

    // The port is a parameter so that a test can point the client at another listener. The UDP
    // port still comes from the node, which must therefore be running in either case.
    std::string dispatchItem(int port) const {
        msg::DispatchItemRsp item;
        common::GameSessionInfo* session = item.mutable_cur_session();
        session->set_game_svr_addr("127.0.0.1:" + std::to_string(port));
        session->set_rtc_udp_port(node->udpPort());
        session->set_game_token("e2e-game-token");
        session->set_sid("e2e-sid");
        session->set_user_id("e2e-user");
        session->set_account_uid("e2e-account");
        session->set_resolution("320x180");
        session->set_target_fps(25);
        session->set_big_isp(1);
        return base64(item.SerializeAsString());
    }

    // Handling one event can post another, so the queue is run several times. The manual clock
    // does not move here, so timeouts that hang on it come no closer.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Moves the manual clock a millisecond at a time, runs the GUI thread's events and gives the
    // node and the core's threads a moment, until the condition holds (bounded in real time).
    bool stepUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
        // The deadline is in real time, while the step decides how fast simulated time runs: with
        // steps of 20 ms, a 20 s timeout is reached after 1,000 steps, which cost about 0.3 s of
        // sleep. A longer step is for waiting out timeouts, the default one for watching the
        // stream.
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // Time moves first, then the GUI thread handles what is queued, and the sleep gives
            // the other threads room to react before the condition is tested again.
            clock->advance(step);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
    // The server's box with these keys, current for the business rules.
    void setBox(const QJsonObject& values) {
        // Assigning the new box below destroys the old one, so the pointer to it is withdrawn
        // first. The new box becomes current only after it has loaded.
        BoxCenter::setCurrent(nullptr);
        QDir().mkpath(PathHelper::configDir());
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(values).toJson());
        // Closing flushes the text to disk; load() could otherwise find an empty or partial file.
        file.close();
        box = std::make_unique<BoxCenter>();
        ASSERT_TRUE(box->load());
        BoxCenter::setCurrent(box.get());
    }
    // Clicks the shown button with this text (the overlay's boxes are plain widgets).
    static bool press(const QString& text) {
        // Hidden buttons with the same text are passed over. click() runs the connected slots
        // before it returns, and these may delete widgets of the list, so the search ends right
        // after it.
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* button = qobject_cast<QPushButton*>(widget);
            if (button != nullptr && button->text() == text && button->isVisible()) {
                button->click();
                return true;
            }
        }
        return false;
    }
    // After the window is gone: nothing of the game window, its overlays or the session stays.
    void expectNothingLeft(const QPointer<NimbraWindow>& gone) {
        settle();
        // processEvents called outside a running event loop leaves objects given to deleteLater
        // alive. Sending the deferred deletes by hand destroys them now, which the QPointer check
        // depends on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
        EXPECT_EQ(windows.overlayController(), nullptr);
        EXPECT_FALSE(controller.isSessionLive());
        EXPECT_FALSE(bridge.eventHandler()->isSessionOpen());
    }
    // Counts over the node's whole life, across sessions; a fresh node starts again from zero.
    size_t controls(int cmd) const {
        size_t seen = 0;
        for (const nodesim::Record& record : node->records()) {
            seen += record.kind == "control" && record.cmd == cmd;
        }
        return seen;
    }

    std::shared_ptr<common::ManualClock> clock = std::make_shared<common::ManualClock>();
    std::unique_ptr<nodesim::NodeSim> node;
    NimbraSDKWrapperSpace::NimbraSDKWrapper bridge;
    NimbraWindowController windows;
    NimbraWindowManager manager;
    GameWindowDataController controller;
    // Declared after the components it is given, so it is destroyed before them, as members go in
    // reverse order.
    NimbraApp::ComponentScope scope;
    std::unique_ptr<BoxCenter> box;
};

TEST_F(GameWindowPlay, TheGameWindowShowsTheStreamAndTheStopEndsTheSessionCleanly) {
    // Taken with the node running and the SDK initialised, so their threads belong to the
    // baseline. The check after the stop allows one thread more than this.
    const int threadsBefore = threadCount();
    QSignalSpy connected(&controller, &GameWindowDataController::triggerConnectGameServerSucceed);
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid",
                                     qMakePair(QString("alias"), QString("node"))));
    NimbraWindow* window = windows.gameWindowIfAny();
    ASSERT_NE(window, nullptr);
    // The same native handle in two types: the X window id for reading the pixels back, and the
    // window handle for looking up the present count.
    const unsigned long id = static_cast<unsigned long>(window->nativeWindowHandle());
    const WindowHandle handle = reinterpret_cast<WindowHandle>(window->nativeWindowHandle());

    // Two reads of the window itself: the bars, and a frame number that grows.
    std::vector<uint32_t> numbers;
    std::vector<uint32_t> last;
    int width = 0;
    int height = 0;
    uint64_t presents = 0;
    // These variables live outside the lambda because they carry the state from one poll to the
    // next: whether the notice has gone, the last present used, and the frame numbers read so far.
    bool noticeGone = false;
    ASSERT_TRUE(stepUntil([&] {
        // The start's loading notice covers the picture until the first frame has been handled; the
        // picture is read from the second present after the overlay went off the screen.
        if (windows.overlayController() == nullptr || windows.overlayController()->isLoadingShown()) {
            return false;
        }
        std::optional<gpu::WindowSurface> surface = gpu::windowSurface(handle);
        if (!surface) {
            return false;
        }
        // The first poll without the notice only notes where to start. If it sees 10 presents, it
        // stores 11, and the picture is read once the count has reached 12.
        if (!noticeGone) {
            noticeGone = true;
            presents = surface->presents + 1;
            return false;
        }
        if (surface->presents <= presents) {
            return false;
        }
        // Remembering this count keeps a later poll from reading the same present again.
        presents = surface->presents;
        last = windowPixels(id, &width, &height);
        if (last.empty()) {
            return false;
        }
        // The view points into last without copying it, so it is valid only until the next read
        // replaces the pixels. A row takes four bytes a pixel.
        media::BgrxView view{reinterpret_cast<const uint8_t*>(last.data()), width * 4, width, height};
        std::optional<uint32_t> number = media::readFrameNumber(view, 320, 180);
        if (!number) {
            return false;
        }
        // The bars are compared with a tolerance of 16, as the picture has been through H.264 and
        // a colour conversion. EXPECT is used because a fatal assertion needs a function that
        // returns void; the picture is saved on a miss so that the failure can be looked at.
        const int error = media::barError(media::sampleBars(view, 320, 180), media::ColourMatrix::Bt601Limited);
        EXPECT_LE(error, 16);
        if (error > 16) {
            QImage(reinterpret_cast<const uchar*>(last.data()), width, height, width * 4, QImage::Format_RGB32)
                .save(QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts/nimbra-game-window-bad.png"));
        }
        // A repeated number is not added, so two entries mean the picture in the window really
        // changed between two reads.
        if (numbers.empty() || *number != numbers.back()) {
            numbers.push_back(*number);
        }
        return numbers.size() >= 2;
    })) << "no readable picture in the game window";
    EXPECT_GT(numbers[1], numbers[0]);
    EXPECT_EQ(connected.count(), 1);
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    // QImage wraps the pixels in last rather than copying them, so last has to stay unchanged
    // until the picture is saved.
    QImage picture(reinterpret_cast<const uchar*>(last.data()), width, height, width * 4, QImage::Format_RGB32);
    EXPECT_TRUE(picture.save(folder + "/nimbra-game-window.png"));

    // While the game hides its cursor the pointer is held in the window: a motion arrives as the
    // pointer's delta and the pointer goes back to the middle.
    window->activateWindow();
    settle();
    QList<QSize> motions;
    QObject::connect(window, &NimbraWindow::triggerMouseMove, window,
                     [&](QPointF, QSize relative) { motions << relative; });
    window->triggerClipCursor_slot(true);
    settle();
    const QPoint middle = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    // Activating the window and clipping the cursor may already have produced motions. They are
    // dropped so that the first entry belongs to the move below, whose offset of (7, 3) from the
    // middle must come back as the delta.
    motions.clear();
    QCursor::setPos(window->screen(), middle + QPoint(7, 3));
    ASSERT_TRUE(stepUntil([&] { return !motions.isEmpty(); }));
    EXPECT_EQ(motions.first(), QSize(7, 3));
    EXPECT_TRUE(stepUntil([&] { return QCursor::pos() == middle; }));
    window->triggerClipCursor_slot(false);

    // The stop reaches the node, the window and its overlays go, the core is released.
    QPointer<NimbraWindow> gone = window;
    controller.stopGame();
    ASSERT_TRUE(stepUntil([&] { return controls(20004) >= 1; }));
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(windows.overlayController(), nullptr);
    EXPECT_FALSE(bridge.eventHandler()->isSessionOpen());
    EXPECT_FALSE(controller.isSessionLive());
    // Nothing of the core's session threads stays behind.
    EXPECT_TRUE(stepUntil([&] { return threadCount() <= threadsBefore + 1; }))
        << threadCount() << " threads, " << threadsBefore << " before";

    // The next session runs on a fresh core object.
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    EXPECT_TRUE(bridge.eventHandler()->isSessionOpen());
    // The node was not restarted, so its records still hold the first session's commands. Waiting
    // for two keeps an old 20001 from passing for the new session's.
    ASSERT_TRUE(stepUntil([&] { return controls(20001) >= 2; }));
}

TEST_F(GameWindowPlay, InputIntoTheGameWindowArrivesAtTheNodeInOrderAndAFocusLossReleasesTheHeldKey) {
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    NimbraWindow* window = windows.gameWindowIfAny();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(stepUntil([&] { return !windows.overlayController()->isLoadingShown(); }));  // first frame
    window->activateWindow();
    ASSERT_TRUE(stepUntil([&] { return window->isActiveWindow(); }));

    // The input the node reads: buttons, wheel, keys, IME text and clipboard (pointer motion is
    // gathered by the core and comes when it likes; gamepad lists whenever the pads are polled),
    // after the clipboard the first frame sent.
    size_t firstFrameMessages = 0;
    // Reads all records anew on each call, so the indexes stay stable while messages are added at
    // the end.
    auto input = [&] {
        std::vector<msg::RtcDataChannel> found;
        for (const nodesim::Record& record : node->records()) {
            if (record.kind != "data" || record.type == 3 || record.type == 18) {
                continue;
            }
            msg::RtcDataChannel message;
            EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(record.message, &message).ok());
            found.push_back(message);
        }
        // The min keeps the erase inside the vector when fewer messages have arrived than are to
        // be dropped.
        found.erase(found.begin(),
                    found.begin() + static_cast<long>(std::min(firstFrameMessages, found.size())));
        return found;
    };
    // The local clipboard is empty: the first frame sends it as one zero byte.
    ASSERT_TRUE(stepUntil([&] { return !input().empty(); }));
    EXPECT_EQ(input()[0].type(), 14u);
    // Built with a length, because a plain "\0" literal would be taken as an empty string.
    EXPECT_EQ(input()[0].clipboard().text(), std::string(1, '\0'));
    // From here on the clipboard message of the first frame is left out, and index 0 is the first
    // input made by the test.
    firstFrameMessages = 1;
    // Fractions of the window's own size, so the node must see x 0.25 and y 0.5 however large the
    // window is.
    const QPointF quarter(window->width() / 4.0, window->height() / 2.0);
    QKeyEvent keyDown(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    // sendEvent delivers before it returns, so the order of these calls is the order in which the
    // window sees the input.
    QApplication::sendEvent(window, &keyDown);
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyUp);
    QMouseEvent press(QEvent::MouseButtonPress, quarter, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, quarter, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    // An angle delta of 120 is one notch of an ordinary wheel, and the node is expected to get it
    // unscaled.
    QWheelEvent wheel(quarter, window->mapToGlobal(quarter.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &wheel);
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("你好"));
    QApplication::sendEvent(window, &ime);
    QApplication::clipboard()->setText(QStringLiteral("copied text"));
    // Seven messages are due: key down and up, button down and up, wheel, IME text and clipboard,
    // which are the types 1, 2, 4, 5, 10, 12 and 14 in that order.
    ASSERT_TRUE(stepUntil([&] { return input().size() >= 7; })) << input().size() << " input messages";
    std::vector<msg::RtcDataChannel> got = input();
    std::vector<uint32_t> types;
    for (const msg::RtcDataChannel& message : got) {
        types.push_back(message.type());
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 4, 5, 10, 12, 14}));
    // 0x57 is the code of the letter W.
    EXPECT_EQ(got[0].keyboard().key(), 0x57u);
    EXPECT_DOUBLE_EQ(got[2].mouse().x(), 0.25);
    EXPECT_DOUBLE_EQ(got[2].mouse().y(), 0.5);
    EXPECT_DOUBLE_EQ(got[4].mouse().wheel(), 120);
    EXPECT_EQ(got[5].ime_input().text(), "你好");
    EXPECT_EQ(got[6].clipboard().text(), "copied text");

    // A held key is released at the node when the window loses the focus.
    QKeyEvent hold(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(window, &hold);
    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(stepUntil([&] { return input().size() >= 9; })) << input().size() << " input messages";
    got = input();
    EXPECT_EQ(got[7].type(), 1u);
    EXPECT_EQ(got[8].type(), 2u);
    EXPECT_EQ(got[8].keyboard().key(), 0x41u);
}

TEST_F(GameWindowPlay, ANodeDroppingTheConnectionMidPlayReachesTheDisconnectHandling) {
    QSignalSpy reconnect(&controller, &GameWindowDataController::triggerReconnectGameRequest);
    QSignalSpy connected(&controller, &GameWindowDataController::triggerConnectGameServerSucceed);
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    // The connection has to stand before the node is dropped, or the failure would be one of the
    // start and not of a running play.
    ASSERT_TRUE(stepUntil([&] { return connected.count() == 1; }));
    QSignalSpy failed(&controller, &GameWindowDataController::triggerReconnectGameFailed);
    // Destroying the node closes its end of the connection. The window must outlast this, since
    // the player may still be reconnected into it.
    node.reset();  // the node goes away
    ASSERT_TRUE(stepUntil([&] { return reconnect.count() == 1; }));
    EXPECT_NE(windows.gameWindowIfAny(), nullptr);
    // The business process's reconnect step asks again; with no node the attempt times out.
    controller.reconnectGame();
    EXPECT_TRUE(controller.isReconnecting());
    // Steps of 20 ms bring the attempt's timeout on the manual clock within the real-time bound. A
    // reconnect that times out reports -1020, whereas a timed-out start shows -1019 in the next
    // test.
    ASSERT_TRUE(stepUntil([&] { return failed.count() == 1; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(failed.at(0).at(0).toInt(), -1020);
    EXPECT_FALSE(controller.isReconnecting());
    // TearDown stops the session only while there is a node, so it is stopped here.
    controller.stopGame();
    settle();
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
}

TEST_F(GameWindowPlay, ANodeThatNeverAcceptsEndsInTheFailureTextWithItsCodeAfterTheStartTimeout) {
    using namespace std::chrono_literals;
    SilentListener silent;
    // With the shipped retry codes the start's timeout is asked again as a reconnect.
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(silent.port())), "sid", {}));
    ASSERT_NE(windows.gameWindowIfAny(), nullptr);
    // No connection is ever accepted, so the only way on is the start's timeout on the manual
    // clock, reached here in steps of 20 ms.
    ASSERT_TRUE(stepUntil([&] { return controller.isReconnecting(); }, 20ms));
    EXPECT_FALSE(windows.overlayController()->hasMessageBox());
    controller.stopGame();
    settle();
    ASSERT_EQ(windows.gameWindowIfAny(), nullptr);

    // A box that retries nothing: the timeout ends the start with its code in the player's box.
    setBox(QJsonObject{{"pc_start_game_failed_retry_error_codes", "[]"}});
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(silent.port())), "sid", {}));
    EXPECT_FALSE(controller.isReconnecting()) << "the stopped session's reconnect is not the new one's";
    QPointer<NimbraWindow> window = windows.gameWindowIfAny();
    ASSERT_FALSE(window.isNull());
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    // One jump to 1 ms short of 20 s, followed by about 50 ms of real time with the clock at rest,
    // so that a timeout set too early would have its chance to show. The stepping after it then
    // crosses the limit a millisecond at a time.
    clock->advance(19999ms);
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(overlay->hasMessageBox()) << "ended before the timeout";
    ASSERT_TRUE(stepUntil([&] { return overlay->hasMessageBox(); }));
    EXPECT_EQ(overlay->shownTitle(), QStringLiteral("连接中断"));
    EXPECT_EQ(overlay->shownContent(), QStringLiteral("服务器连接中断，请检查网络后再重新尝试\n错误码：-1019"));
    EXPECT_FALSE(controller.isReconnecting());
    EXPECT_FALSE(controller.isSessionLive()) << "the core is released with the box";
    ASSERT_TRUE(press(QStringLiteral("退出游戏")));
    expectNothingLeft(window);
}

TEST_F(GameWindowPlay, ANodeDroppingMidPlayEndsInTheReconnectDialogAndLeavingTakesTheWindow) {
    using namespace std::chrono_literals;
    // Reports one interface that is up and running, so the reconnect step's result does not hang
    // on the network of the machine the test runs on.
    ReconnectGameRunner::setInterfaceProbe([] {
        return QList<ReconnectGameRunner::InterfaceState>{
            {true, QNetworkInterface::InterfaceFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning)}};
    });
    // The business process's reconnect step, started on the controller's request.
    std::unique_ptr<ReconnectGameRunner> runner;
    QObject::connect(&controller, &GameWindowDataController::triggerReconnectGameRequest, &controller, [&] {
        // A second request while a runner exists fails the test: the three attempts counted below
        // must all come from the one step.
        ASSERT_EQ(runner, nullptr) << "one reconnect step at a time";
        runner = std::make_unique<ReconnectGameRunner>();
        runner->setGameWindowDataController(&controller);
        ASSERT_TRUE(runner->run());
    });
    QSignalSpy connected(&controller, &GameWindowDataController::triggerConnectGameServerSucceed);
    QSignalSpy failed(&controller, &GameWindowDataController::triggerReconnectGameFailed);
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    QPointer<NimbraWindow> window = windows.gameWindowIfAny();
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(stepUntil([&] { return connected.count() == 1; }));
    node.reset();  // the node goes away mid-play

    // Three automatic attempts, each timing out at the core, then the dialog over the game window.
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    // The 20 ms steps let all three timeouts pass within the real-time bound. The dialog must not
    // appear before the third attempt has failed, which the count after it confirms.
    ASSERT_TRUE(stepUntil([&] { return overlay->hasMessageBox(); }, 20ms)) << failed.count() << " failed attempts";
    EXPECT_EQ(failed.count(), 3);
    EXPECT_EQ(overlay->shownTitle(), QStringLiteral("连接中断"));
    EXPECT_EQ(overlay->shownContent(), QStringLiteral("连接超时，请检查网络后再试\n错误码：-1020"));
    EXPECT_FALSE(window.isNull()) << "the window stays while the player chooses";

    // Leaving ends the session and takes the window and its overlays.
    ASSERT_TRUE(press(QStringLiteral("退出游戏")));
    expectNothingLeft(window);
    runner.reset();
}

// The Kibana records of the case, and the scripted pad unplugged again after it.
struct PlayTelemetry {
    // The reporter is a singleton and keeps a pointer to this object's executor. The destructor
    // body runs before the members are destroyed, so the pointer is withdrawn while the executor
    // still exists.
    PlayTelemetry() { KibanaReporter::instance()->setExecutor(&kibana); }
    ~PlayTelemetry() {
        KibanaReporter::instance()->setExecutor(nullptr);
        // The pad is shared by the whole process, and a pad left plugged in would feed its state
        // to the next test's session.
        setPad(false, 0);
    }
    // "type timing" and the keys and types ("key-type") of each input-log batch.
    QStringList batches() const {
        QStringList list;
        for (const QJsonObject& record : kibana.records()) {
            if (record["action"].toString() != "playgame_input_logs") {
                continue;
            }
            const QJsonObject data = record["data"].toObject();
            QStringList actions;
            for (const QJsonValue& value : data["logs"].toArray()) {
                const QStringList parts = value.toString().split('-');
                // An entry of four parts keeps its last two, so one of the form x-y-87-1 becomes
                // "87-1". Any other entry is kept whole, so that an unexpected format shows up in
                // the comparison.
                actions << (parts.size() == 4 ? parts[2] + "-" + parts[3] : value.toString());
            }
            // A batch without entries still gives its type and timing, followed by a trailing
            // space.
            list << data["type"].toString() + " " + data["timing"].toString() + " " + actions.join(",");
        }
        return list;
    }
    HttpTest::RecordingExecutor kibana;
};

TEST_F(GameWindowPlay, AGamepadOpensAndClosesTheHoverBoardAndTheInputReachesTheActionLog) {
    // The XInput bits for Start and the left shoulder button, 0x0110 together.
    constexpr uint16_t kStartAndLb = 0x0010 | 0x0100;
    // Two entries fill a batch, so one press and its release are enough to send it. The box is set
    // before the play starts.
    setBox(QJsonObject{{"pc_playgame_input_log_report_threshold", 2}});
    PlayTelemetry telemetry;
    setPad(true, 0);
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    auto handler = bridge.eventHandler();  // made with the session's core
    ASSERT_TRUE(handler);
    QList<uint16_t> reported;
    // The context object is declared after the list, so it is destroyed first and the connection
    // ends before the list it writes to is gone.
    QObject listening;
    QObject::connect(handler.data(), &NimbraSDKWrapperSpace::NimbraEventHandler::triggerGamepadStateChanged,
                     &listening, [&](uint16_t, uint16_t, uint16_t buttons) { reported << buttons; });
    NimbraWindow* window = windows.gameWindowIfAny();
    ASSERT_NE(window, nullptr);
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(stepUntil([&] { return !overlay->isLoadingShown(); }));  // first frame
    // The overlays are owned by the game window.
    const uint64_t gameId = window->nativeWindowHandle();
    EXPECT_EQ(window->interactiveOverlayWidget()->nativeOwner(), gameId);
    EXPECT_EQ(window->toastOverlayWidget()->nativeOwner(), gameId);
    // The pad is polled from the first frame. The client compares each state with the one before,
    // so a pull of the trigger and its release come first.
    ASSERT_TRUE(stepUntil([&] { return padReads() >= 3; })) << "the pad is polled from the first frame";
    setPad(true, 0, 200);
    // Taken after the pad was changed, so each further read returns the pulled trigger. Waiting
    // for three of them makes sure the pull was polled before the release replaces it.
    const uint64_t before = padReads();
    ASSERT_TRUE(stepUntil([&] { return padReads() >= before + 3; }));
    setPad(true, 0, 0);
    ASSERT_TRUE(stepUntil([&] { return !reported.isEmpty(); }));

    setPad(true, kStartAndLb);
    ASSERT_TRUE(stepUntil([&] { return overlay->isHoverBoardShown(); })) << "Start+LB opens the board";
    QPixmap board = window->interactiveOverlayWidget()->grab();
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(board.save(folder + "/nimbra-gamepad-hover-board.png"));
    setPad(true, 0);
    // Waits until the release has reached the client; without this the next check could pass
    // simply because the release had not been handled yet.
    ASSERT_TRUE(stepUntil([&] { return reported.last() == 0; }));
    EXPECT_TRUE(overlay->isHoverBoardShown()) << "the release leaves it open";
    // The buttons were let go in between, so this is a new press and not the first one still held.
    setPad(true, kStartAndLb);
    ASSERT_TRUE(stepUntil([&] { return !overlay->isHoverBoardShown(); })) << "Start+LB again closes it";
    setPad(true, 0);

    // A key and a click into the game window: each pair fills its batch of two, which goes out.
    window->activateWindow();
    ASSERT_TRUE(stepUntil([&] { return window->isActiveWindow(); }));
    QKeyEvent keyDown(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyDown);
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyUp);
    const QPointF middle(window->width() / 2.0, window->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    // 87 is 0x57, the letter W, with 1 for the press and 2 for the release; for the left button
    // these are 3 and 4. No stepping comes before this check, so each batch has to go out while
    // its second event is being handled.
    EXPECT_EQ(telemetry.batches(), (QStringList{"Keyboard normal 87-1,87-2", "Mouse normal 1-3,1-4"}));
    controller.stopGame();
    // mid(2) leaves out the two batches already checked. Both of them were sent in full, so the
    // batches sent at the stop have no entries left.
    EXPECT_EQ(telemetry.batches().mid(2), (QStringList{"Keyboard destroy ", "Mouse destroy "}));
}

TEST_F(GameWindowPlay, TheOverlayFadesInOnlyWhenTheDesktopAnimatesWindows) {
    const QString metrics = QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics");
    for (const char* animate : {"1", "0"}) {
        SCOPED_TRACE(animate);
        // Written before the start, as the overlay of this round is created by it; the second
        // round gets a new window and overlay.
        ASSERT_TRUE(win::writeRegistryString(metrics, "MinAnimate", animate));
        ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
        NimbraWindow* window = windows.gameWindowIfAny();
        ASSERT_NE(window, nullptr);
        GameWindowOverlayWidget* overlay = window->interactiveOverlayWidget().data();
        ASSERT_TRUE(stepUntil([&] { return overlay->windowOpacity() > 0; })) << "attached at the show";
        // Only direct children count, so an animation that belongs to a widget inside the overlay
        // is not taken for its fade.
        auto* fade = overlay->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
        if (QString(animate) == "1") {
            ASSERT_NE(fade, nullptr);
            EXPECT_EQ(fade->duration(), 200);
        } else {
            EXPECT_EQ(fade, nullptr);
            EXPECT_EQ(overlay->windowOpacity(), 1.0);
        }
        // Ends this round's session and runs its pending events, so the next round starts from a
        // closed window.
        controller.stopGame();
        settle();
    }
}

TEST_F(GameWindowPlay, AnAccountSignedInElsewhereEndsInItsBoxAndLeavingBringsTheLauncherBack) {
    std::vector<nodesim::ScenarioStep> steps;
    std::string error;
    // The inner "msg" is JSON text inside a JSON string, hence the escaped quotes. The command
    // goes out 200 ms into the stream, when the play is already running.
    ASSERT_TRUE(nodesim::parseScenario(
        R"({"steps": [{"at_ms": 200, "action": "send_control", "cmd": 20005,
                       "message": {"event": -1017, "msg": "{\"type\":3}"}}]})",
        steps, error))
        << error;
    // Replaces the node that SetUp started without steps.
    startNode(steps);
    // Counted after the node was replaced, so that the new node's threads are in the baseline.
    const int threadsBefore = threadCount();
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    QPointer<NimbraWindow> window = windows.gameWindowIfAny();
    ASSERT_FALSE(window.isNull());
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    // The session ends from the node's side here: the test has not called stopGame, and the box
    // must come from the command alone.
    ASSERT_TRUE(stepUntil([&] { return overlay->hasMessageBox(); })) << "no box after the stop";
    EXPECT_EQ(overlay->shownTitle(), QStringLiteral("温馨提示"));
    EXPECT_EQ(overlay->shownContent(), QStringLiteral("账号在另一处重复登录"));
    EXPECT_FALSE(controller.isSessionLive()) << "the core is released with the box";
    EXPECT_FALSE(bridge.eventHandler()->isSessionOpen());
    EXPECT_TRUE(stepUntil([&] { return threadCount() <= threadsBefore + 1; }))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_FALSE(window.isNull()) << "the window stays until the player leaves";

    ASSERT_TRUE(press(QStringLiteral("退出游戏")));
    expectNothingLeft(window);
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
}

TEST_F(GameWindowPlay, TheNodesIdleWarningShowsTheToastAndAKeyKeepsTheSessionAtTheNode) {
    std::vector<nodesim::ScenarioStep> steps;
    std::string error;
    ASSERT_TRUE(nodesim::parseScenario(
        R"({"steps": [{"at_ms": 200, "action": "send_control", "cmd": 20014,
                       "message": {"data": "{\"count_down\":21000}"}}]})",
        steps, error))
        << error;
    startNode(steps);
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    NimbraWindow* window = windows.gameWindowIfAny();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(stepUntil([&] { return !windows.overlayController()->isLoadingShown(); }));  // first frame
    window->activateWindow();
    ASSERT_TRUE(stepUntil([&] { return window->isActiveWindow(); }));
    // A toast counts only while it is visible, so one that is hidden but not yet deleted gives
    // null, as does a controller that does not exist.
    auto toast = [&]() -> GameWindowNotPlayingToast* {
        GameNotPlayingTipToastController* tips = controller.notPlayingTipController();
        GameWindowNotPlayingToast* shown = tips != nullptr ? tips->shownToast() : nullptr;
        return shown != nullptr && shown->isVisible() ? shown : nullptr;
    };
    ASSERT_TRUE(stepUntil([&] { return toast() != nullptr; })) << "no idle toast";
    GameWindowOverlayWidget* overlay = window->interactiveOverlayWidget().data();
    EXPECT_EQ(toast()->parentWidget(), overlay);
    EXPECT_TRUE(overlay->isVisible()) << "the toast stands over the game window";
    // Shows that no such command was sent before the key, so the one awaited below is the key's
    // doing.
    EXPECT_EQ(controls(20015), 0u);

    QKeyEvent keyDown(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyDown);
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyUp);
    // Looks for the key press itself among the data messages: dismissing the toast must not
    // swallow the key, which still has to reach the game.
    auto keyRecorded = [&] {
        for (const nodesim::Record& record : node->records()) {
            if (record.kind == "data" && record.type == 1) {
                msg::RtcDataChannel message;
                if (google::protobuf::util::JsonStringToMessage(record.message, &message).ok() &&
                    message.keyboard().key() == 0x57u) {
                    return true;
                }
            }
        }
        return false;
    };
    // Both conditions are tested together because the command and the key are recorded as
    // different kinds of message, and the test relies on no order between them.
    ASSERT_TRUE(stepUntil([&] { return controls(20015) >= 1 && keyRecorded(); }))
        << controls(20015) << " keep-playing commands";
    EXPECT_EQ(toast(), nullptr);
    EXPECT_FALSE(controller.notPlayingTipController()->isScheduled());
    EXPECT_TRUE(controller.isSessionLive());
}

// The in-game SDK of the node's game, answered through the client's channel and the account SDK
// stand-in, whose password page the player fills against tools/service-sim; signed out at the end.
TEST_F(GameWindowPlay, TheGameSdkIsAnsweredThroughTheChannelAndTheAccountSdkStandIn) {
    // Capturing starts before anything else, so that a token logged at any point of the sign-in is
    // found at the end.
    TestSupport::LogCapture logs;
    PlayTelemetry telemetry;
    // A distinctive text, which can be searched for in the answers, logs and reports without
    // chance matches.
    const QString comboToken = QStringLiteral("sim-play-combo-token");
    const QString account = QStringLiteral("player-play");
    const QString password = QStringLiteral("play-pass-1");
    const QJsonObject simAccount{{"account", account},    {"password", password},   {"phone", "13900000001"},
                                 {"mail", "play@example.com"}, {"app_id", "4"},     {"channel_id", "1"},
                                 {"combo_token", comboToken},  {"open_id", "30000001"}, {"channel_token", ""},
                                 {"account_type", 1},          {"account_id", "30000001"}};
    // Requests to the simulator on the loopback address must not be sent by way of a proxy set in
    // the environment.
    HttpTest::clearProxyEnvironment();
    ServiceSimProcess simulator;
    const QString shipped = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
    ASSERT_TRUE(simulator.start(
        QJsonDocument(QJsonObject{{"account", QJsonObject{{"accounts", QJsonArray{simAccount}}}}}).toJson(),
        {"--deployment", shipped}))
        << simulator.errorOutput().toStdString();
    // The shipped settings, with the account SDK's host (and the other services) at the simulator.
    QFile shippedFile(shipped);
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    // Works on a copy of the settings in which the local service address is replaced by the
    // simulator's own, known only once it has started. The shipped file is not changed.
    const HttpTest::DeploymentFile deployment(
        shippedFile.readAll().replace("http://127.0.0.1:18080/", simulator.url().toUtf8()));
    OstrelSDKWrapper sdk;
    OstrelSDKViewBridge viewBridge;
    viewBridge.connectTo(&sdk);
    ASSERT_TRUE(sdk.loadSdk(0, "biz", "zh-CN", "device", QString(), QString(), "Nimbra", "maker",
                            PathHelper::configDir(), 1));
    scope.setOstrelSdkWrapper(&sdk);
    // The scope belongs to the fixture and outlives this test body, while sdk is a local. Declared
    // after sdk, the guard runs before sdk is destroyed, also when an ASSERT leaves the test
    // early, so TearDown does not meet a dangling pointer.
    struct Unset {
        NimbraApp::ComponentScope& scope;
        ~Unset() { scope.setOstrelSdkWrapper(nullptr); }
    } unset{scope};
    const QString shots = homePath() + "/shots";
    ConfigCenter::instance()->setSaveGameScreenshotDirectory(shots);

    // A small picture made in memory, so the screenshot sent by the game needs no file of its own.
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QByteArray base64 = png.toBase64();
    const auto compact = [](const QJsonObject& object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    // The parameters travel as JSON text and not as a nested object: invoke("Init", "{}") gives
    // {"f":"Init","p":"{}"}, and step() wraps that text in a string once more.
    const auto invoke = [&](const QString& function, const QString& params) {
        return compact(QJsonObject{{"f", function}, {"p", params}});
    };
    const auto part = [&](int number, const QByteArray& data) {
        return compact(QJsonObject{{"name", "shot"}, {"part", number}, {"total", 2}, {"data", QString(data)}});
    };
    // A step without a trigger runs at time 0, the others when the SDK message named by the
    // trigger comes. The index i returns in the answer, which is how answers() pairs the two.
    const auto step = [&](const QString& trigger, const QString& f, int i, const QString& p) {
        QJsonObject object{{"action", "send_sdk"}, {"message", QJsonObject{{"f", f}, {"i", i}, {"p", p}}}};
        if (trigger.isEmpty()) {
            object.insert("at_ms", 0);
        } else {
            object.insert("on_sdk", trigger);
        }
        return object;
    };
    // The cut may fall inside a group of four characters: a length of 100 gives 50 and 50. Only
    // the two parts joined in order are sure to decode.
    const int half = base64.size() / 2;
    // The steps form a chain: the answer to Init starts the login, the login's answer reports the
    // role, and the notification that follows sends both halves of the picture. Nothing after the
    // login can run until the player has signed in.
    const QJsonArray steps{step({}, "invoke", 1, invoke("Init", "{}")),
                           step("on_init_response", "invoke", 2, invoke("login_login", "{}")),
                           step("on_get_invoke_response", "invoke", 3, invoke("login_will_enter_game", R"({"role_id":"42"})")),
                           step("on_notification_callback", "cloud_transmit_data", 4, part(1, base64.left(half))),
                           step("on_notification_callback", "cloud_transmit_data", 5, part(2, base64.mid(half)))};
    std::vector<nodesim::ScenarioStep> scenario;
    std::string error;
    ASSERT_TRUE(nodesim::parseScenario(compact(QJsonObject{{"steps", steps}}).toStdString(), scenario, error)) << error;
    // The node is built by hand here because startNode has no way to pass the game data key.
    node.reset();
    nodesim::Options options;
    options.pattern = nodesim::PatternOption::Still;
    options.width = 320;
    options.height = 180;
    options.fps = 25;
    options.codec = nodesim::CodecOption::H264;
    options.scenario = scenario;
    options.gameDataKey = nodesim::sdk::readKey(nodesim::sdk::deploymentPath(std::string()));
    ASSERT_EQ(options.gameDataKey.size(), nodesim::sdk::kKeyBytes);
    int exitCode = 0;
    node = nodesim::NodeSim::start(options, error, exitCode);
    ASSERT_TRUE(node) << error;

    QSignalSpy shown(&controller, &GameWindowDataController::triggerShowMsgOnClient);
    ASSERT_TRUE(controller.startGame(QString::fromStdString(dispatchItem(node->port())), "sid", {}));
    // What the game got, as {"f", "p"}.
    const auto received = [&] {
        QList<QPair<QString, QJsonObject>> list;
        for (const nodesim::Record& record : node->records()) {
            if (record.kind == "sdk") {
                const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(record.message)).object();
                list << qMakePair(object["f"].toString(), QJsonDocument::fromJson(object["p"].toString().toUtf8()).object());
            }
        }
        return list;
    };
    // Keyed by the index of the call. A second answer to the same index would replace the first.
    const auto answers = [&] {
        QMap<int, QString> byIndex;
        for (const auto& [f, p] : received()) {
            if (f == "on_get_invoke_response") {
                byIndex[p["index"].toInt()] = p["data"].toString();
            }
        }
        return byIndex;
    };
    // The game's "login_login" brings up the password page; the player fills it and enters the game.
    OstrelSdkQtView::PassportAccountLoginWidget* page = nullptr;
    // The page is created by the sign-in flow while events run, so the widgets are searched again
    // at each step. A page that exists but is not yet visible does not count.
    ASSERT_TRUE(stepUntil([&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* candidate = qobject_cast<OstrelSdkQtView::PassportAccountLoginWidget*>(widget);
            if (candidate != nullptr && candidate->isVisible()) {
                page = candidate;
            }
        }
        return page != nullptr;
    })) << "the password page did not come up; the game got " << received().size() << " messages";
    // The login must stay unanswered while the page is open, since its answer depends on what the
    // player enters.
    EXPECT_FALSE(answers().contains(2));
    page->accountField()->lineEdit()->setText(account);
    page->passwordField()->lineEdit()->setText(password);
    page->agreementBox()->checkBox()->click();
    ASSERT_TRUE(press(QStringLiteral("进入游戏")));
    // Both halves hang on the same notification, so both answers are awaited. The answers to 2 and
    // 3 lie earlier in the chain and are there by then.
    ASSERT_TRUE(stepUntil([&] { return answers().contains(5) && answers().contains(4); }))
        << "the game got " << received().size() << " messages";
    const QList<QPair<QString, QJsonObject>> got = received();
    ASSERT_GE(got.size(), 2);
    EXPECT_EQ(got[0].first, "on_set_box_config");
    EXPECT_EQ(got[1].first, "on_init_response");
    EXPECT_EQ(got[1].second, (QJsonObject{{"msg", ""}, {"ret", 0}}));
    const QMap<int, QString> byIndex = answers();
    EXPECT_TRUE(byIndex.value(2).contains(comboToken)) << byIndex.value(2).toStdString();
    // One request to the password path shows that the sign-in really went through the account
    // service, and that a single click did not send it twice.
    int passwordSignIns = 0;
    for (const QJsonObject& request : simulator.takeRequests()) {
        passwordSignIns += request.value("path").toString().endsWith("/account/sdk/api/loginByPassword");
    }
    EXPECT_EQ(passwordSignIns, 1);
    EXPECT_EQ(byIndex.value(3), R"({"ret":0})");
    // Parts 1 and 2 were sent with the indexes 4 and 5, and their answers carry "1" and "2". The
    // single PNG checked below shows that the two halves became one picture.
    EXPECT_EQ(byIndex.value(4), "1");
    EXPECT_EQ(byIndex.value(5), "2");
    // The parameters of login_will_enter_game have to come back unchanged in an enter_game
    // notification; its position among the messages is left open.
    bool entered = false;
    for (const auto& [f, p] : got) {
        entered |= f == "on_notification_callback" && p["event"].toString() == "enter_game" &&
                   p["param"].toString() == R"({"role_id":"42"})";
    }
    EXPECT_TRUE(entered);
    EXPECT_EQ(QDir(shots).entryList({"VeyraPhoto *.png"}, QDir::Files).size(), 1);

    // Sent by hand and not from the scenario, so that it comes only after all the earlier answers
    // have been checked.
    ASSERT_TRUE(node->sendSdkMessage(
        compact(QJsonObject{{"f", "invoke"}, {"i", 6}, {"p", invoke("login_switch_role", "{}")}}).toStdString()));
    ASSERT_TRUE(stepUntil([&] { return shown.count() == 1; }));
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("登录失效，请重新启动游戏。"));
    EXPECT_FALSE(controller.isSessionLive());
    // The role switch ends the session in place of an answer, so index 6 must be absent.
    EXPECT_FALSE(answers().contains(6));

    // The token did pass through the client, as the answer to index 2 contained it, so its absence
    // from the captured log, the reports and the core's log means something.
    EXPECT_EQ(logs.count(comboToken), 0);
    for (const QJsonObject& record : telemetry.kibana.records()) {
        EXPECT_FALSE(QJsonDocument(record).toJson().contains(comboToken.toUtf8()));
    }
    QFile coreLog(PathHelper::logsDir(QCoreApplication::applicationName()) + "/corvell.log");
    // The core's log is searched only if it can be opened; a run that wrote none has nothing to
    // search.
    if (coreLog.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(coreLog.readAll().contains(comboToken.toUtf8()));
    }
}

}  // namespace
