/*
 * Returns the library's version as a string literal, which callers never free.
 */
#include "common/version.h"

extern "C" const char* commonBrieftVersion() {
    return "1.0.0.0";
}
