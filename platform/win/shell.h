#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// What the installer asks of the shell: the system-version gate of the shell's icon cache, the update
// of a program's icon resources, the special folders, shortcuts as XDG desktop entries, the shell
// refresh and the expansion of environment names.
namespace win::shell {

// The user's desktop (XDG desktop folder), the Programs folder ($XDG_DATA_HOME/applications) and
// the autostart folder ($XDG_CONFIG_HOME/autostart).
QString desktopFolder();
QString programsFolder();
QString autostartFolder();

// A shortcut: an XDG desktop entry at path that starts target with no arguments in workingDir. False
// when the file cannot be written.
bool writeShortcut(const QString& path, const QString& name, const QString& target, const QString& workingDir,
                   const QString& icon);
// target as one argument of an Exec line, quoted and escaped by the desktop-entry rules.
QString execArgument(const QString& target);
// A desktop-entry string value: backslash and control characters escaped.
QString entryValue(const QString& text);
// The Exec line's argument of an entry written by writeShortcut, unquoted; empty when there is none.
QString shortcutTarget(const QString& path);

// The shell refresh: desktop menus watch their folders, so it is only recorded.
void notifyAssociationsChanged();
void broadcastSettingChange(const QString& area);
QStringList shellRefreshes();
void clearShellRefreshes();

// "%NAME%" replaced by the variable's value; "%ProgramW6432%" is $HOME/.local/opt when unset. Unknown
// names stay as they are. At most maxChars characters are returned.
QString expandEnvironmentStrings(const QString& text, int maxChars = 260);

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
