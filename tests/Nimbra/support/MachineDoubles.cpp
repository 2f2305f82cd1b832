/*
 * Puts scripted machine facts and a scripted network probe in place of the real sources:
 * constructors register the object, destructors register null. Two of one kind must not overlap,
 * since the first to end would unregister the other.
 */
#include "MachineDoubles.h"

namespace BusinessTest {

MachineFactsDouble::MachineFactsDouble() {
    win::setMachineFacts(this);
}

MachineFactsDouble::~MachineFactsDouble() {
    win::setMachineFacts(nullptr);
}

bool MachineFactsDouble::listGraphicsAdapters(std::vector<win::GraphicsAdapter>* list) {
    list->clear();
    for (const QString& description : adapters) {
        list->push_back({description});
    }
    return true;
}

NetworkProbeDouble::NetworkProbeDouble(bool wifi) : wifi(wifi) {
    win::setNetworkProbe(this);
}

NetworkProbeDouble::~NetworkProbeDouble() {
    win::setNetworkProbe(nullptr);
}

int NetworkProbeDouble::listAdapters(std::vector<win::NetworkAdapter>* adapters) {
    adapters->clear();
    return 0;
}

// The only query that looks at wifi: false still reports success, with an empty list.
int NetworkProbeDouble::listWirelessInterfaces(std::vector<win::WirelessInterface>* interfaces) {
    interfaces->clear();
    if (wifi) {
        interfaces->push_back({QStringLiteral("wlan0"), true});
    }
    return 0;
}

// Gives the same single network for whichever interface is asked about.
int NetworkProbeDouble::listWirelessNetworks(const win::WirelessInterface&,
                                             std::vector<win::WirelessNetwork>* networks) {
    networks->clear();
    networks->push_back({true, QByteArray("test-net")});
    return 0;
}

}  // namespace BusinessTest
