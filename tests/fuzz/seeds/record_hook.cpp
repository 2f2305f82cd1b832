// Records the seed corpus of the game-hook link target from the in-process hook: what it sends a
// video and an audio consumer that registered (frame, jank and PCM notices, keep-alive answers) and
// its scripted bad input, one packet a seed behind the target's link byte.
//
//   build-fuzz/bin/fuzz_record_hook   (writes into tests/fuzz/corpus/hook_link/, or $FUZZ_SEED_DIR)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hook_sim.h"
#include "wirefly/net_engine.h"
#include "wirefly/packet.h"
#include "wirefly/proto/game_hook.pb.h"
#include "wirefly/tcp_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint16_t kDeviceSync = 63201;
constexpr uint16_t kKeepAlive = 10010;

// Ends the whole program, so code after a call to it can rely on the checked condition. It may be
// called while a link's mutex is held, as waitFor does.
void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

void writeSeed(const std::string& name, const std::string& bytes) {
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    const fs::path folder = fs::path(dir ? dir : NIMBRA_SOURCE_DIR "/tests/fuzz/corpus") / "hook_link";
    fs::create_directories(folder);
    std::FILE* file = std::fopen((folder / name).c_str(), "wb");
    // The tests run left to right, so the file is closed here once all bytes were accepted. The
    // result of fclose counts too, because buffered bytes may reach the disk, and fail, at that
    // point.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        fail("cannot write a seed");
    }
}

// One consumer's link: every packet the hook sent, whole.
class Link : public wirefly::ITcpClientCallback {
public:
    void onTcpClientConnected() override {
        std::lock_guard<std::mutex> lock(mutex);
        connected = true;
        changed.notify_all();
    }
    // A lost link does not reset connected, so waitConnected tells that the link came up once, not
    // that it is still up. A wait for a packet on a lost link ends by its time limit.
    void onTcpClientDisconnected() override {}
    int onPacketReceived(const char* data, size_t length) override {
        std::lock_guard<std::mutex> lock(mutex);
        // The bytes are copied with their length, so zero bytes inside a packet survive and the
        // caller's buffer is not needed afterwards.
        packets.emplace_back(data, length);
        changed.notify_all();
        return 0;
    }
    // The first packet of the command received after `from` packets, waiting for it.
    std::string waitFor(uint16_t cmd, const std::function<bool(const std::string&)>& wanted, size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex);
        std::string found;
        // The test runs with the mutex held, first at once and then after each wake-up, so a
        // packet that came before the call is found too. It rescans from index `from`: with 5,
        // packets 0 to 4 are skipped. Since the mutex is not recursive, `wanted` must not call
        // count() or other locking methods of this link.
        const bool seen = changed.wait_for(lock, 20s, [&] {
            for (size_t i = from; i < packets.size(); ++i) {
                const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(packets[i].data(), packets[i].size());
                // Bytes that form no packet are passed over, and `wanted` sees just those packets
                // whose command already matches.
                if (packet && packet->cmd() == cmd && wanted(packets[i])) {
                    found = packets[i];
                    return true;
                }
            }
            return false;
        });
        if (!seen) {
            fail("the hook did not send what was awaited");
        }
        return found;
    }
    bool waitConnected() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return connected; });
    }
    // Packets are appended and not removed, so this count is also the index of the next one to
    // arrive. Taken before an action, it lets waitFor ignore everything received earlier.
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return packets.size();
    }
    std::string last() {
        std::lock_guard<std::mutex> lock(mutex);
        return packets.empty() ? std::string() : packets.back();
    }

    // Guards connected and packets, which the callbacks write and the waiting methods read.
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    std::vector<std::string> packets;
};

// Bytes that are no packet or do not parse give an empty notice, and clearing drops fields read
// before a parse failed. Callers therefore see such input as a notice with no jank and a size of
// 0.
msg::ControllerFeedbackSync noticeOf(const std::string& bytes) {
    msg::ControllerFeedbackSync notice;
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(bytes.data(), bytes.size());
    if (!packet || !packet->getProto(notice)) {
        notice.Clear();
    }
    return notice;
}

// Tells the hook which consumer this link is: main passes 10 for video and 11 for audio. The link
// must be connected first; a negative result from send ends the program.
void registerAs(wirefly::ITcpClient* client, uint32_t type) {
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(type);
    sync.set_connect(true);
    if (client->send(wirefly::PacketUtils::createPacket(kDeviceSync, sync)) < 0) {
        fail("the registration was not sent");
    }
}

}  // namespace

