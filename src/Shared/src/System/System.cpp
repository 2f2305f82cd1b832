/*
 * Decides whether the machine counts as wired or on Wi-Fi, and formats a speed for display. Both
 * checks read adapters through the network probe and treat a failed query as not connected. Wi-Fi
 * is asked first and the wired check matters only when it is connected, so a machine with neither,
 * or with a failing wireless query, is reported as Ethernet.
 */
#include "System/System.h"

#include <vector>

#include "Logging/Logging.h"
#include "win/network_probe.h"

namespace System {

namespace {

// Hardware address parts as upper-case hex without separators, the form isEthernetConnected()
// gives the address it tests.
const char* const kVirtualMachineVendors[] = {"000569", "000C29", "005056", "001C42",
                                              "0003FF", "000F4B", "00163E", "080027"};

bool isVirtualMachineAddress(const QString& mac) {
    for (const char* vendor : kVirtualMachineVendors) {
        if (mac.contains(QLatin1String(vendor))) {
            return true;
        }
    }
    return false;
}

}  // namespace

NetworkType networkType() {
    if (isWifiConnected()) {
        // With both connected the wired link wins.
        return isEthernetConnected() ? NetworkType::Ethernet : NetworkType::Wifi;
    }
    LOG_INFO("connected ethernet: wifi not connected, so we define this is ethernet");
    return NetworkType::Ethernet;
}

bool isEthernetConnected() {
    std::vector<win::NetworkAdapter> adapters;
    if (win::networkProbe()->listAdapters(&adapters) != 0) {
        LOG_WARN("GetAdaptersInfo failed with error ");
        return false;
    }
    bool connected = false;
    for (const win::NetworkAdapter& adapter : adapters) {
        if (adapter.type != win::AdapterType::Ethernet || adapter.ipAddress == QLatin1String("0.0.0.0")) {
            continue;
        }
        // toHex() yields lower-case digits and the comparison is case-sensitive: the bytes 00 0c
        // 29 must become "000C29" to match the table.
        const QString mac = QString::fromLatin1(adapter.hardwareAddress.toHex().toUpper());
        if (isVirtualMachineAddress(mac)) {
            continue;
        }
        LOG_INFO("connected ethernet: {}", adapter.description);
        // The loop goes on after a match so that each connected adapter gets into the log.
        connected = true;
    }
    return connected;
}

bool isWifiConnected() {
    win::NetworkProbe* probe = win::networkProbe();
    // The probe's calls return 0 for success, so a non-zero value is the error code and enters the
    // branch.
    if (const int error = probe->openWireless()) {
        LOG_WARN("WlanOpenHandle failed with error: {}", error);
        return false;
    }
    std::vector<win::WirelessInterface> interfaces;
    if (const int error = probe->listWirelessInterfaces(&interfaces)) {
        LOG_WARN("WlanEnumInterfaces failed with error: {}.", error);
        return false;
    }
    bool connected = false;
    for (const win::WirelessInterface& wireless : interfaces) {
        // The interface's own state is taken before its networks are listed, so it still counts
        // when that listing fails and the loop moves on.
        connected = connected || wireless.connected;
        std::vector<win::WirelessNetwork> networks;
        if (const int error = probe->listWirelessNetworks(wireless, &networks)) {
            LOG_WARN("WlanGetAvailableNetworkList failed with error: {}", error);
            continue;
        }
        for (const win::WirelessNetwork& network : networks) {
            if (!network.connected) {
                continue;
            }
            // A network may be connected without a name; it is left out of the log but still
            // counts.
            if (!network.ssid.isEmpty()) {
                LOG_INFO("connected wifi: {}", QString::fromLatin1(network.ssid));
            }
            connected = true;
        }
    }
    return connected;
}

}  // namespace System

QString formatSpeedText(double megabitsPerSecond) {
    // Megabits to kilobytes: times 1024, then an eighth for bits to bytes. 2 Mbit/s gives 2 * 1024
    // * 0.125 = 256, shown as "256KB/s".
    const double kilobytes = megabitsPerSecond * 1024 * 0.125;
    if (kilobytes < 1000) {
        return QStringLiteral("%1KB/s").arg(kilobytes, 0, 'f', 0);
    }
    // The switch comes at 1000 KB while a megabyte is counted as 1024, so the smallest value here,
    // 7.8125 Mbit/s, is 0.98 and shows as "1.0MB/s". 100 Mbit/s shows as "12.5MB/s".
    return QStringLiteral("%1MB/s").arg(megabitsPerSecond * 0.125, 0, 'f', 1);
}
