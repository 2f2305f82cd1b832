/*
 * Turns haptic packets into 16-bit frames and plays them through the audio endpoint of a PS5 pad.
 * init finds and opens the endpoint, start launches the render thread, and vibrate decodes a
 * packet and queues its frames, releasing a semaphore once per added buffer. The render thread
 * waits on that semaphore and on a stop event, takes one buffer at a time and feeds it to the
 * audio client as room appears. The queue and the last decoded pair are shared under one mutex,
 * while the process-wide instance has a separate mutex that its users must hold.
 */
#include "gamepad/win/haptic_feedback_ps5.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/locale.h"
#include "log.h"

namespace corvell {
namespace {

constexpr int64_t kBufferDuration = 5000000;  // 100 ns units: half a second
constexpr uint32_t kQuadSpeakers = 0x33;      // front left and right, back left and right

// A two's-complement value of `bits` bits.
int32_t signExtend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return value & sign ? int32_t(value) - int32_t(1u << bits) : int32_t(value);
}

// The casts through uint16_t keep a negative left sample from spreading its sign into the right
// half: (-1, 2) becomes 0x0002FFFF.
HapticFeedbackPS5::Frame frameOf(int16_t left, int16_t right) {
    return HapticFeedbackPS5::Frame(uint16_t(left)) | (HapticFeedbackPS5::Frame(uint16_t(right)) << 16);
}

// Adds 30 frames that begin at `from` and stop one step short of `to`: 0 to 300 gives 0, 10, 20 up
// to 290. The end value has to come from whatever is appended next.
void appendSteps(const int16_t from[2], const int16_t to[2], std::vector<HapticFeedbackPS5::Frame>& frames) {
    for (int k = 0; k < HapticFeedbackPS5::kStepsPerPair; ++k) {
        int16_t value[2];
        for (int c = 0; c < 2; ++c) {
            // The difference is taken as int because it can reach 65535, which does not fit in an
            // int16_t.
            const float step =
                float(int(to[c]) - int(from[c])) * float(k) / float(HapticFeedbackPS5::kStepsPerPair);
            value[c] = int16_t(int32_t(float(from[c]) + step));  // truncated towards zero
        }
        frames.push_back(frameOf(value[0], value[1]));
    }
}

}  // namespace

// The semaphore starts at zero and its maximum equals the queue limit, so one count can stand for
// each queued buffer. A failed COM start is logged but does not stop construction; init reports
// whether the object is usable.
HapticFeedbackPS5::HapticFeedbackPS5() : bufferSemaphore_(0, long(kMaxQueuedBuffers)) {
    com_.emplace();
    if (com_->result() < 0) {
        LUMORA_ERROR("corvell::HapticFeedbackPS5::HapticFeedbackPS5",
                     "[PS5 Haptic Feedback] CoInitialize failed: 0x%08lx",
                     static_cast<unsigned long>(uint32_t(com_->result())));
    }
}

HapticFeedbackPS5::~HapticFeedbackPS5() {
    // The render thread can be waiting for a buffer or pausing inside renderAudio, so the event
    // ends the first wait and the interrupt the second. The join must come before the audio
    // objects are released, because the thread uses them without a lock.
    if (initialised_ && renderThread_.joinable()) {
        stopEvent_.set();
        pause_.interrupt();
        renderThread_.join();
    }
    if (initialised_) {
        releaseAudio();
    }
    // COM is given up last, after the interfaces obtained through it.
    com_.reset();
}

// Releases in the reverse of the order init acquired them. Failure paths in init use it too, so a
// failed attempt leaves no half-opened client behind.
void HapticFeedbackPS5::releaseAudio() {
    mixFormat_.reset();
    renderClient_.reset();
    audioClient_.reset();
    device_.reset();
}

