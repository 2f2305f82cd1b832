#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netif/netif.h"

namespace msg {
class SdkWifiInfo;
}

namespace corvell {

struct WifiInfoRecord {
    uint64_t rxRate = 0;  // kbit/s
    uint64_t txRate = 0;
    uint64_t linkQuality = 0;
    uint64_t signalQuality = 0;
    uint64_t currentFrequency = 0;  // kHz
    uint64_t centerFrequency = 0;
    uint64_t mtu = 0;
    int64_t rssi = 0;
    int32_t interfaceType = 0;
    int32_t connectedPhyType = 0;
    std::string bssid;
    std::string ssid;  // the SSID bytes, not converted
    std::string mac;
    std::wstring description;
    std::wstring friendlyName;
    std::vector<int32_t> interfacePhyTypes;
    std::vector<int32_t> apPhyTypes;
};

// Describes the Wi-Fi link that owns a local IPv4 address. Stateless; the core's task thread.
class WifiInfoReporterWin {
public:
    static bool queryWifiInfoProtoBuf(msg::SdkWifiInfo* report, const std::string& ipv4);
    static bool queryWifiInfo(WifiInfoRecord& record, const std::string& ipv4);
    static std::vector<int32_t> decodeInformationElementRawData(const uint8_t* bytes, uint32_t size);
    static void logWifiInfo(const WifiInfoRecord& record);

    static std::string guidToString(const netif::Guid& guid);
    static std::string phyTypeName(int32_t phyType);
    static uint64_t phyTypeBit(int32_t phyType);
    static std::string interfaceTypeName(int32_t type);
    // Each name followed by one space.
    static std::string phyTypeNames(const std::vector<int32_t>& phyTypes);
};

}  // namespace corvell
