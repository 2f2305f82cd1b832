#pragma once

// The client's own files for the targets that read them as the client does at start: a Qt
// application on the offscreen platform whose home and XDG folders are a scratch folder, so the
// client's paths point there.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Config/ConfigHeader.h"
#include "fuzz_files.h"

namespace fuzz {

inline void startClientApp(int* argc, char*** argv) {
    const QByteArray home = QByteArray::fromStdString(scratch().string());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication::setApplicationName(QString::fromLatin1(Config::APPLICATION_NAME));
    static QCoreApplication app(*argc, *argv);
}

// Writes the input where the client reads the file from.
inline void put(const QString& path, const uint8_t* data, size_t size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        abort();
    }
}

}  // namespace fuzz
