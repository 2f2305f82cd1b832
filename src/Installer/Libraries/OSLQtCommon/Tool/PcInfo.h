#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

// The facts about the machine that the installer's reports carry and the free space the install
// page checks. All static; safe from any thread (the screen text needs the Qt application).
class PcInfo : public QObject {
    Q_OBJECT
public:
    static QString getHostName();
    static QString getSystemType();
    static QString getCpuArchitecture();
    static QString getOsVersion();
    static QString getKernelVersion();
    static QString getProductType();
    static QString getCpuName();
    // The graphics adapters joined with ",", listed once per set of machine facts.
    static QString getGpuInfo();
    // "(available GB / total GB)".
    static QString getMemoryInfo();
    static QString getIpAddress();
    static QString getMacAddress();
    static QString getLocalHostName();
    static QString getScreenInfo();
    static bool hasBattery();
    // Bytes free (or in all) on the file system of an absolute path's nearest existing folder; 0 for a
    // relative path.
    static qint64 getDiskSpace(const QString& path, bool free);

    // The parts of the texts above that work on given facts.
    static QString memoryText(quint64 availableBytes, quint64 totalBytes);
    static QString screenText(const QList<QSize>& sizes);
    static QString firstIpv4(const QList<QHostAddress>& addresses);
};
