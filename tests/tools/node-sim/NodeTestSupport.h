#pragma once

// The streaming engine against the in-process node, on the manual clock: an observer and a video
// sink that record every callback in one ordered log, and a fixture that connects and streams.
// Waits are bounded only to turn a hang into a failure; passing tests never reach the bound.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "common/time.h"
#include "node_sim.h"
#include "rivulet/rtc_engine.h"
#include "wirefly/packet.h"

namespace nodesim::test {

constexpr std::chrono::milliseconds kBound{20000};

struct Event {
    enum Kind {
        Connected,
        StreamCreated,
        Disconnected,
        RtcData,
        TcpData,
        Address,
        Stats,
        DecoderCodec,
        InitDecoder,
        Frame,
        UninitDecoder,
    };
    Kind kind = Connected;
    int64_t conn = 0;
    std::string bytes;  // data of RtcData, TcpData and Frame
    rivulet::ConnectionStatistics stats;
    uint32_t width = 0, height = 0;
    uint8_t codec = 0;
    uint64_t number = 0;
    int64_t timestamp = 0, sendTime = 0;
    bool keyFrame = false;
    std::string localIp, serverIp;
    uint16_t localPort = 0, serverPort = 0;
};

// A callback that the test's thread sets while the engine's thread may be calling it. Called
// outside the lock, so it may call the engine; empty, it does nothing and answers false. Setting
// it waits until no other thread is still inside the old one, so what that one captured may go.
template <class Signature>
class SharedCallback;
template <class R, class... Args>
class SharedCallback<R(Args...)> {
public:
    SharedCallback& operator=(std::function<R(Args...)> callback) {
        auto next = callback ? std::make_shared<const std::function<R(Args...)>>(std::move(callback)) : nullptr;
        std::unique_lock<std::mutex> lock(mutex_);
        callback_.swap(next);
        // From inside a call it would wait for itself.
        if (next && callDepth() == 0) {
            idle_.wait(lock, [&] { return next.use_count() == 1; });
        }
        next.reset();
        return *this;
    }
    SharedCallback& operator=(std::nullptr_t) { return *this = std::function<R(Args...)>(); }
    R operator()(Args... args) const {
        std::shared_ptr<const std::function<R(Args...)>> callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback = callback_;
        }
        if (!callback) {
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return R();
            }
        }
        struct Done {
            const SharedCallback& self;
            std::shared_ptr<const std::function<R(Args...)>>& held;
            ~Done() {
                --callDepth();
                std::lock_guard<std::mutex> lock(self.mutex_);
                held.reset();
                self.idle_.notify_all();
            }
        } done{*this, callback};
        ++callDepth();
        return (*callback)(args...);
    }

private:
    static int& callDepth() {
        thread_local int depth = 0;
        return depth;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    std::shared_ptr<const std::function<R(Args...)>> callback_;
};

class EventLog {
public:
    void add(Event event);
    std::vector<Event> events() const;
    std::vector<Event> of(int64_t conn, Event::Kind kind) const;
    size_t count(int64_t conn, Event::Kind kind) const { return of(conn, kind).size(); }
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& predicate) const;
    bool waitForCount(int64_t conn, Event::Kind kind, size_t count) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

class RecordingObserver : public rivulet::IConnectionObserver {
public:
    explicit RecordingObserver(EventLog& log) : log_(log) {}
    // Runs after each callback was recorded, on the engine's thread.
    SharedCallback<void(const Event&)> after;

    void onConnected(int64_t connId) override;
    void onRtcStreamCreated(int64_t connId) override;
    void onDisconnected(int64_t connId) override;
    void onRtcData(int64_t connId, const uint8_t* data, size_t size) override;
    void onTcpData(int64_t connId, const uint8_t* data, size_t size) override;
    void onRtcConnectionAddressChanged(int64_t connId, const std::string& localInterfaceAddress,
                                       const std::string& localAddress, uint16_t localPort,
                                       const std::string& serverSideAddress, const std::string& serverAddress,
                                       uint16_t serverPort) override;
    void onConnectionStats(int64_t connId, const rivulet::ConnectionStatistics& statistics) override;
    void onVideoDecoderCodecUpdate(int64_t connId, rivulet::VideoCodec codec) override;

private:
    void record(Event event);
    EventLog& log_;
};

class RecordingPresenter : public rivulet::IVideoPresenter {
public:
    RecordingPresenter(EventLog& log, int64_t conn) : log_(log), conn_(conn) {}
    std::atomic<bool> initResult{true};
    // True for the frames the sink refuses; none by default.
    SharedCallback<bool(uint64_t frameNumber)> refuse;

    bool initDecoder(uint32_t width, uint32_t height, uint8_t codec) override;
    bool onVideoFrame(const rivulet::VideoFrame& frame) override;
    void uninitDecoder() override;

private:
    EventLog& log_;
    const int64_t conn_;
};

// A packet of the command with the message, as the core frames it.
std::string packetBytes(uint16_t cmd, const google::protobuf::MessageLite& message);
// The packet in an event's bytes; null when they are not one.
wirefly::PacketPtr packetOf(const Event& event);

// A node at 320×180 and 25 frames a second, an engine, both on a manual clock.
class NodeFixture : public ::testing::Test {
protected:
    static constexpr int kFps = 25;
    static constexpr std::chrono::milliseconds kFramePeriod{1000 / kFps};

    void SetUp() override;
    void TearDown() override;

    // Starts the node (the fixture's defaults with these changes) and the engine.
    void startNode(const std::function<void(Options&)>& change = nullptr);
    // Connects with the settings' H.265 switch and waits for onConnected.
    rivulet::IConnection* connect(bool h265Allowed = false);
    // Sets a recording sink, starts the media and waits for its first frame.
    std::shared_ptr<RecordingPresenter> startMedia(rivulet::IConnection* connection);
    // Moves the clock one frame on, `count` times, each time waiting until the node sent the next
    // frame and the sink of the connection saw it (or refused it).
    void advanceFrames(rivulet::IConnection* connection, int count);
    bool send(rivulet::IConnection* connection, uint16_t cmd, const google::protobuf::MessageLite& message);
    // The node's records of a kind.
    std::vector<Record> records(const std::string& kind) const;

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    EventLog log_;
    RecordingObserver observer_{log_};
    std::unique_ptr<NodeSim> node_;
    rivulet::IRtcEngine* engine_ = nullptr;
};

}  // namespace nodesim::test
