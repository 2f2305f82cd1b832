#include "version.h"

#include <cstdio>
#include <mutex>

#ifndef ORVANE_COMMIT
#define ORVANE_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef ORVANE_BUILD_MOMENT
#define ORVANE_BUILD_MOMENT "1970-01-01 00:00:00"
#endif

namespace orvane {

namespace {
constexpr const char* kBriefVersion = "3.6.0.6";
// The toolchain's version number, as the text names it: here GCC's major, minor and patch level.
constexpr int kToolchainVersion = __GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__;
}  // namespace

const char* version() {
    static char text[4096];
    static std::once_flag once;
    std::call_once(once, [] {
        std::snprintf(text, sizeof text, "orvane:\tversion:%s branch:v%s commit:%s build:%s MSC_VER:%d\n",
                      kBriefVersion, kBriefVersion, ORVANE_COMMIT, ORVANE_BUILD_MOMENT, kToolchainVersion);
    });
    return text;
}

}  // namespace orvane

extern "C" const char* orvaneBriefVersion() {
    return orvane::kBriefVersion;
}
