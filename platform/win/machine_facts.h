#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// Facts about the machine that the system's information calls and its machine-wide registry keys
// give: the processor, the maker, the memory and the graphics adapters.
namespace win {

struct GraphicsAdapter {
    QString description;
};

class MachineFacts {
public:
    virtual ~MachineFacts() = default;
    // The processor's name; empty when the system does not tell it.
    virtual QString processorName() = 0;
    // The maker of the machine; empty when the system does not tell it.
    virtual QString systemManufacturer() = 0;
    // Bytes of physical memory; 0 when the query fails.
    virtual quint64 totalPhysicalMemory() = 0;
    // Bytes of physical memory available for new work; 0 when the system does not tell it.
    virtual quint64 availablePhysicalMemory() { return 0; }
    // The adapters in the system's order. False when they cannot be listed at all.
    virtual bool listGraphicsAdapters(std::vector<GraphicsAdapter>* adapters) = 0;
};

// The facts of this machine: the processor from cpuinfo, the maker from the DMI tables, the memory
// from sysinfo and the adapters from the DRM cards, named after the PCI id list when one is
// installed, else after their driver.
class SystemMachineFacts : public MachineFacts {
public:
    explicit SystemMachineFacts(const QString& procDir = QStringLiteral("/proc"),
                                const QString& sysDir = QStringLiteral("/sys"),
                                const QStringList& pciIdFiles = {
                                    QStringLiteral("/usr/share/misc/pci.ids"),
                                    QStringLiteral("/usr/share/hwdata/pci.ids")});
    QString processorName() override;
    QString systemManufacturer() override;
    quint64 totalPhysicalMemory() override;
    // MemAvailable of meminfo.
    quint64 availablePhysicalMemory() override;
    bool listGraphicsAdapters(std::vector<GraphicsAdapter>* adapters) override;

private:
    QString pciName(const QString& vendor, const QString& device) const;

    QString proc;
    QString sys;
    QStringList pciIds;
};

// The facts in use: the machine's own unless others were installed.
MachineFacts* machineFacts();
// Not owned; null returns to the machine's own. Also makes every cache of the earlier facts stale.
void setMachineFacts(MachineFacts* facts);
// Changes whenever setMachineFacts is called, so that a cache of facts can tell it is stale.
quint64 machineFactsGeneration();

// The machine-wide registry values that describe the machine, answered from the facts in use:
// "ProcessorNameString" under HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\CentralProcessor\0 and
// "SystemManufacturer" under HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\BIOS. False for any other
// value and for a fact the system does not tell.
bool readMachineRegistryString(const QString& keyPath, const QString& name, QString* value);

}  // namespace win
