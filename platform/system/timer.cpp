/*
 * Stands in for the timer, thread-priority and COM calls by logging each one and reporting
 * success, apart from reverting a zero handle. The wrappers pass through recordSystemCall, which
 * stamps the calling thread and appends to one mutex-guarded list that tests copy or clear.
 */
#include "system/timer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace sys {
namespace {

std::mutex recordsMutex;

// The caller must hold recordsMutex for as long as it uses the returned reference.
std::vector<SystemCall>& records() {
    static std::vector<SystemCall>* calls = new std::vector<SystemCall>;
    return *calls;
}

// Tests read a few dozen calls; a long-running process must not grow without bound.
constexpr size_t kMaxRecords = 4096;

}  // namespace

void recordSystemCall(const char* name, uint32_t value, uint32_t due, const std::string& text) {
    SystemCall call;
    call.name = name;
    call.value = value;
    call.due = due;
    call.text = text;
    // Filled in before the lock is taken, so the mutex covers only the change to the list.
    call.thread = static_cast<uint64_t>(::syscall(SYS_gettid));
    std::lock_guard<std::mutex> lock(recordsMutex);
    std::vector<SystemCall>& calls = records();
    // At 4096 entries the oldest is dropped before the new one is added, so the list keeps the
    // latest calls in order.
    if (calls.size() >= kMaxRecords) {
        calls.erase(calls.begin());
    }
    calls.push_back(std::move(call));
}

namespace {
void record(const char* name, uint32_t value) {
    recordSystemCall(name, value);
}
}  // namespace

uint32_t timerCaps(TimerCaps* caps) {
    record("timeGetDevCaps", 0);
    if (caps) {
        caps->periodMin = 1;
        caps->periodMax = 1000000;
    }
    return kTimerNoError;
}

uint32_t beginTimerPeriod(uint32_t periodMs) {
    record("timeBeginPeriod", periodMs);
    return kTimerNoError;
}

uintptr_t avSetMmThreadCharacteristics(const std::string& task, uint32_t* taskIndex) {
    recordSystemCall("AvSetMmThreadCharacteristics", 0, 0, task);
    // Counting starts at 1 because avRevertMmThreadCharacteristics rejects 0 as a null handle.
    static std::atomic<uintptr_t> next{1};
    if (taskIndex) {
        *taskIndex = 1;
    }
    return next++;
}

bool avRevertMmThreadCharacteristics(uintptr_t handle) {
    if (handle == 0) {
        return false;
    }
    record("AvRevertMmThreadCharacteristics", 0);
    return true;
}

ComScope::ComScope() : result_(0) {
    record("CoInitialize", 0);
}

ComScope::~ComScope() {
    record("CoUninitialize", 0);
}

std::vector<SystemCall> systemCallsForTest() {
    std::lock_guard<std::mutex> lock(recordsMutex);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // recording.
    return records();
}

void clearSystemCallsForTest() {
    std::lock_guard<std::mutex> lock(recordsMutex);
    records().clear();
}

}  // namespace sys
