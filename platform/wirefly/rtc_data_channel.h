#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/wirefly_export.h"

namespace wirefly {

class INetEngine;
class ITimerBase;

// Carries msg::RtcDataChannel messages over a send function. With RMQ each message gets a
// sequence number and stays queued until the peer acknowledges it; it is sent again when the
// link comes back and every resend interval; the receiver drops duplicates and delivers in
// order. Thread-safe: sendRtcData may be called from any thread.
class WIREFLY_API RtcDataChannel {
public:
    struct Configs {
        INetEngine* engine = nullptr;  // runs the resend timer
        // Each received message, in order; the result is not used.
        std::function<int(const msg::RtcDataChannel&)> recv;
        // One frame to the peer; false when it could not be sent.
        std::function<bool(const uint8_t*, int)> send;
        uint32_t resendIntervalMs = 200;
        // Unacknowledged messages kept, and out-of-order messages held back, at most.
        uint32_t maxQueued = 4096;
    };

    explicit RtcDataChannel(Configs configs);
    ~RtcDataChannel();
    RtcDataChannel(const RtcDataChannel&) = delete;
    RtcDataChannel& operator=(const RtcDataChannel&) = delete;

    void enableRmq(bool enable);
    // Forgets every queued, held-back and unacknowledged message; numbering starts afresh.
    void reset();
    // The link is up: everything unacknowledged goes out again.
    void onConnected();
    void onDisconnected();
    // Bytes from the peer: one or more whole frames. False when any of them was malformed
    // (the rest of the input is dropped then).
    bool onRtcData(const uint8_t* data, size_t length);
    // True when the message was sent or, with RMQ while the link is down, queued. False when the
    // send function refused it (it is not sent later), the message is too large, or the queue is
    // full. The send function is called without the channel's lock held.
    bool sendRtcData(const msg::RtcDataChannel& message);

    size_t unacknowledgedForTest() const;

private:
    struct Outgoing {
        uint32_t seq;
        std::string frame;
        int64_t lastSentNs;
    };

    void onResendTimer();
    // Never under mutex_: the send function may take its time.
    bool sendFrame(const std::string& frame);
    // Takes mutex_ itself.
    void resendAll(bool onlyStale);
    // Caller holds mutex_; the acknowledgements to send afterwards go into `acks`.
    bool handleFrame(uint8_t kind, uint32_t generation, uint32_t seq, uint32_t base, std::string payload,
                     std::deque<msg::RtcDataChannel>& deliveries, std::vector<std::string>& acks);
    void acceptInOrder(const std::string& payload, std::deque<msg::RtcDataChannel>& deliveries);

    Configs configs_;
    mutable std::mutex mutex_;
    std::mutex deliverMutex_;  // keeps deliveries in order across callers of onRtcData
    bool rmq_ = false;
    bool connected_ = false;

    // Sending side.
    uint32_t txGeneration_;
    uint32_t nextSeq_ = 1;
    std::deque<Outgoing> unacked_;

    // Receiving side.
    uint32_t rxGeneration_ = 0;
    uint32_t expected_ = 1;
    std::map<uint32_t, std::string> heldBack_;
    size_t heldBytes_ = 0;
    std::set<uint32_t> retiredGenerations_;

    std::unique_ptr<ITimerBase> resendTimer_;
};

}  // namespace wirefly
