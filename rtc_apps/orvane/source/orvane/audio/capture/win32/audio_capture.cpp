/*
 * Records what the default playback device plays and hands it on as fixed-size blocks of 16-bit
 * PCM. Two threads share one CRingBuffer: the capture thread copies packets from the audio client
 * into it on timer ticks, and the reader thread takes whole blocks out and passes them to onData_.
 * StartCapture starts the reader and then the loopback stream; StopCapture ends the capture thread
 * first and the reader after it. What the capture thread touches lives in a shared Loopback
 * object, so that thread can outlast its CWndAudioCapture.
 */
#include "audio/capture/win32/audio_capture.h"

#include <algorithm>
#include <cstring>

#include "audio/render.h"
#include "common/time.h"
#include "log.h"
#include "system/sync.h"
#include "system/timer.h"
#include "system/waitable_timer.h"

namespace orvane {

// ---- CRingBuffer ----

CRingBuffer::CRingBuffer(int32_t capacity) : buffer_(size_t(std::max(capacity, 1))), capacity_(std::max(capacity, 1)) {}

CRingBuffer::~CRingBuffer() = default;

// The caller must hold mutex_. Equal positions mean either empty or full, so the flags decide
// those cases before the subtraction. Adding capacity_ handles a wrapped writer: with capacity 10,
// writePos_ 2 and readPos_ 7 the result is (2 - 7 + 10) % 10 = 5.
int32_t CRingBuffer::bufferedLocked() const {
    if (full_) {
        return capacity_;
    }
    if (empty_) {
        return 0;
    }
    return (writePos_ - readPos_ + capacity_) % capacity_;
}

// Stores all of len or nothing: a block larger than the free space is refused with 0, and data
// already buffered is not overwritten.
int CRingBuffer::write(const uint8_t* bytes, int len) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (len < 1 || !bytes || full_ || len > capacity_ - bufferedLocked()) {
        return 0;
    }
    // Splits the copy at the buffer's end: with capacity 10, writePos_ 8 and len 5, two bytes go
    // to the end, three to the start, and writePos_ becomes 3.
    const int32_t first = std::min(len, capacity_ - writePos_);
    std::memcpy(buffer_.data() + writePos_, bytes, size_t(first));
    std::memcpy(buffer_.data(), bytes + first, size_t(len - first));
    writePos_ = (writePos_ + len) % capacity_;
    empty_ = false;
    // At least one byte was just written, so equal positions can only mean full here.
    full_ = writePos_ == readPos_;
    return len;
}

// Hands out exactly kBlockSize bytes or none, so dest must have room for a whole block. A shorter
// remainder stays buffered until later writes complete it.
int CRingBuffer::read(uint8_t* dest) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (empty_ || !dest || bufferedLocked() < kBlockSize) {
        return 0;
    }
    const int32_t first = std::min(kBlockSize, capacity_ - readPos_);
    std::memcpy(dest, buffer_.data() + readPos_, size_t(first));
    std::memcpy(dest + first, buffer_.data(), size_t(kBlockSize - first));
    readPos_ = (readPos_ + kBlockSize) % capacity_;
    full_ = false;
    empty_ = readPos_ == writePos_;
    return kBlockSize;
}

bool CRingBuffer::isEmpty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return empty_;
}

bool CRingBuffer::isFull() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return full_;
}

int32_t CRingBuffer::readPos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readPos_;
}

int32_t CRingBuffer::writePos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writePos_;
}

// ---- CWndAudioCapture ----

// What the capture thread works with. A capture thread that does not end keeps it alive.
struct CWndAudioCapture::Loopback {
    std::thread captureThread;
    uintptr_t mmcssHandle = 0;
    std::unique_ptr<sys::WaitableTimer> timer;
    std::shared_ptr<audio::CaptureClient> captureClient;
    std::shared_ptr<audio::AudioClient> audioClient;
    std::unique_ptr<audio::WaveFormat> format;
    std::unique_ptr<sys::Event> stopEvent;
    std::shared_ptr<audio::Endpoint> device;
    std::shared_ptr<CRingBuffer> ring;
    // Set by the capture thread as its last act. StopCapture waits on it because, unlike a thread
    // join, an event can be waited for with a time limit.
    sys::Event ended;
};

namespace {
constexpr uint32_t kCaptureThreadWaitMs = 60000;
const char* const kStopName = "orvane::CWndAudioCapture::StopCapture";
}  // namespace

CWndAudioCapture::CWndAudioCapture() = default;

CWndAudioCapture::~CWndAudioCapture() {
    // The reader thread must be joined before reader_ is destroyed, as destroying a joinable
    // std::thread terminates the process.
    if (running_) {
        StopCapture();
    }
}

