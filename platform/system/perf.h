#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Performance counters for the core, standing in for PDH. Linux has no "Processor Information"
// counter set here, so that path answers kNoObject and callers fall back to "\Processor(_Total)".
// Values come from /proc: processor time from /proc/stat, available memory from /proc/meminfo,
// bytes per second from /proc/net/dev summed over the interfaces other than loopback. The rates
// are taken between the last two collections, on common's time source.
namespace sys {

using PdhStatus = uint32_t;
constexpr PdhStatus kPdhOk = 0;
constexpr PdhStatus kPdhNoObject = 0xC0000BB8;
constexpr PdhStatus kPdhNoCounter = 0xC0000BB9;
constexpr PdhStatus kPdhInvalidData = 0xC0000BC6;
constexpr PdhStatus kPdhNoData = 0x800007D5;
constexpr PdhStatus kPdhNoMemory = 0xC0000BBB;

class PerfQuery {
public:
    // PdhOpenQuery.
    static PdhStatus open(std::unique_ptr<PerfQuery>* query);
    virtual ~PerfQuery() = default;
    // PdhAddCounter; the counter's handle is its index.
    virtual PdhStatus addCounter(const std::string& path, int* counter) = 0;
    // PdhCollectQueryData.
    virtual PdhStatus collect() = 0;
    // PdhGetFormattedCounterValue with PDH_FMT_DOUBLE or PDH_FMT_LONG. A rate needs two collections.
    virtual PdhStatus formattedDouble(int counter, double* value) = 0;
    virtual PdhStatus formattedLong(int counter, long* value) = 0;
};

// ---- the seam ----
// The folder that stands for /proc ("/proc" when empty).
void setProcRootForTest(std::string root);
// While set, open fails with kPdhNoMemory.
void failPerfOpenForTest(bool fail);
// Every path given to addCounter since the last reset, in order.
std::vector<std::string> addedCountersForTest();
void resetPerfForTest();

}  // namespace sys
