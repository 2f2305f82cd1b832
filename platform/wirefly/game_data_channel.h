#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "wirefly/packet.h"
#include "wirefly/proto/datachannel_payload.pb.h"
#include "wirefly/wirefly_export.h"

namespace wirefly {

class INetEngine;

// Carries game-data messages over the control path: a message is cut into pieces, each the
// body of a command-20013 packet; command 1900 carries a whole message in one packet. The
// receiver joins the pieces and hands the encoded common::SdkGameDataMessage to `recv`.
// Thread-safe.
class WIREFLY_API GameDataChannel {
public:
    static constexpr uint16_t kPieceCommand = 20013;
    static constexpr uint16_t kWholeCommand = 1900;
    static constexpr size_t kPieceBytes = 60 * 1024;

    struct Configs {
        uint32_t version = 1;                // of the piece format; pieces of another version are refused
        uint32_t maxMessageSize = 8u << 20;  // encoded message, each way
        uint32_t maxInFlight = 20;           // messages queued to send, and messages being joined
        INetEngine* engine = nullptr;
        std::function<bool(const uint8_t*, int)> send;  // one packet
        std::function<void(const uint8_t*, int)> recv;  // one encoded message
    };

    explicit GameDataChannel(Configs configs);
    GameDataChannel(const GameDataChannel&) = delete;
    GameDataChannel& operator=(const GameDataChannel&) = delete;

    // With RMQ a message that cannot go out now (link down, a refused piece) is kept and sent
    // whole again when the channel comes up; without it such a send fails.
    void enableRmq(bool enable);
    void reset();
    void onChannelConnected();
    void onChannelDisconnected();
    // A 1900 or 20013 packet. False, delivering nothing, for a null, foreign, corrupt or
    // oversized one, or when too many messages are being joined.
    bool onGameDataReceived(const PacketPtr& packet);
    // True when sent, or with RMQ queued.
    bool sendGameData(const common::SdkGameDataMessage& message);

private:
    struct Outgoing {
        uint64_t id;
        std::string bytes;
    };
    struct Joining {
        uint32_t count;
        uint32_t totalSize;
        uint32_t nextIndex;
        std::string bytes;
    };

    // Caller holds mutex_.
    bool sendPieces(const Outgoing& message);
    void flushQueue();

    Configs configs_;
    std::mutex mutex_;
    bool rmq_ = false;
    bool connected_ = false;
    uint64_t nextId_ = 1;
    std::deque<Outgoing> queue_;
    std::map<uint64_t, Joining> joining_;
};

}  // namespace wirefly
