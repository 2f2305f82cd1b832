/*
 * Keeps coded sizes by time in an ordered map, so both expiry and the rate start from one
 * lower_bound search.
 */
#include "video/encoder/bitrate_meter.h"

namespace orvane {

void BitrateMeter::add(uint64_t bytes, int64_t nowUs) {
    samples_.erase(samples_.begin(), samples_.lower_bound(nowUs - windowMs_ * 1000));
    samples_.emplace(nowUs, bytes);
}

uint64_t BitrateMeter::rate(int64_t nowUs) const {
    uint64_t bytes = 0;
    // One second whatever the window is, so the sum needs no division by time.
    for (auto it = samples_.lower_bound(nowUs - 1000000); it != samples_.end(); ++it) {
        bytes += it->second;
    }
    return bytes * 8;
}

}  // namespace orvane
