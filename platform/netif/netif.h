#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the core asks of the machine's network links, standing in for IP Helper, the address text,
// the Network List Manager and WLAN. On Linux the adapters come from getifaddrs and
// /sys/class/net, "internet" means the interface carries a default IPv4 route, the change events
// come from an rtnetlink thread, and WLAN reads /proc/net/wireless (without BSS or IE data).
namespace netif {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = int32_t(0x80004005);
constexpr HResult kNoInterface = int32_t(0x80004002);
constexpr HResult kNotInitialized = int32_t(0x800401F0);  // CO_E_NOTINITIALIZED
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorBufferOverflow = 111;
constexpr uint32_t kErrorNotFound = 1168;
constexpr uint32_t kErrorInvalidParameter = 87;

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid& o) const;
};
// The GUID that stands for a Linux interface, the same for the adapter and its WLAN interface.
Guid guidForInterface(const std::string& name);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
std::string guidText(const Guid& guid);

// One adapter as GetAdaptersAddresses(AF_INET) describes it.
struct Adapter {
    uint64_t mtu = 0;
    uint64_t txRate = 0;  // bits per second
    uint64_t rxRate = 0;
    uint64_t ifType = 0;  // 6 ethernet, 24 loopback, 71 IEEE 802.11, 243 WWAN
    std::string adapterName;  // the GUID text
    std::vector<uint8_t> physicalAddress;
    std::wstring description;
    std::wstring friendlyName;
    std::vector<sockaddr_in> unicast;
};
// The first call is given `bufferBytes`; when the adapters need more it answers
// kErrorBufferOverflow with the size they need in `bufferBytes`, as GetAdaptersAddresses does.
uint32_t getAdaptersAddresses(std::vector<Adapter>* adapters, unsigned long* bufferBytes);
// WSAAddressToStringA for an IPv4 address without port: 0, or the socket error (WSAEFAULT 10014
// when the text does not fit `bufferLength` characters with its NUL).
int addressToString(const sockaddr_in& address, size_t bufferLength, std::string* text);

// True when an IPv4 default route is up (/proc/net/route).
bool hasDefaultRoute();

// ---- Network List Manager ----
struct Connection {
    Guid id;
    bool connectedToInternet = false;
};

// INetworkConnectionEvents, with its IUnknown part.
class NetworkConnectionEvents {
public:
    virtual HResult queryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual HResult networkConnectionConnectivityChanged(const Guid& connectionId, uint32_t connectivity) = 0;
    virtual HResult networkConnectionPropertyChanged(const Guid& connectionId, uint32_t flags) = 0;

protected:
    virtual ~NetworkConnectionEvents() = default;
};

extern const Guid kIidUnknown;
extern const Guid kIidNetworkConnectionEvents;

class NetworkListManager {
public:
    // CoCreateInstance(CLSID_NetworkListManager).
    static HResult create(std::shared_ptr<NetworkListManager>* manager);
    virtual ~NetworkListManager() = default;
    virtual HResult getNetworkConnections(std::vector<Connection>* connections) = 0;
    // The connection point of INetworkConnectionEvents: advise holds a reference on the sink until
    // unadvise. Events arrive on the manager's own thread, one at a time.
    virtual HResult advise(NetworkConnectionEvents* sink, uint32_t* cookie) = 0;
    virtual HResult unadvise(uint32_t cookie) = 0;
};

// ---- WLAN ----
constexpr uint32_t kWlanStateConnected = 1;

struct WlanInterface {
    Guid guid;
    std::wstring description;
    uint32_t state = 0;
};
struct WlanCapability {
    int32_t interfaceType = 1;
    std::vector<int32_t> phyTypes;
};
struct WlanConnection {
    uint32_t state = 0;
    std::vector<uint8_t> ssid;  // up to 32 bytes, as long as the SSID length says
    int32_t bssType = 1;
    uint8_t bssid[6] = {};
    int32_t phyType = 0;
    uint32_t rxRate = 0;  // kbit/s
    uint32_t txRate = 0;
    uint32_t signalQuality = 0;
    bool securityEnabled = false;
};
struct WlanBssEntry {
    uint8_t bssid[6] = {};
    uint32_t linkQuality = 0;
    int32_t rssi = 0;
    uint32_t centerFrequencyKhz = 0;
    std::vector<uint8_t> informationElements;
};

class Wlan {
public:
    virtual ~Wlan() = default;
    virtual uint32_t openHandle(uint32_t clientVersion, uint32_t* negotiated, uintptr_t* handle) = 0;
    virtual uint32_t enumInterfaces(uintptr_t handle, std::vector<WlanInterface>* interfaces) = 0;
    virtual uint32_t interfaceCapability(uintptr_t handle, const Guid& interface, WlanCapability* capability) = 0;
    virtual uint32_t currentConnection(uintptr_t handle, const Guid& interface, WlanConnection* connection) = 0;
    virtual uint32_t bssList(uintptr_t handle, const Guid& interface, const std::vector<uint8_t>& ssid,
                             int32_t bssType, bool securityEnabled, std::vector<WlanBssEntry>* entries) = 0;
    virtual uint32_t close(uintptr_t handle) = 0;
};
// The WLAN layer in use: /proc/net/wireless unless a test set one.
Wlan& wlan();

// ---- the seam ----
void setAdaptersForTest(std::optional<std::vector<Adapter>> adapters);
// Connections the manager reports instead of the machine's; fireEventForTest calls every advised
// sink's connectivity callback on the calling thread.
void setConnectionsForTest(std::optional<std::vector<Connection>> connections);
void fireEventForTest(uint32_t connectivity = 0);
// The step that fails: "create", "connections", "advise".
void failStepForTest(std::string step);
void setWlanForTest(std::shared_ptr<Wlan> wlan);
// The files that stand for /proc/net/route and /proc/net/wireless (those when empty).
void setProcNetForTest(std::string routeFile, std::string wirelessFile);

}  // namespace netif
