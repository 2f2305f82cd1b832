#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace orvane {

// Frames placed on a time axis in buckets of one refresh interval, kept for `history` ms. query(k)
// tells how often, over the last five seconds, presentation would have found no frame with k
// frames of buffering.
class FrameHistogram {
public:
    struct Bucket {
        int64_t time = 0;
        std::vector<int64_t> values;
    };

    void add(int64_t value, int64_t time);
    int query(int64_t k) const;
    const std::deque<Bucket>& buckets() const { return buckets_; }

    int64_t period = 1000000 / 60;  // one refresh interval in microseconds
    int64_t anchor = 0;
    int64_t history = 10000;

private:
    std::deque<Bucket> buckets_;
};

// The older presenter's adaptive playout buffer. It adds a frame or two of latency when the
// stream's arrival jitter needs it and drops the oldest frames when the queue is longer than
// needed.
class VideoSmoother {
public:
    struct Frame {
        int64_t serial = 0;
        uint64_t frameNumber = 0;
        int64_t timestamp = 0;
        int64_t pushTime = 0;
        int64_t sendTime = 0;
    };

    // Places the frame at its presentation time `now`, drops what the queue does not need, and
    // appends the frame.
    void push(const Frame& frame, int64_t now);
    // Steps 2 and 3 of push: the frames a maxDelay allows at the measured frame rate, at most
    // maxFrames.
    uint64_t frameCap() const;
    // Non-empty buckets of the timestamp histogram in its last second.
    int64_t measuredRate() const;

    size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    const Frame& front() const { return frames_.front(); }
    const std::deque<Frame>& frames() const { return frames_; }
    // Removes from the front every frame whose serial is at most the given one.
    void popUpTo(int64_t serial);

    int64_t dropInterval = 500;  // ms between drops while the queue is only a little too long
    int32_t maxDelay = 0;        // ms of latency the smoother may add
    FrameHistogram timestampHistogram;
    FrameHistogram arrivalHistogram;
    int32_t targetFrames = 0;
    uint64_t maxFrames = 1;
    int64_t lastDrop = 0;
    std::function<void(const Frame&)> onSkipped;

private:
    std::deque<Frame> frames_;
};

}  // namespace orvane
