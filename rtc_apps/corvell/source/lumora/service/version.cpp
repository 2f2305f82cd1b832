/*
 * Builds the version text at compile time by joining string literals, and packs compiler and glibc
 * versions into numbers.
 */
#include "service/version.h"

#include <features.h>

#ifndef LUMORA_COMMIT
#define LUMORA_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef LUMORA_BUILD_MOMENT
#define LUMORA_BUILD_MOMENT "1970-01-01 00:00:00"
#endif

namespace corvell {

const char* buildVersionText() {
    return "version:3.6.0.6 branch:v3.6.0.6 commit:" LUMORA_COMMIT " build:" LUMORA_BUILD_MOMENT;
}

int toolchainVersion() {
    // GCC 9.4.0 gives 90400.
    return __GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__;
}

unsigned libraryVersion() {
    // glibc 2.31 gives 2 * 256 + 31 = 543.
    return unsigned(__GLIBC__) * 256 + unsigned(__GLIBC_MINOR__);
}

}  // namespace corvell
