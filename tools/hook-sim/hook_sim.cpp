/*
 * Plays the sending end of a capture link over loopback TCP: peers register for video or audio and
 * then receive numbered test pictures, passed as shared keyed-mutex textures, and a sine tone, at
 * the pace of the clock. HookSim::start makes the textures and the listener first and the loop
 * thread last. That thread polls, parses packets in readFrom, acts on them in handle and sends
 * what is due in pace. What happens is noted through record in a list that callers read or wait
 * on, and in an optional file. sendBadInput writes deliberately odd packets from the caller's
 * thread.
 */
#include "hook_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <google/protobuf/util/json_util.h>
#include <libyuv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/time.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"
#include "gpu/texture.h"
#include "media.h"
#include "wirefly/packet.h"
#include "wirefly/proto/game_hook.pb.h"

namespace hooksim {

namespace {

constexpr uint16_t kDeviceSync = 63201;
constexpr uint16_t kStateSync = 63202;
constexpr uint16_t kFeedbackSync = 63203;
constexpr uint16_t kKeepAlive = 10010;
constexpr uint32_t kVideo = 10;
constexpr uint32_t kAudio = 11;
// Holds until a state sync brings a rate above 0.
constexpr uint32_t kDefaultFps = 60;
constexpr int64_t kAudioPeriodNs = 10'000'000;
constexpr size_t kAudioFrames = 480;  // 10 ms at 48 kHz
// Compared with the whole packet, header and tail included, not with the body alone.
constexpr size_t kMaxPacketBytes = 1u << 20;
constexpr int kMaxCatchUp = 240;  // frames sent in one pass when the clock jumped

// Fields without presence are printed even at 0 or false, so a reader of the records need not tell
// a default from a missing field. A failed conversion gives an empty object, which keeps the
// record line valid JSON.
std::string toJson(const google::protobuf::Message& message) {
    google::protobuf::util::JsonPrintOptions options;
    options.always_print_primitive_fields = true;
    std::string json;
    if (!google::protobuf::util::MessageToJsonString(message, &json, options).ok()) {
        return "{}";
    }
    return json;
}

// One accepted socket. The bytes in "in" are those received but not yet parsed, at most a partial
// packet between passes. Both flags can be set on the same connection.
struct Connection {
    int fd = -1;
    std::string in;
    bool video = false;
    bool audio = false;
};

// A plain struct that can be copied into the vector. It releases nothing itself: the destructor of
// HookSimImpl gives up both pointers.
struct Texture {
    gpu::Texture2D* texture = nullptr;
    gpu::KeyedMutex* mutex = nullptr;
    uint64_t handle = 0;
    bool out = false;  // released with key 1, not yet taken back
};

// Where both mutexes are needed, mutex_ is taken before recordMutex_, as when the loop calls
// record. Taking them the other way round could deadlock.
class HookSimImpl final : public HookSim {
public:
    explicit HookSimImpl(const Options& options) : options_(options), clock_(common::timeSource()) {}

