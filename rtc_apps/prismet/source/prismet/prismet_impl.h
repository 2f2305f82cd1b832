#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "prismet/prismet.h"

namespace diagnose {

// The self-test over the video engine. init prepares the engine's hardware environment (the probe,
// the block list, the check); the decode-and-compare run is not part of this library yet, so a run
// ends as one whose set-up failed.
class PrismetImpl : public Prismet {
public:
    explicit PrismetImpl(Observer* observer);
    ~PrismetImpl() override;

    int init() override;
    void startDiagnose() override;
    void stopDiagnose() override;

    const std::string& executablePath() const { return executablePath_; }

private:
    Observer* observer_;
    std::string executablePath_;
    std::thread worker_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace diagnose
