#pragma once

#include <cstdint>
#include <vector>

#include "prismet/prismet_export.h"

namespace diagnose {

// A decoded frame measured against its reference picture. Both become I420 (the picture by
// libyuv's BT.601 limited-range conversion, the frame by splitting its chroma) and are compared
// with libyuv's measures over all three planes.
//   picture: width × height BGRA pixels, rows packed;
//   frame:   NV12, the luma rows (stride width), then the interleaved chroma rows (stride width).
class PRISMET_API GraphicsCompare {
public:
    // In decibels; 128 for identical pictures, 0.0 when a conversion fails.
    static double getPSNR(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frame, uint32_t width,
                          uint32_t height);
    // The structural similarity three times over ({s, s, s}); {0, 0, 0} when a conversion fails.
    static std::vector<double> getMSSIM(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frame,
                                        uint32_t width, uint32_t height);
};

}  // namespace diagnose
