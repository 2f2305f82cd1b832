/*
 * Runs the core against scripted parts so that a test decides what the network, monitors, clock
 * and log show. CoreTest hands CorvellImpl a set of factories: the RTC engine is the fixture's
 * scripted one, while the net engine is a real one whose creation and release are counted. Each
 * connection the core opens becomes a ScriptedConnection that records settings, packets and calls.
 * The test plays the remote side by calling the core's callbacks and then draining the net engine
 * before it checks anything. LogCapture collects the log lines meanwhile, and the recorders guard
 * their data with a mutex.
 */
#include "lumora_test_support.h"

#include "netif/netif.h"

#include "display/monitors.h"
#include "display/windows.h"
#include "util/base64.h"

namespace lumora::test {

LogCapture::LogCapture() {
    // The callback captures these two pointers instead of this, so it never reaches through the
    // LogCapture object when a line arrives on another thread.
    auto mutex = mutex_;
    auto lines = lines_;
    common::SlsLogger::setExternalLogger([mutex, lines](int type, const char* text, size_t length) {
        std::lock_guard<std::mutex> lock(*mutex);
        // The length is passed on, so the text need not end in a zero byte.
        lines->push_back({type, std::string(text, length)});
    });
}

LogCapture::~LogCapture() {
    common::SlsLogger::setExternalLogger(nullptr);
}

// Returns a copy made under the lock, so callers can loop over it while other threads go on
// logging.
std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(*mutex_);
    return *lines_;
}

std::vector<LogCapture::Line> LogCapture::containing(const std::string& fragment) const {
    std::vector<Line> found;
    for (const Line& line : lines()) {
        if (line.text.find(fragment) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// Returns the text after the function name, in the order logged. The brackets belong to the
// marker, so a function whose name merely begins or ends with the given one does not match.
std::vector<std::string> LogCapture::messagesOf(const std::string& function) const {
    // A record reads "[time][tid][file:line][function] text".
    const std::string marker = "][" + function + "] ";
    std::vector<std::string> messages;
    for (const Line& line : lines()) {
        const size_t at = line.text.find(marker);
        if (at != std::string::npos) {
            messages.push_back(line.text.substr(at + marker.size()));
        }
    }
    return messages;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(*mutex_);
    lines_->clear();
}

size_t actionCount(int type, const std::string& text) {
    size_t count = 0;
    for (const common::SlsRecord& record : common::SlsLogger::recordsForTest()) {
        // The conditions are evaluated before the addition, so each record adds 0 or 1. The text
        // must match in full, not just contain the given one.
        count += record.kind == "action" && record.type == type && record.text == text;
    }
    return count;
}

void ScriptedConnection::setPortRange(uint16_t low, uint16_t high) {
    std::lock_guard<std::mutex> lock(mutex_);
    low_ = low;
    high_ = high;
}

void ScriptedConnection::applyConfig(const rivulet::ConnectionSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    configured_ = true;
}

void ScriptedConnection::setVideoPresenter(std::shared_ptr<rivulet::IVideoPresenter> presenter) {
    std::lock_guard<std::mutex> lock(mutex_);
    presenter_ = std::move(presenter);
}

// Fails until a presenter has been set, which makes the order of the core's calls matter. The
// attempt is counted either way.
bool ScriptedConnection::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++starts_;
    return presenter_ != nullptr;
}

bool ScriptedConnection::sendTcpData(const uint8_t* data, size_t length) {
    // Turns the raw bytes back into a packet so that tests can look at its command. Bytes that
    // give no packet are not recorded and the send returns false.
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, length);
    std::lock_guard<std::mutex> lock(mutex_);
    // A scripted failure leaves no trace in packets(), as if the data had never gone out.
    if (failSends_) {
        return false;
    }
    if (packet) {
        packets_.push_back(packet);
    }
    return packet != nullptr;
}

void ScriptedConnection::failSends(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failSends_ = fail;
}

bool ScriptedConnection::sendRtcData(const uint8_t*, size_t, bool) {
    return true;
}

// Counts the call and nothing more: no callback follows. A test that wants the core to see the
// link drop calls CoreTest::disconnected.
void ScriptedConnection::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++disconnects_;
}

rivulet::ConnectionSettings ScriptedConnection::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void ScriptedConnection::portRange(uint16_t& low, uint16_t& high) const {
    std::lock_guard<std::mutex> lock(mutex_);
    low = low_;
    high = high_;
}

std::vector<wirefly::PacketPtr> ScriptedConnection::packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<wirefly::PacketPtr> ScriptedConnection::packetsOf(uint16_t cmd) const {
    std::vector<wirefly::PacketPtr> found;
    for (const wirefly::PacketPtr& packet : packets()) {
        if (packet->cmd() == cmd) {
            found.push_back(packet);
        }
    }
    return found;
}

