#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvell {

// The gamepad feedback's audio bytes as little-endian 16-bit samples; a trailing odd byte is
// dropped.
std::vector<uint16_t> hapticSamples(const std::string& bytes);

// A motor strength as the pads take it, truncated: NaN and negative values are 0 and anything
// above the range is its top, so a wild value never becomes an undefined conversion.
uint16_t motorStrength(float value);

}  // namespace corvell
