/*
 * Simulates audio output endpoints on a clock instead of hardware. Frames released by a render
 * client are recorded whole for the tests and also queued. Nothing runs in the background: each
 * call that needs the play position reads the time source, works out how many queued frames would
 * have played since the last look, and passes those on to the endpoint's running loopback streams,
 * which cut them into packets. The wrapper objects handed to callers hold only shared pointers to
 * endpoint or stream state, so that state outlives a replaced endpoint list. A stream must be
 * initialised before it can be started or give out its render or capture client.
 */
#include "audio/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>

#include "common/time.h"

namespace audio {
namespace {

struct ClientState;

// State shared by the handles to one endpoint. Streams own their endpoint while the endpoint
// refers to them weakly, since strong pointers both ways would keep both alive for good. The mutex
// covers the changing fields and the state of the streams. The setup is filled in before the
// endpoint enters the list and is not written afterwards, so defaultRenderEndpointName can read it
// under listMutex alone.
struct EndpointState {
    std::mutex mutex;
    EndpointSetup setup;
    uint32_t getBufferFailures = 0;
    Rendered rendered;
    std::vector<std::weak_ptr<ClientState>> clients;  // render and loopback, for the drain
    bool captureHung = false;
    // Calls now waiting on hangCleared; raised and lowered with the mutex held, so
    // hungCapturesForTest sees an exact count.
    size_t hungCalls = 0;
    std::condition_variable hangCleared;
    // Atomic because ClientState changes it in its constructor and destructor, which can run with
    // or without the endpoint's mutex held.
    std::atomic<size_t> liveClients{0};
};

// Guards the endpoint list and the two settings below. Where both locks are needed, this one is
// taken before an endpoint's mutex, as in setEndpointsForTest; taking them the other way round
// could deadlock.
std::mutex listMutex;
uint32_t enumerationFaults = 0;
std::string soundCardsFile;

// The list is allocated once and not destroyed, so calls made during static destruction at process
// exit still find it. Callers hold listMutex while they use the reference.
std::vector<std::shared_ptr<EndpointState>>& endpointList() {
    static auto* list = new std::vector<std::shared_ptr<EndpointState>>;
    return *list;
}

bool faulty(const EndpointState& state, uint32_t fault) {
    return (state.setup.faults & fault) != 0;
}

// One activation of an endpoint: its format, buffer and play position. Guarded by the endpoint's
// mutex.
bool isFloat(const WaveFormat& format) {
    // The width alone decides, because initialize accepts 32-bit samples only as float and 16-bit
    // samples only as integer.
    return format.bitsPerSample == 32;
}

// One sample of `from` as a sample of `to`; both are 16-bit integer or 32-bit float.
void convertSample(const uint8_t* in, const WaveFormat& from, uint8_t* out, const WaveFormat& to) {
    // Every conversion passes through a float, with memcpy because the sample bytes need not be
    // aligned. Integers are divided by 32768 and multiplied back by 32767, so 16-bit to 16-bit is
    // not bit-exact: -32768 becomes -1.0 and then -32767.
    float value = 0;
    if (isFloat(from)) {
        std::memcpy(&value, in, 4);
    } else {
        int16_t sample = 0;
        std::memcpy(&sample, in, 2);
        value = float(sample) / 32768.0f;
    }
    if (isFloat(to)) {
        std::memcpy(out, &value, 4);
    } else {
        // Float samples may lie outside -1 to 1; without the clamp the scaled value would not fit
        // 16 bits. For example, 1.5 becomes 1.0 and is written as 32767.
        const float clamped = std::max(-1.0f, std::min(1.0f, value));
        const int16_t sample = int16_t(std::lrint(clamped * 32767.0f));
        std::memcpy(out, &sample, 2);
    }
}

// One device period of captured audio. The bytes always fill the whole period, and flags holds the
// kBufferFlags bits that getBuffer reports.
struct Packet {
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
    uint32_t flags = 0;
};

// One activation of an endpoint: its format, buffer and play position, or, for a loopback stream,
// the frames the endpoint played and the packets made of them. Guarded by the endpoint's mutex.
struct ClientState {
    explicit ClientState(std::shared_ptr<EndpointState> endpoint) : endpoint(std::move(endpoint)) {
        ++this->endpoint->liveClients;
    }
    ~ClientState() { --endpoint->liveClients; }

