/*
 * Records the callbacks of an engine and a video sink as Event values in one log, and steps a node
 * and that engine through frames from the test's thread. The observer and the presenter write to
 * the same EventLog, and its condition variable wakes whoever waits there for an event. A test
 * calls startNode, connect, startMedia and then advanceFrames, as each step uses what the earlier
 * one made. Time moves only when advanceFrames or the test moves the manual clock, so frames come
 * one by one.
 */
#include "NodeTestSupport.h"

namespace nodesim::test {

namespace {
Event makeEvent(Event::Kind kind, int64_t conn) {
    Event event;
    event.kind = kind;
    event.conn = conn;
    return event;
}
}  // namespace

void EventLog::add(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
}

std::vector<Event> EventLog::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Returns copies in log order, so the caller can read them without the lock while new events
// arrive.
std::vector<Event> EventLog::of(int64_t conn, Event::Kind kind) const {
    std::vector<Event> found;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Event& event : events_) {
        if (event.conn == conn && event.kind == kind) {
            found.push_back(event);
        }
    }
    return found;
}

// The predicate runs with mutex_ held, so it must read only the vector it is given: calling the
// log's own methods from it would lock the mutex twice. After kBound the result is the predicate's
// last answer.
bool EventLog::waitFor(const std::function<bool(const std::vector<Event>&)>& predicate) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return predicate(events_); });
}

// Counts from the start of the log, not from the call: to wait for a new event after 3 old ones,
// pass 4. More events than asked for also pass, and a count of 0 returns at once.
bool EventLog::waitForCount(int64_t conn, Event::Kind kind, size_t count) const {
    return waitFor([&](const std::vector<Event>& events) {
        size_t n = 0;
        for (const Event& event : events) {
            n += event.conn == conn && event.kind == kind;
        }
        return n >= count;
    });
}

void RecordingObserver::record(Event event) {
    // Logged before the hook runs, so code in the hook already finds this event in the log. No log
    // lock is held by then, so the hook may query it.
    log_.add(event);
    after(event);
}

void RecordingObserver::onConnected(int64_t connId) {
    record(makeEvent(Event::Connected, connId));
}

void RecordingObserver::onRtcStreamCreated(int64_t connId) {
    record(makeEvent(Event::StreamCreated, connId));
}

void RecordingObserver::onDisconnected(int64_t connId) {
    record(makeEvent(Event::Disconnected, connId));
}

void RecordingObserver::onRtcData(int64_t connId, const uint8_t* data, size_t size) {
    Event event = makeEvent(Event::RtcData, connId);
    // The bytes are copied, so the event stays valid whatever becomes of the caller's buffer.
    event.bytes.assign(reinterpret_cast<const char*>(data), size);
    record(event);
}

void RecordingObserver::onTcpData(int64_t connId, const uint8_t* data, size_t size) {
    Event event = makeEvent(Event::TcpData, connId);
    event.bytes.assign(reinterpret_cast<const char*>(data), size);
    record(event);
}

void RecordingObserver::onRtcConnectionAddressChanged(int64_t connId, const std::string& localInterfaceAddress,
                                                      const std::string&, uint16_t localPort,
                                                      const std::string& serverSideAddress, const std::string&,
                                                      uint16_t serverPort) {
    Event event = makeEvent(Event::Address, connId);
    event.localIp = localInterfaceAddress;
    event.localPort = localPort;
    event.serverIp = serverSideAddress;
    event.serverPort = serverPort;
    record(event);
}

void RecordingObserver::onConnectionStats(int64_t connId, const rivulet::ConnectionStatistics& statistics) {
    Event event = makeEvent(Event::Stats, connId);
    event.stats = statistics;
    record(event);
}

void RecordingObserver::onVideoDecoderCodecUpdate(int64_t connId, rivulet::VideoCodec codec) {
    Event event = makeEvent(Event::DecoderCodec, connId);
    event.codec = uint8_t(codec);
    record(event);
}

bool RecordingPresenter::initDecoder(uint32_t width, uint32_t height, uint8_t codec) {
    Event event = makeEvent(Event::InitDecoder, conn_);
    event.width = width;
    event.height = height;
    event.codec = codec;
    // The attempt is logged even when initResult makes it fail.
    log_.add(event);
    return initResult;
}

bool RecordingPresenter::onVideoFrame(const rivulet::VideoFrame& frame) {
    Event event = makeEvent(Event::Frame, conn_);
    event.number = frame.frameNumber;
    event.timestamp = frame.timestamp;
    event.sendTime = frame.sendTime;
    event.keyFrame = frame.keyFrame != 0;
    event.codec = uint8_t(frame.codec);
    event.bytes.assign(reinterpret_cast<const char*>(frame.data), frame.size);
    // Asked before the frame is logged, so a test woken by the Frame event knows the answer was
    // already given. Refused frames are logged too, which lets advanceFrames count them.
    const bool refused = refuse(frame.frameNumber);
    log_.add(event);
    return refused;
}

