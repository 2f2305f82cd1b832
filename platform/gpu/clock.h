#pragma once

#include <cstdint>

// The layer's view of the one time source: microseconds, and sleeping until a moment.
namespace gpu::detail {

int64_t nowUs();
void sleepUntilUs(int64_t moment);

}  // namespace gpu::detail
