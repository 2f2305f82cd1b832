#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The per-user registry: text and number values by key path ("HKEY_CURRENT_USER\Software\...") and value
// name, kept in one file in the user's config folder. Key paths and names compare without case,
// "/" and "\" alike. Safe across threads and processes.
namespace win {

QString registryFilePath();

// False when the key or the value is missing or the store cannot be read.
bool readRegistryString(const QString& keyPath, const QString& name, QString* value);
// False when the store cannot be written; an unreadable store is left as it is.
bool writeRegistryString(const QString& keyPath, const QString& name, const QString& value);
// False when the key or the value is missing, is not a number or the store cannot be read.
bool readRegistryNumber(const QString& keyPath, const QString& name, qint64* value);
bool writeRegistryNumber(const QString& keyPath, const QString& name, qint64 value);
// Removes the value; true when it is gone afterwards (also when it was never there).
bool removeRegistryValue(const QString& keyPath, const QString& name);
// Values of the current user's Run key also stand as desktop-session autostart entries
// ($XDG_CONFIG_HOME/autostart/<name>.desktop, Exec the quoted program path), written and removed
// with the value.
QString autostartEntryPath(const QString& name);
// The value names of a key, as first written, in the order they were first written.
QStringList registryValueNames(const QString& keyPath);
// The stored value; when it is missing or empty, make() is stored and returned, so that concurrent
// callers all end with the same value.
QString registryStringOrInsert(const QString& keyPath, const QString& name,
                               const std::function<QString()>& make);

}  // namespace win
