/*
 * Runs game data channels against each other without a network. A side's send callback stores the
 * serialized packets, deliverTo parses them again and hands them to the other side, and that
 * side's recv callback stores the joined messages. Pieces travel under command 20013 and whole
 * messages under 1900. Other tests hand the receiver single pieces built by hand, to reach its
 * limits and its refusals.
 */
#include "wirefly/game_data_channel.h"

#include <gtest/gtest.h>

#include <deque>

#include "wirefly/proto/datachannel.pb.h"

namespace {

// One side's channel with what it sent (packets) and what it delivered (messages).
struct Side {
    explicit Side(bool rmq = false) {
        wirefly::GameDataChannel::Configs configs;
        // Both callbacks capture this, so a Side must stay where it was constructed while its
        // channel lives.
        configs.send = [this](const uint8_t* data, int length) {
            // Compares with the packets waiting in sent, not with all ever sent: with 3 the fourth
            // is refused, and deliverTo, which empties the queue, makes room again.
            if (refuseAfter >= 0 && int(sent.size()) >= refuseAfter) {
                return false;
            }
            sent.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
            return true;
        };
        configs.recv = [this](const uint8_t* data, int length) {
            common::SdkGameDataMessage message;
            EXPECT_TRUE(message.ParseFromArray(data, length));
            received.push_back(message);
        };
        channel = std::make_unique<wirefly::GameDataChannel>(configs);
        channel->enableRmq(rmq);
        channel->onChannelConnected();
    }
    // Hands every packet sent so far to the other side; true when all were taken.
    bool deliverTo(Side& other) {
        bool all = true;
        for (const std::string& bytes : sent) {
            // The call stands before && so that the remaining packets are still handed over after
            // one was refused.
            all = other.channel->onGameDataReceived(
                      wirefly::PacketUtils::createPacket(bytes.data(), bytes.size())) &&
                  all;
        }
        sent.clear();
        return all;
    }

    std::unique_ptr<wirefly::GameDataChannel> channel;
    std::deque<std::string> sent;
    std::vector<common::SdkGameDataMessage> received;
    // A negative value means that no packet is refused.
    int refuseAfter = -1;
};

common::SdkGameDataMessage message(const std::string& name, size_t size) {
    common::SdkGameDataMessage m;
    m.set_name(name);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i / 7 term makes the bytes repeat after 896 instead of 256, so pieces joined in the
        // wrong order are less likely to look right.
        data[i] = char((i * 131 + i / 7) & 0xFF);
    }
    m.set_data(data);
    return m;
}

wirefly::PacketPtr piecePacket(uint32_t version, uint64_t id, uint32_t index, uint32_t count, uint32_t total,
                               const std::string& data, uint16_t cmd = 20013) {
    msg::GameDataPiece piece;
    piece.set_version(version);
    piece.set_message_id(id);
    piece.set_index(index);
    piece.set_count(count);
    piece.set_total_size(total);
    piece.set_data(data);
    // Serialized and parsed again so that the channel gets the packet in the form it has after a
    // transfer.
    const std::string bytes = wirefly::PacketUtils::createPacket(cmd, piece)->serialize();
    return wirefly::PacketUtils::createPacket(bytes.data(), bytes.size());
}

TEST(GameDataChannelTest, AOneMebibyteMessageArrivesByteIdenticalInPieces) {
    Side a;
    Side b;
    const common::SdkGameDataMessage sent = message("role_info", 1 << 20);
    ASSERT_TRUE(a.channel->sendGameData(sent));
    // Rounds up over the encoded size, which exceeds 1 MiB because it also holds the name and the
    // field headers.
    EXPECT_EQ(a.sent.size(), (sent.ByteSizeLong() + wirefly::GameDataChannel::kPieceBytes - 1) /
                                 wirefly::GameDataChannel::kPieceBytes);
    for (const std::string& bytes : a.sent) {
        EXPECT_EQ(wirefly::PacketUtils::createPacket(bytes.data(), bytes.size())->cmd(), 20013);
    }
    ASSERT_TRUE(a.deliverTo(b));
    ASSERT_EQ(b.received.size(), 1u);
    EXPECT_EQ(b.received[0].name(), "role_info");
    EXPECT_TRUE(b.received[0].data() == sent.data());
}

