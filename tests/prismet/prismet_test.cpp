// The self-test's preparation of the engine and the GPU block list.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "orvane.h"
#include "prismet/gpu_blacklist.h"
#include "prismet/prismet.h"

namespace {

// Sets only the three fields the block list tests use. The ids are 64 bits wide so that a case can
// pass a vendor id with bits above the lower 32.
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
    };
    // For vendor 0x10DE the age limits come first: 0x25FB is past the latest and passes, 0x133F is
    // before the oldest and is listed. Between the limits the table decides, which is why 0x1FA0
    // is listed and its neighbour 0x1FA1 is not.
    const Case cases[] = {
        {0x10DE, 0x25FA, false},  // the latest supported, not on the table
        {0x10DE, 0x25FB, false},  // newer than the latest
        {0x10DE, 0x133F, true},   // older than the oldest
        {0x10DE, 0x1340, true},   // on the table
        {0x10DE, 0x1FA0, true},
        {0x10DE, 0x1FA1, false},
        {0x1002, 0x15DD, true},
        {0x1022, 0x15DD, true},
        {0x1002, 0x15DE, false},
        {0x8086, 0x9A68, true},
        {0x8087, 0x0BD2, true},
        {0x163C, 0x22B3, true},
        {0x8086, 0x9A69, false},
        {0x1414, 0x008C, true},  // an unknown vendor
        {0x100001414, 0x008C, true},  // vendor ids compare as 32-bit values
    };
    for (const Case& c : cases) {
        const std::vector<orvane::BadGpu> list = diagnose::filterGpuBlackList({gpu(3, c.vendor, c.device)});
        ASSERT_EQ(list.size(), c.listed ? 1u : 0u) << std::hex << c.vendor << " " << c.device;
        if (c.listed) {
            // Only the index comes from the adapter; the other values are the same for every
            // listed one.
            EXPECT_EQ(list[0].text(), "index: 3,codec :2,color: 255,width: 0, height: 0, fps: 0");
        }
    }
}

// The middle adapter is not listed, and the entry after it keeps index 2: entries carry the
// adapter's own index, not their place in the list.
TEST(GpuBlackList, TwoAdaptersOfOneDeviceGiveTwoEntriesInInputOrder) {
    EXPECT_TRUE(diagnose::filterGpuBlackList({}).empty());
    const std::vector<orvane::BadGpu> list = diagnose::filterGpuBlackList(
        {gpu(0, 0x1002, 0x15DD), gpu(1, 0x10DE, 0x2000), gpu(2, 0x1002, 0x15DD)});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 0u);
    EXPECT_EQ(list[1].index, 2u);
}

class CountingObserver : public diagnose::Observer {
public:
    void onPrismetResult(uint8_t code) override {
        // The code is stored before the count goes up, so a thread that sees the new count also
        // sees the code.
        last = code;
        ++calls;
    }
    std::atomic<int> calls{0};
    std::atomic<int> last{-1};
};

TEST(Prismet, InitPreparesTheEnginesHardwareEnvironmentAndARunReportsOnce) {
    CountingObserver observer;
    std::shared_ptr<diagnose::Prismet> prismet = diagnose::Prismet::create(&observer);
    ASSERT_TRUE(prismet);
    const int code = prismet->init();
    // The expected code is worked out from what the engine answers on this machine, so the test
    // holds with or without usable hardware.
    if (!orvane::initHardwareEnv()) {
        EXPECT_EQ(code, 1);
    } else {
        const int check = orvane::checkHardwareEnv();
        // Checks 2 and 3 have codes of their own, 8 and 9; any other non-zero check ends as the
        // general code 1.
        EXPECT_EQ(code, check == 0 ? 0 : check == 2 ? 8 : check == 3 ? 9 : 1);
    }
    prismet->startDiagnose();
    prismet->stopDiagnose();
    // Read without waiting, because the result has to be delivered by the time stopDiagnose
    // returns.
    EXPECT_EQ(observer.calls, 1);
    // The decode-and-compare run is not there: the run ends as one whose set-up failed.
    EXPECT_EQ(observer.last, 1);
    prismet->stopDiagnose();
    EXPECT_EQ(observer.calls, 1);
}

}  // namespace
