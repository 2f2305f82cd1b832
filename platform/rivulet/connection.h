#pragma once

// Inside librivulet: one connection, driven on its engine's I/O thread.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rivulet/rtc_engine.h"
#include "rivulet/statistics.h"
#include "wirefly/net_engine.h"
#include "wirefly/websocket_client.h"

namespace rivulet {

class RtcEngineImpl;

class ConnectionImpl final : public IConnection,
                             public wirefly::IWebsocketClientCallback,
                             public std::enable_shared_from_this<ConnectionImpl> {
public:
    // Key-frame requests go out at most this often.
    static constexpr int64_t kKeyFrameRequestIntervalNs = 100000000;
    static constexpr uint32_t kProbeIntervalMs = 500;

    ConnectionImpl(RtcEngineImpl* engine, wirefly::INetEngine* net, int64_t id);
    ~ConnectionImpl() override;

    // I/O thread: starts the websocket; false when it cannot start.
    bool open(const std::string& host, uint16_t port);
    // I/O thread: ends everything; no callback follows.
    void close();

    int64_t id() const override { return id_; }
    void setPortRange(uint16_t low, uint16_t high) override;
    void applyConfig(const ConnectionSettings& settings) override;
    void setVideoPresenter(std::shared_ptr<IVideoPresenter> presenter) override;
    bool start() override;
    bool sendTcpData(const uint8_t* data, size_t length) override;
    bool sendRtcData(const uint8_t* data, size_t length, bool reliable) override;
    void requestStatistics() override;
    void disconnect() override;
    ConnectionSettings settings() const override;
    void portRange(uint16_t& low, uint16_t& high) const override;

    void onWebsocketClientConnected(wirefly::IWebsocketClient* client) override;
    void onWebsocketClientDisconnected(wirefly::IWebsocketClient* client) override;
    void onWebsocketClientReceived(const char* data, unsigned length) override;

private:
    enum class State { Connecting, Hello, Connected, Closed };
    enum class Decoder { None, Ready, Failed };

    IConnectionObserver* observer() const;
    // Any thread other than the I/O thread: the message goes to the outbox, whose thread writes it
    // to the socket, so that the caller does not wait for the socket. False without a connected
    // link, or when the outbox is full.
    bool sendFromCaller(std::string message);
    // The outbox's thread.
    void writeOutbox();
    // I/O thread: what the outbox holds goes first, in order, and then the message.
    bool sendMessage(const std::string& message);
    // I/O thread: writes what the outbox holds; false when a write failed.
    bool flushOutbox();
    void setSendSocket(wirefly::IWebsocketClient* socket);
    void stopOutbox();
    void sendHello();
    void sendProbe();
    void onStream(const uint8_t* data, size_t size);
    void onFrame(const uint8_t* data, size_t size);
    void endLink(bool report);
    void takeDownDecoder();
    ConnectionStatistics collectStatistics();

    RtcEngineImpl* engine_;
    wirefly::INetEngine* net_;
    const int64_t id_;

    mutable std::mutex settingsMutex_;
    ConnectionSettings settings_;
    uint16_t portLow_ = 0;
    uint16_t portHigh_ = 0;

    // The socket while the link is connected, for senders on other threads, and the sent bytes.
    // The I/O thread clears it before releasing the socket, so no sender holds a released one.
    std::mutex sendMutex_;
    wirefly::IWebsocketClient* sendSocket_ = nullptr;
    RateWindow sent_;

    // Messages of other threads on their way to the socket, in the order they came. One message
    // at a time leaves it: by the outbox's thread, or by the I/O thread before its own messages.
    static constexpr size_t kOutboxLimit = 4 << 20;  // bytes
    std::mutex outboxMutex_;
    std::condition_variable outboxChanged_;
    std::deque<std::string> outbox_;
    size_t outboxBytes_ = 0;
    bool outboxOpen_ = false;     // the link is connected
    bool outboxWriting_ = false;  // the outbox's thread writes one
    bool ioFlushing_ = false;     // the I/O thread writes them
    bool outboxStopping_ = false;
    std::thread outboxThread_;

    // I/O thread only from here on.
    State state_ = State::Connecting;
    bool released_ = false;
    bool disconnectReported_ = false;
    bool streamCreated_ = false;
    bool started_ = false;
    wirefly::IWebsocketClient* socket_ = nullptr;
    std::unique_ptr<wirefly::ITimerBase> probeTimer_;
    std::shared_ptr<IVideoPresenter> presenter_;
    Decoder decoder_ = Decoder::None;
    bool dropLogged_ = false;
    uint32_t width_ = 0, height_ = 0, codec_ = 0;
    int64_t lastKeyFrameRequestNs_ = 0;
    bool keyFrameRequested_ = false;

    uint32_t rttMs_ = 0;
    uint64_t messages_ = 0;
    uint64_t videoBytes_ = 0;
    uint64_t frames_ = 0;
    uint64_t keyFrameRequests_ = 0;
    uint32_t droppedFrames_ = 0;
    RateWindow received_;
    RateWindow framesWindow_;
};

}  // namespace rivulet
