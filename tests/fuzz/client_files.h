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

#include <spdlog/spdlog.h>

#include "Config/ConfigHeader.h"
#include "fuzz_files.h"

namespace fuzz {

// App is QApplication for the targets that drive the client's pages.
template <typename App = QCoreApplication>
void startClientApp(int* argc, char*** argv) {
    const QByteArray home = QByteArray::fromStdString(scratch().string());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The client's log lines would cost more than the parsing they report on.
    spdlog::set_level(spdlog::level::off);
    QCoreApplication::setApplicationName(QString::fromLatin1(Config::APPLICATION_NAME));
    // Never destroyed: at exit the offscreen platform's GL context may already be gone.
    static App* app = new App(*argc, *argv);
    (void)app;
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
