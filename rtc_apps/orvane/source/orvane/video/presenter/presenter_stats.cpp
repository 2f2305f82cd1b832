/*
 * Keeps sliding windows of a presenter's event times and reduces them at each tick to frame rates,
 * the longest decode and the janks between rendered frames. The reporting methods fill sets and
 * maps ordered by time; statText evaluates them, stores the figures in atomics and lets calcJank
 * use up the render records. snapshot then hands out the figures, the gathered jank lists and the
 * trace delay. The windows have no lock, so reports and statText belong on one thread, while
 * snapshot may run on another.
 */
#include "video/presenter/presenter_stats.h"

#include <algorithm>
#include <cstdio>

#include "log.h"

namespace orvane {

namespace {

constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kJankGapUs = 25000;
constexpr int64_t kRtcJankExcessUs = 8334;
constexpr int64_t kStreamIntervalUs = 16166;
constexpr int64_t kRecordHistoryUs = 10000000;

}  // namespace

// Cutting back to 5 s instead of 10 s makes erasing rare. With 1, 4 and 7 s stored, t = 11 s
// removes all below 6 s and leaves 7 and 11. A set holds equal times once, so two events in the
// same microsecond count as one.
void PresenterStats::insertTrimmed(std::set<int64_t>& times, int64_t t) {
    times.insert(t);
    while (!times.empty() && t - *times.begin() >= 10000000) {
        times.erase(times.begin(), times.lower_bound(t - 5000000));
    }
}

void PresenterStats::onDecodeStarted(int64_t pushTime, int64_t startTime) {
    insertTrimmed(pushTimes_, pushTime);
    insertTrimmed(decodeStarts_, startTime);
}

// Costs are kept for 10 to 20 s: when the oldest start is 20 s behind, those more than 10 s behind
// go. A second cost with the same start time is ignored by emplace.
void PresenterStats::addDecodeCost(int64_t cost, int64_t startTime) {
    decodeCosts_.emplace(startTime, cost);
    const int64_t windowUs = costWindowMs_ * 1000;
    if (startTime - decodeCosts_.begin()->first >= 2 * windowUs) {
        decodeCosts_.erase(decodeCosts_.begin(), decodeCosts_.lower_bound(startTime - windowUs));
    }
}

void PresenterStats::onFrameRendered(int64_t timestamp, uint64_t frameNumber, int64_t renderTime,
                                     int64_t referenceTime) {
    // Keyed by stream timestamp, so calcJank walks the frames in stream order whatever order they
    // were rendered in. A repeated timestamp keeps its first record.
    renderRecords_.emplace(timestamp, RenderRecord{frameNumber, timestamp, renderTime, referenceTime});
    renderRecords_.erase(renderRecords_.begin(), renderRecords_.lower_bound(timestamp - kRecordHistoryUs));
    insertTrimmed(renderTimes_, renderTime);
}

void PresenterStats::updateTraceDelay(int64_t sendTime, int64_t renderStart) {
    std::lock_guard<std::mutex> lock(delayLock_);
    const int64_t renderMs = renderStart / 1000;
    ORVANE_LOG(kLogDebug, "data&video delay, send time:%lld, render time:%lld",
               static_cast<long long>(sendTime), static_cast<long long>(renderMs));
    const int64_t delay = renderMs - sendTime;
    // Render time 5,020,000 µs is 5020 ms; with send time 4980 the delay is 40 ms. A value outside
    // 1 to 9999 leaves the previous delay in place, and 0 stays free to mean no measurement.
    if (delay >= 1 && delay <= 9999) {
        traceDelay_ = delay;
    } else {
        ORVANE_LOG(kLogError, "data&video delay, error time.");
    }
}

uint32_t PresenterStats::countLastSecond(const std::set<int64_t>& times, int64_t now) {
    // The range includes its start and excludes now, so ticks exactly one second apart count an
    // event on the border once.
    return static_cast<uint32_t>(std::distance(times.lower_bound(now - kSecondUs), times.lower_bound(now)));
}

int64_t PresenterStats::longestDecode(int64_t now) const {
    const int64_t from = now - std::min<int64_t>(costWindowMs_, 1000) * 1000;
    int64_t longest = 0;
    for (auto it = decodeCosts_.lower_bound(from); it != decodeCosts_.end(); ++it) {
        longest = std::max(longest, it->second);
    }
    return longest;
}

// Not repeatable for the same tick: calcJank consumes the render records, so a second call
// straight away reports no janks.
std::string PresenterStats::statText(int64_t now, uint32_t queuedFrames) {
    decodeFps_ = countLastSecond(decodeStarts_, now);
    renderFps_ = countLastSecond(renderTimes_, now);
    receiveFps_ = countLastSecond(pushTimes_, now);
    decodeMs_ = static_cast<uint32_t>(longestDecode(now) / 1000);
    queuedFrames_ = queuedFrames;
    const std::pair<size_t, size_t> janks = calcJank();
    char text[128];
    std::snprintf(text, sizeof(text), "[fps:%u %u, decode:%ums, jank:%zu, rtc_jank:%zu]", decodeFps_.load(),
                  renderFps_.load(), decodeMs_.load(), janks.first, janks.second);
    return text;
}

std::pair<size_t, size_t> PresenterStats::calcJank() {
    std::vector<uint32_t> janks;
    std::vector<uint32_t> rtcJanks;
    const RenderRecord* prev = nullptr;
    for (const auto& [key, cur] : renderRecords_) {
        if (prev) {
            const int64_t renderGap = cur.referenceTime - prev->referenceTime;
            const int64_t streamGap = cur.timestamp - prev->timestamp;
            if (renderGap >= kJankGapUs) {
                // Rounded to the nearest millisecond: a gap of 33,600 µs is stored as 34.
                janks.push_back(static_cast<uint32_t>((renderGap + 500) / 1000));
            }
            const uint64_t numberStep = cur.frameNumber - prev->frameNumber;
            bool found = false;
            uint32_t rtcJank = 0;
            // With no frame skipped, or a short stream gap, only the lateness beyond the stream's
            // own spacing counts: stream gap 16,000 and render gap 33,000 give 17 ms.
            if (numberStep <= 1 || streamGap < kJankGapUs) {
                if (renderGap - streamGap >= kRtcJankExcessUs) {
                    rtcJank = static_cast<uint32_t>((renderGap - streamGap + 500) / 1000);
                    found = true;
                }
            } else {
                // Frames are missing here, so the stream gap less one frame interval is reported
                // whatever the render gap was: 50,000 µs gives 33 ms. The branch needs at least
                // 25,000, so the unsigned subtraction can't wrap.
                rtcJank =
                    (static_cast<uint32_t>(streamGap) - static_cast<uint32_t>(kStreamIntervalUs)) / 1000;
                found = true;
            }
            if (found) {
                rtcJanks.push_back(rtcJank);
                ORVANE_LOG(kLogDebug, "rtc jank [%u ms], no:[%llu, %llu], diff[%lli, %lli]", rtcJank,
                           static_cast<unsigned long long>(prev->frameNumber),
                           static_cast<unsigned long long>(cur.frameNumber),
                           static_cast<long long>(streamGap / 1000),
                           static_cast<long long>(renderGap / 1000));
            }
        }
        prev = &cur;
    }
    if (renderRecords_.size() > 1) {
        // The last record stays as the predecessor of the next tick's first frame; otherwise the
        // gap across the tick would be lost.
        renderRecords_.erase(renderRecords_.begin(), std::prev(renderRecords_.end()));
    }
    {
        std::lock_guard<std::mutex> lock(listLock_);
        gather(janks_, janks);
        gather(rtcJanks_, rtcJanks);
    }
    return {janks.size(), rtcJanks.size()};
}

void PresenterStats::gather(std::vector<uint32_t>& gathered, const std::vector<uint32_t>& tick) {
    gathered.insert(gathered.end(), tick.begin(), tick.end());
    if (gathered.size() >= kMaxGathered) {
        // Swapping with a temporary also frees the memory, which clear would keep. The janks of
        // the current tick are dropped with the rest.
        std::vector<uint32_t>().swap(gathered);
    }
}

bool PresenterStats::snapshot(IVideoPresenter::Statistics& statistics) {
    statistics.decodeFps = decodeFps_;
    statistics.renderFps = renderFps_;
    statistics.receiveFps = receiveFps_;
    statistics.decodeMs = decodeMs_;
    statistics.queuedFrames = queuedFrames_;
    {
        std::lock_guard<std::mutex> lock(listLock_);
        // The swap leaves the caller's old contents in the gathered list, so pass empty lists or
        // those values come back in the next snapshot.
        janks_.swap(statistics.janks);
        rtcJanks_.swap(statistics.rtcJanks);
    }
    std::lock_guard<std::mutex> lock(delayLock_);
    statistics.traceDelay = traceDelay_;
    traceDelay_ = 0;
    return true;
}

}  // namespace orvane
