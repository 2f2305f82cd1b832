#pragma once

#include <cstdint>
#include <memory>

#include "prismet/prismet_export.h"

namespace diagnose {

// What the self-test reports to, once per startDiagnose, on the self-test's worker thread. Not
// deleted through this interface.
class Observer {
public:
    // 0 passed, 1 set-up failed, 2 references missing, 3 no progress, 4 decode failure, 5 map
    // failure, 6 quality below the threshold, 7 stopped.
    virtual void onPrismetResult(uint8_t code) = 0;

protected:
    ~Observer() = default;
};

// The graphics self-test: decodes reference streams on the video engine and compares the frames
// with reference images.
class PRISMET_API Prismet {
public:
    // A new, idle self-test reporting to the observer; empty when none is available.
    static std::shared_ptr<Prismet> create(Observer* observer);
    virtual ~Prismet();

    // 0 ready, 1 the hardware environment failed, 8 no GPU driver, 9 hardware not supported.
    virtual uint8_t init() = 0;
    // Stops a run still going, then starts one on a worker thread; returns once it runs.
    virtual void startDiagnose() = 0;
    // Stops the run and waits for its worker; at once when none runs. Called by the observer from
    // inside its result (on the worker), it lets the worker end by itself instead of waiting.
    virtual void stopDiagnose() = 0;
};

}  // namespace diagnose

extern "C" PRISMET_API const char* prismetBriefVersion();
