#pragma once

#include <cstdint>

namespace gamer {

// The player service's return codes. No protocol file declares them and the client names none:
// a failed reply's code is kept as it came.
enum Error : int32_t {
    Unused = 0,
};

}  // namespace gamer