TEST(GameDataChannelTest, SmallAndEmptyMessagesTakeOnePieceAndWholeMessagesArriveAsThey) {
    Side a;
    Side b;
    // A message without name or data still sends a piece, otherwise the receiver would never learn
    // of it.
    ASSERT_TRUE(a.channel->sendGameData(message("", 0)));
    ASSERT_TRUE(a.channel->sendGameData(message("f", 10)));
    EXPECT_EQ(a.sent.size(), 2u);
    ASSERT_TRUE(a.deliverTo(b));

    const std::string whole = wirefly::PacketUtils::createPacket(1900, message("echo", 100))->serialize();
    EXPECT_TRUE(
        b.channel->onGameDataReceived(wirefly::PacketUtils::createPacket(whole.data(), whole.size())));
    ASSERT_EQ(b.received.size(), 3u);
    EXPECT_EQ(b.received[0].name(), "");
    EXPECT_EQ(b.received[1].data(), message("f", 10).data());
    EXPECT_EQ(b.received[2].name(), "echo");
}

TEST(GameDataChannelTest, AMessageAboveEightMebibytesIsRefused) {
    Side a;
    // The size is checked before anything goes out: a refused message leaves no pieces behind.
    EXPECT_FALSE(a.channel->sendGameData(message("big", (8u << 20) + 1)));
    EXPECT_TRUE(a.sent.empty());

    Side b;
    // The announced total alone is enough for a refusal, although only one byte of data has come.
    EXPECT_FALSE(b.channel->onGameDataReceived(piecePacket(1, 1, 0, 200, (8u << 20) + 1, "x")));
    const std::string whole =
        wirefly::PacketUtils::createPacket(1900, message("big", (8u << 20) + 1))->serialize();
    EXPECT_FALSE(
        b.channel->onGameDataReceived(wirefly::PacketUtils::createPacket(whole.data(), whole.size())));
    EXPECT_TRUE(b.received.empty());
}

TEST(GameDataChannelTest, ACorruptOrForeignPieceIsRefusedAndDeliversNothing) {
    const std::string half(10, 'h');
    struct Case {
        const char* what;
        std::vector<wirefly::PacketPtr> packets;  // the last one is refused
    };
    // The numbers are version, id, index, count and total size. With a total of 15, the second
    // piece of 10 bytes makes 20 and goes past it; with 30, the last piece leaves 10 bytes
    // lacking. Pieces must come in order, so index 2 right after 0 is refused.
    const Case cases[] = {
        {"null", {nullptr}},
        {"other version", {piecePacket(2, 1, 0, 1, 10, half)}},
        {"no pieces", {piecePacket(1, 1, 0, 0, 10, half)}},
        {"index past count", {piecePacket(1, 1, 2, 2, 20, half)}},
        {"piece of an unknown message", {piecePacket(1, 9, 1, 2, 20, half)}},
        {"skipped piece", {piecePacket(1, 1, 0, 3, 30, half), piecePacket(1, 1, 2, 3, 30, half)}},
        {"count changes", {piecePacket(1, 1, 0, 2, 20, half), piecePacket(1, 1, 1, 3, 20, half)}},
        {"more bytes than announced", {piecePacket(1, 1, 0, 2, 15, half), piecePacket(1, 1, 1, 2, 15, half)}},
        {"fewer bytes than announced",
         {piecePacket(1, 1, 0, 2, 30, half), piecePacket(1, 1, 1, 2, 30, half)}},
        {"other command", {piecePacket(1, 1, 0, 1, 10, half, 20002)}},
        {"body not a piece", {wirefly::PacketUtils::createPacket(20013, message("x", 3))}},
    };
    for (const Case& c : cases) {
        // A new receiver for each case keeps one case's unfinished message out of the next.
        Side b;
        for (size_t i = 0; i + 1 < c.packets.size(); ++i) {
            EXPECT_TRUE(b.channel->onGameDataReceived(c.packets[i])) << c.what;
        }
        EXPECT_FALSE(b.channel->onGameDataReceived(c.packets.back())) << c.what;
        EXPECT_TRUE(b.received.empty()) << c.what;
        // The channel still works afterwards.
        Side a;
        ASSERT_TRUE(a.channel->sendGameData(message("next", 5)));
        EXPECT_TRUE(a.deliverTo(b)) << c.what;
        // Exactly one message: the new one came through and nothing of the refused one was
        // delivered late.
        EXPECT_EQ(b.received.size(), 1u) << c.what;
    }
}

