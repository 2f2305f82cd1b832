#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The multimedia timer resolution and the COM scope of the core. Linux needs neither: every call
// succeeds and is recorded, so tests can see what the core asked for and on which thread.
namespace sys {

constexpr uint32_t kTimerNoError = 0;

// TIMECAPS.
struct TimerCaps {
    uint32_t periodMin = 0;
    uint32_t periodMax = 0;
};

// timeGetDevCaps: kTimerNoError with the capabilities filled.
uint32_t timerCaps(TimerCaps* caps);
// timeBeginPeriod: kTimerNoError.
uint32_t beginTimerPeriod(uint32_t periodMs);

// CoInitialize for the constructing thread and CoUninitialize in the destructor, on whatever
// thread that runs.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    // 0 (S_OK) when the initialisation succeeded.
    int32_t result() const { return result_; }

private:
    int32_t result_;
};

// One recorded call: "timeGetDevCaps", "timeBeginPeriod", "CoInitialize" or "CoUninitialize".
struct SystemCall {
    std::string name;
    uint32_t value = 0;   // the period of timeBeginPeriod, else 0
    uint64_t thread = 0;  // the calling thread's kernel id
};

std::vector<SystemCall> systemCallsForTest();
void clearSystemCallsForTest();

}  // namespace sys