    ~HookSimImpl() override {
        // The flag is set before the wake, so the loop sees it when poll returns. The thread is
        // joined before anything it uses is closed or released.
        stop_ = true;
        wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (wakerId_ != 0) {
            // The waker writes to wakeFd_, so it is removed before that descriptor is closed.
            clock_->removeWaker(wakerId_);
        }
        for (Connection& connection : connections_) {
            ::close(connection.fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
        }
        for (Texture& texture : textures_) {
            gpu::safeRelease(texture.mutex);
            gpu::safeRelease(texture.texture);
        }
        gpu::safeRelease(device_);
        if (file_) {
            std::fclose(file_);
        }
    }

    // Acquires things one by one and returns at the first failure. What was made so far stays in
    // the members, whose initial values tell the destructor what to skip.
    bool open(std::string& error) {
        if (options_.textures < 1 || options_.textures > 64) {
            error = "the number of textures is 1 to 64";
            return false;
        }
        if (!nodesim::media::validPictureSize(int(options_.width), int(options_.height))) {
            error = "bad picture size";
            return false;
        }
        if (!options_.recordFile.empty()) {
            file_ = std::fopen(options_.recordFile.c_str(), "a");
            if (!file_) {
                error = "cannot open the record file " + options_.recordFile;
                return false;
            }
        }
        if (!makeTextures(error) || !listen(error)) {
            return false;
        }
        // Made before the waker and the thread, since both use it.
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        wakerId_ = clock_->addWaker([this] { wake(); });
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    uint16_t port() const override { return port_; }

    std::vector<Record> records() const override {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return records_;
    }

    // The predicate runs with recordMutex_ held, so it must look only at the list it is given:
    // calling records() or sendBadInput from it could deadlock. At the time limit the result is
    // that of a last check. The limit is real time, even when the clock is a manual one.
    bool waitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                 std::chrono::milliseconds bound) const override {
        std::unique_lock<std::mutex> lock(recordMutex_);
        return changed_.wait_for(lock, bound, [&] { return predicate(records_); });
    }

    // False when no connection is registered for the needed kind, or when the write fails. It
    // holds mutex_, so its bytes cannot land in the middle of a packet sent by the loop.
    bool sendBadInput(BadInput input) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Connection* video = nullptr;
        for (Connection& connection : connections_) {
            // keepAliveOnAudio needs an audio connection, the other kinds a video one. With
            // several candidates the last accepted wins.
            if (input == BadInput::keepAliveOnAudio ? connection.audio : connection.video) {
                video = &connection;
            }
        }
        if (!video) {
            return false;
        }
        std::string bytes;
        switch (input) {
            case BadInput::noPacket: {
                msg::InternalKeepAlive alive;
                bytes = wirefly::PacketUtils::createPacket(kKeepAlive, alive)->serialize();
                bytes[bytes.size() - 1] = 0;  // the tail no longer matches
                break;
            }
            case BadInput::unparsableNotice: {
                msg::PacketHead head;
                // Three 0xff bytes make a varint that never ends, so the framing is sound but the
                // protobuf body cannot be parsed.
                bytes = wirefly::Packet(kFeedbackSync, head, std::string("\xff\xff\xff", 3)).serialize();
                break;
            }
            case BadInput::oversizedLength: {
                bytes = wirefly::PacketUtils::createPacket(kKeepAlive, msg::InternalKeepAlive())->serialize();
                // One byte over the limit: 1048577 is 0x00100001, written big-endian as 00 10 00
                // 01 into bytes 6 to 9, where readFrom also expects the body length.
                const uint32_t body = uint32_t(kMaxPacketBytes) + 1;
                bytes[6] = char(body >> 24);
                bytes[7] = char(body >> 16);
                bytes[8] = char(body >> 8);
                bytes[9] = char(body);
                // Only the ten header bytes go out, so the receiver has to judge by the length
                // alone. One that waits for the body would wait on.
                bytes.resize(10);
                break;
            }
            case BadInput::keepAliveOnAudio: {
                msg::InternalKeepAlive alive;
                alive.set_from("hook");
                bytes = wirefly::PacketUtils::createPacket(kKeepAlive, alive)->serialize();
                break;
            }
            case BadInput::audioNoticeOnVideo: {
                msg::ControllerFeedbackSync notice;
                // The notice is well formed; only its audio type is out of place on a connection
                // registered for video.
                notice.mutable_description()->set_type(kAudio);
                notice.set_pcm_data(std::string(16, '\0'));
                bytes = wirefly::PacketUtils::createPacket(kFeedbackSync, notice)->serialize();
                break;
            }
        }
        return writeAll(*video, bytes);
    }

