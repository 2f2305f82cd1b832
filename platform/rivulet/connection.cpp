/*
 * Runs one media link over a websocket: it connects, trades hello for welcome, then routes each
 * received message by its first byte to the observer, the video presenter or the link's own
 * bookkeeping. State moves from Connecting through Hello and Connected to Closed; start() needs
 * Connected and a presenter, and streams are ignored before it. The link's state, decoder and
 * socket have no lock, so work on them goes through the net engine's tasks and callbacks. Sends
 * from other threads wait in a bounded outbox with its own writer thread, and a send on the engine
 * thread empties that outbox first, which keeps the order.
 */
#include "rivulet/connection.h"

#include "common/time.h"
#include "rivulet/log.h"
#include "rivulet/rtc_engine_impl.h"
#include "rivulet/wire.h"

namespace rivulet {

namespace {

// Largest picture onStream accepts: 7680x4320 passes, while a width of 7681 marks the decoder
// Failed.
constexpr uint32_t kMaxPictureWidth = 7680;
constexpr uint32_t kMaxPictureHeight = 4320;

// Probes, rate windows and the key frame interval share this clock. The round trip depends on it,
// because an echoed probe is compared with a later reading.
int64_t nowNs() {
    return common::Timestamp::now(common::Timestamp::kNanoseconds);
}

}  // namespace

// Starts nothing; the link begins in open(). The engine and net pointers are held raw and must
// outlive the connection.
ConnectionImpl::ConnectionImpl(RtcEngineImpl* engine, wirefly::INetEngine* net, int64_t id)
    : engine_(engine), net_(net), id_(id) {}

// The writer thread uses this object, so it has to be joined before the members go. After close()
// this finds nothing left to join.
ConnectionImpl::~ConnectionImpl() {
    stopOutbox();
}

// Null once released, so callers fetch it anew for each event and test it before use.
IConnectionObserver* ConnectionImpl::observer() const {
    return released_ ? nullptr : engine_->observer;
}

// True means that the attempt has begun; the result arrives in onWebsocketClientConnected or
// onWebsocketClientDisconnected. On failure no socket is kept.
bool ConnectionImpl::open(const std::string& host, uint16_t port) {
    socket_ = net_->createWebsocketClient(this);
    if (!socket_) {
        return false;
    }
    if (socket_->connect(host.c_str(), port, "", "/rtc", "", false, true) != 0) {
        net_->releaseWebsocketClient(socket_);
        socket_ = nullptr;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        settings_.host = host;
    }
    return true;
}

// Final teardown, without an onDisconnected report. The decoder goes first, while presenter_ is
// still set; released_ is set before the socket is released, so a late socket callback returns at
// once. A second call does nothing.
void ConnectionImpl::close() {
    if (released_) {
        return;
    }
    takeDownDecoder();
    released_ = true;
    state_ = State::Closed;
    probeTimer_.reset();
    // Taking the socket from the writer waits for a write in progress. Releasing the socket before
    // this could pull it away in the middle of a send.
    setSendSocket(nullptr);
    stopOutbox();
    if (socket_) {
        net_->releaseWebsocketClient(socket_);
        socket_ = nullptr;
    }
    presenter_.reset();
}

// Both ends change under one lock, so portRange() cannot pair an old low with a new high.
void ConnectionImpl::setPortRange(uint16_t low, uint16_t high) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    portLow_ = low;
    portHigh_ = high;
}

void ConnectionImpl::portRange(uint16_t& low, uint16_t& high) const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    low = portLow_;
    high = portHigh_;
}

// Replaces the settings as a whole, including the host that open() stored. While still Connecting
// no resend is needed, because the hello sent on connection reads the settings then.
void ConnectionImpl::applyConfig(const ConnectionSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        settings_ = settings;
    }
    // A hello that went out before the settings came is sent again; the node keeps the last one.
    auto self = shared_from_this();
    net_->runTask([self] {
        if (!self->released_ && (self->state_ == State::Hello || self->state_ == State::Connected) &&
            !self->started_) {
            self->sendHello();
        }
    });
}

ConnectionSettings ConnectionImpl::settings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return settings_;
}

// The task captures the parameter by reference, so runTask has to finish before this returns. The
// old presenter closes its decoder before the swap; the new one gets initDecoder with the next
// stream message, and frames until then are dropped.
void ConnectionImpl::setVideoPresenter(std::shared_ptr<IVideoPresenter> presenter) {
    auto self = shared_from_this();
    net_->runTask([self, &presenter] {
        if (self->released_) {
            return;
        }
        self->takeDownDecoder();
        self->presenter_ = std::move(presenter);
    });
}

