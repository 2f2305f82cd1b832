#pragma once

#include <cstdint>
#include <string>

#include "netif/netif.h"

namespace corvell {

struct InterfaceInfo {
    uint64_t mtu = 0;
    uint64_t txRate = 0;  // bits per second
    uint64_t rxRate = 0;
    uint64_t ifType = 0;
    std::string guid;
    std::string mac;
    std::wstring description;
    std::wstring friendlyName;
};

// Finds the adapter that owns a local IPv4 address. Stateless; any thread.
class InterfaceInfoReporterWin {
public:
    static std::string socketAddressToString(const sockaddr_in& address);
    // "%02x:%02x:%02x:%02x:%02x:%02x" of the first six bytes (zeros where fewer are given).
    static std::string macAddressToString(const uint8_t* bytes, size_t length = 6);
    static bool queryInterfaceInfo(InterfaceInfo& info, const std::string& ipv4);
    static void logInterfaceInfo(const InterfaceInfo& info);
    // "ethernet", "wifi", "2G" or empty.
    static std::string queryConnectedNetworkType(const std::string& ipv4);
    static std::string toNetworkTypeString(uint64_t ifType);
};

}  // namespace corvell
