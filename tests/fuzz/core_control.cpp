// Control packets from the connection agent, into a core in a running play through the streaming
// engine's receive callback.
#include <cstdint>

#include "core_play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CorePlay& play = fuzz::CorePlay::get();
    play.controlBytes(data, size);
    play.tick();
    return 0;
}
