/*
 * Stores and returns one flag; setting it does not itself touch existing presenters.
 */
#include "video/presenter/super_resolution.h"

namespace orvane {

namespace {
volatile bool g_superResolution = true;
}

void enableSuperResolution(bool enabled) {
    g_superResolution = enabled;
}

bool superResolutionEnabled() {
    return g_superResolution;
}

}  // namespace orvane
