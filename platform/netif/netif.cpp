#include "netif/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace netif {

const Guid kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Guid kIidNetworkConnectionEvents = {0xDCB00007, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

bool Guid::operator==(const Guid& o) const {
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

namespace {

constexpr unsigned long kBytesPerAdapter = 448;

struct Seam {
    std::mutex mutex;
    std::optional<std::vector<Adapter>> adapters;
    std::optional<std::vector<Connection>> connections;
    std::string failStep;
    std::shared_ptr<Wlan> wlan;
    std::string routeFile, wirelessFile;
};

Seam& seam() {
    static Seam* s = new Seam;
    return *s;
}

uint64_t fnv(const std::string& text, uint64_t basis) {
    uint64_t hash = basis;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    return hash;
}

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool failing(const char* step) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().failStep == step;
}

std::string routeFile() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().routeFile.empty() ? "/proc/net/route" : seam().routeFile;
}

std::string wirelessFile() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().wirelessFile.empty() ? "/proc/net/wireless" : seam().wirelessFile;
}

// Interfaces with an IPv4 default route that is up.
std::vector<std::string> defaultRouteInterfaces() {
    std::vector<std::string> names;
    std::ifstream in(routeFile());
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        unsigned flags = 0;
        if (fields >> name >> destination >> gateway >> std::hex >> flags && destination == "00000000" &&
            (flags & 0x1)) {
            names.push_back(name);
        }
    }
    return names;
}

uint64_t linuxIfType(const std::string& name, unsigned flags) {
    const std::string base = "/sys/class/net/" + name;
    if (flags & IFF_LOOPBACK) {
        return 24;
    }
    if (std::ifstream(base + "/wireless").good() || std::ifstream(base + "/phy80211/name").good()) {
        return 71;
    }
    std::ifstream uevent(base + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") {
            return 243;
        }
    }
    return readLine(base + "/type") == "1" ? 6 : 1;
}

std::vector<Adapter> machineAdapters() {
    std::vector<Adapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return adapters;
    }
    std::map<std::string, size_t> index;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const std::string name = entry->ifa_name ? entry->ifa_name : "";
        if (name.empty()) {
            continue;
        }
        auto found = index.find(name);
        if (found == index.end()) {
            Adapter adapter;
            const std::string base = "/sys/class/net/" + name;
            adapter.mtu = std::strtoull(readLine(base + "/mtu").c_str(), nullptr, 10);
            const long long speed = std::strtoll(readLine(base + "/speed").c_str(), nullptr, 10);
            adapter.txRate = adapter.rxRate = speed > 0 ? uint64_t(speed) * 1000000ull : 0;
            adapter.ifType = linuxIfType(name, entry->ifa_flags);
            adapter.adapterName = guidText(guidForInterface(name));
            unsigned mac[6] = {};
            if (std::sscanf(readLine(base + "/address").c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2],
                            &mac[3], &mac[4], &mac[5]) == 6) {
                for (unsigned byte : mac) {
                    adapter.physicalAddress.push_back(uint8_t(byte));
                }
            }
            adapter.description.assign(name.begin(), name.end());
            adapter.friendlyName = adapter.description;
            found = index.emplace(name, adapters.size()).first;
            adapters.push_back(std::move(adapter));
        }
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            adapters[found->second].unicast.push_back(address);
        }
    }
    freeifaddrs(list);
    return adapters;
}

std::vector<Connection> machineConnections() {
    std::vector<Connection> connections;
    const std::vector<std::string> routed = defaultRouteInterfaces();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return connections;
    }
    std::vector<std::string> seen;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        const std::string name = entry->ifa_name;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            continue;
        }
        seen.push_back(name);
        Connection connection;
        connection.id = guidForInterface(name);
        connection.connectedToInternet = std::find(routed.begin(), routed.end(), name) != routed.end();
        connections.push_back(connection);
    }
    freeifaddrs(list);
    return connections;
}

// Every advised sink of every manager, and the rtnetlink thread that wakes them.
class Advisories {
public:
    uint32_t add(NetworkConnectionEvents* sink, bool watchMachine) {
        std::lock_guard<std::mutex> lock(mutex_);
        sink->addRef();
        const uint32_t cookie = ++lastCookie_;
        sinks_[cookie] = sink;
        if (watchMachine && !thread_.joinable()) {
            startWatching();
        }
        return cookie;
    }
    // The watching thread ends with the last advised sink.
    bool remove(uint32_t cookie) {
        NetworkConnectionEvents* sink = nullptr;
        std::thread ending;
        int netlinkFd = -1, wakeFd = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = sinks_.find(cookie);
            if (found == sinks_.end()) {
                return false;
            }
            sink = found->second;
            sinks_.erase(found);
            if (sinks_.empty() && thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) {
                const uint64_t one = 1;
                (void)!::write(wakeFd_, &one, sizeof one);
                ending = std::move(thread_);
                netlinkFd = netlinkFd_;
                wakeFd = wakeFd_;
                netlinkFd_ = wakeFd_ = -1;
            }
        }
        if (ending.joinable()) {
            ending.join();
            ::close(wakeFd);
            ::close(netlinkFd);
        }
        sink->release();
        return true;
    }
    // One event at a time, as the system's event thread delivers them.
    void fire(uint32_t connectivity) {
        std::lock_guard<std::mutex> firing(fireMutex_);
        std::vector<NetworkConnectionEvents*> sinks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [cookie, sink] : sinks_) {
                sink->addRef();
                sinks.push_back(sink);
            }
        }
        for (NetworkConnectionEvents* sink : sinks) {
            sink->networkConnectionConnectivityChanged(Guid(), connectivity);
            sink->release();
        }
    }