bool HapticFeedbackPS5::init() {
    constexpr const char* fn = "corvell::HapticFeedbackPS5::init";
    std::vector<std::shared_ptr<audio::Endpoint>> endpoints;
    audio::HResult hr = audio::enumRenderEndpoints(&endpoints);
    if (hr < 0) {
        LUMORA_ERROR(fn, "EnumAudioEndpoints failed: 0x%08lx", static_cast<unsigned long>(uint32_t(hr)));
        return false;
    }
    LUMORA_INFO(fn, "[PS5 Haptic Feedback] Audio endpoint count: %d", int(endpoints.size()));
    // The first match wins; the references to endpoints that do not match are dropped on the way.
    for (auto& endpoint : endpoints) {
        if (isPS5AudioDevice(endpoint)) {
            LUMORA_INFO(fn, "[PS5 Haptic Feedback] Found PS5 audio device");
            device_ = endpoint;
            break;
        }
        endpoint.reset();
    }
    endpoints.clear();
    if (!device_) {
        LUMORA_INFO(fn, "[PS5 Haptic Feedback] PS5 Audio Device not found");
        return false;
    }
    const auto fail = [&](const char* format, audio::HResult result) {
        LUMORA_ERROR(fn, format, static_cast<unsigned long>(uint32_t(result)));
        releaseAudio();
        return false;
    };
    hr = device_->activate(&audioClient_);
    if (hr < 0) {
        return fail("[PS5 Haptic Feedback] Activate IAudioClient failed: 0x%08lx", hr);
    }
    hr = audioClient_->getMixFormat(&mixFormat_);
    if (hr < 0 || !mixFormat_) {
        return fail("[PS5 Haptic Feedback] GetMixFormat failed: 0x%08lx", hr);
    }
    LUMORA_DETAIL(fn, "[PS5 Haptic Feedback] mix_format_->wFormatTag = 0x%x",
                  unsigned(mixFormat_->formatTag));
    // This is a reference, so the edits below change the stored format that is later passed to
    // initialize. A float mix format is rewritten as 16-bit PCM, and the derived sizes must
    // follow: four channels at 48000 Hz give a block of 8 bytes and 384000 bytes per second.
    audio::WaveFormat& format = *mixFormat_;
    if (format.formatTag == audio::kWaveFormatExtensible && format.subFormat == audio::SubFormat::IeeeFloat) {
        format.bitsPerSample = 16;
        format.validBitsPerSample = 16;
        format.subFormat = audio::SubFormat::Pcm;
        format.blockAlign = uint16_t(format.channels * 2);
        format.avgBytesPerSec = uint32_t(format.blockAlign) * format.samplesPerSec;
    }
    // Frames are written as four 16-bit samples; any other format would be fed garbage.
    const bool pcm =
        format.formatTag == audio::kWaveFormatPcm ||
        (format.formatTag == audio::kWaveFormatExtensible && format.subFormat == audio::SubFormat::Pcm);
    if (!pcm || format.channels != 4 || format.bitsPerSample != 16) {
        LUMORA_ERROR(fn, "[PS5 Haptic Feedback] Unsupported mix format: %u channels, %u bits",
                     unsigned(format.channels), unsigned(format.bitsPerSample));
        releaseAudio();
        return false;
    }
    // Shared mode takes a period of 0; the duration is only a request, so the real size in frames
    // is read back below for renderAudio.
    hr = audioClient_->initialize(audio::kShareModeShared, 0, kBufferDuration, 0, format);
    if (hr < 0) {
        return fail("[PS5 Haptic Feedback] Initialize failed: 0x%08lx", hr);
    }
    hr = audioClient_->getRenderClient(&renderClient_);
    if (hr < 0 || !renderClient_) {
        return fail("[PS5 Haptic Feedback] GetService IAudioRenderClient failed: 0x%08lx", hr);
    }
    hr = audioClient_->getBufferSize(&bufferFrames_);
    if (hr < 0) {
        return fail("[PS5 Haptic Feedback] GetBufferSize failed: 0x%08lx", hr);
    }
    LUMORA_INFO(fn, "[PS5 Haptic Feedback] PS5 Haptic Feedback initialized");
    // Set last, so code that sees this flag can rely on both clients and the buffer size being
    // there.
    initialised_ = true;
    return true;
}

