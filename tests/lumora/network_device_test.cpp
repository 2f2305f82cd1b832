// Adapters, connectivity and the Wi-Fi reporter over the netif layer's seams (injected adapters
// and connections, a fake WLAN), and the real layer on this machine.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <filesystem>

#include "lumora_test_support.h"
#include "network_device/win/connectivity_monitor_win.h"
#include "network_device/win/interface_info_reporter_win.h"
#include "network_device/win/wifi_info_reporter_win.h"
#include "temp_dir.h"
#include "wirefly/proto/report.pb.h"

namespace lumora::test {
namespace {

using corvell::InterfaceInfoReporterWin;
using corvell::WifiInfoReporterWin;

// Fills only the family and the IPv4 address; the port stays 0. The result of inet_pton is not
// looked at, so pass a full dotted quad.
sockaddr_in ipv4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// An adapter with two unicast addresses, where the address asked for comes second, after a
// link-local one, so a lookup that stops at an adapter's first address misses it. The GUID is
// derived from the name through guidForInterface, as it is for the WLAN interfaces below; equal
// names are what tie an adapter to its Wi-Fi interface. The name is widened character by
// character, which suits ASCII names only.
netif::Adapter adapter(const std::string& name, uint64_t ifType, const char* address) {
    netif::Adapter a;
    a.mtu = 1500;
    a.txRate = a.rxRate = 866700000;
    a.ifType = ifType;
    a.adapterName = netif::guidText(netif::guidForInterface(name));
    a.physicalAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    a.description = L"Wireless " + std::wstring(name.begin(), name.end());
    a.friendlyName = L"WLAN";
    a.unicast = {ipv4("169.254.0.9"), ipv4(address)};
    return a;
}

// The netif seams are set through free functions and outlive a test object, so TearDown must undo
// each one that a test here may set. A seam left in place would reach later tests, above all the
// one that reads the real layer of this machine.
class NetworkDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { log_ = std::make_unique<LogCapture>(); }
    void TearDown() override {
        // nullopt takes the injection away. An empty vector is something else: an injected list
        // with nothing in it, as the failed set-up test uses it.
        netif::setAdaptersForTest(std::nullopt);
        netif::setConnectionsForTest(std::nullopt);
        netif::failStepForTest("");
        netif::setWlanForTest(nullptr);
        netif::setProcNetForTest("", "");
        log_.reset();
    }
    std::unique_ptr<LogCapture> log_;
};

// An interface type without a name gives an empty string and one warning, and the warning tells
// two cases apart: 0 and 282 are outside the accepted range, while 24 is inside it but has no
// name.
TEST_F(NetworkDeviceTest, TheInterfaceTypeTable) {
    struct Case {
        uint64_t ifType;
        const char* type;
        const char* warning;
    } cases[] = {
        {71, "wifi", nullptr},     {6, "ethernet", nullptr}, {26, "ethernet", nullptr}, {117, "ethernet", nullptr},
        {243, "2G", nullptr},      {244, "2G", nullptr},
        {0, "", "[Network Interface] Interface type 0 is out of range"},
        {282, "", "[Network Interface] Interface type 282 is out of range"},
        {24, "", "[Network Interface] Unknown interface type 24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifType);
        log_->clear();
        netif::setAdaptersForTest(std::vector<netif::Adapter>{adapter("eth9", 6, "10.0.0.2"),
                                                              adapter("wlan0", c.ifType, "192.168.1.20")});
        EXPECT_EQ(InterfaceInfoReporterWin::queryConnectedNetworkType("192.168.1.20"), c.type);
        // Rows with a null warning check only the returned name.
        if (c.warning) {
            ASSERT_EQ(log_->count(c.warning), 1u);
            EXPECT_EQ(log_->containing(c.warning)[0].type, corvell::kLogWarning);
        }
    }
}

TEST_F(NetworkDeviceTest, TheAdapterRecordOfAnAddress) {
    std::vector<netif::Adapter> many;
    for (int i = 0; i < 3; ++i) {
        many.push_back(adapter("eth" + std::to_string(i), 6, ("10.0.0." + std::to_string(i + 1)).c_str()));
    }
    netif::setAdaptersForTest(many);
    corvell::InterfaceInfo info;
    ASSERT_TRUE(InterfaceInfoReporterWin::queryInterfaceInfo(info, "10.0.0.3"));
    EXPECT_EQ(info.mac, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(info.guid, netif::guidText(netif::guidForInterface("eth2")));
    EXPECT_EQ(info.mtu, 1500u);
    EXPECT_EQ(log_->count("[Network Interface] Memory allocated for GetAdapterAddresses = 1344 bytes"), 1u)
        << "the overflow retry";
    EXPECT_EQ(log_->count("[Network Interface] MAC Address: 00:1a:2b:3c:4d:5e"), 1u);
    EXPECT_EQ(log_->count("[Network Interface] Description: Wireless eth2"), 1u);
    EXPECT_EQ(log_->count("[Network Interface] TX Rate: 866700000 bps"), 1u);

    EXPECT_FALSE(InterfaceInfoReporterWin::queryInterfaceInfo(info, "10.0.0.30"));
    EXPECT_EQ(log_->count("[Network Interface] IPV4 address 10.0.0.30 not found"), 1u);
    EXPECT_FALSE(InterfaceInfoReporterWin::queryInterfaceInfo(info, "10.0.0"));
    EXPECT_EQ(InterfaceInfoReporterWin::queryConnectedNetworkType(""), "");
    EXPECT_EQ(log_->count("[Network Interface] IPV4 address is empty"), 1u);
    // Letters come out in lower case and each byte takes two digits, so 0x01 becomes "01".
    const uint8_t upper[] = {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0xFF};
    EXPECT_EQ(InterfaceInfoReporterWin::macAddressToString(upper), "ab:cd:ef:01:02:ff");
}

class RecordingObserver : public corvell::IConnectivityMonitorEvents {
public:
    // Keeps the arguments in call order, as (disconnected, internet). The vector has no lock and
    // the tests read it right after firing an event, so this relies on the event being delivered
    // before fireEventForTest returns.
    void onNetworkInterfaceStatusChanged(bool disconnected, bool internet) override {
        calls.push_back({disconnected, internet});
    }
    std::vector<std::pair<bool, bool>> calls;
};

// The same name gives the same GUID in every list, so a link can be recognised in the lists before
// and after a change, wherever it stands in them.
netif::Connection link(const std::string& name, bool internet) {
    return {netif::guidForInterface(name), internet};
}

// Each expected pair is (a link with internet was lost, some link still has internet). Losing a
// link counts both when it vanishes and when it stays without internet: eth gone beside wifi gives
// {true, true}, and wifi turning from true to false gives {true, false}. Links that never had
// internet vanish without a call, a newly appearing internet link gives {false, true}, and a mere
// change of order gives nothing.
TEST_F(NetworkDeviceTest, TheConnectivityDiffTable) {
    using Links = std::vector<netif::Connection>;
    using Calls = std::vector<std::pair<bool, bool>>;
    struct Case {
        const char* name;
        Links before, after;
        Calls calls;
    } cases[] = {
        {"ethernet unplugged, Wi-Fi stays", {link("eth", true), link("wifi", true)}, {link("wifi", true)},
         {{true, true}}},
        {"the only link loses internet", {link("wifi", true)}, {link("wifi", false)}, {{true, false}}},
        {"two links without internet vanish", {link("a", false), link("b", false), link("c", true)},
         {link("c", true)}, {}},
        {"a first internet link appears", {link("a", false)}, {link("a", false), link("b", true)}, {{false, true}}},
        {"no change", {link("a", true), link("b", false)}, {link("b", false), link("a", true)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        // The earlier list must be in place before the monitor is built, since the monitor takes
        // its starting state while it is constructed. The later list is set before the event,
        // which is when the monitor compares the two.
        netif::setConnectionsForTest(c.before);
        // Declared before the monitor, so it is destroyed after it and the monitor's pointer stays
        // valid for the monitor's whole life.
        RecordingObserver observer;
        corvell::ConnectivityMonitorWin monitor(&observer);
        ASSERT_TRUE(monitor.advisedForTest());
        netif::setConnectionsForTest(c.after);
        netif::fireEventForTest(0x40);
        EXPECT_EQ(observer.calls, c.calls);
        // The monitor's map follows the new list even in the rows that make no call; otherwise the
        // next event would be compared with an outdated state.
        EXPECT_EQ(monitor.mapForTest().size(), c.after.size());
        // The summary line is logged for every event, with or without a call to the observer. The
        // flags fired as 0x40 are logged in hexadecimal without a prefix.
        EXPECT_EQ(log_->count("has_conn_internet:"), 1u);
        EXPECT_EQ(log_->count("NUL_CONNECTIVITY : 40"), 1u);
    }
    // The log is cleared at the start of each row, so after the loop it holds only the lines of
    // the "no change" row.
    EXPECT_EQ(log_->count("has_conn_internet:yes some_interface_disconnected:no"), 1u) << "the last case";
}

TEST_F(NetworkDeviceTest, TheSinkAnswersItsTwoInterfacesAndCountsReferences) {
    netif::setConnectionsForTest(std::vector<netif::Connection>{link("a", true)});
    RecordingObserver observer;
    corvell::ConnectivityMonitorWin monitor(&observer);
    corvell::NetworkConnectionEventImpl* sink = monitor.sinkForTest();
    EXPECT_EQ(sink->referencesForTest(), 2u) << "the monitor's and the connection point's";
    void* object = nullptr;
    EXPECT_EQ(sink->queryInterface(netif::kIidUnknown, &object), netif::kOk);
    // The void pointer must equal the address of the events base within the sink, hence the cast
    // before comparing.
    EXPECT_EQ(object, static_cast<netif::NetworkConnectionEvents*>(sink));
    EXPECT_EQ(sink->queryInterface(netif::kIidNetworkConnectionEvents, &object), netif::kOk);
    // Each successful queryInterface takes one reference, so two of them raise 2 to 4. The two
    // releases below return the count that remains and bring it back to 2, leaving the references
    // of the monitor and the connection point intact for the monitor's destruction.
    EXPECT_EQ(sink->referencesForTest(), 4u);
    EXPECT_EQ(sink->release(), 3u);
    EXPECT_EQ(sink->release(), 2u);
    const netif::Guid other = {0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
    // 0x80004002 is E_NOINTERFACE. The object pointer still holds the sink from the call before,
    // so the null check shows that a refusal clears it.
    EXPECT_EQ(sink->queryInterface(other, &object), int32_t(0x80004002));
    EXPECT_EQ(object, nullptr);
    // A property change is answered with success but never reaches the observer; only connectivity
    // events do.
    EXPECT_EQ(sink->networkConnectionPropertyChanged(netif::Guid(), 1), netif::kOk);
    EXPECT_TRUE(observer.calls.empty());
}

TEST_F(NetworkDeviceTest, AMonitorWhoseSetUpFailedStaysSilent) {
    struct Case {
        const char* step;
        const char* warning;
    } cases[] = {{"create", "create CLSID_NetworkListManager failed."},
                 {"connections", "get interface list failed."},
                 {"advise", "Advise failed."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        log_->clear();
        netif::setConnectionsForTest(std::vector<netif::Connection>{link("a", true)});
        // Set before the monitor is built, because the set-up steps run in its constructor.
        netif::failStepForTest(c.step);
        RecordingObserver observer;
        {
            corvell::ConnectivityMonitorWin monitor(&observer);
            EXPECT_FALSE(monitor.advisedForTest());
            EXPECT_EQ(log_->count(c.warning), 1u);
            // The failure is lifted and the only internet link removed before the event fires. A
            // monitor that had been advised would report {true, false} here, so silence shows that
            // the failed set-up left it unsubscribed.
            netif::failStepForTest("");
            netif::setConnectionsForTest(std::vector<netif::Connection>{});
            netif::fireEventForTest();
        }
        // Checked after the monitor is gone, so a call made during its destruction would be caught
        // too.
        EXPECT_TRUE(observer.calls.empty());
    }
}

// No seam is set here, so this needs a machine whose loopback interface holds 127.0.0.1. Its type
// is 24, which the lookup of the adapter record returns as a plain number; only the query for the
// type's name logs the warning, hence a count of one after both calls.
TEST_F(NetworkDeviceTest, TheRealReporterAndMonitorOnThisMachine) {
    corvell::InterfaceInfo info;
    ASSERT_TRUE(InterfaceInfoReporterWin::queryInterfaceInfo(info, "127.0.0.1"));
    EXPECT_EQ(info.ifType, 24u);
    EXPECT_GT(info.mtu, 0u);
    EXPECT_EQ(InterfaceInfoReporterWin::queryConnectedNetworkType("127.0.0.1"), "");
    EXPECT_EQ(log_->count("[Network Interface] Unknown interface type 24"), 1u);
    RecordingObserver observer;
    {
        corvell::ConnectivityMonitorWin monitor(&observer);
        EXPECT_TRUE(monitor.advisedForTest());
        EXPECT_EQ(log_->count("add NetworkListManager succ."), 1u);
    }
    msg::SdkWifiInfo report;
    EXPECT_FALSE(WifiInfoReporterWin::queryWifiInfoProtoBuf(&report, "127.0.0.1"));
    EXPECT_EQ(log_->count("[Wi-Fi] Interface type is not Wi-Fi"), 1u);
    EXPECT_FALSE(report.has_wifi_info());
}

// ---- Wi-Fi ----

class FakeWlan : public netif::Wlan {
public:
    // Counts attempts, including those that fail with openError, so opened can be 1 when there is
    // no handle to close.
    uint32_t openHandle(uint32_t version, uint32_t* negotiated, uintptr_t* handle) override {
        ++opened;
        *negotiated = version;
        *handle = 7;
        return openError;
    }
    uint32_t enumInterfaces(uintptr_t, std::vector<netif::WlanInterface>* list) override {
        *list = interfaces;
        return 0;
    }
    uint32_t interfaceCapability(uintptr_t, const netif::Guid&, netif::WlanCapability* out) override {
        *out = capability;
        return 0;
    }
    uint32_t currentConnection(uintptr_t, const netif::Guid&, netif::WlanConnection* out) override {
        *out = connection;
        return 0;
    }
    // Records the SSID asked for and returns the scripted entries unfiltered, which leaves the
    // choice of the right access point to the reporter.
    uint32_t bssList(uintptr_t, const netif::Guid&, const std::vector<uint8_t>& ssid, int32_t, bool,
                     std::vector<netif::WlanBssEntry>* out) override {
        askedSsid = ssid;
        *out = entries;
        return 0;
    }
    uint32_t close(uintptr_t) override {
        ++closed;
        return 0;
    }

    uint32_t openError = 0;
    std::vector<netif::WlanInterface> interfaces;
    netif::WlanCapability capability;
    netif::WlanConnection connection;
    std::vector<netif::WlanBssEntry> entries;
    std::vector<uint8_t> askedSsid;
    int opened = 0, closed = 0;
};

class WifiReporterTest : public NetworkDeviceTest {
protected:
    // script runs after the base SetUp and is called again by tests that loop over cases; each
    // call makes a new fake, so changes and counters from one case do not leak into the next.
    void SetUp() override {
        NetworkDeviceTest::SetUp();
        script();
    }
    // A connected Wi-Fi link on wlan0 beside a wired eth0.
    void script() {
        netif::setAdaptersForTest(std::vector<netif::Adapter>{adapter("eth0", 6, "10.0.0.2"),
                                                              adapter("wlan0", 71, "192.168.1.20")});
        wlan_ = std::make_shared<FakeWlan>();
        // Another connected interface stands first, so the reporter has to match the GUID of the
        // adapter with the address. Taking the first connected one would describe wlan1.
        netif::WlanInterface other{netif::guidForInterface("wlan1"), L"Other", netif::kWlanStateConnected};
        netif::WlanInterface own{netif::guidForInterface("wlan0"), L"Intel Wi-Fi 6 AX201", netif::kWlanStateConnected};
        wlan_->interfaces = {other, own};
        wlan_->capability.interfaceType = 1;
        wlan_->capability.phyTypes = {4, 7, 8, 10};
        const uint8_t bssid[6] = {0xf0, 0x9f, 0xc2, 0x10, 0x20, 0x30};
        std::copy(bssid, bssid + 6, wlan_->connection.bssid);
        wlan_->connection.ssid = {'h', 'o', 'm', 'e'};
        wlan_->connection.phyType = 10;
        wlan_->connection.rxRate = 1200000;
        wlan_->connection.txRate = 960000;
        wlan_->connection.signalQuality = 88;
        // An entry with default fields comes first, so the entry has to be picked by its BSSID.
        netif::WlanBssEntry stranger;
        netif::WlanBssEntry entry;
        std::copy(bssid, bssid + 6, entry.bssid);
        entry.linkQuality = 77;
        entry.rssi = -48;
        entry.centerFrequencyKhz = 5180000;
        // Three elements, each a tag, a length and that many bytes: tag 0 with "home", tag 45 with
        // two bytes and tag 191 with one. The last two decode to the PHY types 7 and 8.
        entry.informationElements = {0, 4, 'h', 'o', 'm', 'e', 45, 2, 1, 2, 191, 1, 9};
        wlan_->entries = {stranger, entry};
        netif::setWlanForTest(wlan_);
    }
    std::shared_ptr<FakeWlan> wlan_;
};

TEST_F(WifiReporterTest, TheReportOfAConnectedLink) {
    msg::SdkWifiInfo report;
    ASSERT_TRUE(WifiInfoReporterWin::queryWifiInfoProtoBuf(&report, "192.168.1.20"));
    const common::WifiInfo& info = report.wifi_info();
    EXPECT_EQ(info.ssid(), "home");
    EXPECT_EQ(info.bssid(), "f0:9f:c2:10:20:30");
    // The report joins several sources: MAC, friendly name and MTU come from the adapter, the
    // description from the WLAN interface (the adapter's own would be "Wireless wlan0"), the rates
    // and signal quality from the connection, and link quality, RSSI and frequency from the
    // matched BSS entry.
    EXPECT_EQ(info.mac(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(info.friendly_name(), "WLAN");
    EXPECT_EQ(info.description(), "Intel Wi-Fi 6 AX201");
    EXPECT_EQ(info.signal_quality(), 88u);
    EXPECT_EQ(info.link_quality(), 77u);
    EXPECT_EQ(info.rssi(), -48);
    EXPECT_EQ(info.rx_rate(), 1200000u);
    EXPECT_EQ(info.tx_rate(), 960000u);
    EXPECT_EQ(info.mtu(), 1500u);
    EXPECT_EQ(info.current_frequency(), 5180000u);
    EXPECT_EQ(info.center_frequency(), 5180000u);
    // PHY types are reported as bits: 4 is 1, 7 is 8, 8 is 16 and 10 is 32. The connection's type
    // 10 gives 32, the access point's 7 and 8 give 8 + 16 = 24, and the interface's 4, 7, 8 and 10
    // give 57.
    EXPECT_EQ(info.connected_phy(), 32u);
    EXPECT_EQ(info.ap_phy_set(), 24u);
    EXPECT_EQ(info.interface_phy_set(), 1u | 8u | 16u | 32u);
    EXPECT_EQ(wlan_->askedSsid, wlan_->connection.ssid);
    EXPECT_EQ(wlan_->opened, 1);
    EXPECT_EQ(wlan_->closed, 1);
    // The index counts from 0 in the enumerated list, where wlan0 stands second.
    EXPECT_EQ(log_->count("[Wi-Fi] Interface 1 is the desired interface"), 1u);
    EXPECT_EQ(log_->count("[Wi-Fi AP] Access Point Supported PHY Types: 802.11n 802.11ac "), 1u);
    EXPECT_EQ(log_->count("[Wi-Fi NIC] Interface Supported PHY Types: 802.11a 802.11n 802.11ac 802.11ax "), 1u);
    EXPECT_EQ(log_->count("[Wi-Fi NIC] Interface Type: Native 802.11"), 1u);
    EXPECT_EQ(log_->count("[Wi-Fi Connection] Signal Quality: 88%"), 1u);
    EXPECT_EQ(log_->count("[Wi-Fi Connection] RSSI: -48 dBm"), 1u);
}

TEST_F(WifiReporterTest, TheLinkCannotBeDescribed) {
    struct Case {
        const char* name;
        std::function<void(FakeWlan&)> change;
        const char* address;
        const char* line;
    } cases[] = {
        {"a wired adapter", [](FakeWlan&) {}, "10.0.0.2", "[Wi-Fi] Interface type is not Wi-Fi"},
        {"an address of no adapter", [](FakeWlan&) {}, "10.9.9.9", "[Wi-Fi] Cannot query interface info"},
        {"a disconnected interface", [](FakeWlan& w) { w.interfaces[1].state = 0; }, "192.168.1.20",
         "[Wi-Fi] IPV4 address 192.168.1.20 not found"},
        {"no handle", [](FakeWlan& w) { w.openError = 5; }, "192.168.1.20",
         "[Wi-Fi] WlanOpenHandle failed: 0x00000005"},
        {"the BSSID is not listed", [](FakeWlan& w) { w.entries.erase(w.entries.begin() + 1); }, "192.168.1.20",
         "[Wi-Fi] BSS entry not found"},
        {"no elements", [](FakeWlan& w) { w.entries[1].informationElements.clear(); }, "192.168.1.20",
         "[Wi-Fi] IE Raw Data not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        script();
        // Applied to the fresh fake that script has just installed. Index 1 is wlan0 in the
        // interface list and the matching access point in the entry list.
        c.change(*wlan_);
        msg::SdkWifiInfo report;
        EXPECT_FALSE(WifiInfoReporterWin::queryWifiInfoProtoBuf(&report, c.address));
        EXPECT_FALSE(report.has_wifi_info()) << "the report is not touched";
        EXPECT_EQ(log_->count(c.line), 1u);
        // Every failure logs its own reason and then this general line.
        EXPECT_EQ(log_->count("[Wi-Fi] Cannot get Wi-Fi info"), 1u);
        // With openError set, the attempt is counted but no handle exists, so nothing may be
        // closed. Otherwise the two counters must agree, also where the reporter stops before
        // opening.
        EXPECT_EQ(wlan_->closed, wlan_->openError ? 0 : wlan_->opened) << "an opened handle is closed on every way out";
    }
}

// The walk reads a tag, then a length, then skips that many bytes. Tags 35, 45 and 191 give the
// types 10, 7 and 8, in order and with repeats kept; if none is found, the result is a single 0. A
// tag counts as soon as it is read: {45, 200, 1, 2} still gives 7 before the length runs past the
// end, and a final 191 gives 8 with a tag line but no length line.
TEST_F(WifiReporterTest, TheInformationElementWalk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> types;
        size_t tagLines, lengthLines;
    } cases[] = {
        {"45 and 191", {45, 1, 0, 191, 0}, {7, 8}, 2, 2},
        {"no known tag", {0, 2, 'a', 'b', 1, 0}, {0}, 2, 2},
        {"a 2-byte block", {61, 0}, {0}, 1, 1},
        {"a length past the end", {45, 200, 1, 2}, {7}, 1, 1},
        {"a tag as the last byte", {45, 0, 191}, {7, 8}, 2, 1},
        {"802.11ax and repeats", {35, 0, 45, 0, 45, 0}, {10, 7, 7}, 3, 3},
        {"empty", {}, {0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        EXPECT_EQ(WifiInfoReporterWin::decodeInformationElementRawData(c.bytes.data(), uint32_t(c.bytes.size())),
                  c.types);
        EXPECT_EQ(log_->count("[Wi-Fi] IE Tag type: "), c.tagLines);
        EXPECT_EQ(log_->count("[Wi-Fi] IE Tag length: "), c.lengthLines);
    }
    // Each name is followed by a space, the last one included.
    EXPECT_EQ(WifiInfoReporterWin::phyTypeNames({7, 8}), "802.11n 802.11ac ");
    EXPECT_EQ(WifiInfoReporterWin::phyTypeNames({0}), "Unknown ");
}

// A type may have a name but no report bit: 2 is "DSSS" and the lowest 32-bit value is
// "IHV_start", yet both report 0, just like the unknown 3.
TEST_F(WifiReporterTest, TheReportBitsOfThePhyTypes) {
    struct Case {
        int32_t phy;
        uint64_t bit;
        const char* name;
    } cases[] = {{10, 32, "802.11ax"}, {9, 64, "802.11ad"}, {3, 0, "Unknown"},   {8, 16, "802.11ac"},
                 {4, 1, "802.11a"},    {2, 0, "DSSS"},     {int32_t(0x80000000), 0, "IHV_start"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phy);
        script();
        wlan_->connection.phyType = c.phy;
        msg::SdkWifiInfo report;
        ASSERT_TRUE(WifiInfoReporterWin::queryWifiInfoProtoBuf(&report, "192.168.1.20"));
        EXPECT_EQ(report.wifi_info().connected_phy(), c.bit);
        EXPECT_EQ(WifiInfoReporterWin::phyTypeName(c.phy), c.name);
    }
    EXPECT_EQ(WifiInfoReporterWin::interfaceTypeName(0), "Emulated 802.11");
    EXPECT_EQ(WifiInfoReporterWin::interfaceTypeName(7), "Invalid");
    // Groups are padded to full width in upper case, so 0x12 becomes 0012, and the eight trailing
    // bytes are split two and six. MAC addresses, by contrast, are written in lower case.
    EXPECT_EQ(WifiInfoReporterWin::guidToString({0x0000ABCD, 0x12, 0xEF01, {1, 2, 3, 4, 5, 6, 7, 0xFF}}),
              "{0000ABCD-0012-EF01-0102-0304050607FF}");
}

TEST_F(WifiReporterTest, TheProcLayerEndsWithoutElements) {
    CoreTestSupport::TempDir dir;
    CoreTestSupport::writeFile(dir.path() / "wireless",
                               "Inter-| sta-|   Quality        |   Discarded packets\n"
                               " face | tus | link level noise |  nwid  crypt   frag\n"
                               " wlan0: 0000   56.  -54.  -256        0      0      0      0      0        0\n");
    netif::setProcNetForTest("", (dir.path() / "wireless").string());
    // Removes the fake that SetUp installed, so the query reads the written file, while the
    // injected adapters stay in place and still map the address to wlan0.
    netif::setWlanForTest(nullptr);
    corvell::WifiInfoRecord record;
    EXPECT_FALSE(WifiInfoReporterWin::queryWifiInfo(record, "192.168.1.20"));
    EXPECT_EQ(log_->count("[Wi-Fi] Interface 0 is the desired interface"), 1u);
    EXPECT_EQ(log_->count("[Wi-Fi] IE Raw Data not found"), 1u);
    // The record keeps what was read before the missing elements made the query fail: link 56
    // became a quality of 80 and level -54 the RSSI. The protobuf query, in contrast, leaves its
    // report untouched on failure.
    EXPECT_EQ(record.signalQuality, 80u);
    EXPECT_EQ(record.rssi, -54);
}

// The reporter as the core uses it: a report goes to the node as 20020 only for a Wi-Fi link.
class WifiThroughTheCoreTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        makeCore();  // the real reporters
    }
    void TearDown() override {
        // The core's fixture is torn down first, while the injected adapters and WLAN are still in
        // place. This class does not derive from NetworkDeviceTest, so it has to remove the seams
        // it uses itself.
        CoreTest::TearDown();
        netif::setAdaptersForTest(std::nullopt);
        netif::setWlanForTest(nullptr);
    }
};

TEST_F(WifiThroughTheCoreTest, OnlyAWifiLinkIsReportedAndItsSsidBytesStayWhole) {
    netif::setAdaptersForTest(std::vector<netif::Adapter>{adapter("eth0", 6, "10.0.0.2"),
                                                          adapter("wlan0", 71, "192.168.1.20")});
    auto wlan = std::make_shared<FakeWlan>();
    wlan->interfaces = {{netif::guidForInterface("wlan0"), L"Wi-Fi", netif::kWlanStateConnected}};
    std::vector<uint8_t> ssid(32);
    for (size_t i = 0; i < ssid.size(); ++i) {
        // Gives the bytes 0xE0 to 0xFF, which are not valid UTF-8. The zero then put at index 5
        // would cut the name to 5 bytes wherever it was handled as a C string.
        ssid[i] = uint8_t(0xE0 + i);
    }
    ssid[5] = 0;
    wlan->connection.ssid = ssid;
    netif::WlanBssEntry entry;
    // One element without content is enough; an empty list would end the query with "IE Raw Data
    // not found". The entry's BSSID and the connection's are both left at their defaults, so they
    // match.
    entry.informationElements = {45, 0};
    wlan->entries = {entry};
    netif::setWlanForTest(wlan);

    ScriptedConnection* connection = startAccepted();
    core_->onRtcConnectionAddressChanged(connection->id(), "10.0.0.2", "10.0.0.2", 5000, "203.0.113.9",
                                         "127.0.0.1", 9000);
    // The address change is handled in posted work, so the sent packets can be judged only after
    // draining.
    drain();
    EXPECT_TRUE(connection->packetsOf(corvell::CorvellImpl::kWifiInfo).empty()) << "a wired link sends no 20020";
    EXPECT_EQ(log_->count("[Wi-Fi] Interface type is not Wi-Fi"), 1u);

    core_->onRtcConnectionAddressChanged(connection->id(), "192.168.1.20", "192.168.1.20", 5001, "203.0.113.9",
                                         "127.0.0.1", 9000);
    drain();
    const auto packets = connection->packetsOf(corvell::CorvellImpl::kWifiInfo);
    // packetsOf covers the whole life of the connection, so a single packet also confirms that the
    // wired address sent none.
    ASSERT_EQ(packets.size(), 1u);
    msg::SdkWifiInfo report;
    ASSERT_TRUE(packets[0]->getProto(report));
    EXPECT_EQ(report.wifi_info().ssid(), std::string(ssid.begin(), ssid.end()));
    EXPECT_EQ(report.wifi_info().ssid().size(), 32u);
    EXPECT_EQ(report.token(), "token-1");
}

}  // namespace
}  // namespace lumora::test
