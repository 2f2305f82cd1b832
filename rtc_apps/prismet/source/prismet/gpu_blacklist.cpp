/*
 * Turns a list of adapters into entries that bar some of them from one codec. The id tables are
 * expanded once from inclusive ranges into sets when the program loads, and are only read after
 * that. For each adapter the vendor id picks the rule and the device id is then looked up, with
 * two extra bounds for NVIDIA. Each verdict other than a plain acceptance is logged. The filter
 * must not be called from another file's static initializer, which could run before the sets are
 * filled.
 */
#include "prismet/gpu_blacklist.h"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>

#include "prismet/log.h"

namespace diagnose {
namespace {

constexpr uint32_t kNvidia = 0x10DE;
// Both bounds are themselves looked up in the table: 0x1340 is blocked because it is listed there,
// while 0x25FA passes because it is not.
constexpr uint32_t kOldestNvidia = 0x1340;
constexpr uint32_t kLatestNvidia = 0x25FA;

// Single ids and inclusive ranges.
std::set<uint32_t> idSet(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::set<uint32_t> ids;
    for (const auto& [first, last] : ranges) {
        // Both ends are included, so {0x1346, 0x1349} adds four ids. A reversed pair adds none,
        // and last must stay below the largest uint32_t or the increment would wrap and the loop
        // would not end.
        for (uint32_t id = first; id <= last; ++id) {
            ids.insert(id);
        }
    }
    return ids;
}

// Only ids from kOldestNvidia to kLatestNvidia have an effect here, since listed settles the
// others before the lookup.
const std::set<uint32_t> kNvidiaBlocked = idSet({
    {0x1340, 0x1341}, {0x1344, 0x1344}, {0x1346, 0x1349}, {0x134B, 0x134B}, {0x134D, 0x134F},
    {0x137A, 0x137B}, {0x1380, 0x1382}, {0x1390, 0x1393}, {0x1398, 0x139D}, {0x13B0, 0x13B4},
    {0x13B6, 0x13B6}, {0x13B9, 0x13BC}, {0x13C0, 0x13C0}, {0x13C2, 0x13C2}, {0x13D7, 0x13DA},
    {0x13F0, 0x13F3}, {0x13F8, 0x13FB}, {0x1401, 0x1401}, {0x1406, 0x1406}, {0x1617, 0x161A},
    {0x174D, 0x174E}, {0x179C, 0x179C}, {0x17C2, 0x17C2}, {0x17C8, 0x17C8}, {0x17F0, 0x17F1},
    {0x17FD, 0x17FD}, {0x1C90, 0x1C90}, {0x1C94, 0x1C94}, {0x1C96, 0x1C96}, {0x1D10, 0x1D13},
    {0x1D16, 0x1D16}, {0x1D33, 0x1D34}, {0x1D52, 0x1D52}, {0x1F97, 0x1F98}, {0x1F9C, 0x1F9C},
    {0x1F9F, 0x1FA0},
});

const std::set<uint32_t> kAmdBlocked = {0x15DD};

const std::set<uint32_t> kIntelBlocked = idSet({
    {0x0402, 0x0402}, {0x0406, 0x0406}, {0x040A, 0x040B}, {0x040E, 0x040E}, {0x0412, 0x0412},
    {0x0416, 0x0416}, {0x041A, 0x041B}, {0x041E, 0x041E}, {0x0422, 0x0422}, {0x0426, 0x0426},
    {0x042A, 0x042B}, {0x042E, 0x042E}, {0x0A02, 0x0A02}, {0x0A06, 0x0A06}, {0x0A0A, 0x0A0B},
    {0x0A0E, 0x0A0E}, {0x0A12, 0x0A12}, {0x0A16, 0x0A16}, {0x0A1A, 0x0A1B}, {0x0A1E, 0x0A1E},
    {0x0A22, 0x0A22}, {0x0A26, 0x0A26}, {0x0A2A, 0x0A2B}, {0x0A2E, 0x0A2E}, {0x0BD0, 0x0BD4},
    {0x0C02, 0x0C02}, {0x0C06, 0x0C06}, {0x0C0A, 0x0C0A}, {0x0C12, 0x0C12}, {0x0C16, 0x0C16},
    {0x0C1A, 0x0C1A}, {0x0C22, 0x0C22}, {0x0C26, 0x0C26}, {0x0C2A, 0x0C2A}, {0x0D02, 0x0D02},
    {0x0D06, 0x0D06}, {0x0D0A, 0x0D0B}, {0x0D0E, 0x0D0E}, {0x0D12, 0x0D12}, {0x0D16, 0x0D16},
    {0x0D1A, 0x0D1B}, {0x0D1E, 0x0D1E}, {0x0D22, 0x0D22}, {0x0D26, 0x0D26}, {0x0D2A, 0x0D2B},
    {0x0D2E, 0x0D2E}, {0x1602, 0x1602}, {0x160A, 0x160B}, {0x160D, 0x160E}, {0x1612, 0x1612},
    {0x1616, 0x1616}, {0x161A, 0x161B}, {0x161D, 0x161E}, {0x1622, 0x1622}, {0x1626, 0x1626},
    {0x162A, 0x162B}, {0x162D, 0x162E}, {0x1632, 0x1632}, {0x1636, 0x1636}, {0x163A, 0x163B},
    {0x163D, 0x163E}, {0x1912, 0x1912}, {0x1916, 0x1916}, {0x191B, 0x191B}, {0x22B0, 0x22B3},
    {0x46A6, 0x46A6}, {0x5912, 0x5912}, {0x5916, 0x5917}, {0x591B, 0x591B}, {0x9A68, 0x9A68},
});

// Messages logged in listed carry the public function's name.
constexpr const char* kFunction = "diagnose::filterGpuBlackList";

bool listed(const orvane::GpuIdentity& gpu) {
    const auto vendor = static_cast<uint32_t>(gpu.vendorId);
    const auto device = static_cast<uint32_t>(gpu.deviceId);
    switch (vendor) {
        case kNvidia:
            // An id above the table's range is accepted with a warning, so 0x25FB passes whereas
            // 0x133F, below the range, is blocked.
            if (device > kLatestNvidia) {
                PRISMET_LOG_AS(kFunction, kLogWarning, "NVIDIA GPU is newer than the latest supported GPU");
                return false;
            }
            if (device < kOldestNvidia) {
                PRISMET_LOG_AS(kFunction, kLogInfo, "NVIDIA GPU is older than the oldest supported GPU");
                return true;
            }
            if (kNvidiaBlocked.count(device) != 0) {
                PRISMET_LOG_AS(kFunction, kLogInfo, "NVIDIA GPU is on the blacklist");
                return true;
            }
            return false;
        // Both vendor ids share one table.
        case 0x1002:
        case 0x1022:
            if (kAmdBlocked.count(device) != 0) {
                PRISMET_LOG_AS(kFunction, kLogInfo, "AMD GPU is on the blacklist");
                return true;
            }
            return false;
        case 0x8086:
        case 0x8087:
        case 0x163C:
            if (kIntelBlocked.count(device) != 0) {
                PRISMET_LOG_AS(kFunction, kLogInfo, "Intel GPU is on the blacklist");
                return true;
            }
            return false;
        default:
            // A vendor without a rule is refused, the opposite of an unlisted device from a known
            // vendor.
            PRISMET_LOG_AS(kFunction, kLogError, "Unknown vendor id: 0x%x", vendor);
            return true;
    }
}

}  // namespace

std::vector<orvane::BadGpu> filterGpuBlackList(const std::vector<orvane::GpuIdentity>& gpus) {
    std::vector<orvane::BadGpu> list;
    for (const orvane::GpuIdentity& gpu : gpus) {
        if (listed(gpu)) {
            orvane::BadGpu bad;
            // The adapter's own index, not its position in the input: if only the adapter with
            // index 1 is listed, the single entry holds 1.
            bad.index = gpu.index;
            bad.codec = 2;
            bad.color = 255;
            list.push_back(bad);
        }
    }
    return list;
}

}  // namespace diagnose
