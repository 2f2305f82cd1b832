#pragma once

#include <QSet>
#include <QString>

#include <vector>

#include "Config/FunctionSwitchCenter.h"
#include "win/machine_facts.h"
#include "win/network_probe.h"

// Scripted stand-ins for the machine and the feature switches, each in place while it lives.
namespace BusinessTest {

// The machine's facts as the test writes them; no adapter by default.
class MachineFactsDouble : public win::MachineFacts {
public:
    MachineFactsDouble();
    ~MachineFactsDouble() override;
    MachineFactsDouble(const MachineFactsDouble&) = delete;
    MachineFactsDouble& operator=(const MachineFactsDouble&) = delete;

    QString processorName() override { return processor; }
    QString systemManufacturer() override { return manufacturer; }
    quint64 totalPhysicalMemory() override {
        ++memoryQueries;
        return memory;
    }
    bool listGraphicsAdapters(std::vector<win::GraphicsAdapter>* adapters) override;

    QString processor = QStringLiteral("Test CPU @ 3.00GHz");
    QString manufacturer = QStringLiteral("Test Maker");
    quint64 memory = quint64(16) << 30;
    std::vector<QString> adapters;
    int memoryQueries = 0;
};

// A machine with a connected Wi-Fi interface and no wired adapter, or with neither.
class NetworkProbeDouble : public win::NetworkProbe {
public:
    explicit NetworkProbeDouble(bool wifi);
    ~NetworkProbeDouble() override;
    NetworkProbeDouble(const NetworkProbeDouble&) = delete;
    NetworkProbeDouble& operator=(const NetworkProbeDouble&) = delete;

    int listAdapters(std::vector<win::NetworkAdapter>* adapters) override;
    int openWireless() override { return 0; }
    int listWirelessInterfaces(std::vector<win::WirelessInterface>* interfaces) override;
    int listWirelessNetworks(const win::WirelessInterface& wireless,
                             std::vector<win::WirelessNetwork>* networks) override;

    bool wifi;
};

// Feature switches: every function enabled except the shielded ones. Not installed by itself: hand
// it to a NimbraApp::ComponentScope.
class FunctionSwitchCenterDouble : public FunctionSwitchCenter {
public:
    bool isFunctionEnabled(int id) override { return !shielded.contains(id); }
    QSet<int> shielded;
};

}  // namespace BusinessTest