bool ConnectionImpl::start() {
    bool sent = false;
    auto self = shared_from_this();
    net_->runTask([self, &sent] {
        if (self->released_ || self->state_ != State::Connected || !self->presenter_) {
            return;
        }
        // From here onStream accepts streams and applyConfig sends no further hello.
        self->started_ = true;
        sent = self->sendMessage(std::string(1, char(wire::kStartMedia)));
    });
    return sent;
}

// The length limit leaves room for the tag: a payload of kMaxMessageSize - 1 bytes plus one tag
// byte just fits. On the engine thread true means written to the socket; on another thread it
// means queued.
bool ConnectionImpl::sendTcpData(const uint8_t* data, size_t length) {
    if (!data || length == 0 || length >= wirefly::IWebsocketClient::kMaxMessageSize) {
        return false;
    }
    std::string message = wire::encodeTaggedBytes(wire::kControl, data, length);
    if (net_->isEngineThread()) {
        return !released_ && state_ == State::Connected && sendMessage(message);
    }
    return sendFromCaller(std::move(message));
}

// Shares the websocket and outbox with sendTcpData and differs in the tag, so both kinds keep
// their order relative to each other.
bool ConnectionImpl::sendRtcData(const uint8_t* data, size_t length, bool) {
    if (!data || length == 0 || length >= wirefly::IWebsocketClient::kMaxMessageSize) {
        return false;
    }
    std::string message = wire::encodeTaggedBytes(wire::kData, data, length);
    if (net_->isEngineThread()) {
        return !released_ && state_ == State::Connected && sendMessage(message);
    }
    return sendFromCaller(std::move(message));
}

// Refuses when no connected link is open or the bytes waiting would pass kOutboxLimit; a message
// that fills it exactly is taken. A queued message is still lost if the link ends before it is
// written.
bool ConnectionImpl::sendFromCaller(std::string message) {
    std::lock_guard<std::mutex> lock(outboxMutex_);
    if (!outboxOpen_ || outboxStopping_ || outboxBytes_ + message.size() > kOutboxLimit) {
        return false;
    }
    // Counted before the move, which leaves the size of message unspecified.
    outboxBytes_ += message.size();
    outbox_.push_back(std::move(message));
    outboxChanged_.notify_one();
    return true;
}

// Body of the writer thread. It takes one message at a time and gives up outboxMutex_ while
// writing, so callers can queue during a slow send.
void ConnectionImpl::writeOutbox() {
    std::unique_lock<std::mutex> lock(outboxMutex_);
    for (;;) {
        outboxChanged_.wait(lock, [&] { return outboxStopping_ || (!outbox_.empty() && !ioFlushing_); });
        if (outboxStopping_) {
            return;
        }
        const std::string message = std::move(outbox_.front());
        outbox_.pop_front();
        outboxBytes_ -= message.size();
        // Tells flushOutbox that a message has left the queue but may not be on the wire yet.
        outboxWriting_ = true;
        lock.unlock();
        {
            // A link that ended meanwhile has no send socket: the message goes nowhere.
            std::lock_guard<std::mutex> send(sendMutex_);
            // sendMutex_ is held through the send so that setSendSocket cannot return while the
            // socket is in use.
            if (sendSocket_ && sendSocket_->send(message.data(), unsigned(message.size()), true) == 0) {
                sent_.add(nowNs(), message.size());
            }
        }
        lock.lock();
        outboxWriting_ = false;
        // flushOutbox may be waiting on this same condition for the write to end.
        outboxChanged_.notify_all();
    }
}

// Writes all that waits, on the calling thread. With A being written, B and C queued and D about
// to be sent by sendMessage, the wire gets A, B, C, D. A failed write returns false and drops the
// rest.
bool ConnectionImpl::flushOutbox() {
    std::deque<std::string> waiting;
    {
        std::unique_lock<std::mutex> lock(outboxMutex_);
        if (outbox_.empty() && !outboxWriting_) {
            return true;
        }
        // The one being written goes first; the outbox's thread takes none until these are out.
        ioFlushing_ = true;
        outboxChanged_.wait(lock, [&] { return !outboxWriting_; });
        // The swap lets the writes run without outboxMutex_. Messages queued meanwhile stay in
        // outbox_ until ioFlushing_ is cleared.
        waiting.swap(outbox_);
        outboxBytes_ = 0;
    }
    bool ok = true;
    for (const std::string& message : waiting) {
        if (!socket_ || socket_->send(message.data(), unsigned(message.size()), true) != 0) {
            ok = false;  // the failed write ended the link
            break;
        }
        // Guards sent_, which the writer thread also updates.
        std::lock_guard<std::mutex> lock(sendMutex_);
        sent_.add(nowNs(), message.size());
    }
    std::lock_guard<std::mutex> lock(outboxMutex_);
    ioFlushing_ = false;
    outboxChanged_.notify_all();
    return ok;
}

