/*
 * Estimates how many frames of buffering a stream needs and trims its queue to match. Each push
 * records a frame in two histograms, one of media timestamps and one of arrivals, and compares
 * their stall counts to choose targetFrames; surplus frames then leave from the front before the
 * new one is appended. Times are in microseconds, but history, dropInterval and maxDelay are in
 * milliseconds. Nothing here locks, so calls must not overlap.
 */
#include "video/presenter/video_smoother.h"

#include <algorithm>

namespace orvane {

void FrameHistogram::add(int64_t value, int64_t time) {
    const int64_t historyUs = history * 1000;
    if (!buckets_.empty() && time - buckets_.back().time >= historyUs) {
        buckets_.clear();
    }
    if (buckets_.empty()) {
        anchor = time;
        buckets_.push_back(Bucket{time, {value}});
        return;
    }
    // Intervals in which nothing came get empty buckets, which query can count as stalls. With
    // period 16666, a last bucket at 0 and time 33000, buckets at 16666 and 33332 are added, and
    // the last is then moved to 33000.
    while (buckets_.back().time + period / 2 < time) {
        anchor += period;
        buckets_.push_back(Bucket{anchor, {}});
    }
    buckets_.back().time = time;
    anchor = time;
    size_t i = buckets_.size() - 1;
    // A value more than one period older than the newest bucket goes back to an earlier one, or to
    // the oldest if none fits.
    while (i > 0 && !(buckets_[i].time <= period || buckets_[i].time - period <= value)) {
        --i;
    }
    buckets_[i].values.push_back(value);
    while (time - buckets_.front().time > historyUs) {
        buckets_.pop_front();
    }
}

int FrameHistogram::query(int64_t k) const {
    if (buckets_.empty()) {
        return 0;
    }
    const int64_t newest = buckets_.back().time;
    std::vector<int64_t> stalls;  // newest first
    int64_t carry = k;
    // Each bucket uses up one frame, and at most k spare ones carry on to the next older bucket.
    // With sizes 0, 0, 1 from the newest, k = 1 gives one stall and k = 0 gives two. The oldest
    // bucket is left out.
    for (size_t i = buckets_.size() - 1; i > 0 && newest - buckets_[i].time < 5000000; --i) {
        const int64_t n = static_cast<int64_t>(buckets_[i].values.size()) + carry;
        if (n > 0) {
            carry = std::min(n - 1, k);
        } else {
            stalls.push_back(buckets_[i].time);
        }
    }
    // The result is the largest number of stalls that fall within less than one second, not their
    // total.
    int most = 0;
    size_t first = 0;
    for (size_t last = 0; last < stalls.size(); ++last) {
        while (stalls[first] - stalls[last] >= 1000000) {
            ++first;
        }
        most = std::max(most, static_cast<int>(last - first + 1));
    }
    return most;
}

int64_t VideoSmoother::measuredRate() const {
    const std::deque<FrameHistogram::Bucket>& buckets = timestampHistogram.buckets();
    if (buckets.empty()) {
        return 0;
    }
    const int64_t newest = buckets.back().time;
    int64_t rate = 0;
    for (size_t i = buckets.size() - 1; i > 0; --i) {
        if (newest - buckets[i].time + timestampHistogram.period > 1000000) {
            break;
        }
        rate += buckets[i].values.empty() ? 0 : 1;
    }
    return rate;
}

uint64_t VideoSmoother::frameCap() const {
    if (maxDelay <= 0) {
        return 0;
    }
    const int64_t rate = std::max<int64_t>(measuredRate(), 1);
    // Above 1000 frames a second the interval would round to zero.
    const int64_t interval = std::max<int64_t>(1000 / rate, 1);
    // At 60 frames a second the interval is 16 ms, so a maxDelay of 40 allows 2 frames, if
    // maxFrames does too.
    const uint64_t cap = static_cast<uint64_t>(std::max<int64_t>(maxDelay / interval, 1));
    return std::min(cap, maxFrames);
}

void VideoSmoother::push(const Frame& frame, int64_t now) {
    if (frame.timestamp != 0 && frame.pushTime != 0) {
        timestampHistogram.add(frame.timestamp, frame.timestamp + 1);
        arrivalHistogram.add(frame.pushTime, now);
    }
    const uint64_t cap = frameCap();
    // Gaps already present in the timestamps are not arrival jitter, so the target grows only
    // while arrivals stall more often than that, with one extra stall tolerated.
    const int base = timestampHistogram.query(0) + 1;
    int32_t target = 0;
    while (static_cast<uint64_t>(target) < cap && arrivalHistogram.query(target) > base) {
        ++target;
    }
    targetFrames = target;
    // With maxFrames 8, targetFrames 1 and 5 queued frames, two are dropped: at 3 the queue is
    // below targetFrames + 3 and lastDrop is now, so the rest must wait for dropInterval. The new
    // frame makes 4.
    for (;;) {
        const uint64_t q = frames_.size();
        bool drop = false;
        if (q >= maxFrames) {
            drop = true;
        } else if (q <= static_cast<uint64_t>(targetFrames)) {
            drop = false;
        } else if (now - lastDrop >= dropInterval * 1000) {
            drop = true;
        } else if (q < static_cast<uint64_t>(targetFrames) + 3) {
            drop = false;
        } else {
            drop = true;
        }
        if (!drop || frames_.empty()) {
            break;
        }
        // The callback runs before the pop, while its reference to the frame is still valid.
        if (onSkipped) {
            onSkipped(frames_.front());
        }
        frames_.pop_front();
        lastDrop = now;
    }
    frames_.push_back(frame);
}

void VideoSmoother::popUpTo(int64_t serial) {
    // Stops at the first larger serial, so it relies on serials rising along the queue.
    while (!frames_.empty() && frames_.front().serial <= serial) {
        frames_.pop_front();
    }
}

}  // namespace orvane
