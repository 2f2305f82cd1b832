#pragma once

// The in-game hook of a captured game, in-process: it listens on 127.0.0.1, speaks wirefly packets,
// draws the test picture into shared keyed-mutex textures and records what it receives.
//
// Threads: one thread of its own serves the sockets and paces frames and audio on common's time
// source. Every public call may come from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hooksim {

struct Options {
    uint16_t port = 0;  // 0: any free port
    int textures = 3;
    uint32_t width = 1280;
    uint32_t height = 720;
    uint64_t adapterLuid = 0;  // 0: the LUID of the first adapter of the table
    int jankEvery = 0;         // a jank notice every N frames; 0: none
    std::string recordFile;    // JSON lines appended; empty: memory only
};

// kinds: device_sync, state_sync, keep_alive, frame, texture_returned, texture_held, jank, audio,
// unknown.
struct Record {
    int64_t tUs = 0;
    std::string kind;
    int cmd = -1;
    std::string fields;  // a JSON object
};

// {"t_us":…,"kind":…,"cmd":…,"fields":{…}}; cmd only when set.
std::string jsonLine(const Record& record);

enum class BadInput {
    noPacket,           // framing whose bytes are no packet (bad tail)
    unparsableNotice,   // 63203 whose body is not the message
    oversizedLength,    // a head declaring more than the engine takes
    audioNoticeOnVideo,  // a type-11 notice on the video link
    keepAliveOnAudio     // a 10010 on the audio link
};

class HookSim {
public:
    // Null with a reason when the port cannot be taken, the adapter is unknown or a texture fails.
    static std::unique_ptr<HookSim> start(const Options& options, std::string& error);
    virtual ~HookSim();

    virtual uint16_t port() const = 0;
    virtual std::vector<Record> records() const = 0;
    // Waits at most `bound` for the predicate over the records; its last value.
    virtual bool waitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                         std::chrono::milliseconds bound) const = 0;
    // To the last registered video link (keepAliveOnAudio: audio link); false without one.
    virtual bool sendBadInput(BadInput input) = 0;
    // The handle of each texture, in use order.
    virtual std::vector<uint64_t> textureHandles() const = 0;
};

}  // namespace hooksim