    // Frames played since the last look, at the sample rate of the time source; an empty buffer
    // banks no time. Played frames go to the endpoint's running loopback streams.
    void drain() { drain(common::timeSource()->nowNs()); }

    // Moves the play position up to now. Elapsed nanoseconds times the sample rate gives frames
    // times 1e9, so no time is lost to rounding: 1 ms at 44100 Hz adds 44,100,000,000, which plays
    // 44 frames and carries 100,000,000, a tenth of a frame. The caller holds the endpoint's
    // mutex.
    void drain(int64_t now) {
        if (running && padding > 0) {
            // Whole frames played; the part of a frame is carried to the next look.
            carried += (now - lastNs) * int64_t(format.samplesPerSec);
            const int64_t played = carried / 1000000000;
            carried -= played * 1000000000;
            // No more can play than is buffered; time beyond that is dropped.
            const uint32_t frames = uint32_t(std::min<int64_t>(played, padding));
            padding -= frames;
            if (padding == 0) {
                carried = 0;
            }
            play(frames);
        }
        // Moved on even when stopped or empty, so idle time is not charged to frames that are
        // written later.
        lastNs = now;
    }

    // Takes the frames just played off the front of the queue, after appending them to each
    // running loopback stream in that stream's own sample type. Samples can be converted one by
    // one without regrouping channels, because initialize holds every stream to the mix format's
    // channel count and rate.
    void play(uint32_t frames) {
        const size_t bytes = std::min(queued.size(), size_t(frames) * format.blockAlign);
        const size_t sampleBytes = format.bitsPerSample / 8;
        for (auto& weak : endpoint->clients) {
            std::shared_ptr<ClientState> capture = weak.lock();
            if (!capture || !capture->loopback || !capture->running) {
                continue;
            }
            const WaveFormat& to = capture->format;
            const size_t outBytes = to.bitsPerSample / 8;
            std::vector<uint8_t> sample(outBytes);
            for (size_t at = 0; at + sampleBytes <= bytes; at += sampleBytes) {
                // Four bytes hold the widest sample that initialize accepts.
                uint8_t in[4];
                for (size_t b = 0; b < sampleBytes; ++b) {
                    in[b] = queued[at + b];
                }
                convertSample(in, format, sample.data(), to);
                capture->played.insert(capture->played.end(), sample.begin(), sample.end());
            }
        }
        // Done whether or not a loopback stream was listening, so the queue keeps in step with
        // padding.
        queued.erase(queued.begin(), queued.begin() + ptrdiff_t(bytes));
    }

    // Every render stream of the endpoint drained to now, then a packet made of each whole device
    // period since the stream started.
    // One reading of the clock for the drain and the packets, so that no packet is due for frames
    // not yet drained.
    void makePackets() { makePackets(common::timeSource()->nowNs()); }

    // Also called on a loopback stream that is not running, where it only drains the render
    // streams; start relies on that. The same now must serve both halves: a later reading for the
    // packets could make one due whose frames were still queued, and it would come out short or
    // silent.
    void makePackets(int64_t now) {
        for (auto& weak : endpoint->clients) {
            std::shared_ptr<ClientState> render = weak.lock();
            if (render && !render->loopback) {
                render->drain(now);
            }
        }
        if (!running) {
            return;
        }
        // The device period is in 100 ns units. A period of 100000 is 10,000,000 ns, which at
        // 48000 Hz gives packets of 480 frames; 35 ms after the start, three are due. The lower
        // bounds of 1 here and on periodFrames keep the divisions away from zero.
        const int64_t periodNs = std::max<int64_t>(endpoint->setup.devicePeriod, 1) * 100;
        const int64_t due = (now - startNs) / periodNs;
        const uint32_t periodFrames =
            uint32_t(std::max<int64_t>(1, int64_t(format.samplesPerSec) * periodNs / 1000000000));
        const size_t periodBytes = size_t(periodFrames) * format.blockAlign;
        // The queue holds as many whole packets as fit the buffer, and at least one: 48000 frames
        // with 480 per packet keeps 100.
        const size_t kept = std::max<size_t>(1, bufferFrames / periodFrames);
        for (; packetsMade < due; ++packetsMade) {
            Packet packet;
            packet.frames = periodFrames;
            if (played.empty()) {
                // Not zero: a consumer that ignores the silence flag would copy noise.
                packet.bytes.assign(periodBytes, uint8_t(0x5A));
                packet.flags = kBufferFlagsSilent;
            } else {
                // A period only partly covered by played frames is filled up with zero bytes,
                // which are silence in both sample types. The packet does not get the silent flag,
                // since it carries some sound.
                const size_t take = std::min(played.size(), periodBytes);
                packet.bytes.assign(played.begin(), played.begin() + ptrdiff_t(take));
                packet.bytes.resize(periodBytes, 0);
                played.erase(played.begin(), played.begin() + ptrdiff_t(take));
            }
            if (discontinuity) {
                packet.flags |= kBufferFlagsDataDiscontinuity;
                discontinuity = false;
            }
            packets.push_back(std::move(packet));
            if (packets.size() > kept) {
                packets.pop_front();
                discontinuity = true;
            }
        }
    }

