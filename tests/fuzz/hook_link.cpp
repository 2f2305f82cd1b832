// The in-game hook's packets on the game-hook link as the hook-frame and audio capturers' link
// objects read them: frame and jank notices, PCM notices and keep-alives. The first byte picks the
// link (bit 0: audio, else video) and, on the video link, whether frames are taken (bit 1); the rest
// is one packet as the link's client delivers it, framing included.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "audio/capture/hook/audio_hook_proxy.h"
#include "video/capture/video_hook_proxy.h"

namespace {

// Every byte of a block is read, so a block pointing past its notice is a finding.
class AudioSink : public orvane::IAudioCaptureEventHandler {
public:
    void onCapturedAudioFrame(const orvane::CapturedAudioFrame& frame) override {
        if (frame.size < 0 || (frame.size > 0 && frame.data == nullptr)) {
            abort();
        }
        for (int64_t i = 0; i < frame.size; ++i) {
            sum += frame.data[i];
        }
    }
    uint64_t sum = 0;
};

// A port of this process that nobody listens on: the links' connections are refused, and only the
// packets given here reach them.
uint16_t refusingPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        abort();
    }
    return ntohs(address.sin_port);
}

AudioSink* audioSink;
orvane::VideoHookProxy* video;
orvane::AudioHookProxy* audio;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const uint16_t port = refusingPort();
    audioSink = new AudioSink;
    video = new orvane::VideoHookProxy;
    video->init("127.0.0.1", port, [](const orvane::VideoHookProxy::VideoFrame&) {},
                [](int64_t, int64_t, int64_t, int64_t) {});
    audio = new orvane::AudioHookProxy(audioSink);
    audio->init("127.0.0.1", port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* packet = reinterpret_cast<const char*>(data) + 1;
    if (data[0] & 1) {
        audio->onPacketReceived(packet, size - 1);
    } else {
        if (data[0] & 2) {
            video->start();
        } else {
            video->stop();
        }
        video->onPacketReceived(packet, size - 1);
    }
    return 0;
}