// Opens the outbox with a socket or shuts it with null. The two mutexes are taken one after the
// other, never nested. The thread starts with the first socket and serves later calls too; after
// stopOutbox the outbox cannot open again.
void ConnectionImpl::setSendSocket(wirefly::IWebsocketClient* socket) {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        sendSocket_ = socket;
    }
    std::lock_guard<std::mutex> lock(outboxMutex_);
    outboxOpen_ = socket != nullptr && !outboxStopping_;
    if (outboxOpen_ && !outboxThread_.joinable()) {
        outboxThread_ = std::thread([this] { writeOutbox(); });
    }
    if (!outboxOpen_) {
        // What waits for a link that ended is not sent on a later one.
        outbox_.clear();
        outboxBytes_ = 0;
    }
}

// Discards what waits and joins the writer, so it must not run on that thread. The lock is freed
// before the join because the writer needs it to see the flag.
void ConnectionImpl::stopOutbox() {
    {
        std::lock_guard<std::mutex> lock(outboxMutex_);
        outboxStopping_ = true;
        outboxOpen_ = false;
        outbox_.clear();
        outboxBytes_ = 0;
    }
    outboxChanged_.notify_all();
    if (outboxThread_.joinable()) {
        outboxThread_.join();
    }
}

// Collected in an engine task because most counters have no lock. The answer arrives through the
// observer; a released connection gives none.
void ConnectionImpl::requestStatistics() {
    auto self = shared_from_this();
    net_->postTask([self] {
        if (IConnectionObserver* observer = self->observer()) {
            const ConnectionStatistics statistics = self->collectStatistics();
            observer->onConnectionStats(self->id_, statistics);
        }
    });
}

void ConnectionImpl::disconnect() {
    auto self = shared_from_this();
    net_->runTask([self] {
        if (self->released_ || self->state_ == State::Closed) {
            return;
        }
        if (self->state_ == State::Connecting) {
            // Nothing reached the node yet: there is no closing handshake to wait for.
            self->endLink(false);
            // endLink was told to stay silent, and the report goes out as a separate task.
            // disconnectReported_ keeps it to one per connection.
            self->net_->postTask([self] {
                if (IConnectionObserver* observer = self->observer()) {
                    if (!self->disconnectReported_) {
                        self->disconnectReported_ = true;
                        observer->onDisconnected(self->id_);
                    }
                }
            });
            return;
        }
        // The disconnect is reported when the closing handshake ends; what other threads sent
        // before goes out first.
        if (self->flushOutbox()) {
            self->socket_->close();
        }
    });
}

// For the engine thread. The flush may itself end the link, so socket_ is tested after it.
bool ConnectionImpl::sendMessage(const std::string& message) {
    // Not under sendMutex_: a failed send ends the link at once, which clears the send socket.
    if (!flushOutbox() || !socket_ || socket_->send(message.data(), unsigned(message.size()), true) != 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    sent_.add(nowNs(), message.size());
    return true;
}

// The settings are copied under the lock, which is released before sending.
void ConnectionImpl::sendHello() {
    wire::Hello hello;
    hello.connectionId = uint64_t(id_);
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        hello.h265Allowed = settings_.h265Allowed;
        hello.udpPort = settings_.udpPort;
    }
    sendMessage(wire::encodeHello(hello));
}

// Carries the local time; the peer's echo brings it back, so the two clocks need not agree.
void ConnectionImpl::sendProbe() {
    if (state_ == State::Connected) {
        sendMessage(wire::encodeTagged64(wire::kProbe, uint64_t(nowNs())));
    }
}

// Events from a socket that is no longer the current one are ignored.
void ConnectionImpl::onWebsocketClientConnected(wirefly::IWebsocketClient* client) {
    if (released_ || client != socket_ || state_ != State::Connecting) {
        return;
    }
    state_ = State::Hello;
    sendHello();
}

void ConnectionImpl::onWebsocketClientDisconnected(wirefly::IWebsocketClient* client) {
    if (released_ || client != socket_) {
        return;
    }
    // The observer may drop the last outside reference during the report; this one keeps the
    // object alive until endLink returns.
    auto self = shared_from_this();
    endLink(true);
}

