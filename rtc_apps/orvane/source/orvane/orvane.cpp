/*
 * Thin free functions over the process-wide GPU capability checker, plus one flag held here. The
 * hardware calls fetch the checker's single instance and forward to it, so probe results and the
 * block list live there and are shared by all callers. The super-resolution flag is independent of
 * the probe and can be set before or after it.
 */
#include "orvane.h"

#include "log.h"
#include "video/presenter/decoder_capabilities_checker.h"

namespace orvane {

namespace {
volatile bool g_superResolution = true;
}

std::string BadGpu::text() const {
    return "index: " + std::to_string(index) + ",codec :" + std::to_string(static_cast<unsigned>(codec)) +
           ",color: " + std::to_string(static_cast<unsigned>(color)) + ",width: " + std::to_string(width) +
           ", height: " + std::to_string(height) + ", fps: " + std::to_string(fps);
}

bool init() {
    ORVANE_LOG(kLogInfo, "start to initialize orvane...");
    GpuCapabilitiesChecker::instance()->init();
    ORVANE_LOG(kLogInfo, "orvane  initialized successfully.");
    return true;
}

void uninit() {
    GpuCapabilitiesChecker::instance();
    ORVANE_LOG(kLogInfo, "orvane uninitialized.");
}

bool initHardwareEnv() {
    return GpuCapabilitiesChecker::instance()->init();
}

void uninitHardwareEnv() {
    GpuCapabilitiesChecker::instance();
}

int checkHardwareEnv() {
    GpuCapabilitiesChecker* checker = GpuCapabilitiesChecker::instance();
    for (const std::string& line : checker->descriptions()) {
        ORVANE_LOG(kLogInfo, "%s", line.c_str());
    }
    std::vector<AvailableAdapter> adapters;
    // The 1 asks for H.264 adapters, so one that decodes only H.265 does not make the result 0 by
    // itself.
    checker->availableAdapter(1, adapters);
    if (!adapters.empty()) {
        return 0;
    }
    // Reached only with an empty adapter list; the checker's own error then explains why.
    return static_cast<int>(checker->error());
}

bool isH265DecoderSupported() {
    return GpuCapabilitiesChecker::instance()->isSupport();
}

std::vector<GpuIdentity> getGpuIdentities() {
    return GpuCapabilitiesChecker::instance()->identities();
}

void applyGpuBlackList(const std::vector<BadGpu>& list) {
    GpuCapabilitiesChecker::instance()->applyGpuBlacklist(list);
}

void enableSuperResolution(bool enabled) {
    g_superResolution = enabled;
}

bool superResolutionEnabled() {
    return g_superResolution;
}

}  // namespace orvane
