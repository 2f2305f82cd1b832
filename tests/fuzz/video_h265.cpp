// H.265 access units into orvane's decoder wrapper.
#include <cstdint>

#include "video_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::decodePackets(2, data, size);
}
