#pragma once

#include "api/corvell.h"

namespace corvell {

// The graphics self-test handle the client gets from createWin32Prismet. Until the self-test
// engine is wired in, initEnv reports failure and the diagnose calls do nothing.
class PrismetWrapper : public Win32Prismet {
public:
    explicit PrismetWrapper(Win32PrismetObserver* observer);
    ~PrismetWrapper() override;

    int initEnv() override;
    void startDiagnose() override;
    void stopDiagnose() override;

    Win32PrismetObserver* observer() const { return observer_; }

private:
    Win32PrismetObserver* observer_;
};

}  // namespace corvell