bool HapticFeedbackPS5::isPS5AudioDevice(const std::shared_ptr<audio::Endpoint>& device) {
    constexpr const char* fn = "corvell::HapticFeedbackPS5::isPS5AudioDevice";
    if (!device) {
        return false;
    }
    std::shared_ptr<audio::PropertyStore> store;
    audio::HResult hr = device->openPropertyStore(&store);
    if (hr < 0 || !store) {
        LUMORA_ERROR(fn, "[PS5 Haptic Feedback] OpenPropertyStore failed: 0x%08lx",
                     static_cast<unsigned long>(uint32_t(hr)));
        return false;
    }
    std::wstring name;
    hr = store->friendlyName(&name);
    if (hr < 0) {
        LUMORA_ERROR(fn, "[PS5 Haptic Feedback] GetValue PKEY_Device_FriendlyName failed: 0x%08lx",
                     static_cast<unsigned long>(uint32_t(hr)));
        return false;
    }
    uint32_t speakers = 0;
    hr = store->physicalSpeakers(&speakers);
    if (hr < 0) {
        LUMORA_ERROR(fn, "[PS5 Haptic Feedback] GetValue PKEY_AudioEndpoint_PhysicalSpeakers failed: 0x%08lx",
                     static_cast<unsigned long>(uint32_t(hr)));
        return false;
    }
    const std::string utf8 = common::locale::wideCharToUtf8(name);
    LUMORA_INFO(fn, "[PS5 Haptic Feedback] Audio Device: friendly_name: %s, physical_speakers: 0x%x",
                utf8.c_str(), unsigned(speakers));
    // Both tests must pass: the name alone would also accept an endpoint with another speaker
    // layout, such as a stereo one, which has no rear pair to carry the haptics.
    return utf8.find("Wireless Controller") != std::string::npos && speakers == kQuadSpeakers;
}

void HapticFeedbackPS5::start() {
    // A joinable thread means start has already run; assigning over it would terminate the
    // process.
    if (!initialised_ || renderThread_.joinable()) {
        return;
    }
    renderThread_ = std::thread([this] { doRenderThread(); });
    audioClient_->start();
}

// The first two words are an absolute pair, and later words are changes added to it. The result
// holds 31 frames for that pair plus 30 for each complete code. The final pair is not emitted: it
// is kept in lastPair, and the next packet's ramp starts from it.
bool HapticFeedbackPS5::decodePacket(const std::vector<uint16_t>& packet, int16_t lastPair[2],
                                     std::vector<Frame>& frames) {
    if (packet.size() < 2) {
        return false;
    }
    int16_t previous[2] = {int16_t(packet[0]), int16_t(packet[1])};
    appendSteps(lastPair, previous, frames);
    frames.push_back(frameOf(previous[0], previous[1]));
    // A packet with only the absolute pair resets the carried pair to zero, so the next packet
    // ramps up from silence.
    if (packet.size() == 2) {
        lastPair[0] = lastPair[1] = 0;
        return true;
    }
    size_t i = 2;
    while (i < packet.size()) {
        const uint16_t word = packet[i++];
        int32_t left = 0;
        int32_t right = 0;
        // The top bits choose the code. With bit 15 clear, one 15-bit change serves both sides:
        // 0x7FFF is -1 for each. With 10 on top, two 7-bit changes are packed with left lowest:
        // 0x80FF is left -1, right +1. With 11 on top, a second word joins in and 30 bits hold two
        // 15-bit changes.
        if ((word & 0x8000) == 0) {
            left = right = signExtend(word, 15);
        } else if ((word & 0xC000) == 0x8000) {
            left = signExtend(word, 7);
            right = signExtend(uint32_t(word) >> 7, 7);
        } else {
            if (i >= packet.size()) {
                // The frames decoded so far are kept and the call still succeeds, with the last
                // complete pair carried over.
                break;  // a two-word code without its second word
            }
            const uint32_t value = (uint32_t(word) << 16) | packet[i++];
            left = signExtend(value, 15);
            right = signExtend(value >> 15, 15);
        }
        // The sum wraps at 16 bits instead of saturating: 32767 plus 1 becomes -32768.
        const int16_t next[2] = {int16_t(uint16_t(previous[0] + left)),
                                 int16_t(uint16_t(previous[1] + right))};
        appendSteps(previous, next, frames);
        previous[0] = next[0];
        previous[1] = next[1];
    }
    lastPair[0] = previous[0];
    lastPair[1] = previous[1];
    return true;
}

void HapticFeedbackPS5::vibrate(std::vector<uint16_t> packet) {
    if (!initialised_) {
        return;
    }
    // Decoding happens under the lock as well, because each packet starts from the pair the one
    // before it left behind.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Frame> frames;
    if (!decodePacket(packet, lastPair_, frames)) {
        return;
    }
    // The queue keeps the newest buffers: a full one loses its oldest, and the semaphore, which
    // counts one release per queued buffer, keeps its count.
    if (queue_.size() >= kMaxQueuedBuffers) {
        queue_.pop_front();
        queue_.push_back(std::move(frames));
        return;
    }
    queue_.push_back(std::move(frames));
    unsigned long error = 0;
    if (!bufferSemaphore_.release(1, &error)) {
        LUMORA_WARN("corvell::HapticFeedbackPS5::vibrate",
                    "[PS5 Haptic Feedback] ReleaseSemaphore failed: %lu", error);
    }
}

