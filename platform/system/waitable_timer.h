#pragma once

#include <cstdint>
#include <memory>

#include "system/sync.h"

namespace common {
class TimeSource;
}

// A waitable timer (CreateWaitableTimer without manual reset) on common's time source, for
// sys::waitAny beside events. Its calls are recorded with the calling thread.
namespace sys {

class WaitableTimer final : public Waitable {
public:
    // Takes the time source installed now.
    WaitableTimer();
    ~WaitableTimer() override;

    // SetWaitableTimer: signalled dueMs after now, then every periodMs (0: once). A wait takes the
    // signal; periods that passed unwaited count as one.
    bool set(uint32_t dueMs, uint32_t periodMs);
    // CancelWaitableTimer: not signalled again until set.
    bool cancel();

private:
    bool tryTake() override;
    int64_t wakeAtNs() const override;

    std::shared_ptr<common::TimeSource> source_;
    uint64_t waker_ = 0;
    bool armed_ = false;
    int64_t dueNs_ = 0;
    int64_t periodNs_ = 0;
};

}  // namespace sys
