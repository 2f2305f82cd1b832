// The device monitor over fixture /proc files on the manual clock, and the sound device name.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/render.h"
#include "common/time.h"
#include "lumora_test_support.h"
#include "system/perf.h"
#include "temp_dir.h"
#include "util/device_util_win.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using corvell::DeviceMonitor;
using corvell::DeviceStats;

// Runs the device monitor against a temporary directory that stands in for /proc, with time moved
// by hand. A test writes counter values, advances the clock and asks for statistics, which are
// worked out from the change since the previous collection. The monitor, the performance counters,
// the audio endpoints and the time source are process-wide, so SetUp and TearDown reset them
// around each test. The sound device name has its own, longer cache and is tested with fake
// endpoints and a fake cards file.
class DeviceMonitorStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock goes in first, so that the resets and the later set-up of the monitor
        // already run on it.
        common::setTimeSource(clock_);
        log_ = std::make_unique<LogCapture>();
        DeviceMonitor::resetForTest();
        sys::resetPerfForTest();
        sys::setProcRootForTest(dir_.path().string());
        std::filesystem::create_directories(dir_.path() / "net");
        // The starting point for later differences: 1000 jiffies with 800 idle, 4096 MB available
        // and no traffic. It must exist before a test calls init.
        write(1000, 800, 4096 * 1024, 0, 0);
    }
    void TearDown() override {
        // Undoes the process-wide settings, so that neither a cached record nor a path into the
        // temporary directory reaches the next test.
        DeviceMonitor::resetForTest();
        sys::resetPerfForTest();
        audio::setEndpointsForTest({});
        audio::setSoundCardsFileForTest("");
        log_.reset();
        common::setTimeSource(nullptr);
    }
    // /proc/stat with `total` jiffies of which `idle` idle, MemAvailable in kB, and eth0's bytes
    // beside a loopback whose traffic never counts.
    void write(uint64_t total, uint64_t idle, uint64_t availableKb, uint64_t received, uint64_t sent) {
        // The busy part is written as the first column: (2000, 1300) gives "cpu  700 0 0 1300".
        // total must not be smaller than idle, or the unsigned difference wraps. The cpu0 line is
        // there to be left out of the total.
        CoreTestSupport::writeFile(dir_.path() / "stat", "cpu  " + std::to_string(total - idle) + " 0 0 " + std::to_string(idle) +
                                            " 0 0 0 0 0 0\ncpu0 1 2 3 4\n");
        CoreTestSupport::writeFile(dir_.path() / "meminfo",
                  "MemTotal: 99999999 kB\nMemFree: 1 kB\nMemAvailable: " + std::to_string(availableKb) + " kB\n");
        // Received bytes are the first number after the interface name and sent bytes the ninth.
        // The loopback's large numbers would spoil the expected rates at once if they were added
        // in.
        CoreTestSupport::writeFile(dir_.path() / "net" / "dev",
                  "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n"
                  "    lo: 77777777 1 0 0 0 0 0 0 88888888 1 0 0 0 0 0 0\n"
                  "  eth0: " + std::to_string(received) + " 10 0 0 0 0 0 0 " + std::to_string(sent) +
                      " 10 0 0 0 0 0 0\n");
    }

    CoreTestSupport::TempDir dir_;
    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    std::unique_ptr<LogCapture> log_;
};

TEST_F(DeviceMonitorStatsTest, CollectsAtMostOnceASecond) {
    clock_->advance(5s);
    ASSERT_TRUE(DeviceMonitor::init());
    // Against the baseline from SetUp the total grows by 1000 and idle by 500, and the bytes start
    // from 0, all within the one second that follows.
    write(2000, 1300, 2048 * 1024, 1000000, 250000);
    clock_->advance(1000ms);
    const DeviceStats first = DeviceMonitor::innerGetDeviceStats();
    EXPECT_FLOAT_EQ(first.cpuUsage, 50.0f);  // 500 of 1000 jiffies busy
    EXPECT_EQ(first.availableMemoryMB, 2048);
    EXPECT_EQ(first.receiveKbps, 7812);  // 1,000,000 B/s * 8 / 1024
    // 250,000 * 8 / 1024 is 1953.1 and the received rate is 7812.5; both lose their fraction
    // rather than being rounded.
    EXPECT_EQ(first.sendKbps, 1953);

    // 500 ms later the cached record, though the counters moved.
    write(3000, 2300, 1024 * 1024, 3000000, 250000);
    clock_->advance(500ms);
    const DeviceStats cached = DeviceMonitor::innerGetDeviceStats();
    EXPECT_EQ(cached.cpuUsage, first.cpuUsage);
    EXPECT_EQ(cached.availableMemoryMB, first.availableMemoryMB);
    EXPECT_EQ(cached.receiveKbps, first.receiveKbps);
    EXPECT_EQ(cached.sendKbps, first.sendKbps);

    // 1000 ms after the collection it collects again: 2,000,000 bytes since that collection.
    clock_->advance(500ms);
    const DeviceStats again = DeviceMonitor::innerGetDeviceStats();
    // Total and idle both grew by 1000 since the first collection, so nothing was busy. Received
    // bytes went from 1,000,000 to 3,000,000, and 2,000,000 * 8 / 1024 = 15625 over the full
    // second; the cached call in between didn't move the starting point.
    EXPECT_FLOAT_EQ(again.cpuUsage, 0.0f);
    EXPECT_EQ(again.availableMemoryMB, 1024);
    EXPECT_EQ(again.receiveKbps, 15625);
    EXPECT_EQ(again.sendKbps, 0);
}

