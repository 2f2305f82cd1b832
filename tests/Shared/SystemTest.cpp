/*
 * Feeds made-up adapters and wireless networks to the network type decision and checks the answer
 * and its log lines, then checks how a speed is written as text. System asks whichever probe
 * win::setNetworkProbe() installed, so a test fills a FakeProbe and calls System as usual. Without
 * Wi-Fi the answer is Ethernet with no look at the adapters; with Wi-Fi, a qualifying wired
 * adapter turns it into Ethernet. The installed probe is shared by the whole process, so the
 * fixture removes it after each test.
 */
#include <gtest/gtest.h>

#include <QMap>

#include <functional>
#include <vector>

#include "LogCapture.h"
#include "System/System.h"
#include "win/network_probe.h"

namespace {

using win::AdapterType;

win::NetworkAdapter adapter(AdapterType type, const char* ip, const char* macHex, const char* description) {
    win::NetworkAdapter a;
    a.type = type;
    a.ipAddress = QString::fromLatin1(ip);
    // The address is given as hex digits and stored as bytes, so twelve digits become six bytes.
    a.hardwareAddress = QByteArray::fromHex(macHex);
    a.description = QString::fromLatin1(description);
    return a;
}

// Answers from its lists and counts the adapter listings.
class FakeProbe : public win::NetworkProbe {
public:
    // The list is filled even when an error is returned, so the caller passes the failure tests
    // only if it heeds the code, where 0 means success.
    int listAdapters(std::vector<win::NetworkAdapter>* out) override {
        ++adapterListings;
        *out = adapters;
        return adapterError;
    }
    int openWireless() override { return openError; }
    int listWirelessInterfaces(std::vector<win::WirelessInterface>* out) override {
        *out = interfaces;
        return enumError;
    }
    int listWirelessNetworks(const win::WirelessInterface& wireless,
                             std::vector<win::WirelessNetwork>* out) override {
        *out = networks.value(wireless.name);
        // An interface without an entry yields 0, QMap's default for int, so it counts as success
        // with an empty list.
        return networkErrors.value(wireless.name);
    }

    std::vector<win::NetworkAdapter> adapters;
    std::vector<win::WirelessInterface> interfaces;
    QMap<QString, std::vector<win::WirelessNetwork>> networks;
    QMap<QString, int> networkErrors;
    int adapterError = 0;
    int openError = 0;
    int enumError = 0;
    int adapterListings = 0;
};

class NetworkTypeTest : public ::testing::Test {
protected:
    void SetUp() override { win::setNetworkProbe(&probe); }
    // The probe is a member of the fixture and is destroyed after TearDown(), so the pointer must
    // be withdrawn here.
    void TearDown() override { win::setNetworkProbe(nullptr); }

    void wifiUp(const char* ssid = "HomeNet") {
        probe.interfaces = {{"wlan0", true}};
        // The unconnected network stands first, so the code has to look past it to find the
        // connected one.
        probe.networks["wlan0"] = {{false, "Neighbour"}, {true, ssid}};
    }

