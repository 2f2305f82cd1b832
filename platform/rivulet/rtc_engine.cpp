/*
 * Runs the engine's public face: creating and releasing it, and opening and closing its
 * connections. Work on connections is handed to the network engine's thread through runTask, so
 * the connection map needs no lock. connect() hands out a raw pointer while the map keeps the
 * owning reference, which ends in releaseConnection() or stop(). The observer and presenter
 * defaults do nothing, so implementers override only what they need.
 */
#include <arpa/inet.h>

#include <atomic>
#include <random>

#include "rivulet/connection.h"
#include "rivulet/log.h"
#include "rivulet/rtc_engine_impl.h"

namespace rivulet {

IVideoPresenter::~IVideoPresenter() = default;
void IVideoPresenter::uninitDecoder() {}
void IVideoPresenter::setSuperResolution(bool) {}
void IVideoPresenter::setWatermark(unsigned, unsigned, const unsigned char*) {}
void IVideoPresenter::dumpNextFrame(int64_t) {}

IConnectionObserver::~IConnectionObserver() = default;
void IConnectionObserver::onAccept(IConnection*) {}
void IConnectionObserver::onReserved(int64_t) {}
void IConnectionObserver::onVideoEncoderCodecUpdate(int64_t, VideoCodec) {}
void IConnectionObserver::onChangeVideoResolutionRequest(int64_t, unsigned, unsigned) {}

IConnection::~IConnection() = default;
IRtcEngine::~IRtcEngine() = default;

namespace {

// Ids are unique in the process: a random half, drawn once, and a counter.
int64_t nextConnectionId() {
    // The mask keeps 31 random bits, so the sign bit stays clear: a draw of 0x80000005 gives
    // prefix 0x500000000 and first id 0x500000001.
    static const uint64_t prefix = [] {
        std::random_device random;
        return (uint64_t(random()) & 0x7fffffffu) << 32;
    }();
    static std::atomic<uint32_t> counter{0};
    return int64_t(prefix | (++counter));
}

// The node is reached on the loopback network only: the link carries the session in the clear.
bool loopbackAddress(const std::string& host, std::string& ip) {
    ip = host == "localhost" ? "127.0.0.1" : host;
    in_addr address{};
    // Only a dotted IPv4 address parses; other names are refused without a lookup.
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1) {
        return false;
    }
    return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

IRtcEngine* IRtcEngine::create() {
    auto* engine = new RtcEngineImpl();
    if (!engine->start()) {
        delete engine;
        return nullptr;
    }
    return engine;
}

void IRtcEngine::release(IRtcEngine* engine) {
    if (auto* impl = static_cast<RtcEngineImpl*>(engine)) {
        impl->stop();
        delete impl;
    }
}

RtcEngineImpl::~RtcEngineImpl() = default;

bool RtcEngineImpl::start() {
    net_ = wirefly::INetEngine::createNetEngine(this);
    return net_ != nullptr;
}

void RtcEngineImpl::stop() {
    if (!net_) {
        return;
    }
    // Connections are closed and dropped on the I/O thread while net_ still exists, since they
    // hold a pointer to it.
    net_->runTask([this] {
        for (auto& entry : connections_) {
            entry.second->close();
        }
        connections_.clear();
    });
    wirefly::INetEngine::releaseNetEngine(net_);
    net_ = nullptr;
}

IConnection* RtcEngineImpl::connect(const std::string& host, uint16_t port) {
    std::string ip;
    if (!loopbackAddress(host, ip) || port == 0) {
        RV_ERROR("rivulet::RtcEngine::connect", "refused node address %s:%u (loopback only)", host.c_str(),
                 unsigned(port));
        return nullptr;
    }
    auto connection = std::make_shared<ConnectionImpl>(this, net_, nextConnectionId());
    bool opened = false;
    net_->runTask([&] {
        opened = connection->open(ip, port);
        if (opened) {
            // Stored in the same task as open(), so the map holds the connection before later I/O
            // work runs.
            connections_.emplace(connection.get(), connection);
        }
    });
    if (!opened) {
        RV_WARN("rivulet::RtcEngine::connect", "cannot connect to %s:%u", host.c_str(), unsigned(port));
        net_->runTask([&] { connection->close(); });
        return nullptr;
    }
    RV_INFO("rivulet::RtcEngine::connect", "connection [0x%llx] to %s:%u",
            static_cast<unsigned long long>(connection->id()), host.c_str(), unsigned(port));
    return connection.get();
}

void RtcEngineImpl::releaseConnection(IConnection* connection) {
    if (!connection) {
        return;
    }
    net_->runTask([&] {
        // The pointer serves only as a key, so an unknown or already released one is never
        // dereferenced.
        auto it = connections_.find(connection);
        if (it == connections_.end()) {
            RV_WARN("rivulet::RtcEngine::releaseConnection", "not a connection of this engine");
            return;
        }
        // This reference keeps the object alive through close() after its map entry is gone.
        std::shared_ptr<ConnectionImpl> released = std::move(it->second);
        connections_.erase(it);
        released->close();
    });
}

}  // namespace rivulet
