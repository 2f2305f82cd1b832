/*
 * Gathers facts about the machine from Qt and from the win helpers and formats them as short
 * texts. Processor, graphics, memory and screen texts pass through one shared KeptTexts under its
 * mutex, so callers on several threads get whole copies. Only the graphics text is reused between
 * calls; the others are worked out anew. The static helpers that take their facts as arguments
 * hold the formatting and selection rules.
 */
#include "Tool/PcInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkInterface>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>

#include <vector>

#include "win/machine_facts.h"
#include "win/power_status.h"

namespace {

// The kept texts; the step log may compute them first on a pool thread.
struct KeptTexts {
    // Guards the fields below; hold it for reading as well as writing.
    QMutex mutex;
    QString cpu;
    QString gpu;
    // Starts at the greatest value, so that the first generation seen normally counts as a change.
    quint64 gpuGeneration = ~quint64(0);
    QString memory;
    QString screens;
};

KeptTexts& kept() {
    // Made on first use; the language makes this initialisation thread-safe.
    static KeptTexts texts;
    return texts;
}

}  // namespace

QString PcInfo::getHostName() {
    return QSysInfo::machineHostName();
}

QString PcInfo::getSystemType() {
    return QStringLiteral("%1/%2").arg(QSysInfo::kernelType(), QSysInfo::productType());
}

QString PcInfo::getCpuArchitecture() {
    return QSysInfo::currentCpuArchitecture();
}

QString PcInfo::getOsVersion() {
    return QSysInfo::productVersion();
}

QString PcInfo::getKernelVersion() {
    return QSysInfo::kernelVersion();
}

QString PcInfo::getProductType() {
    return QSysInfo::productType();
}

QString PcInfo::getCpuName() {
    QString name;
    win::readMachineRegistryString(
        QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"),
        QStringLiteral("ProcessorNameString"), &name);
    KeptTexts& texts = kept();
    QMutexLocker lock(&texts.mutex);
    texts.cpu = name;
    return texts.cpu;
}

QString PcInfo::getGpuInfo() {
    KeptTexts& texts = kept();
    // Held during the listing too, so that two threads asking at once do not both list the
    // adapters.
    QMutexLocker lock(&texts.mutex);
    const quint64 generation = win::machineFactsGeneration();
    if (texts.gpuGeneration != generation)
        texts.gpu.clear();
    // An empty text is not taken as an answer: after a failed or empty listing the next call tries
    // again.
    if (texts.gpu.isEmpty()) {
        std::vector<win::GraphicsAdapter> adapters;
        if (win::machineFacts()->listGraphicsAdapters(&adapters)) {
            QStringList names;
            for (const win::GraphicsAdapter& adapter : adapters)
                names << adapter.description;
            texts.gpu = names.join(QLatin1Char(','));
        }
        texts.gpuGeneration = generation;
    }
    return texts.gpu;
}

QString PcInfo::memoryText(quint64 availableBytes, quint64 totalBytes) {
    // A double, so the division keeps its fraction: 6174015488 of 8589934592 bytes gives "(5.75 GB
    // / 8.00 GB)".
    const double gib = 1073741824.0;
    return QStringLiteral("(%1 GB / %2 GB)")
        .arg(QString::asprintf("%.2f", availableBytes / gib), QString::asprintf("%.2f", totalBytes / gib));
}

QString PcInfo::getMemoryInfo() {
    win::MachineFacts* facts = win::machineFacts();
    const QString text = memoryText(facts->availablePhysicalMemory(), facts->totalPhysicalMemory());
    KeptTexts& texts = kept();
    QMutexLocker lock(&texts.mutex);
    texts.memory = text;
    return texts.memory;
}

QString PcInfo::firstIpv4(const QList<QHostAddress>& addresses) {
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost))
            return address.toString();
    }
    return QString();
}

QString PcInfo::getIpAddress() {
    return firstIpv4(QNetworkInterface::allAddresses());
}

QString PcInfo::getMacAddress() {
    // Taking the greatest address text makes the choice independent of the order in which
    // interfaces are listed. An interface without an address cannot win, as the comparison is
    // strict.
    QString greatest;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            interface.hardwareAddress() > greatest)
            greatest = interface.hardwareAddress();
    }
    return greatest;
}

QString PcInfo::getLocalHostName() {
    return QHostInfo::localHostName();
}

QString PcInfo::screenText(const QList<QSize>& sizes) {
    // order and counts run in parallel, in order of first appearance. Two screens of 1920 x 1080
    // and one of 2560 x 1440 give "(1920 x 1080) x 2,(2560 x 1440) x 1".
    QList<QSize> order;
    QList<int> counts;
    for (const QSize& size : sizes) {
        const int at = order.indexOf(size);
        if (at < 0) {
            order << size;
            counts << 1;
        } else {
            ++counts[at];
        }
    }
    QStringList groups;
    for (int i = 0; i < order.size(); ++i)
        groups << QStringLiteral("(%1 x %2) x %3").arg(order[i].width()).arg(order[i].height()).arg(counts[i]);
    return groups.join(QLatin1Char(','));
}

QString PcInfo::getScreenInfo() {
    QList<QSize> sizes;
    // Without a GUI application there are no screens to ask, and the text stays empty. Sizes are
    // in device-independent pixels, so a scaled screen reports less than its physical resolution.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* screen : QGuiApplication::screens())
            sizes << screen->geometry().size();
    }
    const QString text = screenText(sizes);
    KeptTexts& texts = kept();
    QMutexLocker lock(&texts.mutex);
    texts.screens = text;
    return texts.screens;
}

bool PcInfo::hasBattery() {
    win::SystemPowerStatus status;
    if (!win::systemPowerStatus(&status))
        return false;
    // In Windows' power status 128 means no system battery and 255 an unknown state; both count as
    // none, as does a failed query.
    return status.BatteryFlag != 128 && status.BatteryFlag != 255;
}

qint64 PcInfo::getDiskSpace(const QString& path, bool free) {
    // Linux paths have no drive: the nearest existing folder of an absolute path stands for it. A
    // relative path names no drive at all.
    if (!QDir::isAbsolutePath(path))
        return 0;
    // cleanPath drops a trailing "/", which would otherwise make absolutePath return the same
    // folder instead of its parent.
    QFileInfo info(QDir::cleanPath(path));
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        // The root is its own parent, which ends the climb. With only "/home/u" present,
        // "/home/u/Games/New" climbs twice.
        if (parent == info.absoluteFilePath())
            return 0;
        info = QFileInfo(parent);
    }
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid() || !storage.isReady())
        return 0;
    // bytesAvailable is what the current user may write, which can be less than all free bytes.
    return free ? storage.bytesAvailable() : storage.bytesTotal();
}