CWndAudioCapture::BlockFormat CWndAudioCapture::blockFormat() const {
    return BlockFormat{bitsPerSample_.load(), channels_.load(), sampleRate_.load()};
}

int CWndAudioCapture::StartCapture() {
    if (running_) {
        ORVANE_LOG(kLogWarning, "audio capture already started");
        return -1;
    }
    ring_ = std::make_shared<CRingBuffer>();
    // Both flags are set before the thread exists: readerLoop leaves at once if it finds running_
    // false. The reader runs even if startLoopback then fails, and StopCapture is what ends it.
    running_ = true;
    readerFinished_ = false;
    reader_ = std::thread([this, ring = ring_] { readerLoop(ring); });
    return startLoopback();
}

// Sets the stream up in a local Loopback and stores it in loopback_ only at the end, so after a
// failure StopCapture finds no stream to stop and deals with the reader alone.
int CWndAudioCapture::startLoopback() {
    sys::ComScope com;
    auto loopback = std::make_shared<Loopback>();
    audio::HResult hr = audio::defaultRenderEndpoint(&loopback->device);
    if (hr != audio::kOk) {
        ORVANE_LOG(kLogError, "no default render endpoint, hr:0x%08lx", hrValue(hr));
        return -1;
    }
    // From here a failure drops what was made with `loopback`.
    const auto fail = [&](const char* step, audio::HResult result) {
        ORVANE_LOG(kLogError, "%s failed, hr:0x%08lx", step, hrValue(result));
        if (loopback->mmcssHandle) {
            sys::avRevertMmThreadCharacteristics(loopback->mmcssHandle);
        }
        return -1;
    };
    loopback->stopEvent = std::make_unique<sys::Event>(false);
    if ((hr = loopback->device->activate(&loopback->audioClient)) != audio::kOk) {
        return fail("Activate", hr);
    }
    int64_t period = 0;
    if ((hr = loopback->audioClient->getDevicePeriod(&period, nullptr)) != audio::kOk) {
        return fail("GetDevicePeriod", hr);
    }
    if ((hr = loopback->audioClient->getMixFormat(&loopback->format)) != audio::kOk) {
        return fail("GetMixFormat", hr);
    }
    audio::WaveFormat& format = *loopback->format;
    // Only float mix formats are accepted; they are rewritten in place to ask for 16-bit integer
    // samples at the same rate and channel count.
    if (format.formatTag == audio::kWaveFormatIeeeFloat) {
        format.formatTag = audio::kWaveFormatPcm;
    } else if (format.formatTag == audio::kWaveFormatExtensible && format.subFormat == audio::SubFormat::IeeeFloat) {
        format.validBitsPerSample = 16;
        format.subFormat = audio::SubFormat::Pcm;
    } else {
        ORVANE_LOG(kLogError, "unsupported mix format, tag:0x%x", unsigned(format.formatTag));
        return -1;
    }
    format.bitsPerSample = 16;
    // The derived fields must agree with the new sample size: stereo at 48000 Hz gives a
    // blockAlign of 4 and 192000 bytes per second.
    format.blockAlign = uint16_t(format.channels * 2);
    format.avgBytesPerSec = uint32_t(format.blockAlign) * format.samplesPerSec;

    loopback->timer = std::make_unique<sys::WaitableTimer>();
    // The loopback flag is what lets a playback endpoint be opened for capture; it works in shared
    // mode only.
    if ((hr = loopback->audioClient->initialize(audio::kShareModeShared, audio::kStreamFlagsLoopback, 0, 0,
                                                format)) != audio::kOk) {
        return fail("Initialize", hr);
    }
    if ((hr = loopback->audioClient->getCaptureClient(&loopback->captureClient)) != audio::kOk) {
        return fail("GetService", hr);
    }
    uint32_t taskIndex = 0;
    loopback->mmcssHandle = sys::avSetMmThreadCharacteristics("Capture", &taskIndex);
    if (!loopback->mmcssHandle) {
        return fail("AvSetMmThreadCharacteristics", audio::kFail);
    }
    sys::beginTimerPeriod(1);
    // The device period is in units of 100 ns, so 10000 units are 1 ms. A period of 100000 is 10
    // ms and gives a tick every 5 ms, two per period.
    const uint32_t halfPeriodMs = uint32_t(period / 2 / 10000);
    loopback->timer->set(halfPeriodMs, halfPeriodMs);
    if ((hr = loopback->audioClient->start()) != audio::kOk) {
        return fail("Start", hr);
    }
    // Published before the capture thread starts, so blockFormat already describes the first block
    // that reaches onData_.
    bitsPerSample_ = 16;
    channels_ = format.channels;
    sampleRate_ = format.samplesPerSec;
    loopback->ring = ring_;
    // The lambda holds its own shared_ptr, which keeps the Loopback alive for as long as the
    // thread runs.
    loopback->captureThread = std::thread([loopback] { captureLoop(loopback); });
    loopback_ = std::move(loopback);
    return 0;
}

