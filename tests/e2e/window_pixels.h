#pragma once

#include <cstdint>
#include <vector>

// The pixels the X server shows in a window (XGetImage), as B, G, R, X words; empty when the window
// cannot be read.
std::vector<uint32_t> windowPixels(unsigned long window, int* width, int* height);