    // Needs no lock: the list and the handles are fixed before the loop thread starts, which later
    // changes only the out flags.
    std::vector<uint64_t> textureHandles() const override {
        std::vector<uint64_t> handles;
        for (const Texture& texture : textures_) {
            handles.push_back(texture.handle);
        }
        return handles;
    }

private:
    bool makeTextures(std::string& error) {
        const std::vector<gpu::Adapter> table = gpu::adapterTable();
        uint64_t luid = options_.adapterLuid;
        size_t index = table.size();
        for (size_t i = 0; i < table.size(); ++i) {
            // A LUID of 0 takes the first adapter in the table. An index left at table.size()
            // means that none matched.
            if (luid == 0 || table[i].luid == luid) {
                index = i;
                break;
            }
        }
        if (index == table.size()) {
            error = "no adapter of that LUID";
            return false;
        }
        gpu::DxgiFactory* factory = nullptr;
        gpu::DxgiAdapter* adapter = nullptr;
        if (gpu::DxgiFactory::create(&factory) != gpu::kOk ||
            factory->enumAdapters1(uint32_t(index), &adapter) != gpu::kOk) {
            gpu::safeRelease(factory);
            error = "cannot enumerate the adapter";
            return false;
        }
        const gpu::HResult made = gpu::createDevice11(adapter, gpu::DriverType::unknown, nullptr, 0, nullptr, 0,
                                                      gpu::kD3d11SdkVersion, &device_, nullptr, nullptr);
        // Both are released whether or not the device was made; from here on only device_ is
        // needed.
        adapter->release();
        factory->release();
        if (made != gpu::kOk) {
            error = "cannot make a device on the adapter";
            return false;
        }
        gpu::Texture2DDesc desc;
        desc.width = options_.width;
        desc.height = options_.height;
        desc.format = gpu::Format::b8g8r8a8Unorm;
        desc.bindFlags = gpu::kBindRenderTarget | gpu::kBindShaderResource;
        // The keyed mutex is what passes a texture between this side and the receiver: key 0 means
        // free to draw, key 1 means ready to be read.
        desc.miscFlags = gpu::kResourceMiscSharedKeyedMutex;
        for (int i = 0; i < options_.textures; ++i) {
            Texture texture;
            if (device_->createTexture2D(&desc, nullptr, &texture.texture) != gpu::kOk ||
                texture.texture->getSharedHandle(&texture.handle) != gpu::kOk ||
                texture.texture->queryKeyedMutex(&texture.mutex) != gpu::kOk) {
                // This texture is not in textures_ yet, so the destructor would not reach it.
                gpu::safeRelease(texture.texture);
                error = "cannot make a shared texture";
                return false;
            }
            textures_.push_back(texture);
        }
        return true;
    }

    bool listen(std::string& error) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(options_.port);
        // getsockname reads the address back, so that with port 0 port_ holds the port the kernel
        // chose.
        socklen_t length = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + std::strerror(errno);
            return false;
        }
        port_ = ntohs(address.sin_port);
        return true;
    }

