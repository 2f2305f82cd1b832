/*
 * Placeholder implementation that keeps the observer pointer without calling it; initEnv answers
 * -1 whatever the state.
 */
#include "service/prismet_wrapper.h"

namespace corvell {

PrismetWrapper::PrismetWrapper(Win32PrismetObserver* observer) : observer_(observer) {}

PrismetWrapper::~PrismetWrapper() = default;

int PrismetWrapper::initEnv() {
    return -1;
}

void PrismetWrapper::startDiagnose() {}

void PrismetWrapper::stopDiagnose() {}

}  // namespace corvell
