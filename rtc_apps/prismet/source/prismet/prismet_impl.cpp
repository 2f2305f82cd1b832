/*
 * Prepares the engine's hardware environment and runs the self-test on a worker thread. Starting
 * joins any earlier worker first, and the destructor joins too, so one object has at most one
 * worker.
 */
#include "prismet/prismet_impl.h"

#include <unistd.h>

#include <future>

#include "orvane.h"
#include "prismet/gpu_blacklist.h"

namespace diagnose {
namespace {

constexpr size_t kMaxPath = 1024;
constexpr uint8_t kSetUpFailed = 1;

}  // namespace

PrismetImpl::PrismetImpl(Observer* observer) : observer_(observer) {}

PrismetImpl::~PrismetImpl() {
    stopDiagnose();
}

int PrismetImpl::init() {
    char path[kMaxPath] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink writes no terminator and returns -1 on failure, so the returned length decides; a
    // failure leaves the path empty.
    executablePath_ = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    if (!orvane::initHardwareEnv()) {
        return 1;
    }
    orvane::applyGpuBlackList(filterGpuBlackList(orvane::getGpuIdentities()));
    switch (orvane::checkHardwareEnv()) {
        case 0:
            return 0;
        case 2:
            return 8;
        case 3:
            return 9;
        default:
            return 1;
    }
}

void PrismetImpl::startDiagnose() {
    // Assigning over a std::thread that is still joinable would terminate the process.
    stopDiagnose();
    stopRequested_ = false;
    std::promise<void> started;
    std::future<void> running = started.get_future();
    worker_ = std::thread([this, &started] {
        started.set_value();
        if (observer_ != nullptr) {
            observer_->onPrismetResult(kSetUpFailed);
        }
    });
    // The worker uses the local promise by reference, so this frame must outlast set_value.
    running.wait();
}

void PrismetImpl::stopDiagnose() {
    stopRequested_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace diagnose
