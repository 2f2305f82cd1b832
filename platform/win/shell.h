#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// What the installer's file helpers ask of the shell: the system-version gate of the shell's icon
// cache and the update of a program's icon resources.
namespace win::shell {

// The icon cache the helpers refresh exists from Windows 10 on; this system answers as an older one.
bool isWindows10OrGreater();
// Tests run the cache helpers by answering true; false returns to the system's own answer.
void setWindows10OrGreaterForTest(bool newer);

constexpr int kResourceIcon = 3;        // RT_ICON
constexpr int kResourceGroupIcon = 14;  // RT_GROUP_ICON

struct Resource {
    int type = 0;
    // The resource's name, or its number when the name is empty.
    QString name;
    int id = 0;
    quint16 language = 0;
    QByteArray data;
};

struct ResourceUpdate;

// A program file here carries no icon resources: a committed update is kept in a record of this
// process that tests read, and the file stays as it is. Null when the file does not exist.
ResourceUpdate* beginUpdateResource(const QString& exePath, bool deleteExisting);
bool updateResource(ResourceUpdate* update, const Resource& resource);
// Ends the update and frees it: discard drops what was written, else it is committed.
bool endUpdateResource(ResourceUpdate* update, bool discard);
// The last error of these calls, as a system error number.
int lastError();

struct CommittedUpdate {
    QString exePath;
    QVector<Resource> resources;
};
QVector<CommittedUpdate> committedResourceUpdates();
void clearCommittedResourceUpdates();

}  // namespace win::shell