    std::shared_ptr<EndpointState> endpoint;
    bool initialised = false;
    bool running = false;
    WaveFormat format;
    uint32_t bufferFrames = 0;
    // Frames released and not yet played. Only releaseBuffer raises it and only drain lowers it,
    // and it stays within bufferFrames because getBuffer refuses more than the free room.
    uint32_t padding = 0;
    int64_t lastNs = 0;
    int64_t carried = 0;   // frames x 1e9
    uint32_t pending = 0;  // frames handed out by getBuffer and not yet released
    // The memory getBuffer hands out. It is refilled on the next successful getBuffer, so the
    // caller's pointer is good only until then.
    std::vector<uint8_t> scratch;
    std::deque<uint8_t> queued;  // released and not yet played

    bool loopback = false;
    int64_t startNs = 0;
    int64_t packetsMade = 0;
    std::deque<uint8_t> played;  // in the loopback format, not yet in a packet
    std::deque<Packet> packets;
    bool handedOut = false;  // packets.front() is out with getBuffer
    bool discontinuity = false;
};

// Writes into a render stream in pairs of calls: getBuffer reserves frames in scratch, and
// releaseBuffer commits some or all of them. The state sits in the shared ClientState, so two
// render clients of one stream see the same reservation.
class VirtualRenderClient final : public RenderClient {
public:
    explicit VirtualRenderClient(std::shared_ptr<ClientState> client) : client_(std::move(client)) {}

    HResult getBuffer(uint32_t frames, uint8_t** data) override {
        if (!data) {
            return kInvalidArgument;
        }
        EndpointState& endpoint = *client_->endpoint;
        std::lock_guard<std::mutex> lock(endpoint.mutex);
        // One reservation at a time. A granted request for 0 frames leaves pending at 0 and so
        // does not block the next call.
        if (client_->pending != 0) {
            return kOutOfOrder;
        }
        // Counted down only by calls that get past the order check, so a call made out of order
        // does not use up a planned failure.
        if (endpoint.getBufferFailures > 0) {
            --endpoint.getBufferFailures;
            return kFail;
        }
        // Drained first so that the free room reflects what has played up to now.
        client_->drain();
        if (frames > client_->bufferFrames - client_->padding) {
            ++endpoint.rendered.refusedGetBuffers;
            return kBufferTooLarge;
        }
        client_->scratch.assign(size_t(frames) * client_->format.blockAlign, 0);
        client_->pending = frames;
        *data = client_->scratch.data();
        return kOk;
    }

