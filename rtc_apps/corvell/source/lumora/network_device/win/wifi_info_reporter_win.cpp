/*
 * Collects the details of the Wi-Fi link behind a local IPv4 address and can pack them into a
 * protobuf report. The address leads to an adapter, the adapter's GUID to a connected WLAN
 * interface, that interface to its current connection, and the connection's BSSID to the access
 * point's BSS entry, whose information elements tell which PHY types it announces. Each step needs
 * the result of the one before, so the first failure ends the query with false. PHY types travel
 * as numbers in the record and become names for the log and bits for the report.
 */
#include "network_device/win/wifi_info_reporter_win.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "common/locale.h"
#include "log.h"
#include "network_device/win/interface_info_reporter_win.h"
#include "wirefly/proto/report.pb.h"

namespace corvell {

namespace {

// A bit of 0 marks a type that has a name but adds nothing to a PHY set.
struct PhyEntry {
    const char* name;
    uint64_t bit;
};

const std::map<uint32_t, PhyEntry>& phyTable() {
    static const std::map<uint32_t, PhyEntry> table = {
        {0, {"Unknown", 0}},       {1, {"FHSS", 0}},          {2, {"DSSS", 0}},
        {4, {"802.11a", 1}},       {5, {"802.11b", 2}},       {6, {"802.11g", 4}},
        {7, {"802.11n", 8}},       {8, {"802.11ac", 16}},     {9, {"802.11ad", 64}},
        {10, {"802.11ax", 32}},    {0x80000000u, {"IHV_start", 0}}, {0xFFFFFFFFu, {"IHV_end", 0}},
    };
    return table;
}

// Element tag -> the PHY type it announces. 35 is the HE capabilities element id of 802.11ax.
const std::map<uint8_t, int32_t>& informationElementTable() {
    // Maps to keys of phyTable: 45 gives 7 (802.11n), 191 gives 8 (802.11ac).
    static const std::map<uint8_t, int32_t> table = {{45, 7}, {191, 8}, {35, 10}};
    return table;
}

const std::map<int32_t, const char*>& interfaceTypeTable() {
    static const std::map<int32_t, const char*> table = {
        {0, "Emulated 802.11"}, {1, "Native 802.11"}, {2, "Invalid"}};
    return table;
}

// Releases what the WLAN layer handed out and closes the handle on every way out.
struct WlanSession {
    netif::Wlan& wlan;
    uintptr_t handle = 0;
    // Set after openHandle succeeded, so a failed open closes nothing. The struct must not be
    // copied once open, as both copies would close the same handle.
    bool open = false;
    ~WlanSession() {
        if (open) {
            wlan.close(handle);
        }
    }
};

}  // namespace

// Gives the braced form in upper-case hex, 38 characters plus the terminator. queryWifiInfo
// compares it exactly with the adapter's name, so braces, dashes and letter case matter.
std::string WifiInfoReporterWin::guidToString(const netif::Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g.data1,
                  unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

// A type missing from the table, such as 3, reads as Unknown, the same as type 0.
std::string WifiInfoReporterWin::phyTypeName(int32_t phyType) {
    auto found = phyTable().find(uint32_t(phyType));
    return found == phyTable().end() ? "Unknown" : found->second.name;
}

uint64_t WifiInfoReporterWin::phyTypeBit(int32_t phyType) {
    auto found = phyTable().find(uint32_t(phyType));
    return found == phyTable().end() ? 0 : found->second.bit;
}

std::string WifiInfoReporterWin::interfaceTypeName(int32_t type) {
    auto found = interfaceTypeTable().find(type);
    // An unlisted type gets the same text as type 2.
    return found == interfaceTypeTable().end() ? "Invalid" : found->second;
}

std::string WifiInfoReporterWin::phyTypeNames(const std::vector<int32_t>& phyTypes) {
    std::string names;
    for (int32_t type : phyTypes) {
        // Each name is followed by a space, the last one too: {7, 8} gives "802.11n 802.11ac ".
        names += phyTypeName(type) + " ";
    }
    return names;
}

// Walks a chain of elements, each a tag byte, a length byte and that many bytes of content. With
// {45, 2, x, y, 191, 0} the tag at 0 adds 7, the length 2 moves the offset from 2 to 4, the tag at
// 4 adds 8, and the walk ends at 6 with {7, 8}.
std::vector<int32_t> WifiInfoReporterWin::decodeInformationElementRawData(const uint8_t* bytes, uint32_t size) {
    const char* fn = "corvell::WifiInfoReporterWin::decodeInformationElementRawData";
    LUMORA_DETAIL(fn, "[Wi-Fi] Decoding IE Raw Data: %u bytes", size);
    std::vector<int32_t> result;
    enum class State { Tag, Length, Skip } state = State::Tag;
    uint32_t offset = 0;
    uint32_t length = 0;
    // Each step reads at most the byte at offset, which is below size; the walk ends as soon as
    // the offset reaches or passes the size, so a length running past the end reads nothing more.
    while (bytes && offset < size) {
        switch (state) {
            case State::Tag: {
                const uint8_t tag = bytes[offset];
                LUMORA_INFO(fn, "[Wi-Fi] IE Tag type: %u", unsigned(tag));
                auto found = informationElementTable().find(tag);
                // The type is added as soon as the tag is seen, so an element cut off after its
                // tag still counts. Repeated tags add repeated types, which merge when the report
                // builds its bit set.
                if (found != informationElementTable().end()) {
                    result.push_back(found->second);
                }
                state = State::Length;
                offset += 1;
                break;
            }
            case State::Length:
                length = bytes[offset];
                LUMORA_INFO(fn, "[Wi-Fi] IE Tag length: %u", length);
                state = State::Skip;
                offset += 1;
                break;
            case State::Skip:
                // The content is stepped over unread. A length of 0 leaves the offset alone, and
                // the next round reads a tag there.
                offset += length;
                state = State::Tag;
                break;
        }
    }
    // Keeps the result non-empty, also for null or empty input; type 0 prints as Unknown and has
    // no bit.
    if (result.empty()) {
        result.push_back(0);
    }
    return result;
}

// The record is filled as the steps succeed, so after a false return it may hold some fields and
// not others. Callers should use it only on true.
bool WifiInfoReporterWin::queryWifiInfo(WifiInfoRecord& record, const std::string& ipv4) {
    const char* fn = "corvell::WifiInfoReporterWin::queryWifiInfo";
    InterfaceInfo adapter;
    if (!InterfaceInfoReporterWin::queryInterfaceInfo(adapter, ipv4)) {
        LUMORA_INFO(fn, "[Wi-Fi] Cannot query interface info");
        return false;
    }
    if (adapter.ifType != 71) {
        LUMORA_INFO(fn, "[Wi-Fi] Interface type is not Wi-Fi");
        return false;
    }
    // Declared before the steps that can fail, so its destructor closes an opened handle at
    // whichever return is taken.
    WlanSession session{netif::wlan()};
    uint32_t negotiated = 0;
    uint32_t error = session.wlan.openHandle(2, &negotiated, &session.handle);
    if (error != 0) {
        LUMORA_WARN(fn, "[Wi-Fi] WlanOpenHandle failed: 0x%08lx", (unsigned long)error);
        return false;
    }
    session.open = true;
    std::vector<netif::WlanInterface> interfaces;
    error = session.wlan.enumInterfaces(session.handle, &interfaces);
    if (error != 0) {
        LUMORA_WARN(fn, "[Wi-Fi] WlanEnumInterfaces failed: 0x%08lx", (unsigned long)error);
        return false;
    }
    const netif::WlanInterface* desired = nullptr;
    // Stops at the first connected interface whose GUID text equals the adapter's; interfaces in
    // other states are passed over before their GUID is formatted.
    for (size_t i = 0; i < interfaces.size() && !desired; ++i) {
        if (interfaces[i].state != netif::kWlanStateConnected) {
            continue;
        }
        const std::string guid = guidToString(interfaces[i].guid);
        LUMORA_INFO(fn, "[Wi-Fi] Interface %lu is connected, GUID: %s", (unsigned long)i, guid.c_str());
        if (guid == adapter.guid) {
            LUMORA_INFO(fn, "[Wi-Fi] Interface %lu is the desired interface", (unsigned long)i);
            // Points into interfaces, which must therefore stay unchanged while desired is in use.
            desired = &interfaces[i];
        }
    }
    if (!desired) {
        LUMORA_WARN(fn, "[Wi-Fi] IPV4 address %s not found", ipv4.c_str());
        return false;
    }
    record.description = desired->description;
    netif::WlanCapability capability;
    error = session.wlan.interfaceCapability(session.handle, desired->guid, &capability);
    if (error != 0) {
        LUMORA_WARN(fn, "[Wi-Fi] WlanGetInterfaceCapability failed: 0x%08lx", (unsigned long)error);
        return false;
    }
    record.interfaceType = capability.interfaceType;
    record.interfacePhyTypes = capability.phyTypes;
    netif::WlanConnection connection;
    error = session.wlan.currentConnection(session.handle, desired->guid, &connection);
    if (error != 0) {
        LUMORA_WARN(fn, "[Wi-Fi] WlanQueryInterface failed: 0x%08lx", (unsigned long)error);
        return false;
    }
    record.rxRate = connection.rxRate;
    record.txRate = connection.txRate;
    record.signalQuality = connection.signalQuality;
    record.connectedPhyType = connection.phyType;
    // An SSID is raw bytes with a length and may contain zeros, so it is copied by size and not as
    // a C string.
    record.ssid.assign(reinterpret_cast<const char*>(connection.ssid.data()), connection.ssid.size());
    record.bssid = InterfaceInfoReporterWin::macAddressToString(connection.bssid);
    std::vector<netif::WlanBssEntry> entries;
    // Asks with the SSID, BSS type and security setting of the current connection. Several access
    // points can share an SSID, so the result still has to be narrowed down by BSSID.
    error = session.wlan.bssList(session.handle, desired->guid, connection.ssid, connection.bssType,
                                 connection.securityEnabled, &entries);
    if (error != 0) {
        LUMORA_WARN(fn, "[Wi-Fi] WlanGetNetworkBssList failed: 0x%08lx", (unsigned long)error);
        return false;
    }
    const netif::WlanBssEntry* entry = nullptr;
    for (const netif::WlanBssEntry& candidate : entries) {
        // Compares the six raw address bytes; the text in record.bssid is not involved.
        if (std::memcmp(candidate.bssid, connection.bssid, 6) == 0) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) {
        LUMORA_WARN(fn, "[Wi-Fi] BSS entry not found");
        return false;
    }
    record.currentFrequency = entry->centerFrequencyKhz;
    record.centerFrequency = entry->centerFrequencyKhz;
    record.linkQuality = entry->linkQuality;
    record.rssi = entry->rssi;
    // Missing elements fail the whole query, although the signal and rate fields are filled by
    // now; the MTU, MAC and friendly name below are not yet.
    if (entry->informationElements.empty()) {
        LUMORA_WARN(fn, "[Wi-Fi] IE Raw Data not found");
        return false;
    }
    std::vector<uint8_t> buffer;
    // Turns a failed copy into an ordinary false, so running out of memory here does not throw at
    // the caller.
    try {
        buffer = entry->informationElements;
    } catch (const std::bad_alloc&) {
        LUMORA_ERROR(fn, "[Wi-Fi] Failed to allocate memory for IE raw data");
        return false;
    }
    record.apPhyTypes = decodeInformationElementRawData(buffer.data(), uint32_t(buffer.size()));
    // These come from the adapter search at the top, as the WLAN calls above are not asked for
    // them.
    record.mtu = adapter.mtu;
    record.mac = adapter.mac;
    record.friendlyName = adapter.friendlyName;
    logWifiInfo(record);
    return true;
}

void WifiInfoReporterWin::logWifiInfo(const WifiInfoRecord& r) {
    const char* fn = "corvell::WifiInfoReporterWin::logWifiInfo";
    using common::locale::wideCharToUtf8;
    using ull = unsigned long long;
    LUMORA_INFO(fn, "[Wi-Fi NIC] Interface Description: %s", wideCharToUtf8(r.description).c_str());
    LUMORA_INFO(fn, "[Wi-Fi NIC] Interface Friendly Name: %s", wideCharToUtf8(r.friendlyName).c_str());
    LUMORA_INFO(fn, "[Wi-Fi NIC] Interface Type: %s", interfaceTypeName(r.interfaceType).c_str());
    LUMORA_INFO(fn, "[Wi-Fi NIC] Interface Supported PHY Types: %s", phyTypeNames(r.interfacePhyTypes).c_str());
    LUMORA_INFO(fn, "[Wi-Fi NIC] Interface MAC Address: %s", r.mac.c_str());
    LUMORA_INFO(fn, "[Wi-Fi AP] Access Point SSID: %s", r.ssid.c_str());
    LUMORA_INFO(fn, "[Wi-Fi AP] Access Point BSSID: %s", r.bssid.c_str());
    LUMORA_INFO(fn, "[Wi-Fi AP] Access Point Supported PHY Types: %s", phyTypeNames(r.apPhyTypes).c_str());
    LUMORA_INFO(fn, "[Wi-Fi Connection] Connected PHY Type: %s", phyTypeName(r.connectedPhyType).c_str());
    // The cast to unsigned long long matches %llu whatever type uint64_t is on the platform.
    LUMORA_INFO(fn, "[Wi-Fi Connection] TX Rate: %llu kbps", ull(r.txRate));
    LUMORA_INFO(fn, "[Wi-Fi Connection] RX Rate: %llu kbps", ull(r.rxRate));
    LUMORA_INFO(fn, "[Wi-Fi Connection] RSSI: %lld dBm", (long long)r.rssi);
    LUMORA_INFO(fn, "[Wi-Fi Connection] Signal Quality: %llu%%", ull(r.signalQuality));
    LUMORA_INFO(fn, "[Wi-Fi Connection] Link Quality: %llu%%", ull(r.linkQuality));
    LUMORA_INFO(fn, "[Wi-Fi Connection] Current Frequency: %llu kHz", ull(r.currentFrequency));
    LUMORA_INFO(fn, "[Wi-Fi Connection] Center Channel Frequency: %llu kHz", ull(r.centerFrequency));
    LUMORA_INFO(fn, "[Wi-Fi Connection] MTU: %llu", ull(r.mtu));
}

bool WifiInfoReporterWin::queryWifiInfoProtoBuf(msg::SdkWifiInfo* report, const std::string& ipv4) {
    WifiInfoRecord record;
    // Runs before the null test on report, so a call with a null report still performs and logs
    // the whole query, then returns false.
    if (!queryWifiInfo(record, ipv4)) {
        LUMORA_INFO("corvell::WifiInfoReporterWin::queryWifiInfoProtoBuf", "[Wi-Fi] Cannot get Wi-Fi info");
        return false;
    }
    if (!report) {
        return false;
    }
    uint64_t apSet = 0, interfaceSet = 0;
    // ORs one bit per type, so order and duplicates do not matter: {7, 8, 10} gives 8 + 16 + 32 =
    // 56, and a list of only unknown types gives 0.
    for (int32_t type : record.apPhyTypes) {
        apSet |= phyTypeBit(type);
    }
    for (int32_t type : record.interfacePhyTypes) {
        interfaceSet |= phyTypeBit(type);
    }
    // mutable_wifi_info creates the submessage if it is absent. It is called after the query
    // succeeded, so a failed call adds none to the report.
    common::WifiInfo* info = report->mutable_wifi_info();
    info->set_ssid(record.ssid);
    info->set_bssid(record.bssid);
    info->set_mac(record.mac);
    info->set_friendly_name(common::locale::wideCharToUtf8(record.friendlyName));
    info->set_description(common::locale::wideCharToUtf8(record.description));
    info->set_signal_quality(record.signalQuality);
    info->set_link_quality(record.linkQuality);
    info->set_rssi(record.rssi);
    info->set_rx_rate(record.rxRate);
    info->set_tx_rate(record.txRate);
    info->set_mtu(record.mtu);
    info->set_current_frequency(record.currentFrequency);
    info->set_center_frequency(record.centerFrequency);
    // Sent as a bit of the same table as the two sets, so a reader can test it against them with a
    // plain AND; an unknown type is sent as 0.
    info->set_connected_phy(phyTypeBit(record.connectedPhyType));
    info->set_ap_phy_set(apSet);
    info->set_interface_phy_set(interfaceSet);
    return true;
}

}  // namespace corvell
