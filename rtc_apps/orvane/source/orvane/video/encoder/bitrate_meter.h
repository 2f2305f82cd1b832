#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "orvane_export.h"

namespace orvane {

// The coded bytes of the last window, for an encoder's once-a-second rate line. Not locked: one
// encoder's thread feeds and reads it.
class ORVANE_API BitrateMeter {
public:
    explicit BitrateMeter(int64_t windowMs = 10000) : windowMs_(windowMs) {}

    // Forgets samples older than the window, then counts the bytes at now (microseconds), unless a
    // sample of that very microsecond is there already.
    void add(uint64_t bytes, int64_t nowUs);
    // Bits per second: 8 × the bytes of the second up to now.
    uint64_t rate(int64_t nowUs) const;
    void clear() { samples_.clear(); }
    size_t samples() const { return samples_.size(); }

private:
    int64_t windowMs_;
    std::map<int64_t, uint64_t> samples_;
};

}  // namespace orvane
