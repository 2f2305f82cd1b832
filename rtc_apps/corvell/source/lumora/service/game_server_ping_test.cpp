/*
 * Ranks game-server candidates by measured UDP quality. startTest connects a websocket to one
 * candidate after another until one answers, then asks that server to begin; its start reply
 * launches the first probe, and each report launches the next until there are as many results as
 * candidates. The stop command then goes out, the server's reply closes the websocket, and the
 * disconnect callback leads to testStopped, which sorts, reports and resets. The overall timer
 * reaches the same end if a step stalls. A nonzero testId_ marks a running test, and stopped_
 * turns late callbacks away.
 */
#include "service/game_server_ping_test.h"

#include <algorithm>
#include <atomic>

#include "log.h"
#include "wirefly/proto/ping.pb.h"

namespace corvell {

namespace {

// Incremented before use, so the first test gets id 2. Zero is kept for "no test running" in
// testId_.
std::atomic<uint32_t> g_lastTestId{1};

// Shifting the value writes the high byte first whatever the host's byte order is.
void put32(std::string& out, uint32_t value) {
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

#define PT_FN(step) "corvell::GameServerPingTest::" step

}  // namespace

AccessThreadGuard::AccessThreadGuard() : owner_(std::this_thread::get_id()) {
    LUMORA_INFO("corvell::AccessThreadGuard::AccessThreadGuard", "AccessThreadGuard Created");
}

void AccessThreadGuard::check() const {
    if (std::this_thread::get_id() != owner_) {
        LUMORA_ERROR("corvell::AccessThreadGuard::check", "Inconsistent thread");
    }
}

GameServerPingTest::GameServerPingTest(wirefly::INetEngine* engine, std::string gameToken,
                                       PingTestClientFactory pingClients)
    : gameToken_(std::move(gameToken)),
      engine_(engine),
      pingClients_(std::move(pingClients)),
      alive_(std::make_shared<GameServerPingTest*>(this)) {}

// Ends without reporting. Once alive_ is reset, a report still queued on the engine fails its lock
// and is dropped.
GameServerPingTest::~GameServerPingTest() {
    LUMORA_INFO(PT_FN("~GameServerPingTest"), "ping test server destructed");
    connectionTimer_.reset();
    overallTimer_.reset();
    releaseClients();
    alive_.reset();
}

void GameServerPingTest::resetTestIdsForTest() {
    g_lastTestId = 1;
}

// A 10-byte packet has a whole length of 18, so the header bytes are 00 00 00 02 00 00 00 12,
// followed by the packet.
std::string GameServerPingTest::frame(const std::string& packet) {
    std::string out;
    put32(out, 2);
    put32(out, uint32_t(kFrameHeaderBytes + packet.size()));
    out += packet;
    return out;
}

void GameServerPingTest::releaseClients() {
    if (pingClient_) {
        pingClients_.release(pingClient_);
        pingClient_ = nullptr;
    }
    if (websocket_) {
        // The member is cleared before the release: a disconnect callback raised by it then sees a
        // client that is not websocket_ and returns, instead of ending the test a second time.
        wirefly::IWebsocketClient* websocket = websocket_;
        websocket_ = nullptr;
        if (engine_) {
            engine_->releaseWebsocketClient(websocket);
        }
    }
}

int GameServerPingTest::startTest(const std::vector<CandidateAddress>& candidates, unsigned udpPort,
                                  IGameServerPingTestHandler* handler) {
    guard_.check();
    if (candidates.empty() || !handler) {
        LUMORA_ERROR(PT_FN("startTest"), "Invalid ping test argument");
        return -1;
    }
    // testId_ stays nonzero from a successful start until testStopped has finished, so a handler
    // cannot start another test from inside its result callback.
    if (testId_ != 0) {
        LUMORA_ERROR(PT_FN("startTest"), "Previous test is in progress");
        return -1;
    }
    // Compared as sets, in any order. On a match the handler is called before startTest returns,
    // with the stored ranking, and no timer or connection is started.
    if (candidates_.size() == candidates.size() &&
        std::all_of(candidates_.begin(), candidates_.end(), [&](const CandidateAddress& kept) {
            return std::find(candidates.begin(), candidates.end(), kept) != candidates.end();
        })) {
        // The same set as last time: its ranking still holds.
        handler->onPingTestResult(candidates_);
        return 0;
    }
    // Must come before tryConnectServer, which does nothing while stopped_ is set.
    stopped_ = false;
    starts_.push_back(Start{candidates, udpPort});
    if (!pingClient_) {
        pingClient_ = pingClients_.create(this);
    }
    candidates_ = candidates;
    // A new set is measured afresh: neither the last probe position nor old reports carry over.
    probeIndex_ = -1;
    results_.clear();
    udpPort_ = udpPort;
    handler_ = handler;
    testId_ = ++g_lastTestId;
    connectIndex_ = 0;
    // Bounds the whole test at 6000 ms, connection attempts included, so a server that never
    // answers the start or stop command cannot keep it running.
    overallTimer_ = wirefly::ITimerBase::Create(engine_, [this] { onOverallTimerout(); }, kOverallTimeoutMs, true);
    tryConnectServer(0);
    return 0;
}

void GameServerPingTest::tryConnectServer(int index) {
    guard_.check();
    if (index < 0 || size_t(index) >= candidates_.size() || stopped_) {
        return;
    }
    const CandidateAddress& candidate = candidates_[size_t(index)];
    LUMORA_INFO(PT_FN("tryConnectServer"), "Begin connecting game server %s:%d for ping test",
                candidate.host.c_str(), int(candidate.port));
    // Two attempts never share the member: the old client is let go first, and callbacks that
    // still name it fail the comparison with websocket_.
    if (websocket_) {
        wirefly::IWebsocketClient* old = websocket_;
        websocket_ = nullptr;
        engine_->releaseWebsocketClient(old);
    }
    websocket_ = engine_ ? engine_->createWebsocketClient(this) : nullptr;
    if (websocket_) {
        websocket_->connect(candidate.host.c_str(), candidate.port, "", "/rivulet", "", false, true);
    }
    // Armed even when no client could be created, so that failure also runs into the 500 ms
    // timeout and moves on to the next candidate.
    connectionTimer_ =
        wirefly::ITimerBase::Create(engine_, [this] { onConnectionTimeout(); }, kConnectionTimeoutMs, true);
}

void GameServerPingTest::onConnectionTimeout() {
    guard_.check();
    connectionTimer_.reset();
    connectIndex_ += 1;
    if (size_t(connectIndex_) < candidates_.size()) {
        tryConnectServer(connectIndex_);
    } else {
        LUMORA_WARN(PT_FN("onConnectionTimeout"), "Failed to establish websocket connection with server");
        // Three candidates that never connect end here after about 1500 ms. The handler still gets
        // the list; without results its entries compare as equal default reports and keep their
        // order.
        testStopped();
    }
}

void GameServerPingTest::onWebsocketClientConnected(wirefly::IWebsocketClient* client) {
    LUMORA_INFO(PT_FN("onWebsocketClientConnected"), "ping test server connected");
    guard_.check();
    if (stopped_ || client != websocket_) {
        return;
    }
    connectionTimer_.reset();
    // A start command that cannot be sent closes the connection; the disconnect callback then ends
    // the test.
    if (!sendStartCmdToServer() && websocket_) {
        websocket_->close();
    }
}

void GameServerPingTest::onWebsocketClientDisconnected(wirefly::IWebsocketClient* client) {
    LUMORA_INFO(PT_FN("onWebsocketClientDisconnected"), "ping test server disconnected");
    guard_.check();
    if (stopped_ || client != websocket_) {
        return;
    }
    // This is the normal end as well as the early one: the websocket is closed on the stop reply,
    // and the ranking is delivered from here.
    testStopped();
}

// Wraps the message in a packet, serializes it and puts the frame header in front. True means that
// the websocket accepted the bytes, not that the server has answered.
bool GameServerPingTest::sendFramed(uint16_t cmd, const google::protobuf::MessageLite& message,
                                    const char* createError, const char* serializeError) {
    const char* function = cmd == kStartReq ? PT_FN("sendStartCmdToServer") : PT_FN("sendStopCmdToServer");
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    if (!packet) {
        LUMORA_ERROR(function, "%s", createError);
        return false;
    }
    std::string body(packet->length(), '\0');
    if (!packet->serializeToArray(&body[0], uint32_t(body.size()))) {
        LUMORA_ERROR(function, "%s", serializeError);
        return false;
    }
    const std::string bytes = frame(body);
    LUMORA_INFO(function, "send ping test cmd to server");
    return websocket_ && websocket_->send(bytes.data(), unsigned(bytes.size()), true) == 0;
}

bool GameServerPingTest::sendStartCmdToServer() {
    guard_.check();
    if (stopped_) {
        return false;
    }
    msg::RtcPingTestReq request;
    request.set_token(gameToken_);
    request.set_test_id(testId_);
    return sendFramed(kStartReq, request, "Failed to create ping test start cmd packet",
                      "serialize ping test start packet to buffer failed");
}

void GameServerPingTest::sendStopCmdToServer() {
    guard_.check();
    if (stopped_) {
        return;
    }
    msg::StopPingTestReq request;
    request.set_test_id(testId_);
    sendFramed(kStopReq, request, "Failed to create ping test stop cmd packet",
               "serialize ping test stop packet to buffer failed");
}

void GameServerPingTest::onWebsocketClientReceived(const char* data, unsigned length) {
    guard_.check();
    // The header's two numbers are not read, just skipped. A frame shorter than 8 bytes has no
    // packet, and the subtraction below would wrap around.
    if (stopped_ || length < kFrameHeaderBytes) {
        return;
    }
    wirefly::PacketPtr packet =
        wirefly::PacketUtils::createPacket(data + kFrameHeaderBytes, length - kFrameHeaderBytes);
    if (!packet) {
        LUMORA_ERROR(PT_FN("onWebsocketClientReceived"), "Fail to parse ping rsp data");
        return;
    }
    if (packet->cmd() == kStartRsp) {
        processTestStartRsp(*packet);
    } else if (packet->cmd() == kStopRsp) {
        guard_.check();
        if (stopped_) {
            return;
        }
        msg::StopPingTestRsp response;
        // The id ties the reply to this test, so a late reply to an earlier one does not close the
        // connection.
        if (packet->parseBody(response) && response.test_id() == testId_ && websocket_) {
            websocket_->close();
        }
    }
}

void GameServerPingTest::processTestStartRsp(const wirefly::Packet& packet) {
    guard_.check();
    if (stopped_) {
        return;
    }
    msg::RtcPingTestRsp response;
    const bool parsed = packet.parseBody(response);
    // A readable reply for another test is ignored, while an unreadable one falls through and is
    // handled as a failed start.
    if (parsed && response.test_id() != testId_) {
        LUMORA_WARN(PT_FN("processTestStartRsp"), "inconsistent test id");
        return;
    }
    // The order of the conditions matters: testNextServer starts a probe, so it may run only after
    // the server has agreed with status 1.
    if (parsed && response.status() == 1 && testNextServer()) {
        LUMORA_INFO(PT_FN("processTestStartRsp"), "server side started");
        return;
    }
    LUMORA_INFO(PT_FN("processTestStartRsp"), "server side start failed");
    sendStopCmdToServer();
}

bool GameServerPingTest::testNextServer() {
    guard_.check();
    if (stopped_) {
        return false;
    }
    const int next = probeIndex_ + 1;
    if (next < 0 || size_t(next) >= candidates_.size()) {
        return false;
    }
    // The position advances even if the client then fails to start, so a candidate is not probed
    // twice in one test.
    probeIndex_ = next;
    const CandidateAddress& candidate = candidates_[size_t(next)];
    LUMORA_INFO(PT_FN("testNextServer"), "Start ping test for server %s, port %d", candidate.host.c_str(),
                int(udpPort_));
    // The candidates share 1500 ms: four get 375 ms each, seven get 214 ms. The bounds check above
    // already rules out an empty list.
    const uint32_t budget = kProbeBudgetMs / uint32_t(candidates_.size());
    return pingClient_ && pingClient_->start(candidate.host.c_str(), uint16_t(udpPort_), budget) == 0;
}

void GameServerPingTest::onPingTestResult(const wirefly::PingTestReport& report) {
    LUMORA_INFO(PT_FN("onPingTestResult"),
                "Ping test result received: ip %s, rtt %f, jitter %f, loss_rate %f, out_of_order_rate %f",
                report.ip.c_str(), double(report.rtt), double(report.jitter), double(report.loss_rate),
                double(report.out_of_order_rate));
    if (!engine_) {
        return;
    }
    // The report may arrive off the engine thread, so it is copied into a task. The weak pointer
    // lets that task notice a destroyed test; a bare this could not.
    std::weak_ptr<GameServerPingTest*> alive = alive_;
    engine_->postTask([alive, report] {
        if (std::shared_ptr<GameServerPingTest*> self = alive.lock()) {
            (*self)->handlePingResult(report);
        }
    });
}

void GameServerPingTest::handlePingResult(const wirefly::PingTestReport& report) {
    if (pingClient_) {
        pingClient_->stop();
    }
    // Reports are matched by text, so report.ip has to equal the candidate's host exactly. After a
    // forced stop the list is empty and a late report ends here.
    const bool candidate = std::any_of(candidates_.begin(), candidates_.end(),
                                       [&](const CandidateAddress& c) { return c.host == report.ip; });
    if (!candidate) {
        return;
    }
    // A second report for the same host replaces the first and does not raise the count.
    results_[report.ip] = report;
    if (results_.size() < candidates_.size()) {
        // The result is ignored: if the next probe cannot start, the overall timer ends the test
        // with the results gathered so far.
        testNextServer();
        return;
    }
    LUMORA_INFO(PT_FN("onPingTestResult"), "Ping results are ready, prepare to stop ping test");
    guard_.check();
    if (stopped_) {
        return;
    }
    if (pingClient_) {
        pingClient_->stop();
    }
    // The ranking is not delivered yet. It waits for the server's stop reply and the disconnect,
    // or for the overall timer.
    sendStopCmdToServer();
}

void GameServerPingTest::onOverallTimerout() {
    guard_.check();
    LUMORA_WARN(PT_FN("onOverallTimerout"), "Ping test times out, stop it");
    overallTimer_.reset();
    testStopped();
}

void GameServerPingTest::testStopped() {
    LUMORA_INFO(PT_FN("testStopped"), "Game server ping test is stopped");
    guard_.check();
    if (stopped_) {
        return;
    }
    connectionTimer_.reset();
    overallTimer_.reset();
    if (handler_) {
        IGameServerPingTestHandler* handler = handler_;
        // The index operator adds a default report for a host that was never measured, so the
        // handler's comparison must cope with one. The stable sort keeps the given order between
        // equals.
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [&](const CandidateAddress& a, const CandidateAddress& b) {
                             return handler->isBetterPingResult(results_[a.host], results_[b.host]);
                         });
        handler->onPingTestResult(candidates_);
        for (const CandidateAddress& candidate : candidates_) {
            const wirefly::PingTestReport& r = results_[candidate.host];
            LUMORA_INFO(PT_FN("testStopped"),
                        "Ping test result callback: ip %s, rtt %f, jitter %f, loss_rate %f, out_of_order_rate %f",
                        r.ip.c_str(), double(r.rtt), double(r.jitter), double(r.loss_rate),
                        double(r.out_of_order_rate));
        }
    } else {
        // Stopped by force: the list was never ranked, so the same set is measured again.
        candidates_.clear();
    }
    // Also after forceStop: a later start must not be refused, nor find a stale probe position.
    releaseClients();
    probeIndex_ = -1;
    stopped_ = true;
    testId_ = 0;
}

void GameServerPingTest::forceStop() {
    LUMORA_INFO(PT_FN("forceStop"), "force stop ping test...");
    guard_.check();
    ++forcedStops_;
    // Cleared first, so that testStopped takes the branch that reports nothing. If no test is
    // running, testStopped returns early and the last ranking is kept.
    handler_ = nullptr;
    testStopped();
}

}  // namespace corvell
