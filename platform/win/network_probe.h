#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The machine's network adapters and wireless interfaces. Failures are errno values, 0 is success.
namespace win {

enum class AdapterType { Ethernet, Other };

struct NetworkAdapter {
    AdapterType type = AdapterType::Other;
    QString ipAddress = QStringLiteral("0.0.0.0");  // the first IPv4 address
    QByteArray hardwareAddress;
    QString description;
};

struct WirelessInterface {
    QString name;
    bool connected = false;
};

struct WirelessNetwork {
    bool connected = false;
    QByteArray ssid;
};

class NetworkProbe {
public:
    virtual ~NetworkProbe() = default;
    virtual int listAdapters(std::vector<NetworkAdapter>* adapters) = 0;
    virtual int openWireless() = 0;
    virtual int listWirelessInterfaces(std::vector<WirelessInterface>* interfaces) = 0;
    virtual int listWirelessNetworks(const WirelessInterface& wireless,
                                     std::vector<WirelessNetwork>* networks) = 0;
};

// Interfaces under a sysfs net folder: wired ones are ARP-type ethernet devices backed by hardware
// (a "device" link) that are not wireless; addresses come from getifaddrs, the connected network's
// SSID from the wireless extensions.
class SystemNetworkProbe : public NetworkProbe {
public:
    explicit SystemNetworkProbe(const QString& sysfsNetDir = QStringLiteral("/sys/class/net"));
    int listAdapters(std::vector<NetworkAdapter>* adapters) override;
    int openWireless() override;
    int listWirelessInterfaces(std::vector<WirelessInterface>* interfaces) override;
    int listWirelessNetworks(const WirelessInterface& wireless,
                             std::vector<WirelessNetwork>* networks) override;

private:
    int interfaceNames(QStringList* names) const;
    bool isWireless(const QString& name) const;
    QString attribute(const QString& name, const char* file) const;

    QString root;
};

// The probe in use: the machine's own unless another was installed.
NetworkProbe* networkProbe();
// Not owned; null returns to the machine's own.
void setNetworkProbe(NetworkProbe* probe);

}  // namespace win
