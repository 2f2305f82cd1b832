// Data-channel bytes from the node, into a core in a running play through the streaming engine's
// receive callback (the reliable channel, then the message types the core dispatches).
#include <cstdint>

#include "core_play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CorePlay& play = fuzz::CorePlay::get();
    play.dataBytes(data, size);
    play.tick();
    return 0;
}
