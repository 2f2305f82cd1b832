/*
 * Supplies fixed version texts: a tabbed line and a bare number.
 */
#include "rivulet/rtc_engine.h"

namespace rivulet {

const char* version() {
    return "rivulet:\tversion:1.0.0.0 linux";
}

}  // namespace rivulet

extern "C" const char* rtcEngineBriefVersion() {
    return "1.0.0.0";
}
