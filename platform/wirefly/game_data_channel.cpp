/*
 * Cuts encoded game-data messages into numbered pieces and joins the peer's pieces back into whole
 * messages. Sending runs through sendPieces to configs_.send; a message that cannot go out may
 * wait in queue_ until onChannelConnected flushes it, oldest first. Receiving gathers pieces by
 * message id in joining_ and passes the finished bytes to configs_.recv. One mutex guards this
 * state; send runs with it held and so must not call back into the channel, while recv runs after
 * it is released.
 */
#include "wirefly/game_data_channel.h"

#include "wirefly/log.h"
#include "wirefly/proto/datachannel.pb.h"

namespace wirefly {

GameDataChannel::GameDataChannel(Configs configs) : configs_(std::move(configs)) {}

void GameDataChannel::enableRmq(bool enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    rmq_ = enable;
    if (!enable) {
        queue_.clear();
    }
}

void GameDataChannel::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The link state, the RMQ choice and nextId_ stay as they are, so ids given out after a reset
    // do not repeat earlier ones.
    queue_.clear();
    joining_.clear();
}

void GameDataChannel::onChannelConnected() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must be set before the flush, since flushQueue does nothing while connected_ is false.
    connected_ = true;
    flushQueue();
}

void GameDataChannel::onChannelDisconnected() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    // Pieces of the old link never complete; the peer sends such messages whole again.
    joining_.clear();
}

bool GameDataChannel::sendPieces(const Outgoing& message) {
    if (!configs_.send) {
        return false;
    }
    const size_t size = message.bytes.size();
    // Rounds up: 150000 bytes give (150000 + 61439) / 61440 = 3 pieces of 61440, 61440 and 27120
    // bytes. An empty message still gets one empty piece, since the receiver refuses a count of 0.
    const uint32_t count = uint32_t(size == 0 ? 1 : (size + kPieceBytes - 1) / kPieceBytes);
    msg::GameDataPiece piece;
    piece.set_version(configs_.version);
    piece.set_message_id(message.id);
    piece.set_count(count);
    piece.set_total_size(uint32_t(size));
    for (uint32_t index = 0; index < count; ++index) {
        const size_t offset = size_t(index) * kPieceBytes;
        piece.set_index(index);
        piece.set_data(message.bytes.substr(offset, kPieceBytes));
        const PacketPtr packet = PacketUtils::createPacket(kPieceCommand, piece);
        const std::string bytes = packet ? packet->serialize() : std::string();
        // Earlier pieces may already be out when one fails. A queued message is later sent again
        // from index 0 under the same id, which makes the receiver start that join afresh.
        if (bytes.empty() ||
            !configs_.send(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()))) {
            return false;
        }
    }
    return true;
}

void GameDataChannel::flushQueue() {
    while (connected_ && !queue_.empty()) {
        // A message leaves the queue only after its last piece was accepted; a refusal keeps it,
        // and those behind it, in order for the next connect.
        if (!sendPieces(queue_.front())) {
            return;
        }
        queue_.pop_front();
    }
}

bool GameDataChannel::sendGameData(const common::SdkGameDataMessage& message) {
    const size_t size = message.ByteSizeLong();
    if (size > configs_.maxMessageSize) {
        WF_WARN("wirefly::GameDataChannel::sendGameData", "game data of %zu bytes is over the limit of %u",
                size, configs_.maxMessageSize);
        return false;
    }
    Outgoing out;
    if (!message.SerializeToString(&out.bytes)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    out.id = nextId_++;
    // Sends directly only when nothing waits, so a new message cannot overtake queued ones.
    if (connected_ && queue_.empty() && sendPieces(out)) {
        return true;
    }
    if (!rmq_ || queue_.size() >= configs_.maxInFlight) {
        return false;
    }
    queue_.push_back(std::move(out));
    return true;
}

bool GameDataChannel::onGameDataReceived(const PacketPtr& packet) {
    if (!packet) {
        return false;
    }
    std::string whole;
    if (packet->cmd() == kWholeCommand) {
        if (packet->body().size() > configs_.maxMessageSize) {
            return false;
        }
        whole = packet->body();
    } else if (packet->cmd() == kPieceCommand) {
        msg::GameDataPiece piece;
        if (!packet->getProto(piece)) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (piece.version() != configs_.version || piece.count() == 0 || piece.index() >= piece.count() ||
            piece.total_size() > configs_.maxMessageSize) {
            WF_WARN("wirefly::GameDataChannel::onGameDataReceived", "foreign or corrupt game-data piece");
            // Also discards a join already begun under this id.
            joining_.erase(piece.message_id());
            return false;
        }
        auto it = joining_.find(piece.message_id());
        if (piece.index() == 0) {
            if (it == joining_.end()) {
                if (joining_.size() >= configs_.maxInFlight) {
                    WF_WARN("wirefly::GameDataChannel::onGameDataReceived",
                            "too many game-data messages in flight");
                    return false;
                }
                it = joining_.emplace(piece.message_id(), Joining{}).first;
            }
            // Index 0 starts the message over even when a join with this id exists; such a restart
            // is not held against maxInFlight.
            it->second = Joining{piece.count(), piece.total_size(), 0, std::string()};
        } else if (it == joining_.end()) {
            WF_WARN("wirefly::GameDataChannel::onGameDataReceived", "game-data piece of an unknown message");
            return false;
        }
        Joining& joining = it->second;
        // Pieces must come in order: after 0 and 1 only index 2 fits, and a repeated 1 or an early
        // 3 discards the whole join. The joined bytes never exceed totalSize, so the subtraction
        // cannot wrap.
        if (piece.index() != joining.nextIndex || piece.count() != joining.count ||
            piece.total_size() != joining.totalSize ||
            piece.data().size() > joining.totalSize - joining.bytes.size()) {
            WF_WARN("wirefly::GameDataChannel::onGameDataReceived", "game-data piece out of place");
            joining_.erase(it);
            return false;
        }
        joining.bytes += piece.data();
        ++joining.nextIndex;
        if (joining.nextIndex < joining.count) {
            return true;
        }
        if (joining.bytes.size() != joining.totalSize) {
            WF_WARN("wirefly::GameDataChannel::onGameDataReceived", "game-data message of the wrong size");
            joining_.erase(it);
            return false;
        }
        whole.swap(joining.bytes);
        joining_.erase(it);
    } else {
        return false;
    }
    if (configs_.recv) {
        configs_.recv(reinterpret_cast<const uint8_t*>(whole.data()), int(whole.size()));
    }
    return true;
}

}  // namespace wirefly