    HResult releaseBuffer(uint32_t frames, uint32_t flags) override {
        EndpointState& endpoint = *client_->endpoint;
        std::lock_guard<std::mutex> lock(endpoint.mutex);
        // Releasing fewer frames than reserved is allowed and drops the rest: after
        // getBuffer(480), releaseBuffer(300) records and queues 300. Asking for more fails and
        // leaves the reservation in place, so the caller can release again with a valid count.
        if (frames > client_->pending) {
            return kInvalidSize;
        }
        // Cleared before the fault check, so a release that fails on purpose still ends the
        // reservation and the next getBuffer is not out of order.
        client_->pending = 0;
        if (faulty(endpoint, kFaultReleaseBuffer)) {
            return kFail;
        }
        constexpr uint32_t kSilent = 0x2;
        const size_t bytes = size_t(frames) * client_->format.blockAlign;
        // Whatever the caller wrote is replaced by zeros, both in the record and in what loopback
        // streams hear.
        if (flags & kSilent) {
            std::fill(client_->scratch.begin(), client_->scratch.begin() + bytes, uint8_t(0));
        }
        endpoint.rendered.bytes.insert(endpoint.rendered.bytes.end(), client_->scratch.begin(),
                                       client_->scratch.begin() + bytes);
        endpoint.rendered.pieces.push_back(frames);
        // Must come before the new frames are added. Otherwise the time since the last look would
        // be charged to frames that were not there yet, and they would play too early.
        client_->drain();
        client_->queued.insert(client_->queued.end(), client_->scratch.begin(),
                               client_->scratch.begin() + bytes);
        client_->padding += frames;
        return kOk;
    }

private:
    std::shared_ptr<ClientState> client_;
};

// Reads a loopback stream packet by packet. Both getNextPacketSize and getBuffer first bring the
// packets up to the present, so polling either is enough to make time show.
class VirtualCaptureClient final : public CaptureClient {
public:
    explicit VirtualCaptureClient(std::shared_ptr<ClientState> client) : client_(std::move(client)) {}

    HResult getNextPacketSize(uint32_t* frames) override {
        EndpointState& endpoint = *client_->endpoint;
        std::unique_lock<std::mutex> lock(endpoint.mutex);
        if (endpoint.captureHung) {
            ++endpoint.hungCalls;
            // The wait gives up the endpoint's mutex, which lets other calls on the endpoint go on
            // and lets a test clear the flag. The condition is checked again on each wake-up, so a
            // spurious one does not end the hang.
            endpoint.hangCleared.wait(lock, [&] { return !endpoint.captureHung; });
            --endpoint.hungCalls;
        }
        if (!frames) {
            return kInvalidArgument;
        }
        client_->makePackets();
        // While the front packet is out with the caller, the next one is the second in the queue.
        const size_t next = client_->handedOut ? 1 : 0;
        *frames = client_->packets.size() > next ? client_->packets[next].frames : 0;
        return kOk;
    }

    HResult getBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) override {
        if (!data || !frames || !flags) {
            return kInvalidArgument;
        }
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (client_->handedOut) {
            return kOutOfOrder;
        }
        client_->makePackets();
        // kBufferEmpty is a success code, so the outputs are cleared for a caller that tests only
        // for failure.
        if (client_->packets.empty()) {
            *data = nullptr;
            *frames = 0;
            *flags = 0;
            return kBufferEmpty;
        }
        // The caller gets a pointer to the packet's own bytes, not a copy.
        Packet& packet = client_->packets.front();
        client_->handedOut = true;
        *data = packet.bytes.data();
        *frames = packet.frames;
        *flags = packet.flags;
        return kOk;
    }

    HResult releaseBuffer(uint32_t frames) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->handedOut) {
            return kOutOfOrder;
        }
        // Releasing 0 frames puts the packet back, and a later getBuffer can hand it out again. A
        // partial count is refused and the packet stays handed out.
        if (frames != 0 && frames != client_->packets.front().frames) {
            return kInvalidSize;
        }
        client_->handedOut = false;
        if (frames != 0) {
            client_->packets.pop_front();
        }
        return kOk;
    }

private:
    std::shared_ptr<ClientState> client_;
};

