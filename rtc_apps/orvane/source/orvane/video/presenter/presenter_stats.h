#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "video/presenter/video_presenter.h"

namespace orvane {

// The measuring instrument of a presenter. The device thread reports decodes, pushes, renders and
// sender times and asks for the one-second text; the caller's thread takes snapshots. Times are
// microseconds of the time source, except send times (milliseconds).
class PresenterStats {
public:
    struct RenderRecord {
        uint64_t frameNumber = 0;
        int64_t timestamp = 0;
        int64_t renderTime = 0;
        int64_t referenceTime = 0;
    };

    // A gathered jank list reaching this size is emptied, for a caller that never takes snapshots.
    static constexpr size_t kMaxGathered = 10000;

    void onDecodeStarted(int64_t pushTime, int64_t startTime);
    void addDecodeCost(int64_t cost, int64_t startTime);
    void onFrameRendered(int64_t timestamp, uint64_t frameNumber, int64_t renderTime, int64_t referenceTime);
    void updateTraceDelay(int64_t sendTime, int64_t renderStart);
    // The one-second tick: updates the counters and returns "[fps:%u %u, decode:%ums, jank:%zu,
    // rtc_jank:%zu]".
    std::string statText(int64_t now, uint32_t queuedFrames);
    // The counters, everything gathered since the last snapshot, and the trace delay (then 0).
    bool snapshot(IVideoPresenter::Statistics& statistics);
    // The janks and rtc janks of this tick, walking the render records; their counts.
    std::pair<size_t, size_t> calcJank();

    // Elements e of a set with now − 1 s ≤ e < now.
    static uint32_t countLastSecond(const std::set<int64_t>& times, int64_t now);
    // The largest decode cost whose start lies in the last second (the cost window capped at 1 s).
    int64_t longestDecode(int64_t now) const;

    // Read-backs for tests.
    const std::set<int64_t>& decodeStarts() const { return decodeStarts_; }
    const std::set<int64_t>& renderTimes() const { return renderTimes_; }
    const std::set<int64_t>& pushTimes() const { return pushTimes_; }
    const std::map<int64_t, int64_t>& decodeCosts() const { return decodeCosts_; }
    const std::map<int64_t, RenderRecord>& renderRecords() const { return renderRecords_; }

private:
    // Inserts t; once t is 10 s past the oldest element, everything older than t − 5 s goes.
    static void insertTrimmed(std::set<int64_t>& times, int64_t t);
    static void gather(std::vector<uint32_t>& gathered, const std::vector<uint32_t>& tick);

    std::set<int64_t> decodeStarts_;
    std::set<int64_t> renderTimes_;
    std::set<int64_t> pushTimes_;
    const int64_t costWindowMs_ = 10000;
    std::map<int64_t, int64_t> decodeCosts_;
    std::atomic<uint32_t> decodeFps_{0};
    std::atomic<uint32_t> renderFps_{0};
    std::atomic<uint32_t> receiveFps_{0};
    std::atomic<uint32_t> decodeMs_{0};
    std::atomic<uint32_t> queuedFrames_{0};
    std::mutex delayLock_;
    int64_t traceDelay_ = 0;
    std::mutex listLock_;
    std::vector<uint32_t> janks_;
    std::vector<uint32_t> rtcJanks_;
    std::map<int64_t, RenderRecord> renderRecords_;
};

}  // namespace orvane
