/*
 * Drives prismet's self-test for the client and translates its results. The constructor passes
 * this object to the factory as the observer, so results come back through onPrismetResult, which
 * maps the code and calls the client's observer. running_ ties one log session to a run:
 * startDiagnose opens it and stopDiagnose, called by the client or the destructor, closes it.
 * Without a self-test, initEnv returns -1 and start and stop do nothing.
 */
#include "diagnose/prismet_wrapper.h"

#include "common/cloud_logger.h"
#include "common/process_list.h"
#include "log.h"

namespace corvell {

namespace {
constexpr const char* kDiagnoseSession = "function_diagnose";
}

PrismetWrapper::PrismetWrapper(Win32PrismetObserver* observer, const Factory& factory) : observer_(observer) {
    if (factory) {
        prismet_ = factory(this);
    }
    if (!prismet_) {
        LUMORA_WARN("corvell::PrismetWrapper::PrismetWrapper", "failed to create PrismetImpl");
    }
}

PrismetWrapper::~PrismetWrapper() {
    // The worker calls back into this object; it must be gone before the object is.
    if (prismet_ && running_) {
        stopDiagnose();
    }
    prismet_.reset();
}

int PrismetWrapper::mapDiagnoseResult(uint8_t code) {
    // The cast makes 255 read as -1, which ends in default like the other unlisted codes.
    switch (int8_t(code)) {
        case 0:
            return 1;
        case 1:
            common::diagnosis::ProcessListReporter::logProcessList();
            return -1025;
        case 2:
            return -1028;
        case 3:
        case 4:
        case 5:
        case 6:
            return -1029;
        case 8:
            return -1026;
        case 9:
            return -1027;
        default:
            return -1;
    }
}

int PrismetWrapper::initEnv() {
    if (!prismet_) {
        return -1;
    }
    const int result = mapDiagnoseResult(uint8_t(prismet_->init()));
    LUMORA_INFO("corvell::PrismetWrapper::initEnv", "init env return %d", result);
    return result;
}

void PrismetWrapper::startDiagnose() {
    if (!prismet_) {
        return;
    }
    // One session per run: a restart without a stop does not open a second one.
    if (!running_) {
        common::SlsLogger::enterLogSession(kDiagnoseSession);
    }
    running_ = true;
    prismet_->startDiagnose();
}

void PrismetWrapper::stopDiagnose() {
    if (!prismet_) {
        return;
    }
    prismet_->stopDiagnose();
    if (running_) {
        running_ = false;
        common::SlsLogger::leaveLogSession();
    }
}

void PrismetWrapper::onPrismetResult(uint8_t code) {
    LUMORA_INFO("corvell::PrismetWrapper::onPrismetResult", "diagnose result %u", unsigned(code));
    // Logged but not passed to the client; the mapping would have turned it into -1.
    if (code == 7) {
        return;
    }
    if (observer_) {
        observer_->onDiagnoseResult(mapDiagnoseResult(code));
    }
}

}  // namespace corvell
