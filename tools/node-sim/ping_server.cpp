/*
 * Decodes ping requests from a UDP socket, builds the full set of replies at once and sends it
 * straight away or from a timer. A request passes through a random loss draw per reply and then
 * reaches sendBatch, directly or by way of the delayed_ list. It ends up in the node's recorder
 * whether or not it is answered. The engine must outlive this object, which hands its socket back
 * on destruction.
 */
#include "ping_server.h"

#include "wirefly/packet.h"
#include "wirefly/proto/ping.pb.h"

namespace nodesim {

namespace {
constexpr uint16_t kPingCommand = 1100;
}

PingServer::PingServer(NodeSim::Impl& node) : node_(node), random_(std::random_device()()) {}

PingServer::~PingServer() {
    // Waiting batches go first, together with their timers, because the timer callbacks send
    // through socket_.
    delayed_.clear();
    if (socket_) {
        node_.engine()->releaseUdpSocket(socket_);
    }
}

bool PingServer::start(const std::string& host, uint16_t port, std::string& error) {
    socket_ = node_.engine()->createUdpSocket(this);
    // A socket whose init fails stays in socket_ until the destructor releases it.
    if (!socket_ || socket_->init(host.c_str(), port) != 0) {
        error = "cannot bind UDP " + host + ":" + std::to_string(port);
        return false;
    }
    return true;
}

uint16_t PingServer::port() const {
    return socket_ ? socket_->localPort() : 0;
}

void PingServer::onUdpSocketReceivedData(const char* fromIp, uint16_t fromPort, const char* data, int length) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, size_t(length > 0 ? length : 0));
    Record record;
    record.kind = "udp_ping";
    if (!packet) {
        record.message = "{\"unreadable_bytes\":" + std::to_string(length) + "}";
        node_.recorder().add(std::move(record));
        return;
    }
    record.cmd = packet->cmd();
    msg::StartPingTestReq request;
    if (packet->cmd() != kPingCommand || !packet->getProto(request)) {
        node_.recorder().add(std::move(record));
        return;
    }
    record.message = toJson(request);
    // Recorded once answered or scheduled, so whoever waits for the record may move the clock.
    struct RecordLater {
        Recorder& recorder;
        Record& record;
        // Runs on every return below, even when all replies were lost. The struct is declared
        // after record, so record is still alive here.
        ~RecordLater() { recorder.add(std::move(record)); }
    } recordLater{node_.recorder(), record};

    const Options& options = node_.options();
    // A request for 1000 packets gets at most 400 replies.
    const uint64_t count = std::min<uint64_t>(request.test_case().packet_count(), kMaxResponses);
    Batch batch;
    batch.ip = fromIp;
    batch.port = fromPort;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (uint64_t i = 0; i < count; ++i) {
        if (options.pingLoss > 0.0 && chance(random_) < options.pingLoss) {
            continue;
        }
        msg::StartPingTestRsp response;
        *response.mutable_test_case() = request.test_case();
        // Ids follow the loop index, so a lost reply leaves a gap: starting at 20 with the second
        // of three lost, 20 and 22 go out.
        response.set_packet_id(int64_t(request.test_case().first_packet_id() + i));
        wirefly::PacketPtr reply = wirefly::PacketUtils::createPacket(kPingCommand, response);
        if (!reply) {
            continue;
        }
        reply->mutable_head()->set_send_timestamp(packet->head().send_timestamp());
        batch.datagrams.push_back(reply->serialize());
    }
    if (batch.datagrams.empty()) {
        return;
    }
    if (options.pingDelayMs == 0) {
        sendBatch(batch);
        return;
    }
    if (delayed_.size() >= kMaxDelayedBatches) {
        return;
    }
    delayed_.push_back(std::move(batch));
    // List iterators stay valid while other batches come and go, so the timer callback can hold
    // this one.
    auto it = std::prev(delayed_.end());
    it->timer = wirefly::ITimerBase::Create(
        node_.engine(),
        [this, it] {
            sendBatch(*it);
            delayed_.erase(it);  // frees the running timer's handle; its function stays alive
        },
        options.pingDelayMs, true);
}

void PingServer::sendBatch(const Batch& batch) {
    for (const std::string& datagram : batch.datagrams) {
        socket_->sendTo(batch.ip.c_str(), batch.port, datagram.data(), int(datagram.size()));
    }
}

void PingServer::onUdpSocketClosed() {}

}  // namespace nodesim
