/*
 * Answers questions about the processor, maker, memory and graphics adapters from /proc-style and
 * /sys-style folders, the sysinfo call and PCI id lists. Callers reach the facts through
 * machineFacts(), which prefers an installed replacement to the built-in system reader.
 * readMachineRegistryString puts two of these facts behind registry-style key paths. Facts that
 * cannot be read come back as an empty text or 0.
 */
#include "win/machine_facts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>

namespace win {

namespace {

// Not owned: whoever installs an object must keep it alive while it can still be used.
std::atomic<MachineFacts*> installed{nullptr};
std::atomic<quint64> generation{0};

QString readLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Reads at most 4096 bytes, and trimming removes the line's newline. An unreadable file gives
    // an empty text, just as an empty one does.
    return QString::fromUtf8(file.readLine(4096)).trimmed();
}

// Key paths compare without case, "/" and "\" alike, as in the per-user store.
QString normalisedKey(const QString& keyPath) {
    QString key = keyPath.toLower();
    key.replace('/', '\\');
    // One pass is not enough for longer runs: three backslashes become two, and only the next pass
    // leaves one.
    while (key.contains(QStringLiteral("\\\\"))) {
        key.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    while (key.endsWith('\\')) {
        key.chop(1);
    }
    return key;
}

// "0x10de" → "10de".
QString pciId(const QString& text) {
    QString id = text.trimmed().toLower();
    if (id.startsWith(QLatin1String("0x"))) {
        id = id.mid(2);
    }
    return id;
}

}  // namespace

SystemMachineFacts::SystemMachineFacts(const QString& procDir, const QString& sysDir,
                                       const QStringList& pciIdFiles)
    : proc(procDir), sys(sysDir), pciIds(pciIdFiles) {}

QString SystemMachineFacts::processorName() {
    QFile file(proc + QStringLiteral("/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        const int colon = line.indexOf(':');
        // The file repeats this entry for each logical processor; the first one found is returned.
        if (colon > 0 && line.left(colon).trimmed() == QLatin1String("model name")) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return QString();
}

QString SystemMachineFacts::systemManufacturer() {
    return readLine(sys + QStringLiteral("/class/dmi/id/sys_vendor"));
}

quint64 SystemMachineFacts::totalPhysicalMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    // totalram counts units of mem_unit bytes. Widening before the multiplication keeps the
    // product in 64 bits.
    return static_cast<quint64>(info.totalram) * info.mem_unit;
}

quint64 SystemMachineFacts::availablePhysicalMemory() {
    QFile meminfo(proc + QStringLiteral("/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (!line.startsWith("MemAvailable:")) {
            continue;
        }
        // The 13 characters of "MemAvailable:" are cut off and the padding is collapsed, so
        // "MemAvailable:   8000 kB" gives "8000" and "kB", or 8192000 bytes. A bad number or
        // another unit gives 0.
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool ok = false;
        const quint64 kib = parts.value(0).toULongLong(&ok);
        return ok && parts.value(1) == "kB" ? kib * 1024 : 0;
    }
    return 0;
}

bool SystemMachineFacts::listGraphicsAdapters(std::vector<GraphicsAdapter>* adapters) {
    adapters->clear();
    const QDir drm(sys + QStringLiteral("/class/drm"));
    if (!drm.exists()) {
        return true;  // no DRM at all: a machine without graphics adapters
    }
    // Matches "card0" but not connector entries such as "card0-HDMI-A-1", which sit in the same
    // folder.
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    std::vector<std::pair<int, QString>> cards;
    for (const QString& name : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QRegularExpressionMatch match = cardName.match(name);
        if (match.hasMatch() && QFileInfo::exists(drm.filePath(name + QStringLiteral("/device")))) {
            // The number is kept beside the name so that sorting is numeric: card2 comes before
            // card10, which a sort by text would reverse.
            cards.emplace_back(match.captured(1).toInt(), name);
        }
    }
    std::sort(cards.begin(), cards.end());
    for (const auto& card : cards) {
        const QString device = drm.filePath(card.second + QStringLiteral("/device"));
        QString description = pciName(pciId(readLine(device + QStringLiteral("/vendor"))),
                                      pciId(readLine(device + QStringLiteral("/device"))));
        if (description.isEmpty()) {
            // With no name from the id lists, the last part of the driver link's target is used,
            // so a link ending in "/drivers/i915" gives "i915". Failing that, the card's own name
            // is used, so the description is not empty.
            description = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
        }
        if (description.isEmpty()) {
            description = card.second;
        }
        adapters->push_back({description});
    }
    return true;
}

// "<vendor name> <device name>" from the first PCI id list that knows the vendor.
QString SystemMachineFacts::pciName(const QString& vendor, const QString& device) const {
    // In an id list, vendors start at the first column, their devices follow after one tab, and
    // subsystems after two. The scan therefore looks for the vendor first and then reads only the
    // indented lines below it.
    if (vendor.isEmpty()) {
        return QString();
    }
    for (const QString& path : pciIds) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QTextStream in(&file);
        QString line;
        QString vendorName;
        while (in.readLineInto(&line)) {
            if (line.isEmpty() || line.startsWith('#')) {
                continue;
            }
            if (!line.startsWith('\t')) {
                if (!vendorName.isEmpty()) {
                    break;  // past the vendor's devices
                }
                // The two spaces after the id are part of the match, so an id does not match a
                // longer one that begins with it.
                if (line.startsWith(vendor + QStringLiteral("  "))) {
                    vendorName = line.mid(vendor.size()).trimmed();
                }
                continue;
            }
            // Lines with two tabs are skipped because their ids name subsystems, not devices.
            if (!vendorName.isEmpty() && !line.startsWith(QLatin1String("\t\t")) &&
                line.mid(1).startsWith(device + QStringLiteral("  "))) {
                return vendorName + ' ' + line.mid(1 + device.size()).trimmed();
            }
        }
        // The vendor is known but the device is not listed, so the vendor's name alone is returned
        // and later lists are not tried.
        if (!vendorName.isEmpty()) {
            return vendorName;
        }
    }
    return QString();
}

MachineFacts* machineFacts() {
    if (MachineFacts* facts = installed.load()) {
        return facts;
    }
    // Built on the first call that finds nothing installed, then shared by later calls.
    static SystemMachineFacts system;
    return &system;
}

void setMachineFacts(MachineFacts* facts) {
    installed.store(facts);
    // Raised after the store, so a reader that sees the new number also finds the new object.
    // Callers can compare numbers to notice that cached facts are out of date.
    ++generation;
}

quint64 machineFactsGeneration() {
    return generation.load();
}

bool readMachineRegistryString(const QString& keyPath, const QString& name, QString* value) {
    const QString key = normalisedKey(keyPath);
    const QString valueName = name.toLower();
    QString fact;
    // Both sides are lower case with single backslashes, so
    // "HKEY_LOCAL_MACHINE/Hardware/Description/System/CentralProcessor/0/" matches too.
    if (key == QLatin1String("hkey_local_machine\\hardware\\description\\system\\centralprocessor\\0") &&
        valueName == QLatin1String("processornamestring")) {
        fact = machineFacts()->processorName();
    } else if (key == QLatin1String("hkey_local_machine\\hardware\\description\\system\\bios") &&
               valueName == QLatin1String("systemmanufacturer")) {
        fact = machineFacts()->systemManufacturer();
    } else {
        return false;
    }
    // A fact that could not be read counts as a missing value, and *value is left untouched.
    if (fact.isEmpty()) {
        return false;
    }
    *value = fact;
    return true;
}

}  // namespace win