void ScriptedConnection::requestStatistics() {
    {
        // The lock covers the counter alone. The observer is called below without it, because this
        // mutex is not recursive and a callback that used the connection again would block.
        std::lock_guard<std::mutex> lock(mutex_);
        ++statisticsRequests_;
    }
    uint64_t videoBytes = 0;
    // The order matters: a scripted value is taken from the queue only if there is an observer to
    // receive it. With the script {100, 250} the first request reports 100, the second 250, and a
    // third reports nothing.
    if (engine_ && engine_->observer && engine_->nextStatistics(videoBytes)) {
        rivulet::ConnectionStatistics statistics;
        statistics.videoBytes = videoBytes;
        engine_->observer->onConnectionStats(id_, statistics);
    }
}

int ScriptedConnection::statisticsRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statisticsRequests_;
}

int ScriptedConnection::disconnects() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return disconnects_;
}

int ScriptedConnection::starts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
}

bool ScriptedConnection::hasPresenter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presenter_ != nullptr;
}

bool ScriptedConnection::configured() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configured_;
}

rivulet::IConnection* ScriptedRtcEngine::connect(const std::string& host, uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused host gets no connection and uses up no id.
    if (refused_.count(host)) {
        return nullptr;
    }
    // Each connection is held by its own pointer, so the addresses given out stay valid while the
    // vector grows.
    connections_.push_back(std::make_unique<ScriptedConnection>(this, nextId_++, host, port));
    return connections_.back().get();
}

void ScriptedRtcEngine::releaseConnection(rivulet::IConnection* connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Notes the id but keeps the object, so a test can still read a connection's packets and
    // counters after the core has released it.
    released_.push_back(connection->id());
}

// Replaces whatever was left of an earlier script.
void ScriptedRtcEngine::scriptStatistics(std::vector<uint64_t> videoBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    statistics_ = std::move(videoBytes);
}

bool ScriptedRtcEngine::nextStatistics(uint64_t& videoBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (statistics_.empty()) {
        return false;
    }
    videoBytes = statistics_.front();
    statistics_.erase(statistics_.begin());
    return true;
}

void ScriptedRtcEngine::refuse(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.insert(host);
}

std::vector<ScriptedConnection*> ScriptedRtcEngine::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ScriptedConnection*> all;
    for (const auto& connection : connections_) {
        all.push_back(connection.get());
    }
    return all;
}

ScriptedConnection* ScriptedRtcEngine::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.empty() ? nullptr : connections_.back().get();
}

std::vector<int64_t> ScriptedRtcEngine::released() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
}

bool ScriptedRtcEngine::isReleased(int64_t id) const {
    // Goes through released(), which locks and copies. Taking the mutex here as well would
    // deadlock.
    for (int64_t released : released()) {
        if (released == id) {
            return true;
        }
    }
    return false;
}

// A complete session that tests can change field by field before starting. Its resolution matches
// the 1280 by 720 window registered in SetUp.
msg::DispatchItemRsp defaultItem() {
    msg::DispatchItemRsp item;
    common::GameSessionInfo* session = item.mutable_cur_session();
    session->set_game_svr_addr("127.0.0.1:9000");
    session->set_rtc_udp_port(4000);
    session->set_game_token("token-1");
    session->set_sid("sid-1");
    session->set_user_id("user-1");
    session->set_account_uid("account-1");
    session->set_resolution("1280x720");
    session->set_target_fps(60);
    session->set_big_isp(1);
    session->set_application_id(7);
    session->set_platform(3);
    return item;
}

// Serializes the item and encodes it as base64, the text form in which startGame takes it.
std::string itemText(const msg::DispatchItemRsp& item) {
    return corvell::base64Encode(item.SerializeAsString());
}

std::string packetBytes(uint16_t cmd, const google::protobuf::MessageLite& message) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    // An empty string stands for a packet that could not be built.
    return packet ? packet->serialize() : std::string();
}

void CoreTest::SetUp() {
    // The core's connectivity monitor sees no links and does not watch the machine's.
    netif::setConnectionsForTest(std::vector<netif::Connection>{});
    common::setTimeSource(clock_);
    common::SlsLogger::resetForTest();
    log_ = std::make_unique<LogCapture>();
    // A failed assertion in SetUp keeps the test body from running, so no test starts without its
    // window.
    ASSERT_TRUE(display::registerWindow(window(), 1280, 720));
    display::MonitorInfo monitor;
    monitor.adapterName = "DISPLAY1";
    monitor.adapterDescription = "Test Adapter";
    monitor.monitorName = "DISPLAY1";
    monitor.rect = {0, 0, 2560, 1440};
    monitor.effectiveDpi = kEffectiveDpi;
    monitor.rawDpi = kRawDpi;
    monitor.primary = true;
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{monitor});
    // The core receives these through the loadSettings factory, which copies them when it is
    // called. A test that needs other values has to change them before the core loads them.
    settings_.tokenServiceHost = "http://tokens.test:8443/";
    settings_.cloudLogEndpoint = "log.test";
}