// One activated stream, used for either rendering or loopback as the flags of initialize decide.
// The render and capture clients it creates share its ClientState, so the stream stays alive, and
// counted by liveClientsForTest, until the last of them is gone.
class VirtualAudioClient final : public AudioClient {
public:
    explicit VirtualAudioClient(std::shared_ptr<EndpointState> endpoint)
        : client_(std::make_shared<ClientState>(endpoint)) {
        std::lock_guard<std::mutex> lock(endpoint->mutex);
        auto& clients = endpoint->clients;
        // Entries of streams that have ended are swept out here, so repeated activation does not
        // make the list grow without end.
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [](const std::weak_ptr<ClientState>& c) { return c.expired(); }),
                      clients.end());
        clients.push_back(client_);
    }

    HResult getDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (defaultPeriod) {
            *defaultPeriod = client_->endpoint->setup.devicePeriod;
        }
        // The minimum is 3 ms, or the default period if that is shorter: a period of 100000
        // reports 30000, one of 20000 reports 20000. Either pointer may be null, but not both.
        if (minimumPeriod) {
            *minimumPeriod = std::min<int64_t>(30000, client_->endpoint->setup.devicePeriod);
        }
        return defaultPeriod || minimumPeriod ? kOk : kInvalidArgument;
    }

    HResult getMixFormat(std::unique_ptr<WaveFormat>* format) override {
        if (!format) {
            return kInvalidArgument;
        }
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (faulty(*client_->endpoint, kFaultMixFormat)) {
            return kFail;
        }
        *format = std::make_unique<WaveFormat>(client_->endpoint->setup.mixFormat);
        return kOk;
    }

    // Checks everything before it changes the stream, so after a failure the same client can try
    // again with another format. After a success it refuses further calls, which keeps the format
    // and buffer size fixed for the stream's life.
    HResult initialize(uint32_t shareMode, uint32_t flags, int64_t bufferDuration, int64_t,
                       const WaveFormat& format) override {
        EndpointState& endpoint = *client_->endpoint;
        std::lock_guard<std::mutex> lock(endpoint.mutex);
        if (client_->initialised) {
            return kAlreadyInitialized;
        }
        if (faulty(endpoint, kFaultInitialize)) {
            return kFail;
        }
        const bool loopback = (flags & kStreamFlagsLoopback) != 0;
        const WaveFormat& mix = endpoint.setup.mixFormat;
        const bool pcm16 =
            format.bitsPerSample == 16 &&
            (format.formatTag == kWaveFormatPcm ||
             (format.formatTag == kWaveFormatExtensible && format.subFormat == SubFormat::Pcm));
        const bool float32 =
            format.bitsPerSample == 32 &&
            (format.formatTag == kWaveFormatIeeeFloat ||
             (format.formatTag == kWaveFormatExtensible && format.subFormat == SubFormat::IeeeFloat));
        // The rate and channel count must equal the mix format's, since nothing here resamples or
        // remixes. The block size must match too, as the byte counts are built on it: 2 channels
        // of 16 bits give 4.
        if (shareMode != kShareModeShared || format.samplesPerSec != mix.samplesPerSec ||
            format.channels != mix.channels || (!pcm16 && !float32) ||
            format.blockAlign != format.channels * format.bitsPerSample / 8 ||
            (bufferDuration <= 0 && !loopback) || bufferDuration < 0) {
            return kUnsupportedFormat;
        }
        client_->format = format;
        client_->loopback = loopback;
        if (loopback && bufferDuration == 0) {
            bufferDuration = 10000000;
        }
        // A buffer size set by the test wins over the duration. Otherwise the duration, in 100 ns
        // units, is converted: 200000 (20 ms) at 48000 Hz gives 960 frames.
        client_->bufferFrames = endpoint.setup.bufferFrames
                                    ? endpoint.setup.bufferFrames
                                    : uint32_t(bufferDuration * int64_t(format.samplesPerSec) / 10000000);
        client_->initialised = true;
        // Loopback streams leave the record alone, since it describes what was rendered.
        if (!loopback) {
            endpoint.rendered.format = format;
        }
        return kOk;
    }

    HResult getBufferSize(uint32_t* frames) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (faulty(*client_->endpoint, kFaultBufferSize) || !frames) {
            return kFail;
        }
        *frames = client_->bufferFrames;
        return kOk;
    }

    HResult getCurrentPadding(uint32_t* frames) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (!frames) {
            return kInvalidArgument;
        }
        // Without this the caller would see the padding as of the last call and not as of now.
        client_->drain();
        *frames = client_->padding;
        return kOk;
    }

    HResult getRenderClient(std::shared_ptr<RenderClient>* client) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (faulty(*client_->endpoint, kFaultRenderClient) || !client) {
            return kFail;
        }
        if (client_->loopback) {
            return kWrongEndpointType;
        }
        *client = std::make_shared<VirtualRenderClient>(client_);
        return kOk;
    }

    HResult getCaptureClient(std::shared_ptr<CaptureClient>* client) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (!client) {
            return kInvalidArgument;
        }
        if (!client_->loopback) {
            return kWrongEndpointType;
        }
        *client = std::make_shared<VirtualCaptureClient>(client_);
        return kOk;
    }

    HResult start() override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        const int64_t now = common::timeSource()->nowNs();
        if (client_->loopback) {
            // What was played before the stream started is not captured.
            client_->running = false;
            client_->makePackets(now);
            client_->startNs = now;
            client_->packetsMade = 0;
        }
        // For a stopped stream this only sets lastNs, so the time before the start does not count
        // as playing time.
        client_->drain(now);
        client_->running = true;
        return kOk;
    }

    HResult stop() override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        // Frames played up to this moment are accounted for first. What is left in the buffer
        // stays there, and a later start goes on from it.
        client_->drain();
        client_->running = false;
        return kOk;
    }

