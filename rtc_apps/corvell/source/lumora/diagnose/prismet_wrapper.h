#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "api/corvell.h"
#include "prismet/prismet.h"

namespace corvell {

// The graphics self-test handle the core hands out: prismet's self-test, with its result codes
// turned into the client's error codes.
class PrismetWrapper : public Win32Prismet, public diagnose::Observer {
public:
    using Factory = std::function<std::shared_ptr<diagnose::Prismet>(diagnose::Observer*)>;

    explicit PrismetWrapper(Win32PrismetObserver* observer, const Factory& factory = &diagnose::Prismet::create);
    // Stops a diagnosis still running, then releases the self-test.
    ~PrismetWrapper() override;

    int initEnv() override;
    void startDiagnose() override;
    void stopDiagnose() override;
    void onPrismetResult(uint8_t code) override;

    // 1 passed, -1025 to -1029 the failures, -1 anything else; the code read as a signed byte.
    static int mapDiagnoseResult(uint8_t code);

private:
    Win32PrismetObserver* observer_;
    std::shared_ptr<diagnose::Prismet> prismet_;
    bool running_ = false;
};

}  // namespace corvell
