#include "wirefly/websocket_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "engine_fixture.h"
#include "ws_test_server.h"

namespace ws = wirefly::websocket;

namespace {

class Recorder : public wirefly::IWebsocketClientCallback {
public:
    void onWebsocketClientConnected(wirefly::IWebsocketClient*) override { record("connected"); }
    void onWebsocketClientDisconnected(wirefly::IWebsocketClient* client) override {
        record("disconnected");
        if (releaseOnDisconnect) {
            engine->releaseWebsocketClient(client);
        }
    }
    void onWebsocketClientReceived(const char* data, unsigned length) override {
        record("received:" + std::string(data, length));
    }
    void record(const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
        waiter.notify();
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    wirefly::INetEngine* engine = nullptr;
    bool releaseOnDisconnect = false;
    std::mutex mutex;
    std::vector<std::string> events;
    Waiter waiter;
};

class WebsocketClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = wirefly::INetEngine::createNetEngine(nullptr);
        recorder_.engine = engine_;
    }
    void TearDown() override { wirefly::INetEngine::releaseNetEngine(engine_); }
    wirefly::IWebsocketClient* connect(WsTestServer& server) {
        wirefly::IWebsocketClient* client = engine_->createWebsocketClient(&recorder_);
        EXPECT_EQ(client->connect("127.0.0.1", server.port(), "", "/rivulet", "", false, true), 0);
        return client;
    }

    wirefly::INetEngine* engine_ = nullptr;
    Recorder recorder_;
};

TEST_F(WebsocketClientTest, ConnectsOnThePathAndMessagesGoBothWays) {
    WsTestServer server;
    wirefly::IWebsocketClient* client = connect(server);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    EXPECT_EQ(recorder_.all(), std::vector<std::string>{"connected"});
    EXPECT_EQ(server.path(), "/rivulet");

    EXPECT_EQ(client->send("hello", 5, true), 0);
    const std::string big(1 << 20, 'b');
    EXPECT_EQ(client->send(big.data(), unsigned(big.size()), true), 0);
    ASSERT_TRUE(server.waitForMessages(2));
    EXPECT_EQ(server.messages()[0].opcode, ws::kBinary);
    EXPECT_EQ(server.messages()[0].payload, "hello");
    EXPECT_TRUE(server.messages()[1].payload == big);

    server.sendFrame(ws::kPing, "are you there");
    server.sendFrame(ws::kBinary, "fr", false);
    server.sendFrame(ws::kContinuation, "om server");
    ASSERT_TRUE(recorder_.waiter.waitFor(2));
    EXPECT_EQ(recorder_.all().back(), "received:from server");
    ASSERT_TRUE(server.waitForMessages(3));
    EXPECT_EQ(server.messages()[2].opcode, ws::kPong);
    EXPECT_EQ(server.messages()[2].payload, "are you there");

    const std::string tooBig(ws::kMaxMessageSize + 1, 't');
    EXPECT_NE(client->send(tooBig.data(), unsigned(tooBig.size()), true), 0);
    engine_->releaseWebsocketClient(client);
}

// The caller writes to the socket itself: a send goes out while the engine thread is busy, and
// what the socket could not take at once follows, in order, once the engine thread is free.
TEST_F(WebsocketClientTest, ASendLeavesFromTheCallersThreadWhileTheEngineIsBusy) {
    WsTestServer server;
    wirefly::IWebsocketClient* client = connect(server);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> busy{false};
    engine_->postTask([&] {
        busy = true;
        std::lock_guard<std::mutex> wait(gate);
    });
    while (!busy) {
        std::this_thread::yield();
    }
    // More than a loopback socket takes at once: the rest waits for the engine thread.
    const std::string big(6 << 20, 'b');
    auto sends = std::async(std::launch::async, [&] {
        const bool first = client->send("first", 5, true) == 0 && server.waitForMessages(1);
        return first && client->send(big.data(), unsigned(big.size()), true) == 0 &&
               client->send("last", 4, true) == 0;
    });
    const bool returned = sends.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    hold.unlock();
    ASSERT_TRUE(returned) << "the sends waited for the engine thread";
    EXPECT_TRUE(sends.get());
    ASSERT_TRUE(server.waitForMessages(3));
    EXPECT_EQ(server.messages()[0].payload, "first");
    EXPECT_TRUE(server.messages()[1].payload == big);
    EXPECT_EQ(server.messages()[2].payload, "last");
    engine_->releaseWebsocketClient(client);
}

