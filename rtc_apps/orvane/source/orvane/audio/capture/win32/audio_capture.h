#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// The loopback capture's byte ring: all-or-nothing writes that never overwrite unread bytes, and
// reads of whole 1920-byte blocks. Every call takes the ring's lock.
class CRingBuffer {
public:
    static constexpr int32_t kBlockSize = 1920;
    static constexpr int32_t kDefaultCapacity = 1920000;

    explicit CRingBuffer(int32_t capacity = kDefaultCapacity);
    virtual ~CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // len, or 0 when len < 1 or the free room is smaller (the chunk is dropped whole).
    int write(const uint8_t* bytes, int len);
    // Copies one block of kBlockSize bytes into dest: kBlockSize, or 0 with fewer buffered.
    int read(uint8_t* dest);

    bool isEmpty() const;
    bool isFull() const;
    int32_t readPos() const;
    int32_t writePos() const;

private:
    int32_t bufferedLocked() const;

    mutable std::mutex mutex_;
    bool empty_ = true;
    bool full_ = false;
    std::vector<uint8_t> buffer_;
    int32_t capacity_;
    int32_t readPos_ = 0;
    int32_t writePos_ = 0;
};

// The loopback engine: a capture thread woken by a timer at half the device period copies each
// packet of the default playback device into the ring; a reader thread hands it on in blocks.
class CWndAudioCapture {
public:
    using DataFunction = std::function<void(const uint8_t* data, int length)>;
    struct BlockFormat {
        uint32_t bitsPerSample;
        uint32_t channels;
        uint32_t sampleRate;
    };

    CWndAudioCapture();
    virtual ~CWndAudioCapture();
    CWndAudioCapture(const CWndAudioCapture&) = delete;
    CWndAudioCapture& operator=(const CWndAudioCapture&) = delete;

    // The format of the blocks of the last started capture (16-bit integer).
    BlockFormat blockFormat() const;
    bool isRunning() const { return running_; }

protected:
    // 0, or -1 when the loopback did not start (the reader then runs on an empty ring until stop).
    int StartCapture();
    // 0, or -1 when the capture thread did not end within 60 s: it is then left running with its
    // objects.
    int StopCapture();

    DataFunction onData_;

private:
    struct Loopback;

    int startLoopback();
    static void captureLoop(const std::shared_ptr<Loopback>& loopback);
    void readerLoop(const std::shared_ptr<CRingBuffer>& ring);

    std::shared_ptr<CRingBuffer> ring_;
    std::shared_ptr<Loopback> loopback_;
    std::thread reader_;
    std::atomic<bool> running_{false};
    std::atomic<bool> readerFinished_{false};
    std::atomic<uint32_t> bitsPerSample_{16};
    std::atomic<uint32_t> channels_{2};
    std::atomic<uint32_t> sampleRate_{48000};
};

class CAudioWrapper final : public CWndAudioCapture {
public:
    explicit CAudioWrapper(DataFunction onData);
    using CWndAudioCapture::StartCapture;
    using CWndAudioCapture::StopCapture;
};

}  // namespace orvane
