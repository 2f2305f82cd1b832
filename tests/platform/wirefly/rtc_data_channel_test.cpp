/*
 * Connects two data channels in memory and checks that messages arrive once and in order over
 * links that lose, repeat and reorder frames. What a_ sends waits in aToB_ until pump() hands it
 * to b_, and b_'s frames return the same way through bToA_. Lost frames go out again when
 * resendPeriod() moves the manual clock and lets the engine thread run. Most tests alternate the
 * two until nothing is unacknowledged, within a fixed number of rounds, and then compare the
 * inboxes.
 */
#include "wirefly/rtc_data_channel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <thread>

#include "engine_fixture.h"

namespace {

using namespace std::chrono_literals;

// One direction of an in-memory link that drops, duplicates and reorders frames by script.
class LossyLink {
public:
    enum class Fate { Deliver, Drop, Duplicate, Delay };

    // The script is given the number of the frame, counted from 0 on this link, and decides what
    // happens to it.
    explicit LossyLink(std::function<Fate(int)> script) : script_(std::move(script)) {}

    bool send(const uint8_t* data, int length) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked before the counter moves on, so a refused frame uses up no number of the script
        // and does not show in sent().
        if (refuse_) {
            return false;
        }
        const std::string frame(reinterpret_cast<const char*>(data), size_t(length));
        switch (script_(sent_++)) {
            case Fate::Drop:
                break;
            case Fate::Duplicate:
                queue_.push_back(frame);
                queue_.push_back(frame);
                break;
            case Fate::Delay:
                // Only one frame is held back at a time. When a second one is to be delayed, it is
                // queued itself and the held one follows it.
                if (!delayed_.empty()) {
                    queue_.push_back(frame);
                    break;
                }
                delayed_ = frame;  // goes after the next frame
                return true;
            case Fate::Deliver:
                queue_.push_back(frame);
                break;
        }
        // A held frame goes out behind the current one, and also when the current one is dropped.
        // With frame 1 delayed and frame 2 delivered, the queue reads 2, 1.
        if (!delayed_.empty()) {
            queue_.push_back(delayed_);
            delayed_.clear();
        }
        // A dropped frame also reports success, so the sender can learn of the loss only from a
        // missing acknowledgement.
        return true;
    }
    // Hands everything in flight to the receiver; a delayed frame comes last.
    size_t deliverTo(wirefly::RtcDataChannel& receiver) {
        // The frames are taken out under the lock and handed over without it, so send() on this
        // link stays free while the receiver works.
        std::deque<std::string> frames;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames.swap(queue_);
            // Without this, a delayed frame with no successor would stay here for good and the
            // link would look empty.
            if (!delayed_.empty()) {
                frames.push_back(delayed_);
                delayed_.clear();
            }
        }
        for (const std::string& frame : frames) {
            // A repeated frame must be accepted as well: the receiver drops its content quietly
            // and does not report an error.
            EXPECT_TRUE(receiver.onRtcData(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
        }
        return frames.size();
    }
    int sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    void refuse(bool refuse) {
        std::lock_guard<std::mutex> lock(mutex_);
        refuse_ = refuse;
    }

private:
    std::mutex mutex_;
    std::function<Fate(int)> script_;
    std::deque<std::string> queue_;
    std::string delayed_;
    int sent_ = 0;
    bool refuse_ = false;
};

// The conditions are tried in order, so the first match wins: frame 31 fits both the first and the
// last rule and is dropped. The first frames go 0 delivered, 1 delayed, 2 delivered, 3 dropped, 4
// delivered, 5 duplicated, 6 delayed.
LossyLink::Fate rough(int n) {
    if (n % 7 == 3) {
        return LossyLink::Fate::Drop;
    }
    if (n % 11 == 5) {
        return LossyLink::Fate::Duplicate;
    }
    if (n % 5 == 1) {
        return LossyLink::Fate::Delay;
    }
    return LossyLink::Fate::Deliver;
}

LossyLink::Fate clean(int) {
    return LossyLink::Fate::Deliver;
}

// The x value serves as the message's serial number, by which the inboxes show order, loss and
// repetition.
msg::RtcDataChannel mouseMove(int x) {
    msg::RtcDataChannel message;
    message.set_type(3);
    message.mutable_mouse()->set_x(x);
    return message;
}

// What one side received, in arrival order.
struct Inbox {
    std::mutex mutex;
    std::vector<int> xs;
    std::vector<int> texts;  // clipboard messages: the text's length past 1 MiB
    // The returned function keeps a pointer to this inbox, so the inbox must outlive the channel
    // that calls it.
    std::function<int(const msg::RtcDataChannel&)> recv() {
        return [this](const msg::RtcDataChannel& message) {
            std::lock_guard<std::mutex> lock(mutex);
            if (message.has_clipboard()) {
                // A text of 1 MiB plus 5 characters is recorded as 5, which keeps the expected
                // lists short.
                texts.push_back(int(message.clipboard().text().size()) - (1 << 20));
            } else {
                xs.push_back(int(message.mouse().x()));
            }
            return 0;
        };
    }
    std::vector<int> values() {
        std::lock_guard<std::mutex> lock(mutex);
        return xs;
    }
};

class RtcDataChannelTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        engine_ = wirefly::INetEngine::createNetEngine(nullptr);
    }
    void TearDown() override {
        // The channels were given engine_ in their configuration, so they go before the engine is
        // released.
        a_.reset();
        b_.reset();
        wirefly::INetEngine::releaseNetEngine(engine_);
        ManualClockTest::TearDown();
    }
    void makePair(std::function<LossyLink::Fate(int)> script) {
        // Both directions get a copy of the same script, but each link counts its own frames, so a
        // script that drops the first frame does so once each way.
        aToB_ = std::make_unique<LossyLink>(script);
        bToA_ = std::make_unique<LossyLink>(script);
        // Through the members, so a test can point a side at another link.
        a_ = makeChannel([this](const uint8_t* data, int length) { return aToB_->send(data, length); },
                         inboxA_);
        b_ = makeChannel([this](const uint8_t* data, int length) { return bToA_->send(data, length); },
                         inboxB_);
    }
    std::unique_ptr<wirefly::RtcDataChannel> makeChannel(std::function<bool(const uint8_t*, int)> send,
                                                         Inbox& inbox) {
        wirefly::RtcDataChannel::Configs configs;
        configs.engine = engine_;
        configs.recv = inbox.recv();
        configs.send = std::move(send);
        auto channel = std::make_unique<wirefly::RtcDataChannel>(configs);
        channel->enableRmq(true);
        channel->onConnected();
        return channel;
    }
    // Moves frames both ways until nothing is in flight.
    void pump() {
        // The sum makes both directions run in each round, even if the first had nothing to
        // deliver. Delivery can cause new frames, such as acknowledgements, so the loop goes on
        // until a whole round moves none.
        while (aToB_->deliverTo(*b_) + bToA_->deliverTo(*a_) > 0) {
        }
    }
    // One resend period on the manual clock.
    void resendPeriod() {
        clock_->advance(200ms);
        // The empty task waits until the engine has fired the timers made due by the advance, so
        // the resent frames are in the links on return.
        engine_->runTask([] {});
    }

    wirefly::INetEngine* engine_ = nullptr;
    std::unique_ptr<LossyLink> aToB_;
    std::unique_ptr<LossyLink> bToA_;
    Inbox inboxA_;
    Inbox inboxB_;
    std::unique_ptr<wirefly::RtcDataChannel> a_;
    std::unique_ptr<wirefly::RtcDataChannel> b_;
};