    FakeProbe probe;
};

// Wi-Fi is up for each row, so Ethernet can only come from a wired adapter that passes all the
// filters: type, assigned address and vendor code. The code counts anywhere in the hardware
// address: 12000C29ABCD holds 000C29 from its third digit on. A rejected adapter must not end the
// search, as the row with one good adapter shows.
TEST_F(NetworkTypeTest, WiredBesideWifiDecides) {
    const win::NetworkAdapter physical =
        adapter(AdapterType::Ethernet, "192.168.1.7", "3C7C3FA1B2C3", "Realtek PCIe");
    const struct {
        const char* name;
        std::vector<win::NetworkAdapter> adapters;
        System::NetworkType expected;
    } table[] = {
        {"physical wired adapter with an address", {physical}, System::NetworkType::Ethernet},
        {"virtual-machine vendor at the start",
         {adapter(AdapterType::Ethernet, "10.0.2.15", "080027AABBCC", "vbox")},
         System::NetworkType::Wifi},
        {"every vendor code",
         {adapter(AdapterType::Ethernet, "10.0.0.1", "000569000001", "a"),
          adapter(AdapterType::Ethernet, "10.0.0.2", "000C29000002", "b"),
          adapter(AdapterType::Ethernet, "10.0.0.3", "005056000003", "c"),
          adapter(AdapterType::Ethernet, "10.0.0.4", "001C42000004", "d"),
          adapter(AdapterType::Ethernet, "10.0.0.5", "0003FF000005", "e"),
          adapter(AdapterType::Ethernet, "10.0.0.6", "000F4B000006", "f"),
          adapter(AdapterType::Ethernet, "10.0.0.7", "00163E000007", "g")},
         System::NetworkType::Wifi},
        {"vendor code in the middle of the address",
         {adapter(AdapterType::Ethernet, "10.0.0.9", "12000C29ABCD", "mid")},
         System::NetworkType::Wifi},
        {"unassigned address whatever the MAC",
         {adapter(AdapterType::Ethernet, "0.0.0.0", "3C7C3FA1B2C3", "cable out")},
         System::NetworkType::Wifi},
        {"not an ethernet adapter",
         {adapter(AdapterType::Other, "192.168.1.8", "3C7C3FA1B2C4", "wlan")},
         System::NetworkType::Wifi},
        {"one good among the skipped",
         {adapter(AdapterType::Ethernet, "0.0.0.0", "3C7C3FA1B2C5", "x"),
          adapter(AdapterType::Ethernet, "10.0.2.15", "080027AABBCC", "vbox"), physical},
         System::NetworkType::Ethernet},
        {"no adapters", {}, System::NetworkType::Wifi},
    };
    wifiUp();
    for (const auto& row : table) {
        probe.adapters = row.adapters;
        EXPECT_EQ(System::networkType(), row.expected) << row.name;
    }
}

// The only adapter would fail the filters twice, by its address and its vendor code. Ethernet is
// expected all the same, and zero listings prove that the adapters were not consulted.
TEST_F(NetworkTypeTest, WithoutWifiWiredIsAssumedUnlooked) {
    probe.adapters = {adapter(AdapterType::Ethernet, "0.0.0.0", "080027AABBCC", "vbox")};
    const struct {
        const char* name;
        std::function<void(FakeProbe&)> setUp;
    } table[] = {
        {"no wireless interface", [](FakeProbe&) {}},
        {"interface down, nothing connected",
         [](FakeProbe& p) {
             p.interfaces = {{"wlan0", false}};
             p.networks["wlan0"] = {{false, "Neighbour"}};
         }},
        {"wireless client cannot be opened", [](FakeProbe& p) { p.openError = 2; }},
        {"interfaces cannot be listed",
         [](FakeProbe& p) {
             p.interfaces = {{"wlan0", true}};
             p.enumError = 5;
         }},
    };
    for (const auto& row : table) {
        // A new probe for each row keeps one row's errors out of the next. It is local to the
        // round, so System must not be asked again until another probe is installed.
        FakeProbe fresh;
        fresh.adapters = probe.adapters;
        row.setUp(fresh);
        win::setNetworkProbe(&fresh);
        TestSupport::LogCapture log;
        EXPECT_EQ(System::networkType(), System::NetworkType::Ethernet) << row.name;
        EXPECT_EQ(fresh.adapterListings, 0) << row.name;
        EXPECT_EQ(log.count("connected ethernet: wifi not connected, so we define this is ethernet"), 1)
            << row.name;
    }
}

TEST_F(NetworkTypeTest, WifiDetectionAndItsLogLines) {
    {
        TestSupport::LogCapture log;
        wifiUp("Caf\xe9");
        EXPECT_TRUE(System::isWifiConnected());
        EXPECT_EQ(log.count(QString::fromUtf8("connected wifi: Café")), 1);
        EXPECT_EQ(log.count("connected wifi: Neighbour"), 0);
    }
    {
        // A connected network without SSID still counts, silently.
        TestSupport::LogCapture log;
        probe.interfaces = {{"wlan0", false}};
        probe.networks["wlan0"] = {{true, ""}};
        EXPECT_TRUE(System::isWifiConnected());
        EXPECT_EQ(log.count("connected wifi"), 0);
    }
    {
        // A failed network list skips only that interface; the interface state alone counts.
        TestSupport::LogCapture log;
        // The list for wlan0 fails and wlan1 is down, so the true result can only come from the
        // state of wlan0.
        probe.interfaces = {{"wlan0", true}, {"wlan1", false}};
        probe.networks.clear();
        probe.networkErrors["wlan0"] = 95;
        EXPECT_TRUE(System::isWifiConnected());
        EXPECT_EQ(log.count("WlanGetAvailableNetworkList failed with error: 95"), 1);
    }
    {
        TestSupport::LogCapture log;
        // The interfaces of the block above are still set, with wlan0 up, so the false result is
        // due to the failed open alone.
        probe.openError = 2;
        EXPECT_FALSE(System::isWifiConnected());
        EXPECT_EQ(log.count("WlanOpenHandle failed with error: 2"), 1);
        // The open error is cleared first, so that the failure to list the interfaces is the one
        // being tested.
        probe.openError = 0;
        probe.enumError = 5;
        EXPECT_FALSE(System::isWifiConnected());
        EXPECT_EQ(log.count("WlanEnumInterfaces failed with error: 5."), 1);
    }
}

TEST_F(NetworkTypeTest, EveryQualifyingWiredAdapterIsLoggedAndListingFailureIsNoConnection) {
    TestSupport::LogCapture log;
    probe.adapters = {adapter(AdapterType::Ethernet, "192.168.1.7", "3C7C3FA1B2C3", "first"),
                      adapter(AdapterType::Ethernet, "192.168.2.7", "3C7C3FA1B2C4", "second")};
    EXPECT_TRUE(System::isEthernetConnected());
    EXPECT_EQ(log.count("connected ethernet: first"), 1);
    // The second line shows that the search goes on after the first match.
    EXPECT_EQ(log.count("connected ethernet: second"), 1);
    // Both adapters are still in the list, so false can only come from the error code.
    probe.adapterError = 12;
    EXPECT_FALSE(System::isEthernetConnected());
    EXPECT_EQ(log.count("GetAdaptersInfo failed with error "), 1);
}

// The input is in megabits: times 1024 / 8 gives kilobytes, divided by 8 gives megabytes. The
// limit is tested before rounding: 7.81 gives 999.68, still below 1000, and is written as
// 1000KB/s, while 7.8125 gives exactly 1000 and becomes 0.977, written as 1.0MB/s.
TEST(SpeedText, KilobytesBelowAThousandElseMegabytes) {
    const struct {
        double mbps;
        const char* text;
    } table[] = {
        {0, "0KB/s"},      {2, "256KB/s"},  {7.8, "998KB/s"},   {7.8125, "1.0MB/s"},
        {100, "12.5MB/s"}, {0.01, "1KB/s"}, {7.81, "1000KB/s"}, {1000, "125.0MB/s"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(formatSpeedText(row.mbps), QString(row.text)) << row.mbps;
    }
}

}  // namespace