void CoreTest::TearDown() {
    // The core goes first, while the window, monitors, log and clock it was built with are still
    // in place. Its release factories also write to counters in this fixture.
    core_.reset();
    netif::setConnectionsForTest(std::nullopt);
    display::setMonitorsForTest(std::nullopt);
    display::destroyWindow(window());
    log_.reset();
    common::SlsLogger::resetForTest();
    common::setTimeSource(nullptr);
}

corvell::CoreFactories CoreTest::factories() {
    corvell::CoreFactories made;
    made.createNetEngine = [this](wirefly::INetEngineCallback* callback) {
        ++netEnginesMade_;
        return wirefly::INetEngine::createNetEngine(callback);
    };
    made.releaseNetEngine = [this](wirefly::INetEngine* engine) {
        ++netEnginesReleased_;
        wirefly::INetEngine::releaseNetEngine(engine);
    };
    made.createRtcEngine = [this]() -> rivulet::IRtcEngine* { return rtc_.get(); };
    // Counts the release without deleting anything, since the fixture owns the engine through rtc_
    // and tests go on reading it.
    made.releaseRtcEngine = [this](rivulet::IRtcEngine*) { ++rtcEnginesReleased_; };
    made.startCloudLog = [this](const common::SlsLogConfig& config) {
        cloudLogStarts_.push_back(config);
        return 0;
    };
    made.stopCloudLog = [this] { ++cloudLogStops_; };
    made.loadSettings = [this] { return settings_; };
    return made;
}

void CoreTest::makeCore(corvell::CoreFactories factories, int* initResult,
                        corvell::ICorvell::Configuration configuration) {
    core_ = std::make_unique<corvell::CorvellImpl>(&handler_, std::move(factories));
    const int result = core_->init(configuration);
    // A caller that passes a pointer gets the result and judges it, which allows tests of a
    // failing init. Without one, anything but 0 fails the test.
    if (initResult) {
        *initResult = result;
    } else {
        ASSERT_EQ(result, 0);
    }
}

// Runs an empty task on the net engine as a barrier. The callers rely on runTask coming back only
// after the work queued before it is done. With no core or no engine there is nothing to wait for.
void CoreTest::drain() {
    if (core_ && core_->netEngineForTest()) {
        core_->netEngineForTest()->runTask([] {});
    }
}

void CoreTest::connected(int64_t connId) {
    core_->onConnected(connId);
    drain();
}

void CoreTest::control(int64_t connId, uint16_t cmd, const google::protobuf::MessageLite& message) {
    controlBytes(connId, packetBytes(cmd, message));
}

// Takes raw bytes, so a test can also deliver data that packetBytes would never produce.
void CoreTest::controlBytes(int64_t connId, const std::string& bytes) {
    core_->onTcpData(connId, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    drain();
}

void CoreTest::disconnected(int64_t connId) {
    core_->onDisconnected(connId);
    drain();
}

void CoreTest::streamCreated(int64_t connId) {
    core_->onRtcStreamCreated(connId);
    drain();
}

int CoreTest::start(const msg::DispatchItemRsp& item) {
    // The encoded text is a temporary that lives until the call returns, so the pointer is good
    // for the length of startGame and no longer.
    return core_->startGame(window(), false, itemText(item).c_str(), 20000);
}

// Takes a game from start to connected in the order the core expects: startGame, the link coming
// up, then the accepting reply. It uses EXPECT because ASSERT cannot be used in a function that
// returns a value.
ScriptedConnection* CoreTest::startAccepted(const msg::DispatchItemRsp& item) {
    EXPECT_EQ(start(item), 1);
    ScriptedConnection* connection = rtc_->last();
    EXPECT_NE(connection, nullptr);
    if (!connection) {
        return nullptr;
    }
    connected(connection->id());
    msg::RtcConnectRsp accept;
    accept.set_retcode(1);
    // The reply turns XInput pads on and HID pads off, so a test of HID pads has to send its own
    // configuration.
    accept.mutable_config()->set_xinput_gamepad_enabled(1);
    accept.mutable_config()->set_hid_gamepad_enabled(0);
    control(connection->id(), corvell::CorvellImpl::kConnectRsp, accept);
    EXPECT_TRUE(core_->isConnected());
    return connection;
}

}  // namespace lumora::test
