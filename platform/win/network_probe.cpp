/*
 * Answers adapter and wireless queries by combining sysfs folders, getifaddrs and a wireless
 * ioctl. The folder names under the root drive both listings, and small attribute files classify
 * each interface. A caller passes an entry from the wireless listing back in to get its network,
 * and the connected flag found there decides whether the driver is asked at all. Apart from the
 * replaceable probe pointer no state is shared, so each call reads the system afresh.
 */
#include "win/network_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/wireless.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace win {

namespace {

constexpr int kArpEther = 1;

// Null stands for the machine's own probe. The pointer is not owned, so an installed probe must
// outlive its use.
std::atomic<NetworkProbe*> installed{nullptr};

// Maps interface names to their first IPv4 address and returns 0 or an errno value. An interface
// without one gets no entry, which listAdapters turns into 0.0.0.0.
int firstIpv4Addresses(QMap<QString, QString>* addresses) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return errno;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may report an entry without an address, so the null test has to come before
        // the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const QString name = QString::fromLocal8Bit(entry->ifa_name);
        if (addresses->contains(name)) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            addresses->insert(name, QString::fromLatin1(text));
        }
    }
    freeifaddrs(list);
    return 0;
}

// Turns "00:1a:ff" into the three bytes 00 1A FF. One part that is not hexadecimal or exceeds FF
// voids the whole result.
QByteArray hardwareBytes(const QString& text) {
    QByteArray bytes;
    for (const QString& part : text.split(':', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 0xFF) {
            return QByteArray();
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

}  // namespace

SystemNetworkProbe::SystemNetworkProbe(const QString& sysfsNetDir) : root(sysfsNetDir) {}

int SystemNetworkProbe::interfaceNames(QStringList* names) const {
    const QDir dir(root);
    // entryList gives an empty list for a missing folder too, so this test keeps a failure apart
    // from a machine without interfaces.
    if (!dir.exists()) {
        return ENOENT;
    }
    *names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    return 0;
}

bool SystemNetworkProbe::isWireless(const QString& name) const {
    return QFileInfo::exists(root + "/" + name + "/wireless") ||
           QFileInfo::exists(root + "/" + name + "/phy80211");
}

QString SystemNetworkProbe::attribute(const QString& name, const char* file) const {
    QFile f(root + "/" + name + "/" + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromLatin1(f.read(256)).trimmed();
}

int SystemNetworkProbe::listAdapters(std::vector<NetworkAdapter>* adapters) {
    QStringList names;
    if (const int error = interfaceNames(&names)) {
        return error;
    }
    QMap<QString, QString> addresses;
    if (const int error = firstIpv4Addresses(&addresses)) {
        return error;
    }
    // Cleared only after both lookups succeed, so the caller's list is untouched when an error is
    // returned.
    adapters->clear();
    for (const QString& name : names) {
        NetworkAdapter adapter;
        const bool physical = QFileInfo::exists(root + "/" + name + "/device");
        // An unreadable type file gives empty text, which toInt turns into 0, so such an adapter
        // counts as Other.
        adapter.type = attribute(name, "type").toInt() == kArpEther && physical && !isWireless(name)
                           ? AdapterType::Ethernet
                           : AdapterType::Other;
        adapter.ipAddress = addresses.value(name, QStringLiteral("0.0.0.0"));
        adapter.hardwareAddress = hardwareBytes(attribute(name, "address"));
        adapter.description = name;
        adapters->push_back(adapter);
    }
    return 0;
}

int SystemNetworkProbe::openWireless() {
    return QDir(root).exists() ? 0 : ENOENT;
}

int SystemNetworkProbe::listWirelessInterfaces(std::vector<WirelessInterface>* interfaces) {
    QStringList names;
    if (const int error = interfaceNames(&names)) {
        return error;
    }
    interfaces->clear();
    for (const QString& name : names) {
        if (isWireless(name)) {
            interfaces->push_back({name, attribute(name, "operstate") == QLatin1String("up")});
        }
    }
    return 0;
}

int SystemNetworkProbe::listWirelessNetworks(const WirelessInterface& wireless,
                                             std::vector<WirelessNetwork>* networks) {
    networks->clear();
    if (!wireless.connected) {
        return 0;
    }
    const QByteArray name = wireless.name.toLocal8Bit();
    // The name must leave room for a terminator, which the zeroed request supplies: with an
    // IFNAMSIZ of 16, at most 15 bytes pass.
    if (name.size() >= IFNAMSIZ) {
        return ENAMETOOLONG;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    iwreq request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.constData(), static_cast<size_t>(name.size()));
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    const int result = ioctl(fd, SIOCGIWESSID, &request);
    // errno is saved before close, which could overwrite it.
    const int error = result < 0 ? errno : 0;
    close(fd);
    if (error != 0) {
        return error;
    }
    // The call writes the actual length back into the request. An SSID may contain zero bytes, so
    // the length, capped to the buffer, decides where it ends.
    const size_t length = std::min<size_t>(request.u.essid.length, IW_ESSID_MAX_SIZE);
    networks->push_back({true, QByteArray(essid, static_cast<int>(length))});
    return 0;
}

NetworkProbe* networkProbe() {
    if (NetworkProbe* probe = installed.load()) {
        return probe;
    }
    // Built on the first call that finds no installed probe, then kept for the life of the
    // program.
    static SystemNetworkProbe system;
    return &system;
}

void setNetworkProbe(NetworkProbe* probe) {
    installed.store(probe);
}

}  // namespace win