TEST_F(DeviceMonitorStatsTest, TheProcessorFallbackIsUsed) {
    ASSERT_TRUE(DeviceMonitor::init());
    // Both processor paths appear, the Utility one ahead of the Time one, and no "Counter Error"
    // line is logged for either.
    EXPECT_EQ(sys::addedCountersForTest(),
              (std::vector<std::string>{"\\Processor Information(_Total)\\% Processor Utility",
                                        "\\Processor(_Total)\\% Processor Time", "\\Memory\\Available MBytes",
                                        "\\Network Interface(*)\\Bytes Received/sec",
                                        "\\Network Interface(*)\\Bytes Sent/sec"}));
    EXPECT_EQ(log_->count("Counter Error"), 0u);
    EXPECT_TRUE(DeviceMonitor::init()) << "set up once per process";
    // Still five, not ten: the second init returned true without adding the counters again.
    EXPECT_EQ(sys::addedCountersForTest().size(), 5u);
}

TEST_F(DeviceMonitorStatsTest, AFailedSetUpGivesZerosAndIsRetried) {
    sys::failPerfOpenForTest(true);
    EXPECT_FALSE(DeviceMonitor::init());
    EXPECT_EQ(log_->count("Open Query Error, 0xc0000bbb"), 1u);
    // Moves past the one-second limit, so the next call really tries to collect.
    clock_->advance(2s);
    const DeviceStats none = DeviceMonitor::innerGetDeviceStats();
    EXPECT_EQ(none.cpuUsage, 0.0f);
    EXPECT_EQ(none.availableMemoryMB, 0);
    EXPECT_EQ(log_->count("Open Query Error"), 2u) << "the statistics call retried the set-up";

    sys::failPerfOpenForTest(false);
    // The clock hasn't moved since the failed call. The set-up may succeed here, but figures
    // appear from the next collection on, one second later.
    EXPECT_EQ(DeviceMonitor::innerGetDeviceStats().availableMemoryMB, 0) << "the retry itself answers zeros";
    clock_->advance(1s);
    // 4096 MB is the value SetUp wrote; this test never rewrites the files.
    EXPECT_EQ(DeviceMonitor::innerGetDeviceStats().availableMemoryMB, 4096);
}

TEST_F(DeviceMonitorStatsTest, AnUnreadableCounterIsZeroWithItsLine) {
    ASSERT_TRUE(DeviceMonitor::init());
    // Removed after init has succeeded, so the failure is met while reading and not during set-up.
    std::filesystem::remove(dir_.path() / "meminfo");
    std::filesystem::remove(dir_.path() / "net" / "dev");
    clock_->advance(1s);
    const DeviceStats stats = DeviceMonitor::innerGetDeviceStats();
    EXPECT_EQ(stats.availableMemoryMB, 0);
    EXPECT_EQ(stats.receiveKbps, 0);
    EXPECT_EQ(log_->count(" Get MEM Value Error"), 1u);
    // One missing file serves two counters, and each logs its own line.
    EXPECT_EQ(log_->count(" Get NetRecv Value Error"), 1u);
    EXPECT_EQ(log_->count(" Get NetSend Value Error"), 1u);
}

TEST_F(DeviceMonitorStatsTest, TheSoundDeviceNameIsCachedFor30Seconds) {
    audio::setEndpointsForTest({});
    // This file is never created. With no endpoint either, both sources of a name fail and
    // "unknown" is what gets cached.
    audio::setSoundCardsFileForTest((dir_.path() / "no-cards").string());
    EXPECT_EQ(DeviceMonitor::getDefaultMultiMediaAudioDeviceName(), "unknown");
    EXPECT_EQ(log_->count("GetDefaultAudioEndpoint failed, 0x80070490"), 1u);

    CoreTestSupport::writeFile(dir_.path() / "cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                     "                      HDA Intel PCH at 0xf7f10000 irq 32\n");
    audio::setSoundCardsFileForTest((dir_.path() / "cards").string());
    clock_->advance(29s);
    EXPECT_EQ(DeviceMonitor::getDefaultMultiMediaAudioDeviceName(), "unknown") << "still cached";
    // Completes exactly 30 seconds since the lookup, which is already enough to look again.
    clock_->advance(1s);
    // The name is the part after " - " on the card's line, without the driver in front of it.
    EXPECT_EQ(DeviceMonitor::getDefaultMultiMediaAudioDeviceName(), "HDA Intel PCH");

    audio::EndpointSetup speakers;
    speakers.friendlyName = L"Lautsprecher (Gerät)";
    // The cards file is still set, so the result below shows that an endpoint's name wins over it.
    audio::setEndpointsForTest({speakers});
    clock_->advance(30s);
    // The wide name comes back as UTF-8, where the umlaut takes the two bytes C3 A4.
    EXPECT_EQ(DeviceMonitor::getDefaultMultiMediaAudioDeviceName(), "Lautsprecher (Ger\xC3\xA4t)");
    // A later failure keeps the last name.
    audio::setEnumerationFaultsForTest(audio::kFaultEnumerate);
    // Lets the cache run out so that the lookup really fails. Without an earlier good name a
    // failure gave "unknown" above; here the good name stays.
    clock_->advance(30s);
    EXPECT_EQ(DeviceMonitor::getDefaultMultiMediaAudioDeviceName(), "Lautsprecher (Ger\xC3\xA4t)");
}

}  // namespace
}  // namespace lumora::test
