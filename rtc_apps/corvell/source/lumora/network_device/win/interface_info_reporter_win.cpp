/*
 * Looks up the network adapter that holds a given local IPv4 address and reports its properties or
 * a short name for its link type. Both queries share one search, which lists the adapters and
 * compares their unicast addresses as text. A failed search is logged and ends in false or an
 * empty string.
 */
#include "network_device/win/interface_info_reporter_win.h"

#include <cstdio>
#include <vector>

#include "common/locale.h"
#include "log.h"

namespace corvell {

namespace {

// The adapters of GetAdaptersAddresses with its overflow retry, and the one that owns the address.
bool findAdapter(const std::string& ipv4, const char* fn, bool logSize, netif::Adapter& found) {
    if (ipv4.empty()) {
        LUMORA_WARN(fn, "[Network Interface] IPV4 address is empty");
        return false;
    }
    unsigned long size = 448;
    std::vector<netif::Adapter> adapters;
    uint32_t result = netif::getAdaptersAddresses(&adapters, &size);
    // One retry, through the same size variable, so a larger size written back by the first call
    // takes effect. A second overflow ends in the error branch below.
    if (result == netif::kErrorBufferOverflow) {
        result = netif::getAdaptersAddresses(&adapters, &size);
    }
    if (logSize) {
        LUMORA_DETAIL(fn, "[Network Interface] Memory allocated for GetAdapterAddresses = %lu bytes", size);
    }
    if (result != 0) {
        LUMORA_ERROR(fn, "[Network Interface] GetAdaptersAddresses failed with error: %lu", (unsigned long)result);
        return false;
    }
    for (const netif::Adapter& adapter : adapters) {
        for (const sockaddr_in& address : adapter.unicast) {
            // The comparison is textual, so the caller must spell the address as
            // socketAddressToString does. A failed conversion yields an empty string, which cannot
            // match because an empty ipv4 was refused above. The first match wins.
            if (InterfaceInfoReporterWin::socketAddressToString(address) == ipv4) {
                found = adapter;
                return true;
            }
        }
    }
    LUMORA_WARN(fn, "[Network Interface] IPV4 address %s not found", ipv4.c_str());
    return false;
}

}  // namespace

std::string InterfaceInfoReporterWin::socketAddressToString(const sockaddr_in& address) {
    std::string text;
    const int result = netif::addressToString(address, 22, &text);
    if (result != 0) {
        LUMORA_WARN("corvell::InterfaceInfoReporterWin::socketAddressToString",
                    "WSAAddressToStringA failed with error: %d", result);
        return std::string();
    }
    return text;
}

std::string InterfaceInfoReporterWin::macAddressToString(const uint8_t* bytes, size_t length) {
    // A null pointer gives 00:00:00:00:00:00 and bytes past the sixth are ignored; {0xAA, 0x01,
    // 0x0C} with length 3 gives aa:01:0c:00:00:00.
    uint8_t b[6] = {};
    for (size_t i = 0; i < 6 && bytes && i < length; ++i) {
        b[i] = bytes[i];
    }
    // Six pairs of digits, five colons and the terminator make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

bool InterfaceInfoReporterWin::queryInterfaceInfo(InterfaceInfo& info, const std::string& ipv4) {
    netif::Adapter adapter;
    if (!findAdapter(ipv4, "corvell::InterfaceInfoReporterWin::queryInterfaceInfo", true, adapter)) {
        return false;
    }
    // Filled after the search succeeded, so on false the caller's info is unchanged.
    info.mtu = adapter.mtu;
    info.txRate = adapter.txRate;
    info.rxRate = adapter.rxRate;
    info.ifType = adapter.ifType;
    // The adapter name serves as the GUID; WifiInfoReporterWin compares it with its own GUID text
    // to find the matching WLAN interface.
    info.guid = adapter.adapterName;
    info.mac = macAddressToString(adapter.physicalAddress.data(), adapter.physicalAddress.size());
    info.description = adapter.description;
    info.friendlyName = adapter.friendlyName;
    logInterfaceInfo(info);
    return true;
}

void InterfaceInfoReporterWin::logInterfaceInfo(const InterfaceInfo& info) {
    const char* fn = "corvell::InterfaceInfoReporterWin::logInterfaceInfo";
    // The names are wide strings and %s needs narrow text. The converted temporary lives until the
    // logging statement ends, so its c_str() stays valid for the call.
    LUMORA_INFO(fn, "[Network Interface] Friendly Name: %s", common::locale::wideCharToUtf8(info.friendlyName).c_str());
    LUMORA_INFO(fn, "[Network Interface] Description: %s", common::locale::wideCharToUtf8(info.description).c_str());
    LUMORA_INFO(fn, "[Network Interface] GUID: %s", info.guid.c_str());
    LUMORA_INFO(fn, "[Network Interface] MAC Address: %s", info.mac.c_str());
    LUMORA_INFO(fn, "[Network Interface] MTU: %llu", (unsigned long long)info.mtu);
    LUMORA_INFO(fn, "[Network Interface] TX Rate: %llu bps", (unsigned long long)info.txRate);
    LUMORA_INFO(fn, "[Network Interface] RX Rate: %llu bps", (unsigned long long)info.rxRate);
    LUMORA_INFO(fn, "[Network Interface] Interface Type: %llu", (unsigned long long)info.ifType);
}

std::string InterfaceInfoReporterWin::queryConnectedNetworkType(const std::string& ipv4) {
    netif::Adapter adapter;
    // Passes false to leave out the size record. An empty result can mean that no adapter was
    // found or that its type has no name here.
    if (!findAdapter(ipv4, "corvell::InterfaceInfoReporterWin::queryConnectedNetworkType", false, adapter)) {
        return std::string();
    }
    return toNetworkTypeString(adapter.ifType);
}

std::string InterfaceInfoReporterWin::toNetworkTypeString(uint64_t ifType) {
    const char* fn = "corvell::InterfaceInfoReporterWin::toNetworkTypeString";
    const unsigned long type = (unsigned long)ifType;
    // Accepts 1 to 281. A value inside the range but not listed below, such as 1, also gives an
    // empty string, with a different warning.
    if (ifType == 0 || ifType > 281) {
        LUMORA_WARN(fn, "[Network Interface] Interface type %lu is out of range", type);
        return std::string();
    }
    LUMORA_DETAIL(fn, "[Network Interface] Interface type %lu", type);
    switch (ifType) {
        case 6:
        case 26:
        case 62:
        case 69:
        case 117:
            return "ethernet";
        // The same value queryWifiInfo requires before it opens the WLAN service.
        case 71:
            return "wifi";
        case 243:
        case 244:
            return "2G";
        default:
            LUMORA_WARN(fn, "[Network Interface] Unknown interface type %lu", type);
            return std::string();
    }
}

}  // namespace corvell
