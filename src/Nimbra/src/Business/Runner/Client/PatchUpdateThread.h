#pragma once

#include <QString>
#include <QThread>

#include <functional>
#include <string>

// The core loader's two patch operations, replaceable so that a test can script their results.
// Both take UTF-8 paths; a negative result is a failure.
struct CorePatchFunctions {
    std::function<int(const std::string& directory, const std::string& zipFile)> updateSdk;
    std::function<int(const std::string& directory)> rollbackSdk;

    // The installed pair; the core loader's own by default.
    static CorePatchFunctions current();
    // Empty members bring the core loader's back. GUI thread, while no installation runs.
    static void install(CorePatchFunctions functions);
};

// Installs one downloaded core patch archive through the core loader, off the GUI thread.
class PatchUpdateThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // Set before start().
    void setArchivePath(const QString& path) { archivePath = path; }
    void setPatchVersion(const QString& version) { patchVersion = version; }
    void setPatchStrategyId(int id) { patchStrategyId = id; }

signals:
    void pathchInstallStart();
    void pathchInstallEnd(bool isSucceed);

protected:
    void run() override;

private:
    QString archivePath;
    QString patchVersion;
    int32_t patchStrategyId = 0;
};
