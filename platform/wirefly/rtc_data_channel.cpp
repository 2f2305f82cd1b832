#include "wirefly/rtc_data_channel.h"

#include <algorithm>
#include <random>

#include "common/time.h"
#include "wirefly/log.h"
#include "wirefly/net_engine.h"

namespace wirefly {

namespace {

// Frame: uint8 magic | uint8 kind | uint32 generation | uint32 seq | uint32 base |
// uint32 payload length | payload; all big-endian. `base` is the sender's oldest
// unacknowledged number, so a receiver that joins late knows where the stream stands; an ack
// carries the number of the last message delivered in order in `seq`.
constexpr uint8_t kMagic = 0xDC;
constexpr uint8_t kPlain = 0;
constexpr uint8_t kData = 1;
constexpr uint8_t kAck = 2;
constexpr size_t kHeader = 18;
constexpr size_t kMaxPayload = size_t(8) << 20;
constexpr size_t kRetiredKept = 16;
// Out-of-order messages held back, in bytes; beyond it they are dropped and come again.
constexpr size_t kMaxHeldBytes = size_t(8) << 20;

void put32(std::string& out, size_t at, uint32_t v) {
    out[at] = char(v >> 24);
    out[at + 1] = char(v >> 16);
    out[at + 2] = char(v >> 8);
    out[at + 3] = char(v);
}

uint32_t get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void putHeader(std::string& frame, uint8_t kind, uint32_t generation, uint32_t seq, uint32_t base) {
    frame[0] = char(kMagic);
    frame[1] = char(kind);
    put32(frame, 2, generation);
    put32(frame, 6, seq);
    put32(frame, 10, base);
    put32(frame, 14, uint32_t(frame.size() - kHeader));
}

std::string makeFrame(uint8_t kind, uint32_t generation, uint32_t seq, uint32_t base,
                      const std::string& payload) {
    std::string frame(kHeader + payload.size(), '\0');
    std::copy(payload.begin(), payload.end(), frame.begin() + kHeader);
    putHeader(frame, kind, generation, seq, base);
    return frame;
}

// The message serialized behind room for the header; false when it cannot be sent.
bool serializeBehindHeader(const msg::RtcDataChannel& message, std::string& frame) {
    const size_t size = message.ByteSizeLong();
    if (size > kMaxPayload) {
        return false;
    }
    frame.assign(kHeader + size, '\0');
    auto* at = reinterpret_cast<uint8_t*>(&frame[kHeader]);
    return message.SerializeWithCachedSizesToArray(at) == at + size;
}

uint32_t newGeneration() {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device()()};
    std::lock_guard<std::mutex> lock(mutex);
    uint32_t generation = 0;
    while (generation == 0) {
        generation = random();
    }
    return generation;
}

int64_t nowNs() {
    return common::Timestamp::now(common::Timestamp::kNanoseconds);
}

}  // namespace

RtcDataChannel::RtcDataChannel(Configs configs)
    : configs_(std::move(configs)), txGeneration_(newGeneration()) {}

RtcDataChannel::~RtcDataChannel() {
    // Cancelling waits for a running expiry, which takes mutex_; so not under it.
    std::unique_ptr<ITimerBase> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timer.swap(resendTimer_);
    }
    timer.reset();
}

void RtcDataChannel::enableRmq(bool enable) {
    std::unique_ptr<ITimerBase> old;
    std::lock_guard<std::mutex> lock(mutex_);
    rmq_ = enable;
    if (enable && !resendTimer_ && configs_.engine) {
        resendTimer_ = ITimerBase::Create(
            configs_.engine, [this] { onResendTimer(); }, std::max<uint32_t>(configs_.resendIntervalMs, 1),
            false);
    } else if (!enable) {
        old.swap(resendTimer_);
    }
}

void RtcDataChannel::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    unacked_.clear();
    nextSeq_ = 1;
    txGeneration_ = newGeneration();
    rxGeneration_ = 0;
    expected_ = 1;
    heldBack_.clear();
    heldBytes_ = 0;
}

void RtcDataChannel::onConnected() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
        if (!rmq_) {
            return;
        }
    }
    resendAll(false);
}

void RtcDataChannel::onDisconnected() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
}

size_t RtcDataChannel::unacknowledgedForTest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unacked_.size();
}

bool RtcDataChannel::sendFrame(const std::string& frame) {
    return configs_.send && configs_.send(reinterpret_cast<const uint8_t*>(frame.data()), int(frame.size()));
}

void RtcDataChannel::resendAll(bool onlyStale) {
    // Copies go out without the lock; a message acknowledged meanwhile only arrives twice, and
    // the peer drops the second.
    std::vector<std::string> frames;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (unacked_.empty()) {
            return;
        }
        const int64_t now = nowNs();
        const int64_t interval = int64_t(configs_.resendIntervalMs) * 1000000;
        const uint32_t base = unacked_.front().seq;
        for (Outgoing& out : unacked_) {
            if (onlyStale && out.lastSentNs != 0 && now - out.lastSentNs < interval) {
                continue;
            }
            put32(out.frame, 10, base);
            out.lastSentNs = now;
            frames.push_back(out.frame);
        }
    }
    for (const std::string& frame : frames) {
        if (!sendFrame(frame)) {
            return;  // the rest goes with the next round
        }
    }
}

void RtcDataChannel::onResendTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!rmq_ || !connected_) {
            return;
        }
    }
    resendAll(true);
}