    // Called from the clock's waker and from the destructor. An eventfd adds writes up, so several
    // wakes before the loop runs end in one read that resets it to 0.
    void wake() {
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
        }
    }

    // Callable with mutex_ held. The fields must already be a JSON object, since they go into the
    // line as they are.
    void record(std::string kind, int cmd, std::string fields) {
        Record entry{clock_->nowNs() / 1000, std::move(kind), cmd, fields.empty() ? "{}" : std::move(fields)};
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (file_) {
            std::fprintf(file_, "%s\n", jsonLine(entry).c_str());
            // Flushed line by line, so that another process can follow the file while the
            // simulator runs.
            std::fflush(file_);
        }
        records_.push_back(std::move(entry));
        changed_.notify_all();
    }

    // Caller holds mutex_. A failed write drops the connection at the next pass.
    bool writeAll(Connection& connection, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
            // would end the process.
            const ssize_t n = ::send(connection.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{connection.fd, POLLOUT, 0};
                // Waits up to a second each time the socket buffer is full. mutex_ is held
                // meanwhile, so a slow peer holds up the other connections and the pacing too.
                // After a false return part of the packet may already have gone out.
                if (::poll(&p, 1, 1000) != 1) {
                    return false;
                }
            } else {
                return false;
            }
        }
        return true;
    }

    bool sendPacket(Connection& connection, uint16_t cmd, const google::protobuf::MessageLite& message) {
        const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
        return packet && writeAll(connection, packet->serialize());
    }

    void loop() {
        while (!stop_) {
            std::vector<pollfd> set;
            // The order matters below: entry 0 is the wake descriptor, entry 1 the listener, and
            // connections start at 2.
            set.push_back({wakeFd_, POLLIN, 0});
            set.push_back({listener_, POLLIN, 0});
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const Connection& connection : connections_) {
                    // The descriptors are copied so that poll can wait without mutex_, which
                    // leaves sendBadInput free to run. Only this thread adds or removes
                    // connections, so they stay open until the pass is done.
                    set.push_back({connection.fd, POLLIN, 0});
                }
            }
            ::poll(set.data(), set.size(), pollTimeoutMs());
            if (stop_) {
                return;
            }
            if (set[0].revents & POLLIN) {
                uint64_t value = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof(value));
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (set[1].revents & POLLIN) {
                acceptAll();
            }
            for (size_t i = 2; i < set.size(); ++i) {
                // Any event counts, not just POLLIN, so that an error or a hang-up reaches recv
                // and the connection is closed there.
                if (set[i].revents) {
                    readFrom(set[i].fd);
                }
            }
            // Comes after the reads, so a registration or a new rate takes effect before the due
            // times are checked.
            pace();
        }
    }

    // Takes mutex_ itself, so the caller must not hold it.
    int pollTimeoutMs() {
        if (clock_->manual()) {
            return -1;  // the waker ends the wait when the clock moves
        }
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t next = INT64_MAX;
        if (videoActive()) {
            next = std::min(next, nextFrameNs_);
        }
        if (audioActive()) {
            next = std::min(next, nextAudioNs_);
        }
        if (next == INT64_MAX) {
            return -1;
        }
        const int64_t remaining = next - clock_->nowNs();
        // Rounded up, so the loop does not spin on zero timeouts just before the due time:
        // 16666666 ns give 17 ms, and 1 ns still gives 1 ms.
        return remaining <= 0 ? 0 : int((remaining + 999999) / 1000000);
    }

    void acceptAll() {
        // Accepts until the non-blocking listener has nothing left. The new connections are not in
        // this pass's poll set and are read from the next pass on.
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            const int one = 1;
            // Turns off Nagle's algorithm, so small notices leave at once instead of being held
            // back and joined.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            Connection connection;
            connection.fd = fd;
            connections_.push_back(std::move(connection));
        }
    }

    // Drains the socket, then handles each complete packet in the buffer. The connection is looked
    // up by descriptor because an erase shifts positions in connections_. The iterator stays valid
    // throughout, as handle neither adds nor removes connections.
    void readFrom(int fd) {
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const Connection& c) { return c.fd == fd; });
        if (it == connections_.end()) {
            return;
        }
        char buffer[65536];
        bool closed = false;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n > 0) {
                it->in.append(buffer, size_t(n));
                continue;
            }
            // An interrupted read is left to the next pass, where poll reports the waiting data
            // again.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            closed = true;
            break;
        }
        // What came before the end is handled too (an unregistration right before the close).
        bool broken = false;
        while (!broken && it->in.size() >= 10) {
            const auto* p = reinterpret_cast<const uint8_t*>(it->in.data());
            // Both lengths are big-endian: bytes 4 and 5 for the head, 6 to 9 for the body, plus
            // 12 fixed bytes. With 00 05 and 00 00 01 2c the total is 12 + 5 + 300 = 317. Ten
            // bytes are enough to know it, so an excessive length is refused before its body
            // arrives.
            const size_t total = 12 + ((size_t(p[4]) << 8) | p[5]) +
                                 ((size_t(p[6]) << 24) | (size_t(p[7]) << 16) | (size_t(p[8]) << 8) | p[9]);
            if (total > kMaxPacketBytes) {
                broken = true;
                break;
            }
            if (it->in.size() < total) {
                break;
            }
            const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(it->in.data(), total);
            // Removed before the packet is checked. The length has already marked where the next
            // one begins, so a packet that cannot be decoded is recorded and skipped without
            // losing step.
            it->in.erase(0, total);
            if (!packet) {
                record("unknown", -1, "{}");
                continue;
            }
            handle(*it, *packet);
        }
        if (closed || broken) {
            ::close(fd);
            connections_.erase(it);
        }
    }

    void handle(Connection& connection, const wirefly::Packet& packet) {
        switch (packet.cmd()) {
            case kDeviceSync: {
                msg::ControllerDeviceSync sync;
                packet.getProto(sync);
                const bool video = sync.description().type() == kVideo;
                const bool audio = sync.description().type() == kAudio;
                if (video) {
                    connection.video = sync.connect();
                    if (connection.video) {
                        // The first frame falls one period after the registration. The due time is
                        // shared by all video connections, so a later registration restarts it for
                        // the earlier ones too.
                        nextFrameNs_ = clock_->nowNs() + framePeriodNs();
                    }
                }
                if (audio) {
                    connection.audio = sync.connect();
                    if (connection.audio) {
                        nextAudioNs_ = clock_->nowNs() + kAudioPeriodNs;
                    }
                }
                // Recorded once in effect, so a test that saw it can move the clock.
                record("device_sync", kDeviceSync, toJson(sync));
                break;
            }
            case kStateSync: {
                msg::ControllerStateSync state;
                packet.getProto(state);
                // A rate of 0 leaves the old one in place. This check and the default keep fps_
                // above 0, on which the division in framePeriodNs relies.
                if (state.video_state().fps() > 0) {
                    fps_ = state.video_state().fps();
                    nextFrameNs_ = clock_->nowNs() + framePeriodNs();
                }
                record("state_sync", kStateSync, toJson(state));
                break;
            }
            case kKeepAlive: {
                msg::InternalKeepAlive alive;
                packet.getProto(alive);
                record("keep_alive", kKeepAlive, toJson(alive));
                msg::InternalKeepAlive answer;
                answer.set_from("hook");
                // The counter is echoed, so the peer can match the answer to its question.
                answer.set_counter(alive.counter());
                sendPacket(connection, kKeepAlive, answer);
                break;
            }
            default:
                record("unknown", packet.cmd(), "{}");
                break;
        }
    }

    int64_t framePeriodNs() const { return 1'000'000'000LL / fps_; }

    bool videoActive() const {
        return std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) { return c.video; });
    }
    bool audioActive() const {
        return std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) { return c.audio; });
    }

    // Sends one frame or audio packet for each period that has passed, so a manual clock gives
    // countable results: moved 1 s after a registration at 60 fps, it yields 60 frames, the last
    // due at 999999960 ns.
    void pace() {
        const int64_t now = clock_->nowNs();
        for (int i = 0; videoActive() && nextFrameNs_ <= now && i < kMaxCatchUp; ++i) {
            // Advanced from the old due time rather than from now, so that late passes do not add
            // up to drift.
            nextFrameNs_ += framePeriodNs();
            sendFrame();
        }
        // Still behind after 240 frames, so the rest are dropped. A jump of 10 s at 60 fps has 600
        // due: 240 are sent, and the next one is due a period from now.
        if (videoActive() && nextFrameNs_ <= now) {
            nextFrameNs_ = now + framePeriodNs();
        }
        for (int i = 0; audioActive() && nextAudioNs_ <= now && i < kMaxCatchUp; ++i) {
            nextAudioNs_ += kAudioPeriodNs;
            sendAudio();
        }
        if (audioActive() && nextAudioNs_ <= now) {
            nextAudioNs_ = now + kAudioPeriodNs;
        }
    }

    // Notes the textures the receiver has finished with. Acquiring key 0 with no wait succeeds
    // only once the other side has released the texture with that key.
    void takeBackReturned() {
        for (size_t i = 0; i < textures_.size(); ++i) {
            Texture& texture = textures_[i];
            if (texture.out && texture.mutex->acquireSync(0, 0) == gpu::kOk) {
                texture.out = false;
                // Released with key 0 again, so that sendFrame can acquire it for drawing.
                texture.mutex->releaseSync(0);
                record("texture_returned", -1, "{\"handle\":" + std::to_string(texture.handle) + "}");
            }
        }
    }

    void sendFrame() {
        // Counted even when the frame cannot be drawn, so a held texture shows up as a gap in the
        // numbers received.
        const uint64_t number = ++frameNumber_;
        takeBackReturned();
        // Textures take turns by frame number: with three of them, frames 1 and 4 both use the
        // first. A held one is not replaced by another that is free.
        Texture& texture = textures_[size_t((number - 1) % textures_.size())];
        if (texture.out || texture.mutex->acquireSync(0, 0) != gpu::kOk) {
            record("texture_held", -1,
                   "{\"number\":" + std::to_string(number) + ",\"handle\":" + std::to_string(texture.handle) + "}");
        } else {
            draw(texture, number);
            // Released with key 1 before the notice goes out, so the receiver can acquire the
            // texture as soon as it reads the handle.
            texture.mutex->releaseSync(1);
            texture.out = true;
            msg::ControllerFeedbackSync notice;
            notice.mutable_description()->set_type(kVideo);
            // The four values differ so that mixed-up fields show: frame 7 gives 7, the handle,
            // 1007 and 2007.
            notice.set_frame_value1(number);
            notice.set_frame_value2(texture.handle);
            notice.set_frame_value3(number + 1000);
            notice.set_frame_value4(number + 2000);
            for (Connection& connection : connections_) {
                if (connection.video) {
                    sendPacket(connection, kFeedbackSync, notice);
                }
            }
            // Recorded after the sends, and once however many connections received it.
            record("frame", kFeedbackSync, toJson(notice));
        }
        // An interval of 0 turns these notices off. With 30 they follow frames 30, 60 and so on,
        // even if the texture was held; the first carries 30, 31, 32 and 33.
        if (options_.jankEvery > 0 && number % uint64_t(options_.jankEvery) == 0) {
            msg::ControllerFeedbackSync jank;
            jank.mutable_description()->set_type(kVideo);
            jank.set_jank(true);
            jank.set_jank_value1(number);
            jank.set_jank_value2(number + 1);
            jank.set_jank_value3(number + 2);
            jank.set_jank_value4(number + 3);
            for (Connection& connection : connections_) {
                if (connection.video) {
                    sendPacket(connection, kFeedbackSync, jank);
                }
            }
            record("jank", kFeedbackSync, toJson(jank));
        }
    }

    // The caller must hold the texture's mutex. The picture depends on the frame number, so the
    // receiver can tell which frame it got.
    void draw(Texture& texture, uint64_t number) {
        const int width = int(options_.width);
        const int height = int(options_.height);
        nodesim::media::I420Image image{width, height};
        nodesim::media::drawPattern(image, number);
        // libyuv's ARGB lies in memory as B, G, R, A, which matches the texture's format. Rows are
        // written at the texture's own pitch, which may be wider than the picture.
        libyuv::I420ToARGBMatrix(image.y(), width, image.u(), width / 2, image.v(), width / 2,
                                 texture.texture->sliceData(0), int(texture.texture->rowPitch()),
                                 &libyuv::kYuvH709Constants, width, height);
    }

    void sendAudio() {
        // 480 frames of two float channels, 3840 bytes. Left and right are interleaved and carry
        // the same 1 kHz tone at a quarter of full scale.
        std::string pcm(kAudioFrames * 2 * sizeof(float), '\0');
        auto* samples = reinterpret_cast<float*>(pcm.data());
        for (size_t i = 0; i < kAudioFrames; ++i) {
            const float value = float(0.25 * std::sin(2.0 * M_PI * 1000.0 * double(audioSample_ + i) / 48000.0));
            samples[2 * i] = value;
            samples[2 * i + 1] = value;
        }
        // Wraps after one second, which holds exactly 1000 cycles of the tone, so the wave runs on
        // without a jump and the sample number stays small.
        audioSample_ = (audioSample_ + kAudioFrames) % 48000;
        msg::ControllerFeedbackSync notice;
        notice.mutable_description()->set_type(kAudio);
        notice.set_pcm_data(pcm);
        for (Connection& connection : connections_) {
            if (connection.audio) {
                sendPacket(connection, kFeedbackSync, notice);
            }
        }
        record("audio", kFeedbackSync, "{\"bytes\":" + std::to_string(pcm.size()) + "}");
    }

    const Options options_;
    std::shared_ptr<common::TimeSource> clock_;
    gpu::Device11* device_ = nullptr;
    std::vector<Texture> textures_;
    int listener_ = -1;
    int wakeFd_ = -1;
    uint64_t wakerId_ = 0;
    // The port actually bound. It is set before the loop thread starts and not changed after, so
    // port() reads it without a lock.
    uint16_t port_ = 0;
    // Atomic because the loop reads it without holding mutex_.
    std::atomic<bool> stop_{false};
    std::thread thread_;

    std::mutex mutex_;  // connections, pacing and textures, between the loop and sendBadInput
    std::vector<Connection> connections_;
    uint32_t fps_ = kDefaultFps;
    int64_t nextFrameNs_ = 0;
    int64_t nextAudioNs_ = 0;
    uint64_t frameNumber_ = 0;
    uint64_t audioSample_ = 0;

    // Guards records_ and the writes to file_, so lines in the file keep the order of the list. It
    // is separate from mutex_, so reading the records does not have to wait for a slow send.
    mutable std::mutex recordMutex_;
    mutable std::condition_variable changed_;
    std::vector<Record> records_;
    std::FILE* file_ = nullptr;
};

}  // namespace

// A negative cmd marks an event that is no packet with a known command, and the key is then left
// out: {"t_us":1500,"kind":"texture_returned","fields":{"handle":7}}. The kind is not escaped, so
// it must hold no quotes or backslashes.
std::string jsonLine(const Record& record) {
    std::string line = "{\"t_us\":" + std::to_string(record.tUs) + ",\"kind\":\"" + record.kind + "\"";
    if (record.cmd >= 0) {
        line += ",\"cmd\":" + std::to_string(record.cmd);
    }
    line += ",\"fields\":" + record.fields + "}";
    return line;
}

HookSim::~HookSim() = default;

std::unique_ptr<HookSim> HookSim::start(const Options& options, std::string& error) {
    auto sim = std::make_unique<HookSimImpl>(options);
    if (!sim->open(error)) {
        // Dropping the half-opened simulator runs its destructor, which frees what open had
        // acquired. The reason is left in error.
        return nullptr;
    }
    return sim;
}

}  // namespace hooksim