void ConnectionImpl::onWebsocketClientReceived(const char* data, unsigned length) {
    if (released_ || length == 0) {
        return;
    }
    auto self = shared_from_this();  // a callback may release the connection
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const int64_t now = nowNs();
    received_.add(now, length);
    ++messages_;
    wire::Reader in(bytes + 1, length - 1);
    switch (bytes[0]) {
        case wire::kWelcome: {
            const uint8_t version = in.u8();
            const uint64_t id = in.u64();
            if (!in.ok() || version != wire::kVersion || id != uint64_t(id_)) {
                RV_ERROR("rivulet::Connection::onWebsocketClientReceived",
                         "welcome for another connection or version, closing [0x%llx]",
                         static_cast<unsigned long long>(id_));
                // The link is not torn down here; that follows when the socket reports its
                // disconnection.
                socket_->close();
                return;
            }
            // A repeated welcome must not create a second timer or report onConnected again.
            if (state_ != State::Hello) {
                return;
            }
            state_ = State::Connected;
            setSendSocket(socket_);
            // The connection owns the timer, so a strong reference in its callback would form a
            // cycle and keep both alive.
            std::weak_ptr<ConnectionImpl> weak = self;
            probeTimer_ = wirefly::ITimerBase::Create(
                net_,
                [weak] {
                    if (auto connection = weak.lock()) {
                        connection->sendProbe();
                    }
                },
                kProbeIntervalMs, false);
            // The first probe goes at once instead of after a full interval.
            sendProbe();
            if (IConnectionObserver* observer = this->observer()) {
                observer->onConnected(id_);
            }
            return;
        }
        case wire::kControl:
            if (state_ == State::Connected && in.remaining() > 0) {
                if (IConnectionObserver* observer = this->observer()) {
                    observer->onTcpData(id_, in.rest(), in.remaining());
                }
            }
            return;
        case wire::kData:
            if (state_ == State::Connected && in.remaining() > 0) {
                if (IConnectionObserver* observer = this->observer()) {
                    observer->onRtcData(id_, in.rest(), in.remaining());
                }
            }
            return;
        case wire::kStream:
            onStream(in.rest(), in.remaining());
            return;
        case wire::kFrame:
            onFrame(in.rest(), in.remaining());
            return;
        case wire::kEcho: {
            const uint64_t sent = in.u64();
            // An echo from the future is ignored, as the difference would be negative. Sent at
            // 5,000,000,000 and back at 5,023,900,000 ns gives 23,900,000 / 1,000,000 = 23 ms,
            // rounded down.
            if (in.ok() && int64_t(sent) <= now) {
                rttMs_ = uint32_t((now - int64_t(sent)) / 1000000);
            }
            return;
        }
        default:
            RV_WARN("rivulet::Connection::onWebsocketClientReceived", "unknown message tag 0x%02x",
                    unsigned(bytes[0]));
            return;
    }
}

// May run again during a link when the stream changes: the decoder is rebuilt and the codec
// reported each time, while the stream's creation and addresses are reported once.
void ConnectionImpl::onStream(const uint8_t* data, size_t size) {
    wire::Reader in(data, size);
    wire::Stream stream;
    if (state_ != State::Connected || !started_ || !wire::decodeStream(in, stream)) {
        return;
    }
    takeDownDecoder();
    codec_ = stream.codec;
    width_ = stream.width;
    height_ = stream.height;
    dropLogged_ = false;
    const bool valid = (stream.codec == 1 || stream.codec == 2) && stream.width > 0 && stream.height > 0 &&
                       stream.width <= kMaxPictureWidth && stream.height <= kMaxPictureHeight;
    if (!valid) {
        RV_ERROR("rivulet::Connection::onStream", "unusable stream: codec %u, %ux%u", unsigned(stream.codec),
                 stream.width, stream.height);
        decoder_ = Decoder::Failed;
    } else {
        // The local reference keeps the presenter alive if initDecoder leads to its replacement.
        // Without a presenter the decoder counts as Failed.
        std::shared_ptr<IVideoPresenter> presenter = presenter_;
        decoder_ = presenter && presenter->initDecoder(stream.width, stream.height, stream.codec) ? Decoder::Ready
                                                                                                   : Decoder::Failed;
        if (released_) {
            return;
        }
    }
    IConnectionObserver* observer = this->observer();
    if (!observer) {
        return;
    }
    observer->onVideoDecoderCodecUpdate(id_, stream.codec == 2 ? VideoCodec::H265 : VideoCodec::H264);
    if (released_ || streamCreated_) {
        return;
    }
    streamCreated_ = true;
    observer->onRtcStreamCreated(id_);
    std::string localIp, peerIp;
    uint16_t localPort = 0, peerPort = 0;
    // Tested again because onRtcStreamCreated may have released the connection.
    if (!released_ && socket_ && socket_->addresses(localIp, localPort, peerIp, peerPort)) {
        observer->onRtcConnectionAddressChanged(id_, localIp, localIp, localPort, peerIp, peerIp, peerPort);
    }
}