// The x of a data frame's mouse move (frames: an 18-byte header, then the message).
int mouseMoveX(const uint8_t* data, int length) {
    msg::RtcDataChannel message;
    // A frame that is too short or cannot be parsed gives -1. A bare header parses as an empty
    // message and gives 0, so a test that looks for a certain message should use another number.
    if (length < 18 || !message.ParseFromArray(data + 18, length - 18)) {
        return -1;
    }
    return int(message.mouse().x());
}

// An acknowledgement frame of a generation no sender uses: handled and dropped.
std::string ackBytes() {
    std::string frame(18, '\0');
    frame[0] = char(0xDC);
    frame[1] = 2;
    // Byte 5 is the lowest byte of the generation, which is stored in bytes 2 to 5 with the
    // highest byte first.
    frame[5] = 1;
    return frame;
}

std::vector<int> range(int from, int to) {
    std::vector<int> values;
    for (int i = from; i < to; ++i) {
        values.push_back(i);
    }
    return values;
}

TEST_F(RtcDataChannelTest, ALossyLinkDeliversEveryMessageOnceInOrderBothWays) {
    makePair(rough);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(a_->sendRtcData(mouseMove(i)));
        // The other direction counts from 1000, so a message that ended up on the wrong side would
        // be noticed.
        ASSERT_TRUE(b_->sendRtcData(mouseMove(1000 + i)));
        if (i % 50 == 49) {
            pump();
        }
    }
    // The limit of 50 rounds makes a message that never gets through fail the checks below and not
    // hang the test.
    for (int round = 0; round < 50 && (a_->unacknowledgedForTest() > 0 || b_->unacknowledgedForTest() > 0);
         ++round) {
        pump();
        resendPeriod();
    }
    // Delivers what the last resend period put into the links.
    pump();
    EXPECT_EQ(inboxB_.values(), range(0, 300));
    EXPECT_EQ(inboxA_.values(), range(1000, 1300));
    EXPECT_EQ(a_->unacknowledgedForTest(), 0u);
    EXPECT_EQ(b_->unacknowledgedForTest(), 0u);
}

