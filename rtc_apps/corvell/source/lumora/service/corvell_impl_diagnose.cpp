// The network-condition detector: created, started, stopped and released for the client, its
// results passed on unchanged.
#include "common/cloud_logger.h"
#include "log.h"
#include "service/corvell_impl.h"

namespace corvell {

namespace {
// Runs at most one network detector, with this object as its listener. The detector pointer
// doubles as the running flag: a start is refused while it is set, and a finished detection does
// not clear it, so stopNetworkDetect must be called before the next start. The log session is
// entered and left together with the detector.
constexpr const char* kDiagnoseSession = "function_diagnose";
}

bool CorvellImpl::startNetworkDetect(bool flag) {
    constexpr const char* fn = "corvell::CorvellImpl::startNetworkDetect";
    if (detector_) {
        LUMORA_WARN(fn, "Network detector has started!");
        return false;
    }
    auto probeHost = settings_.values.find("DETECT_PROBE_HOST");
    // Set before the detector is created; a missing setting passes an empty host.
    sondar::setProbeHost(probeHost == settings_.values.end() ? std::string() : probeHost->second);
    detector_ = sondar::INetworkDetector::createNetworkDetector(this);
    if (!detector_) {
        LUMORA_ERROR(fn, "createNetworkDetector failed!");
        return false;
    }
    common::SlsLogger::enterLogSession(kDiagnoseSession);
    if (detector_->start(flag)) {
        return true;
    }
    LUMORA_ERROR(fn, "network detector start failed!");
    // Undoes everything done so far, so that a later start is not refused as already running.
    sondar::INetworkDetector::releaseNetworkDetector(detector_);
    detector_ = nullptr;
    common::SlsLogger::leaveLogSession();
    return false;
}

void CorvellImpl::stopNetworkDetect() {
    if (!detector_) {
        return;
    }
    detector_->stop();
    sondar::INetworkDetector::releaseNetworkDetector(detector_);
    detector_ = nullptr;
    common::SlsLogger::leaveLogSession();
}

void CorvellImpl::onReachabilityChanged(bool reachable) {
    if (handler_) {
        handler_->onDetectorResult1(reachable);
    }
}

void CorvellImpl::onRttMeasured(uint32_t ms) {
    if (handler_) {
        handler_->onDetectorResult2(ms);
    }
}

void CorvellImpl::onDetectFinished(int result) {
    if (handler_) {
        handler_->onDetectorResult3(result);
    }
}

}  // namespace corvell
