#pragma once

// The end-to-end fixture: the test plays the client. It drives corvell's static functions over
// the built libraries (libcorvell.so loads liblumora.so from beside itself, and lumora its
// engines), with a recording logger and event handler, a registry window as the game window and
// the in-process streaming node on 127.0.0.1, all on the manual clock. The hardware probe that the
// client's graphics self-test runs before a play is run once, so the presenter finds its adapter.
//
// One load per process (SetUpTestSuite); each test gets a fresh node, window, logger and handler
// and at most one core, released in TearDown. Waits are bounded only to turn a hang into a
// failure; a passing test never reaches the bound. Later work adds what it needs here: statistics
// and input helpers, presenters reading the window back, an X11 window under Xvfb.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/corvell.h"
#include "common/time.h"
#include "node_sim.h"
#include "recording_event_handler.h"
#include "recording_logger.h"
#include "wirefly/proto/dispatch.pb.h"

namespace e2e {

constexpr std::chrono::milliseconds kBound{20000};

class SessionRoadTest : public ::testing::Test {
protected:
    static constexpr uintptr_t kWindowId = 0x5e2e;
    static constexpr const char* kToken = "e2e-game-token";

    // Loads the core from the installation (no patch folder) and checks the version text.
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the node at 320x180, 25 frames a second, H.264 only, with these changes.
    void startNode(const std::function<void(nodesim::Options&)>& change = nullptr);
    // createCorvell with the recording handler and a zeroed configuration.
    corvell::ICorvell* createCore();
    void releaseCore();

    // A dispatch item naming the node: its agent and UDP ports, the token, 320x180 at 25 fps,
    // big_isp 1 (no server ping test).
    msg::DispatchItemRsp dispatchItem() const;
    static std::string base64(const std::string& bytes);
    // startGame on the fixture's window with the item, 20 s for the connect.
    int startGame(const msg::DispatchItemRsp& item);
    int startGame() { return startGame(dispatchItem()); }
    // startGame, then waits until the node's accept made the core connected.
    void startAccepted();

    // The node's records of one control command, each message parsed into `T`.
    template <class T>
    std::vector<T> controlMessages(int cmd) const;
    bool waitForControl(int cmd, size_t count) const;
    // Polls until the condition holds (bounded).
    static bool waitUntil(const std::function<bool()>& condition);
    // Moves the manual clock a millisecond at a time, giving the node, the streaming engine and the
    // presenter's device thread a moment of real time after each step, until the condition holds
    // (bounded in real time).
    bool stepClockUntil(const std::function<bool()>& condition);

    // The game window: the registry window, or the one a test set in gameWindow_.
    WindowHandle window() const;

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    CoreTestSupport::RecordingLogger logger_;
    CoreTestSupport::RecordingEventHandler handler_;
    std::unique_ptr<nodesim::NodeSim> node_;
    corvell::ICorvell* core_ = nullptr;
    WindowHandle gameWindow_ = nullptr;
};

// The message of a node record, parsed from its protobuf JSON; false when it does not parse.
bool parseRecord(const nodesim::Record& record, google::protobuf::Message& message);

template <class T>
std::vector<T> SessionRoadTest::controlMessages(int cmd) const {
    std::vector<T> messages;
    for (const nodesim::Record& record : node_->records()) {
        if (record.kind == "control" && record.cmd == cmd) {
            T message;
            EXPECT_TRUE(parseRecord(record, message)) << record.message;
            messages.push_back(message);
        }
    }
    return messages;
}

}  // namespace e2e