// Frames are counted before the decoder check, so dropped ones are included in frames_ and
// videoBytes_; the header's bytes are not.
void ConnectionImpl::onFrame(const uint8_t* data, size_t size) {
    wire::Reader in(data, size);
    wire::FrameHeader header;
    if (state_ != State::Connected || !wire::decodeFrameHeader(in, header)) {
        return;
    }
    const int64_t now = nowNs();
    ++frames_;
    videoBytes_ += in.remaining();
    framesWindow_.add(now, 1);
    if (decoder_ != Decoder::Ready || !presenter_) {
        ++droppedFrames_;
        // One warning per stream; onStream resets the flag.
        if (!dropLogged_) {
            dropLogged_ = true;
            RV_WARN("rivulet::Connection::onFrame", "no decoder for the stream, frames of [0x%llx] are dropped",
                    static_cast<unsigned long long>(id_));
        }
        return;
    }
    VideoFrame frame;
    frame.frameNumber = header.number;
    frame.timestamp = header.timestampUs;
    frame.data = in.rest();
    frame.size = in.remaining();
    frame.keyFrame = header.keyFrame;
    frame.codec = header.codec;
    frame.sendTime = header.sendTimeMs;
    std::shared_ptr<IVideoPresenter> presenter = presenter_;
    // True means that the presenter refused the frame, which leads to a key frame request below.
    const bool refused = presenter->onVideoFrame(frame);
    if (!refused || released_ || state_ != State::Connected) {
        return;
    }
    // The first refusal always asks. After that, one at the interval less 1 ns is skipped and one
    // at exactly the interval asks again.
    if (keyFrameRequested_ && now - lastKeyFrameRequestNs_ < kKeyFrameRequestIntervalNs) {
        return;
    }
    keyFrameRequested_ = true;
    // Set before sending, so a failed request also starts the interval; keyFrameRequests_ counts
    // the ones sent.
    lastKeyFrameRequestNs_ = now;
    if (sendMessage(wire::encodeTagged64(wire::kKeyFrameRequest, header.number))) {
        ++keyFrameRequests_;
    }
}

// Ends the link but leaves the connection unreleased, so the observer can still be told and the
// presenter is kept. The state changes first, which makes a nested call return at once.
void ConnectionImpl::endLink(bool report) {
    if (state_ == State::Closed) {
        return;
    }
    state_ = State::Closed;
    probeTimer_.reset();
    setSendSocket(nullptr);
    if (socket_) {
        net_->releaseWebsocketClient(socket_);
        socket_ = nullptr;
    }
    takeDownDecoder();
    if (report && !disconnectReported_) {
        if (IConnectionObserver* observer = this->observer()) {
            disconnectReported_ = true;
            observer->onDisconnected(id_);
        }
    }
}

// The state is cleared before uninitDecoder so that a nested call cannot close the decoder twice.
// A Failed decoder gets no uninitDecoder.
void ConnectionImpl::takeDownDecoder() {
    if (decoder_ == Decoder::Ready && presenter_) {
        decoder_ = Decoder::None;
        std::shared_ptr<IVideoPresenter> presenter = presenter_;
        presenter->uninitDecoder();
    }
    decoder_ = Decoder::None;
}

ConnectionStatistics ConnectionImpl::collectStatistics() {
    const int64_t now = nowNs();
    ConnectionStatistics statistics;
    statistics.rtt = rttMs_;
    // Bytes in the window become bits: 250,000 bytes give 2,000,000.
    statistics.receiveRate = uint32_t(received_.sum(now) * 8);
    {
        // The writer thread adds to sent_, so it is read under its lock.
        std::lock_guard<std::mutex> lock(sendMutex_);
        statistics.sendRate = uint32_t(sent_.sum(now) * 8);
    }
    statistics.messages = messages_;
    statistics.videoBytes = videoBytes_;
    statistics.frames = frames_;
    statistics.keyFrameRequests = keyFrameRequests_;
    statistics.receiveFps = uint32_t(framesWindow_.sum(now));
    statistics.width = width_;
    statistics.height = height_;
    statistics.codec = codec_;
    statistics.droppedFrames = droppedFrames_;
    return statistics;
}

}  // namespace rivulet
