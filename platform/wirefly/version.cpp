/*
 * Supplies two fixed version texts with static lifetime; callers free nothing.
 */
#include "wirefly/version.h"

namespace wirefly {

const char* version() {
    return "wirefly:\tversion:1.0.0.0 linux";
}

}  // namespace wirefly

extern "C" const char* wireflyBriefVersion() {
    return "1.0.0.0";
}
