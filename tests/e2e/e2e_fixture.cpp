/*
 * Gives each end-to-end test a manual clock, a registered window and a streaming node on the
 * loopback address, on top of one SDK load per suite. A test creates the core, hands it a dispatch
 * item that names the node's ports, and then polls the core's state or the node's records until a
 * condition holds or a bound in real time runs out. The helpers share the core, the node and the
 * clock, so createCore must come before startGame, and the node must be running before a dispatch
 * item is built.
 */
#include "e2e_fixture.h"

#include <google/protobuf/util/json_util.h>

#include <thread>

#include "display/windows.h"
#include "gpu/window_surfaces.h"
#include "orvane.h"

namespace e2e {

bool parseRecord(const nodesim::Record& record, google::protobuf::Message& message) {
    return google::protobuf::util::JsonStringToMessage(record.message, &message).ok();
}

void SessionRoadTest::SetUpTestSuite() {
    char* version = nullptr;
    ASSERT_EQ(corvell::ICorvell::loadSdk("", &version, corvell::ICorvell::Configuration{}), 1);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, "3.6.0.6") << "the installed lumora's brief version";
    ASSERT_TRUE(orvane::initHardwareEnv());
}

void SessionRoadTest::SetUp() {
    common::setTimeSource(clock_);
    corvell::ICorvell::setCallbackLog(&logger_);
    gpu::clearWindowSurfaces();  // no picture of an earlier test
    ASSERT_TRUE(display::registerWindow(display::windowHandleFromId(kWindowId), 1280, 720));
    startNode();
}

void SessionRoadTest::TearDown() {
    // The core goes first, while the node, window, log callback and clock it was started with are
    // still in place.
    releaseCore();
    node_.reset();
    display::destroyWindow(display::windowHandleFromId(kWindowId));
    corvell::ICorvell::setCallbackLog(nullptr);
    common::setTimeSource(nullptr);
}

void SessionRoadTest::startNode(const std::function<void(nodesim::Options&)>& change) {
    nodesim::Options options;
    options.pattern = nodesim::PatternOption::Still;  // the tests compare pixels
    options.width = 320;
    options.height = 180;
    options.fps = 25;
    options.codec = nodesim::CodecOption::H264;
    if (change) {
        change(options);
    }
    std::string error;
    int exitCode = 0;
    node_ = nodesim::NodeSim::start(options, error, exitCode);
    ASSERT_TRUE(node_) << error;
}

corvell::ICorvell* SessionRoadTest::createCore() {
    core_ = corvell::ICorvell::createCorvell(&handler_, corvell::ICorvell::Configuration{});
    EXPECT_NE(core_, nullptr);
    return core_;
}

void SessionRoadTest::releaseCore() {
    // A test may release the core itself; the cleared pointer keeps TearDown from releasing it a
    // second time.
    if (core_) {
        corvell::ICorvell::releaseCorvell(core_);
        core_ = nullptr;
    }
}

msg::DispatchItemRsp SessionRoadTest::dispatchItem() const {
    msg::DispatchItemRsp item;
    common::GameSessionInfo* session = item.mutable_cur_session();
    session->set_game_svr_addr("127.0.0.1:" + std::to_string(node_->port()));
    session->set_rtc_udp_port(node_->udpPort());
    session->set_game_token(kToken);
    session->set_sid("e2e-sid");
    session->set_user_id("e2e-user");
    session->set_account_uid("e2e-account");
    session->set_resolution("320x180");
    session->set_target_fps(25);
    session->set_big_isp(1);
    return item;
}

std::string SessionRoadTest::base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t comes first because char may be signed, and a byte such as 0xFF
        // would then set every higher bit of the group. Missing bytes stay zero and become '=':
        // "Ma" gives the group 0x4D6100, the indexes 19, 22 and 4, and so "TWE=".
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= uint32_t(uint8_t(bytes[i + 2]));
        }
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
    }
    return text;
}

int SessionRoadTest::startGame(const msg::DispatchItemRsp& item) {
    return core_->startGame(window(), false, base64(item.SerializeAsString()).c_str(), 20000);
}

void SessionRoadTest::startAccepted() {
    ASSERT_EQ(startGame(), 1);
    ASSERT_TRUE(waitUntil([&] { return core_->isConnected(); }));
}

bool SessionRoadTest::waitForControl(int cmd, size_t count) const {
    return node_->waitFor(
        [cmd, count](const std::vector<nodesim::Record>& records) {
            // The count starts over at the node's first record on each call, so commands recorded
            // before the wait began count too.
            size_t seen = 0;
            for (const nodesim::Record& record : records) {
                seen += record.kind == "control" && record.cmd == cmd;
            }
            return seen >= count;
        },
        kBound);
}

bool SessionRoadTest::waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        // Measured on the steady clock, since the manual clock stands still during this wait; a
        // condition that already holds returns at once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool SessionRoadTest::stepClockUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Each step sleeps at least 300 microseconds, so the 20 s bound leaves room for about
        // 66,000 steps, some 66 s on the manual clock.
        clock_->advance(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

WindowHandle SessionRoadTest::window() const {
    return gameWindow_ ? gameWindow_ : display::windowHandleFromId(kWindowId);
}

}  // namespace e2e
