#pragma once

// Amounts counted over the last second (the engine's rates; the node's 20018 report uses it too).

#include <cstdint>
#include <deque>
#include <utility>

namespace rivulet {

class RateWindow {
public:
    static constexpr int64_t kWindowNs = 1000000000;

    void add(int64_t nowNs, uint64_t amount) {
        trim(nowNs);
        if (!entries_.empty() && entries_.back().first == nowNs) {
            entries_.back().second += amount;
        } else {
            entries_.emplace_back(nowNs, amount);
        }
        sum_ += amount;
    }
    // The sum of what was added during the second before `nowNs`.
    uint64_t sum(int64_t nowNs) {
        trim(nowNs);
        return sum_;
    }

private:
    void trim(int64_t nowNs) {
        while (!entries_.empty() && nowNs - entries_.front().first >= kWindowNs) {
            sum_ -= entries_.front().second;
            entries_.pop_front();
        }
    }

    std::deque<std::pair<int64_t, uint64_t>> entries_;
    uint64_t sum_ = 0;
};

}  // namespace rivulet
