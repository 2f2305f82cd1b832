// The GPU block list: which adapters lose H.265, and the line each rule writes.
#include <gtest/gtest.h>

#include <vector>

#include "orvane.h"
#include "prismet/gpu_blacklist.h"
#include "prismet/log.h"
#include "prismet_test_support.h"

namespace {

using prismet_test::LogCapture;

// Only the three fields that the cases vary are set; the others keep the defaults of GpuIdentity.
orvane::GpuIdentity gpu(uint64_t index, uint64_t vendor, uint64_t device) {
    orvane::GpuIdentity identity;
    identity.index = index;
    identity.vendorId = vendor;
    identity.deviceId = device;
    return identity;
}

TEST(GpuBlackList, EachAdapterIsListedByTheFirstRuleThatMatches) {
    struct Case {
        uint64_t vendor;
        uint64_t device;
        bool listed;
        const char* line;  // empty: none
        // Compared only when a line is expected, so the 0 in the silent cases has no meaning.
        int level;
    };
    // Neighbouring ids probe the edges of each rule. For NVIDIA 0x25FB is past the newest known
    // device and only warns, 0x133F is below the oldest and is listed without a table entry, and
    // 0x1FA0 beside 0x1FA1 shows that the table is matched exactly. AMD is known by two vendor ids
    // and Intel by three. An unknown vendor is listed and logged as an error. 0x100001414 loses
    // its upper half and is reported as 0x1414.
    const Case cases[] = {
        {0x10DE, 0x25FA, false, "", 0},  // the latest supported, not on the table
        {0x10DE, 0x25FB, false, "NVIDIA GPU is newer than the latest supported GPU", diagnose::kLogWarning},
        {0x10DE, 0x133F, true, "NVIDIA GPU is older than the oldest supported GPU", diagnose::kLogInfo},
        {0x10DE, 0x1340, true, "NVIDIA GPU is on the blacklist", diagnose::kLogInfo},
        {0x10DE, 0x1FA0, true, "NVIDIA GPU is on the blacklist", diagnose::kLogInfo},
        {0x10DE, 0x1FA1, false, "", 0},
        {0x1002, 0x15DD, true, "AMD GPU is on the blacklist", diagnose::kLogInfo},
        {0x1022, 0x15DD, true, "AMD GPU is on the blacklist", diagnose::kLogInfo},
        {0x1002, 0x15DE, false, "", 0},
        {0x8086, 0x9A68, true, "Intel GPU is on the blacklist", diagnose::kLogInfo},
        {0x8087, 0x0BD2, true, "Intel GPU is on the blacklist", diagnose::kLogInfo},
        {0x163C, 0x22B3, true, "Intel GPU is on the blacklist", diagnose::kLogInfo},
        {0x8086, 0x9A69, false, "", 0},
        {0x1414, 0x008C, true, "Unknown vendor id: 0x1414", diagnose::kLogError},  // the basic display adapter
        {0x1AF4, 0x1050, true, "Unknown vendor id: 0x1af4", diagnose::kLogError},  // the stand-in's adapter
        {0x100001414, 0x008C, true, "Unknown vendor id: 0x1414", diagnose::kLogError},  // 32-bit vendor ids
    };
    for (const Case& c : cases) {
        // Ids are traced in hex so that a failing case can be found in the table as it is written.
        SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << " " << c.device);
        LogCapture log;
        // Index 3 differs from the entry's position 0 in the list, so the result must carry the
        // adapter's own index.
        const std::vector<orvane::BadGpu> list = diagnose::filterGpuBlackList({gpu(3, c.vendor, c.device)});
        ASSERT_EQ(list.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(list[0].text(), "index: 3,codec :2,color: 255,width: 0, height: 0, fps: 0");
        }
        const std::vector<LogCapture::Record> lines = log.records();
        // A supported adapter leaves no trace in the log; the continue also keeps lines[0] from
        // being read on an empty vector.
        if (c.line[0] == '\0') {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Exactly one line shows that the check ends at the first matching rule, even where an old
        // device might also fit a later one.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.line);
        EXPECT_EQ(lines[0].type, c.level);
        EXPECT_EQ(lines[0].function, "diagnose::filterGpuBlackList");
        EXPECT_EQ(lines[0].file, "gpu_blacklist.cpp");
    }
}

TEST(GpuBlackList, TwoAdaptersOfOneDeviceGiveTwoEntriesInInputOrder) {
    EXPECT_TRUE(diagnose::filterGpuBlackList({}).empty());
    // The middle adapter lies between the oldest and newest NVIDIA ids and isn't on the table, so
    // it drops out. The two equal AMD devices are not merged and keep their indexes 0 and 2.
    const std::vector<orvane::BadGpu> list = diagnose::filterGpuBlackList(
        {gpu(0, 0x1002, 0x15DD), gpu(1, 0x10DE, 0x2000), gpu(2, 0x1002, 0x15DD)});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 0u);
    EXPECT_EQ(list[1].index, 2u);
}

}  // namespace