// Uses nothing but the Loopback passed in, since the thread may still run after the
// CWndAudioCapture is gone.
void CWndAudioCapture::captureLoop(const std::shared_ptr<Loopback>& loopback) {
    {
        sys::ComScope com;
        const uint32_t blockAlign = loopback->format->blockAlign;
        std::vector<uint8_t> silence;
        for (;;) {
            const uint32_t woken = sys::waitAny({loopback->stopEvent.get(), loopback->timer.get()});
            // Index 1 is the timer. The stop event, and equally a failed wait, ends the loop.
            if (woken != sys::kWaitObject0 + 1) {
                break;
            }
            uint32_t next = 0;
            if (loopback->captureClient->getNextPacketSize(&next) != audio::kOk) {
                break;
            }
            if (next == 0) {
                continue;
            }
            uint8_t* data = nullptr;
            uint32_t frames = 0;
            uint32_t flags = 0;
            const audio::HResult hr = loopback->captureClient->getBuffer(&data, &frames, &flags);
            if (hr != audio::kOk && hr != audio::kBufferEmpty) {
                break;
            }
            if (frames != 0 && loopback->ring) {
                const size_t bytes = size_t(frames) * blockAlign;
                // A silent packet's bytes are undefined: silence is written as zeros.
                if (flags & audio::kBufferFlagsSilent) {
                    silence.assign(bytes, 0);
                    data = silence.data();
                }
                // The result is ignored: when the reader lags and the ring lacks room, the whole
                // packet is dropped and capture goes on.
                loopback->ring->write(data, int(bytes));
            }
            // Comes after the copy, because data belongs to the audio client and is not valid once
            // released.
            loopback->captureClient->releaseBuffer(frames);
        }
    }
    // Placed outside the inner scope so that the ComScope has ended before StopCapture is told
    // that the thread is done.
    loopback->ended.set();
}

// Polls the ring, sleeping 1 ms when no whole block is ready. The same block buffer is reused, so
// onData_ must copy what it wants to keep. Data still in the ring when running_ turns false is not
// delivered.
void CWndAudioCapture::readerLoop(const std::shared_ptr<CRingBuffer>& ring) {
    std::vector<uint8_t> block(CRingBuffer::kBlockSize);
    while (running_) {
        if (ring->isEmpty() || ring->read(block.data()) == 0) {
            common::Time::sleep(1);
            continue;
        }
        if (onData_) {
            onData_(block.data(), CRingBuffer::kBlockSize);
        }
    }
    readerFinished_ = true;
}

// Returns 0 also when nothing was running, and -1 only if the capture thread did not end in time.
// It must not be called from onData_: it waits for the reader, which could not finish while inside
// that call.
int CWndAudioCapture::StopCapture() {
    ORVANE_LOG(kLogInfo, "call %s", kStopName);
    int result = 0;
    // Moving the pointer out means a second call does not stop the same stream again.
    if (std::shared_ptr<Loopback> loopback = std::move(loopback_)) {
        loopback->audioClient->stop();
        loopback->stopEvent->set();
        sys::WaitableTimer deadline;
        deadline.set(kCaptureThreadWaitMs, 0);
        if (sys::waitAny({&loopback->ended, &deadline}) == sys::kWaitObject0) {
            // The thread has already signalled its end, so this join is brief; the objects it used
            // are released only afterwards.
            loopback->captureThread.join();
            loopback->stopEvent.reset();
            loopback->audioClient.reset();
            loopback->format.reset();
            loopback->timer->cancel();
            loopback->timer.reset();
            sys::avRevertMmThreadCharacteristics(loopback->mmcssHandle);
            loopback->captureClient.reset();
        } else {
            // The thread keeps its objects; the host goes on.
            ORVANE_LOG(kLogError, "BUG: %s", kStopName);
            // Destroying a joinable thread would terminate the process, so it is detached. Its own
            // references keep the Loopback and the ring valid.
            loopback->captureThread.detach();
            result = -1;
        }
    }
    if (result == 0) {
        ORVANE_LOG(kLogInfo, "audioCapturer stopped");
    }
    if (running_) {
        running_ = false;
        // The reader may be inside onData_, so the length of this wait depends on that callback
        // returning.
        while (!readerFinished_) {
            common::Time::sleep(10);
        }
        reader_.join();
        ring_.reset();
    }
    return result;
}

CAudioWrapper::CAudioWrapper(DataFunction onData) {
    // Stored at construction, before a reader can run; an empty function is allowed, and
    // readerLoop then discards the blocks.
    onData_ = std::move(onData);
}

}  // namespace orvane