TEST(GameDataChannelTest, OnlyTheConfiguredNumberOfMessagesMayBeJoinedAtOnce) {
    const std::string encoded = message("m", 4).SerializeAsString();
    const uint32_t total = uint32_t(encoded.size());
    const std::string first = encoded.substr(0, 3);
    const std::string second = encoded.substr(3);
    Side b;
    // Leaves 20 messages half joined, which fills the limit of the default configuration, so a
    // first piece with id 21 is refused until id 5 is completed.
    for (uint64_t id = 1; id <= 20; ++id) {
        EXPECT_TRUE(b.channel->onGameDataReceived(piecePacket(1, id, 0, 2, total, first)));
    }
    EXPECT_FALSE(b.channel->onGameDataReceived(piecePacket(1, 21, 0, 2, total, first)));
    EXPECT_TRUE(b.channel->onGameDataReceived(piecePacket(1, 5, 1, 2, total, second)));
    ASSERT_EQ(b.received.size(), 1u);
    EXPECT_EQ(b.received[0].name(), "m");
    EXPECT_TRUE(b.channel->onGameDataReceived(piecePacket(1, 21, 0, 2, total, first)));  // room again
    b.channel->onChannelDisconnected();  // the link's unfinished messages are gone
    // The first piece of id 6 was accepted before the disconnect; its second now belongs to an
    // unknown message.
    EXPECT_FALSE(b.channel->onGameDataReceived(piecePacket(1, 6, 1, 2, total, second)));
    EXPECT_EQ(b.received.size(), 1u);
}

TEST(GameDataChannelTest, WithRmqAMessageThatCouldNotGoOutIsSentWholeOnReconnect) {
    Side a(true);
    Side b;
    a.refuseAfter = 3;  // the link breaks after three pieces
    const common::SdkGameDataMessage sent = message("save", 300 * 1024);
    // Succeeds although the fourth piece is refused, because with rmq the channel keeps the
    // message for later.
    ASSERT_TRUE(a.channel->sendGameData(sent));
    EXPECT_TRUE(a.deliverTo(b));  // three pieces of five arrive
    a.channel->onChannelDisconnected();
    b.channel->onChannelDisconnected();
    ASSERT_TRUE(a.channel->sendGameData(message("later", 4)));  // queued while down
    // Must be lifted before the reconnect, since the kept messages go out again there. The
    // receiver dropped its three pieces at the disconnect, so the message has to start from its
    // first piece, ahead of the one queued later.
    a.refuseAfter = -1;
    b.channel->onChannelConnected();
    a.channel->onChannelConnected();
    EXPECT_TRUE(a.deliverTo(b));
    ASSERT_EQ(b.received.size(), 2u);
    EXPECT_TRUE(b.received[0].data() == sent.data());
    EXPECT_EQ(b.received[1].name(), "later");

    Side plain(false);
    plain.channel->onChannelDisconnected();
    // Without rmq nothing is queued while the link is down, so the caller is told of the failure
    // at once.
    EXPECT_FALSE(plain.channel->sendGameData(message("x", 1)));
    plain.channel->reset();
}

}  // namespace