void RecordingPresenter::uninitDecoder() {
    log_.add(makeEvent(Event::UninitDecoder, conn_));
}

std::string packetBytes(uint16_t cmd, const google::protobuf::MessageLite& message) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    // A packet that could not be created gives an empty string.
    return packet ? packet->serialize() : std::string();
}

wirefly::PacketPtr packetOf(const Event& event) {
    return wirefly::PacketUtils::createPacket(event.bytes.data(), event.bytes.size());
}

void NodeFixture::SetUp() {
    // Installed before startNode creates the node and the engine, so neither of them starts on
    // another clock.
    common::setTimeSource(clock_);
}

void NodeFixture::TearDown() {
    // Null when startNode was not called or stopped before creating the engine. The engine goes
    // before the node it is connected to, and the clock is taken away last, when both users are
    // gone.
    if (engine_) {
        rivulet::IRtcEngine::release(engine_);
        engine_ = nullptr;
    }
    node_.reset();
    common::setTimeSource(nullptr);
}

void NodeFixture::startNode(const std::function<void(Options&)>& change) {
    Options options;
    options.pattern = PatternOption::Still;  // the tests compare pixels
    options.width = 320;
    options.height = 180;
    options.fps = kFps;
    if (change) {
        // Runs after the defaults are set, so a test can override each of them.
        change(options);
    }
    std::string error;
    int exitCode = 0;
    node_ = NodeSim::start(options, error, exitCode);
    // A failed assertion leaves only this function; the calling test goes on unless it checks for
    // a fatal failure itself.
    ASSERT_TRUE(node_) << error;
    engine_ = rivulet::IRtcEngine::create();
    ASSERT_TRUE(engine_);
    engine_->observer = &observer_;
}

rivulet::IConnection* NodeFixture::connect(bool h265Allowed) {
    rivulet::IConnection* connection = engine_->connect("127.0.0.1", node_->port());
    // EXPECT instead of ASSERT, because ASSERT returns without a value and so fits only void
    // functions. Hence the separate null check.
    EXPECT_TRUE(connection);
    if (!connection) {
        return nullptr;
    }
    rivulet::ConnectionSettings settings;
    settings.h265Allowed = h265Allowed;
    settings.host = "127.0.0.1";
    settings.udpPort = node_->udpPort();
    connection->applyConfig(settings);
    EXPECT_TRUE(log_.waitForCount(connection->id(), Event::Connected, 1));
    return connection;
}

std::shared_ptr<RecordingPresenter> NodeFixture::startMedia(rivulet::IConnection* connection) {
    auto presenter = std::make_shared<RecordingPresenter>(log_, connection->id());
    // Set before start, so that the first frame already finds its sink.
    connection->setVideoPresenter(presenter);
    // Read before start: a frame sent between start and a later reading would be counted as old,
    // and the wait below would need one more.
    const size_t sent = node_->sentFrames().size();
    EXPECT_TRUE(connection->start());
    EXPECT_TRUE(log_.waitForCount(connection->id(), Event::Frame, 1));
    // The node files a frame as sent just after it left.
    EXPECT_TRUE(node_->waitForFrames([&](const std::vector<SentFrame>& frames) { return frames.size() > sent; },
                                     kBound));
    return presenter;
}

// Each step moves the clock by 1000 / 25 = 40 ms, so a count of 10 covers 400 ms. Waiting for both
// sides within each step keeps frames from piling up or being skipped, as one large jump could
// cause.
void NodeFixture::advanceFrames(rivulet::IConnection* connection, int count) {
    for (int i = 0; i < count; ++i) {
        // Both counts are taken before the clock moves. With 3 frames seen, the wait is for the
        // 4th; counting after the move might include that frame already and wait for a 5th that
        // never comes.
        const size_t seen = log_.count(connection->id(), Event::Frame);
        const size_t sent = node_->sentFrames().size();
        clock_->advance(kFramePeriod);
        ASSERT_TRUE(log_.waitForCount(connection->id(), Event::Frame, seen + 1)) << "frame " << i;
        ASSERT_TRUE(node_->waitForFrames(
            [&](const std::vector<SentFrame>& frames) { return frames.size() > sent; }, kBound));
    }
}

bool NodeFixture::send(rivulet::IConnection* connection, uint16_t cmd, const google::protobuf::MessageLite& message) {
    const std::string bytes = packetBytes(cmd, message);
    return connection->sendTcpData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Needs a started node, and keeps the order in which the node lists its records.
std::vector<Record> NodeFixture::records(const std::string& kind) const {
    std::vector<Record> found;
    for (Record& record : node_->records()) {
        if (record.kind == kind) {
            found.push_back(std::move(record));
        }
    }
    return found;
}

}  // namespace nodesim::test