private:
    std::shared_ptr<ClientState> client_;
};

// Answers from the endpoint's setup. A null output pointer gives kFail here, the same as a set
// fault bit.
class VirtualPropertyStore final : public PropertyStore {
public:
    explicit VirtualPropertyStore(std::shared_ptr<EndpointState> endpoint) : endpoint_(std::move(endpoint)) {}

    HResult friendlyName(std::wstring* name) override {
        std::lock_guard<std::mutex> lock(endpoint_->mutex);
        if (faulty(*endpoint_, kFaultFriendlyName) || !name) {
            return kFail;
        }
        *name = endpoint_->setup.friendlyName;
        return kOk;
    }

    HResult physicalSpeakers(uint32_t* mask) override {
        std::lock_guard<std::mutex> lock(endpoint_->mutex);
        if (faulty(*endpoint_, kFaultSpeakers) || !mask) {
            return kFail;
        }
        *mask = endpoint_->setup.speakerMask;
        return kOk;
    }

private:
    std::shared_ptr<EndpointState> endpoint_;
};

// A handle to one endpoint. Enumerating twice gives different handles to the same state, so
// streams activated through either one share the record and the loopback path.
class VirtualEndpoint final : public Endpoint {
public:
    explicit VirtualEndpoint(std::shared_ptr<EndpointState> state) : state_(std::move(state)) {}

    HResult openPropertyStore(std::shared_ptr<PropertyStore>* store) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (faulty(*state_, kFaultPropertyStore) || !store) {
                return kFail;
            }
        }
        *store = std::make_shared<VirtualPropertyStore>(state_);
        return kOk;
    }

    HResult activate(std::shared_ptr<AudioClient>* client) override {
        {
            // The inner block ends the lock before the audio client is built. Its constructor
            // takes the same mutex, which is not recursive, so holding it any longer would
            // deadlock.
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (faulty(*state_, kFaultActivate) || !client) {
                return kFail;
            }
        }
        *client = std::make_shared<VirtualAudioClient>(state_);
        return kOk;
    }

private:
    std::shared_ptr<EndpointState> state_;
};

// Returns a shared pointer, so the caller can work on the endpoint after listMutex is released,
// even if the list is replaced meanwhile. An index past the end gives null, which the test
// functions treat as nothing to do or an empty result.
std::shared_ptr<EndpointState> endpointAt(size_t index) {
    std::lock_guard<std::mutex> lock(listMutex);
    return index < endpointList().size() ? endpointList()[index] : nullptr;
}

}  // namespace