int main() {
    hooksim::Options options;
    // The wait for a jank notice further down depends on the hook sending some; without one it
    // would run into its 20-second limit and fail.
    options.jankEvery = 2;
    std::string error;
    std::unique_ptr<hooksim::HookSim> hook = hooksim::HookSim::start(options, error);
    if (!hook) {
        fail(error.c_str());
    }
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    Link videoLink;
    Link audioLink;
    wirefly::ITcpClient* video = engine->createTcpClient(&videoLink);
    wirefly::ITcpClient* audio = engine->createTcpClient(&audioLink);
    // A connect call that is not refused does not yet mean a usable link, so both callbacks are
    // awaited before anything is registered.
    if (video->connect("127.0.0.1", hook->port(), 0) < 0 || audio->connect("127.0.0.1", hook->port(), 0) < 0 ||
        !videoLink.waitConnected() || !audioLink.waitConnected()) {
        fail("the hook did not take the links");
    }
    registerAs(video, 10);
    registerAs(audio, 11);

    // The link byte put before each packet. It is built by count because a string made from the
    // literal "\0" would be empty, and the packet's own first byte would then be read in its
    // place.
    const std::string video0(1, '\0');
    const std::string videoTaken(1, '\2');
    const std::string audio1(1, '\1');
    // A notice that does not parse also counts as a frame here, since noticeOf returns it without
    // jank.
    const auto isFrame = [](const std::string& bytes) { return !noticeOf(bytes).jank(); };
    const auto isJank = [](const std::string& bytes) { return noticeOf(bytes).jank(); };
    const auto any = [](const std::string&) { return true; };
    // The same frame is stored twice, behind byte 2 and behind byte 0, so the target meets
    // identical bytes in both cases. The waits start from the first packet, so a jank notice that
    // came before this frame is not missed.
    const std::string frame = videoLink.waitFor(63203, isFrame);
    writeSeed("frame", videoTaken + frame);
    writeSeed("frame-stopped", video0 + frame);
    writeSeed("jank", video0 + videoLink.waitFor(63203, isJank));
    writeSeed("pcm", audio1 + audioLink.waitFor(63203, any));

    msg::InternalKeepAlive alive;
    alive.set_from("orvane::VideoHookProxy");
    alive.set_counter(7);
    video->send(wirefly::PacketUtils::createPacket(kKeepAlive, alive));
    // The first keep-alive packet on the link is taken; its counter is not compared with the 7
    // sent.
    writeSeed("keep-alive", videoTaken + videoLink.waitFor(kKeepAlive, any));

    // The hook's scripted bad input, each taken as the link delivered it.
    const std::pair<hooksim::BadInput, const char*> bad[] = {
        {hooksim::BadInput::unparsableNotice, "bad-notice"},
        {hooksim::BadInput::audioNoticeOnVideo, "audio-notice-on-video"},
    };
    for (const auto& [input, name] : bad) {
        // The count must be read before the bad input is sent, or a quick delivery could fall
        // before the starting index and be skipped.
        const size_t before = videoLink.count();
        if (!hook->sendBadInput(input)) {
            fail("the hook sent no bad input");
        }
        // Ordinary frames may still arrive in between, so notices of type 10 that hold data are
        // rejected. An audio notice passes by its other type, and an unparsable one by its size of
        // 0 after clearing.
        writeSeed(name, videoTaken + videoLink.waitFor(63203, [](const std::string& bytes) {
                      const msg::ControllerFeedbackSync notice = noticeOf(bytes);
                      return notice.description().type() != 10 || notice.ByteSizeLong() == 0;
                  }, before));
    }
    const size_t before = audioLink.count();
    if (!hook->sendBadInput(hooksim::BadInput::keepAliveOnAudio)) {
        fail("the hook sent nothing on the audio link");
    }
    // No content test is needed: the command alone tells a keep-alive from the PCM notices on this
    // link, and this program sends none there itself.
    writeSeed("keep-alive-on-audio", audio1 + audioLink.waitFor(kKeepAlive, any, before));

    // The clients go before the engine that made them, and all are released while the two Link
    // objects they call back are still alive.
    engine->releaseTcpClient(video);
    engine->releaseTcpClient(audio);
    wirefly::INetEngine::releaseNetEngine(engine);
    std::printf("seeds written\n");
    return 0;
}