TEST_F(RtcDataChannelTest, SendersOnSeveralThreadsEachKeepTheirOrder) {
    makePair(rough);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([this, t] {
            for (int i = 0; i < 100; ++i) {
                EXPECT_TRUE(a_->sendRtcData(mouseMove(t * 1000 + i)));
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    for (int round = 0; round < 50 && a_->unacknowledgedForTest() > 0; ++round) {
        pump();
        resendPeriod();
    }
    // How the four threads interleave is left open; only the order within each thread is fixed. x
    // / 1000 is the thread and x % 1000 its position, so 2005 must be the sixth message seen from
    // thread 2. The map starts each count at 0.
    const std::vector<int> got = inboxB_.values();
    ASSERT_EQ(got.size(), 400u);
    std::map<int, int> next;
    for (int x : got) {
        EXPECT_EQ(x % 1000, next[x / 1000]++) << "thread " << x / 1000;
    }
}

TEST_F(RtcDataChannelTest, QueuedMessagesGoOutAgainAfterTheLinkComesBack) {
    // The script applies to both links, so the first two frames from b_ are lost as well. For
    // nothing to stay unacknowledged, a later acknowledgement has to cover all three messages.
    makePair([](int n) { return n < 2 ? LossyLink::Fate::Drop : LossyLink::Fate::Deliver; });
    ASSERT_TRUE(a_->sendRtcData(mouseMove(1)));
    ASSERT_TRUE(a_->sendRtcData(mouseMove(2)));  // both lost on the way
    pump();
    a_->onDisconnected();
    const int sentBefore = aToB_->sent();
    ASSERT_TRUE(a_->sendRtcData(mouseMove(3)));  // queued, not sent
    EXPECT_EQ(aToB_->sent(), sentBefore);
    EXPECT_EQ(a_->unacknowledgedForTest(), 3u);
    // The clock is not moved in this test, so it is the reconnection itself that sends the three
    // queued messages again, oldest first.
    a_->onConnected();
    pump();
    EXPECT_EQ(inboxB_.values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a_->unacknowledgedForTest(), 0u);
}

TEST_F(RtcDataChannelTest, ResetEmptiesTheQueue) {
    makePair(clean);
    a_->onDisconnected();
    ASSERT_TRUE(a_->sendRtcData(mouseMove(4)));
    ASSERT_TRUE(a_->sendRtcData(mouseMove(5)));
    a_->reset();
    EXPECT_EQ(a_->unacknowledgedForTest(), 0u);
    const int sentBefore = aToB_->sent();
    a_->onConnected();
    // Neither reconnecting nor a full resend period may bring back messages 4 and 5, so the link's
    // frame count must not change.
    resendPeriod();
    EXPECT_EQ(aToB_->sent(), sentBefore);

    ASSERT_TRUE(a_->sendRtcData(mouseMove(6)));  // numbering starts afresh, the peer follows
    pump();
    EXPECT_EQ(inboxB_.values(), std::vector<int>{6});
}

TEST_F(RtcDataChannelTest, SendIsFalseWhenTheSendFunctionRefuses) {
    makePair(clean);
    aToB_->refuse(true);
    // A refusal differs from a lost connection: offline, a message is queued and reported as sent,
    // whereas a refusing send function gives false and the message is forgotten. A caller may
    // therefore send it again without risking a duplicate.
    EXPECT_FALSE(a_->sendRtcData(mouseMove(7)));
    EXPECT_EQ(a_->unacknowledgedForTest(), 0u);  // not kept for later
    a_->enableRmq(false);
    EXPECT_FALSE(a_->sendRtcData(mouseMove(8)));
    aToB_->refuse(false);
    EXPECT_TRUE(a_->sendRtcData(mouseMove(9)));
    pump();
    EXPECT_EQ(inboxB_.values(), std::vector<int>{9});
}

TEST_F(RtcDataChannelTest, AMessageRefusedBetweenTwoSentOnesIsNeverSentAndHoldsNothingUp) {
    makePair(clean);
    ASSERT_TRUE(a_->sendRtcData(mouseMove(1)));
    aToB_->refuse(true);
    // The refused message must leave no gap that the receiver would wait for, or message 3 would
    // be held back for ever.
    EXPECT_FALSE(a_->sendRtcData(mouseMove(2)));
    aToB_->refuse(false);
    ASSERT_TRUE(a_->sendRtcData(mouseMove(3)));
    for (int round = 0; round < 5 && a_->unacknowledgedForTest() > 0; ++round) {
        pump();
        resendPeriod();
    }
    pump();
    EXPECT_EQ(inboxB_.values(), (std::vector<int>{1, 3}));
    EXPECT_EQ(a_->unacknowledgedForTest(), 0u);
    // A reconnection sends queued messages again, so message 2 would turn up now if it had been
    // kept.
    a_->onDisconnected();
    a_->onConnected();
    pump();
    EXPECT_EQ(inboxB_.values(), (std::vector<int>{1, 3})) << "the refused one never comes";
}

// A send that takes its time holds up neither other senders nor the receiving side.
TEST_F(RtcDataChannelTest, ASlowSendHoldsUpNoOtherCaller) {
    makePair(clean);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    a_ = makeChannel(
        [&](const uint8_t* data, int length) {
            // Only message 1 blocks. Once release is set the wait ends at once, so a resend of the
            // same message passes straight through.
            const bool first = mouseMoveX(data, length) == 1;
            if (first) {
                std::unique_lock<std::mutex> lock(mutex);
                entered = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            }
            return aToB_->send(data, length);
        },
        inboxA_);
    std::thread slow([&] { EXPECT_TRUE(a_->sendRtcData(mouseMove(1))); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
    }
    // Tries both ways into the channel while the first send is stuck: sending another message and
    // taking in a frame. It runs on its own thread so that a blocked call shows as a timeout.
    auto other = std::async(std::launch::async, [&] {
        const bool sent = a_->sendRtcData(mouseMove(2));
        const std::string ack = ackBytes();
        return sent && a_->onRtcData(reinterpret_cast<const uint8_t*>(ack.data()), ack.size());
    });
    // The outcome is noted before the slow send is released but asserted only after the join, so a
    // failure does not leave a blocked or unjoined thread behind.
    const bool finished = other.wait_for(10s) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    slow.join();
    ASSERT_TRUE(finished) << "the second caller waited for the first one's send";
    EXPECT_TRUE(other.get());
    for (int round = 0; round < 5 && a_->unacknowledgedForTest() > 0; ++round) {
        pump();
        resendPeriod();
    }
    // Message 2 reached the link first, so the receiver had to hold it until message 1 came.
    EXPECT_EQ(inboxB_.values(), (std::vector<int>{1, 2})) << "delivered in order all the same";
}

TEST_F(RtcDataChannelTest, ANewPeerTakesOverWhereTheOldOneStopped) {
    makePair(clean);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(a_->sendRtcData(mouseMove(i)));
    }
    pump();
    ASSERT_EQ(inboxB_.values(), (std::vector<int>{1, 2, 3}));
    a_->onDisconnected();
    ASSERT_TRUE(a_->sendRtcData(mouseMove(4)));
    ASSERT_TRUE(a_->sendRtcData(mouseMove(5)));

    // The link comes back to another peer, which never saw 1 to 3.
    Inbox fresh;
    auto toFresh = std::make_unique<LossyLink>(rough);
    LossyLink back(clean);
    std::unique_ptr<wirefly::RtcDataChannel> peer =
        makeChannel([&back](const uint8_t* data, int length) { return back.send(data, length); }, fresh);
    // The send function of a_ looks up aToB_ on every call, so after the swap its frames go to the
    // new peer.
    aToB_.swap(toFresh);
    a_->onConnected();
    for (int round = 0; round < 20 && a_->unacknowledgedForTest() > 0; ++round) {
        // pump() would deliver to b_, so the exchange with the new peer is written out here.
        while (aToB_->deliverTo(*peer) + back.deliverTo(*a_) > 0) {
        }
        resendPeriod();
    }
    // Messages 1 to 3 were acknowledged by the old peer and are not sent again. The new one must
    // start at 4 and not wait for them.
    EXPECT_EQ(fresh.values(), (std::vector<int>{4, 5}));
}

TEST_F(RtcDataChannelTest, LargeMessagesHeldBackPastTheBoundComeAgainAndStillArriveOnce) {
    makePair([](int n) { return n == 0 ? LossyLink::Fate::Drop : LossyLink::Fate::Deliver; });
    const std::string padding(1 << 20, 'p');
    for (int i = 0; i < 12; ++i) {  // the first is lost; the receiver cannot hold all the others
        msg::RtcDataChannel message;
        message.set_type(14);
        // Each text is 1 MiB plus i characters, so its length tells which message it is. With the
        // first frame lost, 11 messages of over 1 MiB each wait at the receiver for the gap to
        // close.
        message.mutable_clipboard()->set_text(padding + std::string(size_t(i), 'x'));
        ASSERT_TRUE(a_->sendRtcData(message));
    }
    pump();
    EXPECT_TRUE(inboxB_.values().empty());
    // pump() has just emptied the links, so each round starts with a resend and then delivers it.
    for (int round = 0; round < 20 && a_->unacknowledgedForTest() > 0; ++round) {
        resendPeriod();
        pump();
    }
    EXPECT_EQ(a_->unacknowledgedForTest(), 0u);
    EXPECT_EQ(inboxB_.texts, range(0, 12));
}

TEST_F(RtcDataChannelTest, MalformedInputDeliversNothing) {
    makePair(clean);
    // The header is the magic byte, the kind, then four 4-byte numbers with the highest byte
    // first: generation, number, base and payload length. The fourth case claims 0x00800000 bytes
    // of payload but has none, and the fifth has number 1 with base 2. The explicit lengths keep
    // the zero bytes in the strings.
    const std::string cases[] = {
        std::string("\xdc\x01", 2),                                     // shorter than a header
        std::string(18, '\0'),                                          // wrong magic
        std::string("\xdc\x07") + std::string(16, '\0'),                // unknown kind
        std::string("\xdc\x01\0\0\0\1\0\0\0\1\0\0\0\1\0\x80\0\0", 18),  // payload past the input
        std::string("\xdc\x01\0\0\0\1\0\0\0\1\0\0\0\2\0\0\0\0", 18),    // base after its own number
    };
    for (const std::string& bytes : cases) {
        // A heap block of exactly the input's size lets the address sanitizer catch a read past
        // the end, such as one led on by the false payload length.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        EXPECT_FALSE(b_->onRtcData(exact.get(), bytes.size()));
    }
    EXPECT_TRUE(inboxB_.values().empty());
}

}  // namespace
