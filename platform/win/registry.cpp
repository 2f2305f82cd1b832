#include "win/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

#include "win/shell.h"

namespace win {

namespace {

constexpr int kLockTimeoutMs = 10000;

QMutex& storeMutex() {
    static QMutex mutex;
    return mutex;
}

// Serialises the makers of missing values across threads and processes, so a value is made at most
// once. Re-entrant on one thread: a maker may itself ask for another missing value.
class MakerLock {
public:
    MakerLock() {
        mutex().lock();
        if (depth()++ == 0) {
            // On a fresh profile the folder does not exist yet, and a lock file cannot be made in it.
            QDir().mkpath(QFileInfo(registryFilePath()).absolutePath());
            file_ = std::make_unique<QLockFile>(registryFilePath() + ".make.lock");
            if (!file_->tryLock(kLockTimeoutMs)) {
                qCritical("Registry maker lock not acquired, error %d.", int(file_->error()));
            }
        }
    }
    ~MakerLock() {
        if (--depth() == 0) {
            file_.reset();
        }
        mutex().unlock();
    }
    MakerLock(const MakerLock&) = delete;
    MakerLock& operator=(const MakerLock&) = delete;

private:
    static QRecursiveMutex& mutex() {
        static QRecursiveMutex m;
        return m;
    }
    static int& depth() {
        thread_local int d = 0;
        return d;
    }
    std::unique_ptr<QLockFile> file_;
};

QString normalisedKey(const QString& keyPath) {
    QString key = keyPath.toLower();
    key.replace('/', '\\');
    while (key.contains(QStringLiteral("\\\\"))) {
        key.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    while (key.endsWith('\\')) {
        key.chop(1);
    }
    return key;
}

enum class Load { Ok, Missing, Broken };

Load load(QJsonObject* root) {
    QFile file(registryFilePath());
    if (!file.exists()) {
        return Load::Missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("Registry store %s cannot be read: %s", qUtf8Printable(file.fileName()),
                  qUtf8Printable(file.errorString()));
        return Load::Broken;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCritical("Registry store %s is malformed: %s", qUtf8Printable(file.fileName()),
                  qUtf8Printable(error.errorString()));
        return Load::Broken;
    }
    *root = document.object();
    return Load::Ok;
}

QJsonValue lookup(const QJsonObject& root, const QString& keyPath, const QString& name) {
    return root.value(normalisedKey(keyPath)).toObject().value(name.toLower());
}

// Key paths start with a hive name, so this member is never a key.
const QString kOrderMember = QStringLiteral("@order");

void put(QJsonObject& root, const QString& keyPath, const QString& name, const QJsonValue& value) {
    const QString key = normalisedKey(keyPath);
    QJsonObject values = root.value(key).toObject();
    if (!values.contains(name.toLower())) {
        QJsonObject order = root.value(kOrderMember).toObject();
        QJsonArray names = order.value(key).toArray();
        names.append(name);
        order.insert(key, names);
        root.insert(kOrderMember, order);
    }
    values.insert(name.toLower(), value);
    root.insert(key, values);
}

// Replaced through a file beside it that is renamed into place, so a reader never sees half a store.
bool save(const QJsonObject& root) {
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QSaveFile file(registryFilePath());
    // Unbuffered, so a short write is seen here: a buffered one can pass its flush unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        qCritical("Registry store %s cannot be written: %s", qUtf8Printable(registryFilePath()),
                  qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

// Runs change on the stored values under the thread and process locks and writes the result
// when change returns true.
bool modify(const std::function<bool(QJsonObject&)>& change) {
    QMutexLocker threadLock(&storeMutex());
    QDir().mkpath(QFileInfo(registryFilePath()).absolutePath());
    QLockFile processLock(registryFilePath() + ".lock");
    if (!processLock.tryLock(kLockTimeoutMs)) {
        qCritical("Registry store lock not acquired, error %d.", int(processLock.error()));
        return false;
    }
    QJsonObject root;
    if (load(&root) == Load::Broken) {
        return false;
    }
    return !change(root) || save(root);
}

const QString kRunKey =
    QStringLiteral("hkey_current_user\\software\\microsoft\\windows\\currentversion\\run");

bool isRunKey(const QString& keyPath) {
    return normalisedKey(keyPath) == kRunKey;
}

// The program path of a Run value: the quotes taken off and backslashes turned to "/".
QString runValueProgram(const QString& value) {
    QString path = value.trimmed();
    if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"')) {
        path = path.mid(1, path.size() - 2);
    }
    path.replace('\\', '/');
    return path;
}

// Value names compare without case, so an entry spelt otherwise is the same entry.
bool removeAutostartEntry(const QString& name) {
    const QFileInfo wanted(autostartEntryPath(name));
    bool removed = true;
    for (const QFileInfo& file : QDir(wanted.path()).entryInfoList(QDir::Files)) {
        if (file.fileName().compare(wanted.fileName(), Qt::CaseInsensitive) == 0) {
            removed = QFile::remove(file.filePath()) && removed;
        }
    }
    return removed;
}

bool writeAutostartEntry(const QString& name, const QString& value) {
    const QString file = autostartEntryPath(name);
    QDir().mkpath(QFileInfo(file).absolutePath());
    removeAutostartEntry(name);
    const QString exec = shell::execArgument(runValueProgram(value));
    const QByteArray text = QStringLiteral(
                                "[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                "X-GNOME-Autostart-enabled=true\n")
                                .arg(shell::entryValue(name), shell::entryValue(exec))
                                .toUtf8();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        qCritical("Autostart entry %s cannot be written: %s", qUtf8Printable(file),
                  qUtf8Printable(out.errorString()));
        return false;
    }
    return true;
}

}  // namespace

QString autostartEntryPath(const QString& name) {
    // Only a plain file name: a value name never reaches outside the autostart folder.
    QString safe = name;
    safe.replace('/', '_').replace('\\', '_');
    if (safe.isEmpty() || safe == QStringLiteral(".") || safe == QStringLiteral("..")) {
        safe = QStringLiteral("_");
    }
    return shell::autostartFolder() + QLatin1Char('/') + safe + QStringLiteral(".desktop");
}

QString registryFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/nimbra-platform/registry.json");
}

bool readRegistryString(const QString& keyPath, const QString& name, QString* value) {
    // Writers replace the file by rename, so a reader never sees half a file.
    QJsonObject root;
    if (load(&root) != Load::Ok) {
        return false;
    }
    const QJsonValue found = lookup(root, keyPath, name);
    if (!found.isString()) {
        return false;
    }
    *value = found.toString();
    return true;
}

bool writeRegistryString(const QString& keyPath, const QString& name, const QString& value) {
    const bool written = modify([&](QJsonObject& root) {
        put(root, keyPath, name, value);
        return true;
    });
    if (written && isRunKey(keyPath)) {
        return writeAutostartEntry(name, value);
    }
    return written;
}

bool removeRegistryValue(const QString& keyPath, const QString& name) {
    const bool removed = modify([&](QJsonObject& root) {
        const QString key = normalisedKey(keyPath);
        QJsonObject values = root.value(key).toObject();
        if (!values.contains(name.toLower())) {
            return false;
        }
        values.remove(name.toLower());
        root.insert(key, values);
        return true;
    });
    if (removed && isRunKey(keyPath)) {
        return removeAutostartEntry(name);
    }
    return removed;
}

bool readRegistryNumber(const QString& keyPath, const QString& name, qint64* value) {
    QJsonObject root;
    if (load(&root) != Load::Ok) {
        return false;
    }
    const QJsonValue found = lookup(root, keyPath, name);
    if (!found.isDouble()) {
        return false;
    }
    *value = qint64(found.toDouble());
    return true;
}

bool writeRegistryNumber(const QString& keyPath, const QString& name, qint64 value) {
    return modify([&](QJsonObject& root) {
        put(root, keyPath, name, double(value));
        return true;
    });
}

QStringList registryValueNames(const QString& keyPath) {
    QJsonObject root;
    if (load(&root) != Load::Ok) {
        return {};
    }
    const QString key = normalisedKey(keyPath);
    const QJsonObject values = root.value(key).toObject();
    QStringList names;
    for (const QJsonValue& name : root.value(kOrderMember).toObject().value(key).toArray()) {
        if (values.contains(name.toString().toLower())) {
            names << name.toString();
        }
    }
    return names;
}

QString registryStringOrInsert(const QString& keyPath, const QString& name,
                               const std::function<QString()>& make) {
    QString result;
    if (readRegistryString(keyPath, name, &result) && !result.isEmpty()) {
        return result;
    }
    // The value is made outside the store's locks: making it may read or write the store itself.
    const MakerLock makerLock;
    if (readRegistryString(keyPath, name, &result) && !result.isEmpty()) {
        return result;
    }
    const QString made = make();
    const bool stored = modify([&](QJsonObject& root) {
        result = lookup(root, keyPath, name).toString();
        if (!result.isEmpty()) {
            return false;
        }
        result = made;
        put(root, keyPath, name, result);
        return true;
    });
    if (!stored && result.isEmpty()) {
        result = made;
    }
    return result;
}

}  // namespace win