void HapticFeedbackPS5::doRenderThread() {
    for (;;) {
        // Index 0 is the stop event and index 1 the semaphore; a successful semaphore wait uses up
        // one count, which pays for one buffer.
        const uint32_t result = sys::waitAny({&stopEvent_, &bufferSemaphore_}, sys::kInfinite);
        if (result == sys::kWaitObject0) {
            return;
        }
        if (result != sys::kWaitObject0 + 1) {
            LUMORA_ERROR("corvell::HapticFeedbackPS5::doRenderThread",
                         "[PS5 Haptic Feedback] WaitForMultipleObjects failed: %ld", long(result));
            return;
        }
        std::vector<Frame> frames;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                continue;
            }
            // The buffer is moved out so that rendering runs without the lock and vibrate can go
            // on queueing meanwhile.
            frames = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!renderAudio(frames)) {
            return;
        }
    }
}

// Writes in pieces as the device drains. An audio error drops the rest of this buffer but returns
// true, so the thread goes on to the next one; false comes only from an interrupted pause and ends
// the thread.
bool HapticFeedbackPS5::renderAudio(const std::vector<Frame>& frames) {
    constexpr const char* fn = "corvell::HapticFeedbackPS5::renderAudio";
    size_t written = 0;
    while (written < frames.size()) {
        uint32_t padding = 0;
        audio::HResult hr = audioClient_->getCurrentPadding(&padding);
        if (hr < 0) {
            LUMORA_DETAIL(fn, "[PS5 Haptic Feedback] audio_client GetCurrentPadding failed: 0x%08lx",
                          static_cast<unsigned long>(uint32_t(hr)));
            return true;
        }
        // Padding is what the device has yet to play. With a buffer of 24000 frames and a padding
        // of 23980 there is room for 20, so a 61-frame buffer leaves 41 for later rounds.
        const uint32_t room = padding < bufferFrames_ ? bufferFrames_ - padding : 0;
        const uint32_t count = uint32_t(std::min<size_t>(room, frames.size() - written));
        if (count > 0) {
            uint8_t* data = nullptr;
            hr = renderClient_->getBuffer(count, &data);
            if (hr < 0 || !data) {
                LUMORA_DETAIL(fn, "[PS5 Haptic Feedback] render_client GetBuffer failed: 0x%08lx",
                              static_cast<unsigned long>(uint32_t(hr)));
                return true;
            }
            for (uint32_t i = 0; i < count; ++i) {
                const Frame frame = frames[written + i];
                // The first two channels stay silent. Four samples make 8 bytes, matching the
                // block size that init insisted on.
                const int16_t samples[4] = {0, 0, int16_t(uint16_t(frame & 0xFFFF)),
                                            int16_t(uint16_t(frame >> 16))};
                std::memcpy(data + size_t(i) * sizeof samples, samples, sizeof samples);
            }
            hr = renderClient_->releaseBuffer(count, 0);
            if (hr < 0) {
                LUMORA_DETAIL(fn, "[PS5 Haptic Feedback] render_client ReleaseBuffer failed: 0x%08lx",
                              static_cast<unsigned long>(uint32_t(hr)));
                return true;
            }
            written += count;
        }
        // Waits for playback to free space, and lets the destructor break in between pieces.
        if (!pause_.sleepMs(1)) {
            return false;
        }
    }
    return true;
}

std::mutex& HapticFeedbackPS5::currentMutex() {
    // Allocated and never freed, so the mutex still exists while static objects are being
    // destroyed at exit.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Returns a reference to the pointer itself, so that callers can replace or clear the instance in
// place.
HapticFeedbackPS5*& HapticFeedbackPS5::current() {
    static HapticFeedbackPS5* instance = nullptr;  // lives until the process ends
    return instance;
}

void HapticFeedbackPS5::destroyCurrentForTest() {
    std::lock_guard<std::mutex> lock(currentMutex());
    delete current();
    current() = nullptr;
}

std::vector<std::vector<HapticFeedbackPS5::Frame>> HapticFeedbackPS5::queuedForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

}  // namespace corvell
