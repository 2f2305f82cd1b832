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

// AvSetMmThreadCharacteristics for the calling thread: a non-zero handle, with the task index.
uintptr_t avSetMmThreadCharacteristics(const std::string& task, uint32_t* taskIndex);
// AvRevertMmThreadCharacteristics: false for a null handle.
bool avRevertMmThreadCharacteristics(uintptr_t handle);

// One recorded call: "timeGetDevCaps", "timeBeginPeriod", "CoInitialize", "CoUninitialize",
// "AvSetMmThreadCharacteristics", "AvRevertMmThreadCharacteristics", "CreateWaitableTimer",
// "SetWaitableTimer", "CancelWaitableTimer" or "CloseWaitableTimer".
struct SystemCall {
    std::string name;
    uint32_t value = 0;   // the period of timeBeginPeriod or SetWaitableTimer, else 0
    uint32_t due = 0;     // the due time of SetWaitableTimer, else 0
    std::string text;     // the MMCSS task, else empty
    uint64_t thread = 0;  // the calling thread's kernel id
};

// Adds a call to the record, with the calling thread.
void recordSystemCall(const char* name, uint32_t value, uint32_t due = 0, const std::string& text = {});

std::vector<SystemCall> systemCallsForTest();
void clearSystemCallsForTest();

}  // namespace sys
