#pragma once

// The core object with a scripted streaming engine and the real net engine, both on the manual
// clock: the engine's callbacks are injected by the test, the core's sends are recorded on the
// scripted connections, and the core's log lines and cloud-log records are captured.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/cloud_logger.h"
#include "common/time.h"
#include "log.h"
#include "recording_event_handler.h"
#include "rivulet/rtc_engine.h"
#include "service/corvell_impl.h"
#include "wirefly/packet.h"
#include "wirefly/proto/dispatch.pb.h"

namespace lumora::test {

// Every record of common's log stream while it lives: the hook is common's external logger.
class LogCapture {
public:
    struct Line {
        int type;
        std::string text;
    };
    LogCapture();
    ~LogCapture();

    std::vector<Line> lines() const;
    std::vector<Line> containing(const std::string& fragment) const;
    size_t count(const std::string& fragment) const { return containing(fragment).size(); }
    // The message texts (after the record's prefix) of the records of one function.
    std::vector<std::string> messagesOf(const std::string& function) const;
    void clear();

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Line>> lines_ = std::make_shared<std::vector<Line>>();
};

// The action records of the cloud log with this text.
size_t actionCount(int type, const std::string& text);

class ScriptedRtcEngine;

class ScriptedConnection : public rivulet::IConnection {
public:
    ScriptedConnection(ScriptedRtcEngine* engine, int64_t id, std::string host, uint16_t port)
        : engine_(engine), id_(id), host_(std::move(host)), port_(port) {}
    ~ScriptedConnection() override = default;

    int64_t id() const override { return id_; }
    void setPortRange(uint16_t low, uint16_t high) override;
    void applyConfig(const rivulet::ConnectionSettings& settings) override;
    void setVideoPresenter(std::shared_ptr<rivulet::IVideoPresenter> presenter) override;
    bool start() override;
    bool sendTcpData(const uint8_t* data, size_t length) override;
    bool sendRtcData(const uint8_t* data, size_t length, bool reliable) override;
    // Answered from the engine's statistics script, when it holds a value.
    void requestStatistics() override;
    void disconnect() override;
    rivulet::ConnectionSettings settings() const override;
    void portRange(uint16_t& low, uint16_t& high) const override;

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    // Every control packet sent, in order; the ones of one command.
    std::vector<wirefly::PacketPtr> packets() const;
    std::vector<wirefly::PacketPtr> packetsOf(uint16_t cmd) const;
    int disconnects() const;
    int starts() const;
    int statisticsRequests() const;
    bool hasPresenter() const;
    bool configured() const;
    // While set, every control send fails (and is not recorded).
    void failSends(bool fail);

private:
    mutable std::mutex mutex_;
    ScriptedRtcEngine* const engine_;
    const int64_t id_;
    const std::string host_;
    const uint16_t port_;
    uint16_t low_ = 0, high_ = 0;
    bool configured_ = false;
    rivulet::ConnectionSettings settings_;
    std::shared_ptr<rivulet::IVideoPresenter> presenter_;
    std::vector<wirefly::PacketPtr> packets_;
    int disconnects_ = 0;
    int starts_ = 0;
    int statisticsRequests_ = 0;
    bool failSends_ = false;
};

// Connections are kept after their release, so a test can still read what was sent on them.
class ScriptedRtcEngine : public rivulet::IRtcEngine {
public:
    ScriptedRtcEngine() = default;
    ~ScriptedRtcEngine() override = default;

    rivulet::IConnection* connect(const std::string& host, uint16_t port) override;
    void releaseConnection(rivulet::IConnection* connection) override;

    // Hosts whose connect gives null.
    void refuse(const std::string& host);
    // The video byte counters that the next statistics requests answer with, one each, through
    // the observer's onConnectionStats.
    void scriptStatistics(std::vector<uint64_t> videoBytes);
    // The next scripted value, if any.
    bool nextStatistics(uint64_t& videoBytes);
    std::vector<ScriptedConnection*> connections() const;
    ScriptedConnection* last() const;
    std::vector<int64_t> released() const;
    bool isReleased(int64_t id) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> refused_;
    std::vector<std::unique_ptr<ScriptedConnection>> connections_;
    std::vector<int64_t> released_;
    std::vector<uint64_t> statistics_;
    int64_t nextId_ = 0x100;
};

// A client handler whose answer to serverPingTestMode is set by the test.
class TestHandler : public CoreTestSupport::RecordingEventHandler {
public:
    std::atomic<int> pingTestMode{2};
    std::atomic<int> pingTestModeAsked{0};
    int serverPingTestMode() override {
        ++pingTestModeAsked;
        return pingTestMode;
    }
};

// A session the core accepts: agent 127.0.0.1:9000, UDP port 4000, 1280x720 at 60 fps, big_isp 1
// (no server ping test by default).
msg::DispatchItemRsp defaultItem();
std::string itemText(const msg::DispatchItemRsp& item);
std::string packetBytes(uint16_t cmd, const google::protobuf::MessageLite& message);

class CoreTest : public ::testing::Test {
protected:
    static constexpr uintptr_t kWindowId = 0x7001;
    static constexpr uint32_t kEffectiveDpi = 120;
    static constexpr uint32_t kRawDpi = 110;

    void SetUp() override;
    void TearDown() override;

    // The factories every test starts from: the real net engine and channels, the scripted
    // streaming engine, and recorders for the cloud log and the releases.
    corvell::CoreFactories factories();
    // Makes the core with these factories and runs init; `initResult` is what init gave.
    void makeCore(corvell::CoreFactories factories, int* initResult = nullptr,
                  corvell::ICorvell::Configuration configuration = {});
    void makeCore() { makeCore(factories()); }
    // Runs everything the engine callbacks have posted so far.
    void drain();
    // The streaming engine's callbacks as the scripted engine would make them.
    void connected(int64_t connId);
    void control(int64_t connId, uint16_t cmd, const google::protobuf::MessageLite& message);
    void controlBytes(int64_t connId, const std::string& bytes);
    void disconnected(int64_t connId);
    void streamCreated(int64_t connId);
    // startGame with the item on the test's window, 20 s for the connect.
    int start(const msg::DispatchItemRsp& item = defaultItem());
    // start, then the connection up and accepted; the accepted connection.
    ScriptedConnection* startAccepted(const msg::DispatchItemRsp& item = defaultItem());
    WindowHandle window() const { return display::windowHandleFromId(kWindowId); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    std::unique_ptr<LogCapture> log_;
    TestHandler handler_;
    std::unique_ptr<ScriptedRtcEngine> rtc_ = std::make_unique<ScriptedRtcEngine>();
    corvell::CoreSettings settings_;
    std::vector<common::SlsLogConfig> cloudLogStarts_;
    int cloudLogStops_ = 0;
    int netEnginesMade_ = 0;
    int netEnginesReleased_ = 0;
    int rtcEnginesReleased_ = 0;
    std::unique_ptr<corvell::CorvellImpl> core_;
};

}  // namespace lumora::test