TEST_F(WebsocketClientTest, AServerCloseGivesOneDisconnectAndTheClientMayBeReleasedInside) {
    WsTestServer server;
    recorder_.releaseOnDisconnect = true;
    connect(server);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    server.sendFrame(ws::kClose, ws::closePayload(1001, "going away"));
    ASSERT_TRUE(recorder_.waiter.waitFor(2));
    ASSERT_TRUE(server.waitForPeerGone());
    engine_->runTask([] {});
    EXPECT_EQ(recorder_.all(), (std::vector<std::string>{"connected", "disconnected"}));
    const auto messages = server.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().opcode, ws::kClose);  // the client answered the close
    EXPECT_EQ(messages.back().closeCode, 1001);
}

TEST_F(WebsocketClientTest, ALostLinkAlsoReportsOnce) {
    wirefly::IWebsocketClient* client = nullptr;
    {
        WsTestServer server;
        client = connect(server);
        ASSERT_TRUE(recorder_.waiter.waitFor(1));
    }  // the server goes away without a close frame
    ASSERT_TRUE(recorder_.waiter.waitFor(2));
    EXPECT_NE(client->send("x", 1, true), 0);
    client->close();
    engine_->runTask([] {});
    EXPECT_EQ(recorder_.all(), (std::vector<std::string>{"connected", "disconnected"}));
    engine_->releaseWebsocketClient(client);
}

TEST_F(WebsocketClientTest, CloseEndsWithTheHandshakeAndOneDisconnect) {
    WsTestServer server;
    wirefly::IWebsocketClient* client = connect(server);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    client->close();
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.messages()[0].opcode, ws::kClose);
    EXPECT_EQ(server.messages()[0].closeCode, 1000);
    server.sendFrame(ws::kClose, ws::closePayload(1000));
    ASSERT_TRUE(recorder_.waiter.waitFor(2));
    EXPECT_EQ(recorder_.all().back(), "disconnected");
    engine_->releaseWebsocketClient(client);
}

TEST_F(WebsocketClientTest, AFrameAnnouncingTooMuchClosesWithTooBig) {
    WsTestServer server;
    wirefly::IWebsocketClient* client = connect(server);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    server.sendRaw(std::string("\x82\x7f\x00\x00\x00\x00\x00\x80\x00\x01", 10));
    ASSERT_TRUE(recorder_.waiter.waitFor(2));
    EXPECT_EQ(recorder_.all().back(), "disconnected");
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.messages()[0].closeCode, 1009);
    engine_->releaseWebsocketClient(client);
}

TEST_F(WebsocketClientTest, AWrongAcceptKeyNeverReportsConnected) {
    WsTestServer server(WsTestServer::Answer::WrongAcceptKey);
    wirefly::IWebsocketClient* client = connect(server);
    ASSERT_TRUE(server.waitForUpgrade());
    ASSERT_TRUE(server.waitForPeerGone());  // the client hung up
    engine_->runTask([] {});
    EXPECT_TRUE(recorder_.all().empty());
    EXPECT_NE(client->send("x", 1, true), 0);
    engine_->releaseWebsocketClient(client);
}

TEST_F(WebsocketClientTest, ConnectRefusesWhatItCannotDo) {
    wirefly::IWebsocketClient* client = engine_->createWebsocketClient(&recorder_);
    EXPECT_NE(client->connect("127.0.0.1", 7000, "", "/rivulet", "", true, true), 0);  // TLS
    EXPECT_NE(client->connect("127.0.0.1", 7000, "", "/a\r\nX: y", "", false, true), 0);
    EXPECT_NE(client->connect("127.0.0.1", 0, "", "/", "", false, true), 0);
    EXPECT_NE(client->connect(nullptr, 7000, "", "/", "", false, true), 0);
    engine_->releaseWebsocketClient(client);
}

}  // namespace
