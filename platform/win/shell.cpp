#include "win/shell.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>

namespace win::shell {

struct ResourceUpdate {
    QString exePath;
    QVector<Resource> resources;
};

namespace {

std::atomic<bool> newerForTest{false};
thread_local int errorNumber = 0;

QMutex& recordMutex() {
    static QMutex mutex;
    return mutex;
}

QVector<CommittedUpdate>& record() {
    static QVector<CommittedUpdate> updates;
    return updates;
}

}  // namespace

bool isWindows10OrGreater() {
    return newerForTest.load();
}

void setWindows10OrGreaterForTest(bool newer) {
    newerForTest.store(newer);
}

ResourceUpdate* beginUpdateResource(const QString& exePath, bool /*deleteExisting*/) {
    if (!QFileInfo(exePath).isFile()) {
        errorNumber = ENOENT;
        return nullptr;
    }
    return new ResourceUpdate{exePath, {}};
}

bool updateResource(ResourceUpdate* update, const Resource& resource) {
    if (update == nullptr) {
        errorNumber = EINVAL;
        return false;
    }
    update->resources.append(resource);
    return true;
}

bool endUpdateResource(ResourceUpdate* update, bool discard) {
    if (update == nullptr) {
        errorNumber = EINVAL;
        return false;
    }
    if (!discard) {
        QMutexLocker lock(&recordMutex());
        record().append({update->exePath, update->resources});
    }
    delete update;
    return true;
}

int lastError() {
    return errorNumber;
}

QVector<CommittedUpdate> committedResourceUpdates() {
    QMutexLocker lock(&recordMutex());
    return record();
}

void clearCommittedResourceUpdates() {
    QMutexLocker lock(&recordMutex());
    record().clear();
}

}  // namespace win::shell