private:
    void startWatching() {
        netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (netlinkFd_ < 0) {
            return;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
        if (::bind(netlinkFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(netlinkFd_);
            netlinkFd_ = -1;
            return;
        }
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
        const int netlinkFd = netlinkFd_, wakeFd = wakeFd_;
        thread_ = std::thread([this, netlinkFd, wakeFd] {
            char buffer[8192];
            for (;;) {
                pollfd fds[2] = {{netlinkFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    continue;
                }
                if (fds[1].revents) {
                    return;
                }
                if (fds[0].revents && ::recv(netlinkFd, buffer, sizeof buffer, 0) > 0) {
                    fire(0);
                }
            }
        });
    }

    std::mutex mutex_;
    std::mutex fireMutex_;
    std::map<uint32_t, NetworkConnectionEvents*> sinks_;
    uint32_t lastCookie_ = 0;
    std::thread thread_;
    int netlinkFd_ = -1;
    int wakeFd_ = -1;
};

Advisories& advisories() {
    static Advisories* a = new Advisories;
    return *a;
}

class LinuxNetworkListManager final : public NetworkListManager {
public:
    ~LinuxNetworkListManager() override {
        for (uint32_t cookie : cookies_) {
            advisories().remove(cookie);
        }
    }
    HResult getNetworkConnections(std::vector<Connection>* connections) override {
        if (!connections || failing("connections")) {
            return kFail;
        }
        std::optional<std::vector<Connection>> injected;
        {
            std::lock_guard<std::mutex> lock(seam().mutex);
            injected = seam().connections;
        }
        *connections = injected ? *injected : machineConnections();
        return kOk;
    }
    HResult advise(NetworkConnectionEvents* sink, uint32_t* cookie) override {
        if (!sink || !cookie || failing("advise")) {
            return kFail;
        }
        bool injected;
        {
            std::lock_guard<std::mutex> lock(seam().mutex);
            injected = seam().connections.has_value();
        }
        *cookie = advisories().add(sink, !injected);
        cookies_.push_back(*cookie);
        return kOk;
    }
    HResult unadvise(uint32_t cookie) override {
        auto found = std::find(cookies_.begin(), cookies_.end(), cookie);
        if (found == cookies_.end()) {
            return kFail;
        }
        cookies_.erase(found);
        return advisories().remove(cookie) ? kOk : kFail;
    }

private:
    std::vector<uint32_t> cookies_;
};

// WLAN from /proc/net/wireless: link quality and level only.
class ProcWlan final : public Wlan {
public:
    uint32_t openHandle(uint32_t clientVersion, uint32_t* negotiated, uintptr_t* handle) override {
        if (clientVersion < 1 || clientVersion > 2 || !handle) {
            return kErrorInvalidParameter;
        }
        if (negotiated) {
            *negotiated = clientVersion;
        }
        *handle = 1;
        return kErrorSuccess;
    }
    uint32_t enumInterfaces(uintptr_t, std::vector<WlanInterface>* interfaces) override {
        if (!interfaces) {
            return kErrorInvalidParameter;
        }
        interfaces->clear();
        for (const Line& line : read()) {
            WlanInterface interface;
            interface.guid = guidForInterface(line.name);
            interface.description.assign(line.name.begin(), line.name.end());
            interface.state = line.link > 0 ? kWlanStateConnected : 0;
            interfaces->push_back(interface);
        }
        return kErrorSuccess;
    }
    uint32_t interfaceCapability(uintptr_t, const Guid& guid, WlanCapability* capability) override {
        if (!capability || !find(guid)) {
            return kErrorNotFound;
        }
        *capability = WlanCapability();
        return kErrorSuccess;
    }
    uint32_t currentConnection(uintptr_t, const Guid& guid, WlanConnection* connection) override {
        std::optional<Line> line = find(guid);
        if (!connection || !line) {
            return kErrorNotFound;
        }
        *connection = WlanConnection();
        connection->state = line->link > 0 ? kWlanStateConnected : 0;
        connection->signalQuality = uint32_t(std::min(100.0, std::max(0.0, line->link * 100.0 / 70.0)));
        return kErrorSuccess;
    }
    uint32_t bssList(uintptr_t, const Guid& guid, const std::vector<uint8_t>&, int32_t, bool,
                     std::vector<WlanBssEntry>* entries) override {
        std::optional<Line> line = find(guid);
        if (!entries || !line) {
            return kErrorNotFound;
        }
        WlanBssEntry entry;
        entry.linkQuality = uint32_t(std::min(100.0, std::max(0.0, line->link * 100.0 / 70.0)));
        entry.rssi = int32_t(line->level);
        entries->assign(1, entry);
        return kErrorSuccess;
    }
    uint32_t close(uintptr_t) override { return kErrorSuccess; }

private:
    struct Line {
        std::string name;
        double link = 0;
        double level = 0;
    };
    std::vector<Line> read() const {
        std::vector<Line> lines;
        std::ifstream in(wirelessFile());
        std::string text;
        while (std::getline(in, text)) {
            const size_t colon = text.find(':');
            if (colon == std::string::npos || text.find('|') != std::string::npos) {
                continue;
            }
            Line line;
            line.name = text.substr(0, colon);
            line.name.erase(0, line.name.find_first_not_of(' '));
            std::istringstream fields(text.substr(colon + 1));
            std::string status;
            if (fields >> status >> line.link >> line.level) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::optional<Line> find(const Guid& guid) const {
        for (const Line& line : read()) {
            if (guidForInterface(line.name) == guid) {
                return line;
            }
        }
        return std::nullopt;
    }
};

}  // namespace

Guid guidForInterface(const std::string& name) {
    const uint64_t a = fnv(name, 0xcbf29ce484222325ull);
    const uint64_t b = fnv(name, 0x84222325cbf29ce4ull);
    Guid guid;
    guid.data1 = uint32_t(a >> 32);
    guid.data2 = uint16_t(a >> 16);
    guid.data3 = uint16_t(a);
    for (int i = 0; i < 8; ++i) {
        guid.data4[i] = uint8_t(b >> (8 * i));
    }
    return guid;
}

std::string guidText(const Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g.data1,
                  unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

uint32_t getAdaptersAddresses(std::vector<Adapter>* adapters, unsigned long* bufferBytes) {
    if (!adapters || !bufferBytes) {
        return kErrorInvalidParameter;
    }
    std::optional<std::vector<Adapter>> injected;
    {
        std::lock_guard<std::mutex> lock(seam().mutex);
        injected = seam().adapters;
    }
    std::vector<Adapter> found = injected ? *injected : machineAdapters();
    const unsigned long needed = std::max<unsigned long>(1, found.size()) * kBytesPerAdapter;
    if (*bufferBytes < needed) {
        *bufferBytes = needed;
        return kErrorBufferOverflow;
    }
    *adapters = std::move(found);
    return kErrorSuccess;
}

int addressToString(const sockaddr_in& address, size_t bufferLength, std::string* text) {
    char buffer[INET_ADDRSTRLEN];
    if (address.sin_family != AF_INET) {
        return 10047;  // WSAEAFNOSUPPORT
    }
    if (!::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer)) {
        return 10022;  // WSAEINVAL
    }
    std::string result = buffer;
    if (address.sin_port != 0) {
        result += ":" + std::to_string(ntohs(address.sin_port));
    }
    if (result.size() + 1 > bufferLength) {
        return 10014;  // WSAEFAULT
    }
    if (text) {
        *text = result;
    }
    return 0;
}

bool hasDefaultRoute() {
    return !defaultRouteInterfaces().empty();
}

HResult NetworkListManager::create(std::shared_ptr<NetworkListManager>* manager) {
    if (!manager || failing("create")) {
        return kFail;
    }
    *manager = std::make_shared<LinuxNetworkListManager>();
    return kOk;
}

Wlan& wlan() {
    static ProcWlan proc;
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().wlan ? *seam().wlan : static_cast<Wlan&>(proc);
}

void setAdaptersForTest(std::optional<std::vector<Adapter>> adapters) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().adapters = std::move(adapters);
}

void setConnectionsForTest(std::optional<std::vector<Connection>> connections) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().connections = std::move(connections);
}

void fireEventForTest(uint32_t connectivity) {
    advisories().fire(connectivity);
}

void failStepForTest(std::string step) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().failStep = std::move(step);
}

void setWlanForTest(std::shared_ptr<Wlan> wlan) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().wlan = std::move(wlan);
}

void setProcNetForTest(std::string routeFile, std::string wirelessFile) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().routeFile = std::move(routeFile);
    seam().wirelessFile = std::move(wirelessFile);
}

}  // namespace netif
