#include "gpu/clock.h"

#include <chrono>
#include <thread>

namespace gpu::detail {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepUntilUs(int64_t moment) {
    int64_t now = nowUs();
    if (moment > now) {
        std::this_thread::sleep_for(std::chrono::microseconds(moment - now));
    }
}

}  // namespace gpu::detail