bool RtcDataChannel::sendRtcData(const msg::RtcDataChannel& message) {
    // Serialized straight into the frame, outside the lock; the header is filled in under it.
    std::string frame;
    if (!serializeBehindHeader(message, frame)) {
        WF_WARN("wirefly::RtcDataChannel::sendRtcData", "message of type %u cannot be sent", message.type());
        return false;
    }
    uint32_t seq = 0;
    uint32_t generation = 0;
    bool plain = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plain = !rmq_;
        if (!plain) {
            if (unacked_.size() >= configs_.maxQueued) {
                WF_WARN("wirefly::RtcDataChannel::sendRtcData", "queue full (%zu messages)", unacked_.size());
                return false;
            }
            seq = nextSeq_++;
            generation = txGeneration_;
            const uint32_t base = unacked_.empty() ? seq : unacked_.front().seq;
            putHeader(frame, kData, generation, seq, base);
            if (!connected_) {
                unacked_.push_back(Outgoing{seq, std::move(frame), 0});  // goes when the link comes up
                return true;
            }
            unacked_.push_back(Outgoing{seq, frame, nowNs()});
        }
    }
    // The send runs without the lock: it may take as long as the socket does, and other senders,
    // the acknowledgements and the receiving side go on meanwhile.
    if (plain) {
        putHeader(frame, kPlain, 0, 0, 0);
        return sendFrame(frame);
    }
    if (sendFrame(frame)) {
        return true;
    }
    // Refused: it is not sent later either. Its number stays taken; the peer moves past the gap
    // when a later frame carries a base beyond it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == txGeneration_) {
        for (auto it = unacked_.begin(); it != unacked_.end(); ++it) {
            if (it->seq == seq) {
                unacked_.erase(it);
                break;
            }
        }
    }
    return false;
}

bool RtcDataChannel::onRtcData(const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> deliverLock(deliverMutex_);
    std::deque<msg::RtcDataChannel> deliveries;
    std::vector<std::string> acks;
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t offset = 0;
        while (data && offset < length) {
            const uint8_t* p = data + offset;
            const size_t remaining = length - offset;
            if (remaining < kHeader || p[0] != kMagic || p[1] > kAck) {
                ok = false;
                break;
            }
            const uint32_t payloadLength = get32(p + 14);
            if (payloadLength > kMaxPayload || payloadLength > remaining - kHeader) {
                ok = false;
                break;
            }
            std::string payload(reinterpret_cast<const char*>(p + kHeader), payloadLength);
            offset += kHeader + payloadLength;
            if (!handleFrame(p[1], get32(p + 2), get32(p + 6), get32(p + 10), std::move(payload),
                             deliveries, acks)) {
                ok = false;
            }
        }
        if (!data && length != 0) {
            ok = false;
        }
    }
    for (const std::string& ack : acks) {
        sendFrame(ack);
    }
    if (!ok) {
        WF_WARN("wirefly::RtcDataChannel::onRtcData", "malformed data-channel frame in %zu bytes", length);
    }
    for (const msg::RtcDataChannel& message : deliveries) {
        if (configs_.recv) {
            configs_.recv(message);
        }
    }
    return ok;
}

void RtcDataChannel::acceptInOrder(const std::string& payload, std::deque<msg::RtcDataChannel>& deliveries) {
    msg::RtcDataChannel message;
    if (!message.ParseFromString(payload)) {
        WF_WARN("wirefly::RtcDataChannel::onRtcData", "undecodable data-channel message dropped");
        return;
    }
    deliveries.push_back(std::move(message));
}

bool RtcDataChannel::handleFrame(uint8_t kind, uint32_t generation, uint32_t seq, uint32_t base,
                                 std::string payload, std::deque<msg::RtcDataChannel>& deliveries,
                                 std::vector<std::string>& acks) {
    if (kind == kPlain) {
        acceptInOrder(payload, deliveries);
        return true;
    }
    if (kind == kAck) {
        if (generation == txGeneration_) {
            while (!unacked_.empty() && unacked_.front().seq <= seq) {
                unacked_.pop_front();
            }
        }
        return true;
    }
    if (seq == 0 || base == 0 || base > seq || generation == 0) {
        return false;
    }
    if (generation != rxGeneration_) {
        if (retiredGenerations_.count(generation)) {
            return true;  // a straggler of a stream the peer has since reset
        }
        if (rxGeneration_ != 0) {
            retiredGenerations_.insert(rxGeneration_);
            if (retiredGenerations_.size() > kRetiredKept) {
                retiredGenerations_.erase(retiredGenerations_.begin());
            }
        }
        rxGeneration_ = generation;
        expected_ = base;
        heldBack_.clear();
        heldBytes_ = 0;
    }
    if (base > expected_) {
        // The peer's older messages were acknowledged before this receiver took over.
        expected_ = base;
        for (auto it = heldBack_.begin(); it != heldBack_.end() && it->first < base;) {
            heldBytes_ -= it->second.size();
            it = heldBack_.erase(it);
        }
    }
    if (seq == expected_) {
        acceptInOrder(payload, deliveries);
        ++expected_;
        for (auto it = heldBack_.find(expected_); it != heldBack_.end(); it = heldBack_.find(expected_)) {
            acceptInOrder(it->second, deliveries);
            heldBytes_ -= it->second.size();
            heldBack_.erase(it);
            ++expected_;
        }
    } else if (seq > expected_ && seq - expected_ < configs_.maxQueued && !heldBack_.count(seq) &&
               heldBytes_ + payload.size() <= kMaxHeldBytes) {
        heldBytes_ += payload.size();
        heldBack_.emplace(seq, std::move(payload));
    }
    // seq < expected_: a duplicate; only the acknowledgement goes out again.
    acks.push_back(makeFrame(kAck, generation, expected_ - 1, 0, std::string()));
    return true;
}

}  // namespace wirefly