HResult enumRenderEndpoints(std::vector<std::shared_ptr<Endpoint>>* endpoints) {
    if (!endpoints) {
        return kInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(listMutex);
    if (enumerationFaults & kFaultEnumerate) {
        return kFail;
    }
    endpoints->clear();
    for (const auto& state : endpointList()) {
        endpoints->push_back(std::make_shared<VirtualEndpoint>(state));
    }
    return kOk;
}

HResult defaultRenderEndpoint(std::shared_ptr<Endpoint>* endpoint) {
    if (!endpoint) {
        return kInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(listMutex);
    if (enumerationFaults & kFaultEnumerate) {
        return kFail;
    }
    if (endpointList().empty()) {
        return kNotFound;
    }
    *endpoint = std::make_shared<VirtualEndpoint>(endpointList().front());
    return kOk;
}

HResult defaultRenderEndpointName(std::wstring* name) {
    if (!name) {
        return kInvalidArgument;
    }
    std::string cards;
    {
        // The lock covers only the list and the path; the file is read after it is released, so
        // slow reading does not hold up other calls.
        std::lock_guard<std::mutex> lock(listMutex);
        if (enumerationFaults & kFaultEnumerate) {
            return kFail;
        }
        if (!endpointList().empty()) {
            *name = endpointList().front()->setup.friendlyName;
            return kOk;
        }
        cards = soundCardsFile.empty() ? "/proc/asound/cards" : soundCardsFile;
    }
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH": the text after " - " names the card.
    std::ifstream in(cards);
    std::string line;
    while (std::getline(in, line)) {
        // Lines without this mark are skipped, such as the second line of each card's entry. If
        // the file cannot be opened, the loop does not run and the result is kNotFound.
        const size_t bracket = line.find("]: ");
        if (bracket == std::string::npos) {
            continue;
        }
        // The search starts at the bracket, so a " - " inside the brackets' text is not taken for
        // the separator. Without a separator, everything after "]: " is the name.
        const size_t dash = line.find(" - ", bracket);
        std::string card = dash == std::string::npos ? line.substr(bracket + 3) : line.substr(dash + 3);
        while (!card.empty() && (card.back() == ' ' || card.back() == '\r')) {
            card.pop_back();
        }
        if (card.empty()) {
            continue;
        }
        name->assign(card.begin(), card.end());
        return kOk;
    }
    return kNotFound;
}

void setSoundCardsFileForTest(std::string path) {
    std::lock_guard<std::mutex> lock(listMutex);
    soundCardsFile = std::move(path);
}

void setEndpointsForTest(std::vector<EndpointSetup> endpoints) {
    std::lock_guard<std::mutex> lock(listMutex);
    for (const auto& state : endpointList()) {
        std::lock_guard<std::mutex> stateLock(state->mutex);
        // Calls that hang on the old endpoints are let go before the list is cleared, because
        // afterwards hangCaptureForTest can no longer reach those endpoints by index. Existing
        // handles keep working on their old state.
        state->captureHung = false;
        state->hangCleared.notify_all();
    }
    endpointList().clear();
    for (EndpointSetup& setup : endpoints) {
        auto state = std::make_shared<EndpointState>();
        state->setup = std::move(setup);
        endpointList().push_back(std::move(state));
    }
    enumerationFaults = 0;
}

void setEnumerationFaultsForTest(uint32_t faults) {
    std::lock_guard<std::mutex> lock(listMutex);
    enumerationFaults = faults;
}

void failGetBufferForTest(size_t index, uint32_t count) {
    if (std::shared_ptr<EndpointState> state = endpointAt(index)) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Sets the count and does not add to it, so 0 cancels failures still outstanding.
        state->getBufferFailures = count;
    }
}

void hangCaptureForTest(size_t index, bool hang) {
    if (std::shared_ptr<EndpointState> state = endpointAt(index)) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->captureHung = hang;
        // Notified on setting as well as clearing; a waiter that wakes while the flag is still set
        // just waits again.
        state->hangCleared.notify_all();
    }
}

size_t hungCapturesForTest(size_t index) {
    std::shared_ptr<EndpointState> state = endpointAt(index);
    if (!state) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->hungCalls;
}

size_t liveClientsForTest(size_t index) {
    std::shared_ptr<EndpointState> state = endpointAt(index);
    return state ? state->liveClients.load() : 0;
}

Rendered renderedForTest(size_t index) {
    std::shared_ptr<EndpointState> state = endpointAt(index);
    if (!state) {
        return Rendered();
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    // Returns a copy made under the lock, so the test can read it while streams go on writing.
    return state->rendered;
}

}  // namespace audio
