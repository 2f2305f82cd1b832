/*
 * Reads package settings through the ConfigData base, which the constructor opens on the given
 * path before any value is asked for.
 */
#include "Config/PackageInfoCenter.h"

#include <QCoreApplication>

#include "Config/ConfigHeader.h"

PackageInfoCenter* PackageInfoCenter::instance() {
    // A function-local static is initialised once, even when several threads arrive together.
    static PackageInfoCenter* center = new PackageInfoCenter(
        QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(), QStringLiteral("package.ini")));
    return center;
}

PackageInfoCenter::PackageInfoCenter(const QString& path, QObject* parent) : QObject(parent) {
    open(path);
}

QString PackageInfoCenter::packageCps() {
    return getString(QStringLiteral("PackageConfig"), QStringLiteral("PACKAGE_CPS"),
                     QLatin1String(Config::PACKAGE_CHANNEL));
}
