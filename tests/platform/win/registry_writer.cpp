// Writes count values named <prefix><n> under one key, then takes its share of a value that only
// the first writer may create, and prints it.
#include <QCoreApplication>

#include <cstdio>

#include "win/registry.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Writers");
    for (int n = 0; n < count; ++n) {
        if (!win::writeRegistryString(key, prefix + QString::number(n), prefix)) {
            return 1;
        }
    }
    const QString shared = win::registryStringOrInsert(key, QStringLiteral("shared"), [&] { return prefix; });
    std::printf("%s\n", shared.toUtf8().constData());
    return 0;
}
