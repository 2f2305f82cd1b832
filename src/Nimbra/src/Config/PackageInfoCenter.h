#pragma once

#include <QObject>
#include <QString>

#include "App/ConfigData.h"

// The distribution channel of the installed package, from package.ini beside the program.
class PackageInfoCenter : public QObject, public ConfigData {
    Q_OBJECT
public:
    // Created on first use from any thread, never destroyed.
    static PackageInfoCenter* instance();

    // Reads the given package.ini; instance() reads the one beside the program.
    explicit PackageInfoCenter(const QString& path, QObject* parent = nullptr);

    // PackageConfig/PACKAGE_CPS, "ostrel" when absent.
    QString packageCps();
};
