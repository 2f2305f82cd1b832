/*
 * Writes and reads desktop-entry shortcuts, expands environment names and keeps in-process records
 * of shell refreshes and resource updates. writeShortcut escapes the target twice, as a quoted
 * Exec argument and then as a string value, and shortcutTarget undoes the two in reverse order. A
 * resource update goes from beginUpdateResource through updateResource to endUpdateResource, which
 * copies it to the record unless it is discarded. The record and the refresh list share one mutex,
 * while the error number is kept per thread.
 */
#include "win/shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>

namespace win::shell {

// An update in progress, owned by the caller until endUpdateResource deletes it. Its list has no
// lock, so one thread at a time may use it.
struct ResourceUpdate {
    QString exePath;
    QVector<Resource> resources;
};

namespace {

std::atomic<bool> newerForTest{false};
// Set on failure and not cleared by success, so it means something only right after a failed call
// on the same thread.
thread_local int errorNumber = 0;

// A function-local static is built on first use, and C++ makes that thread-safe. It guards both
// record() and refreshes().
QMutex& recordMutex() {
    static QMutex mutex;
    return mutex;
}

QVector<CommittedUpdate>& record() {
    static QVector<CommittedUpdate> updates;
    return updates;
}

QStringList& refreshes() {
    static QStringList list;
    return list;
}

}  // namespace

// One pass over the characters, so a backslash added by one escape is not escaped again by
// another.
QString entryValue(const QString& text) {
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString desktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString programsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

QString autostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

// A backslash goes before the four characters special inside quotes, and % is doubled because a
// single one starts a field code. For example, /opt/a$b 5% becomes "/opt/a\$b 5%%", and entryValue
// then doubles the backslash.
QString execArgument(const QString& target) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : target) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
        if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
    }
    return quoted + QLatin1Char('"');
}

bool writeShortcut(const QString& path, const QString& name, const QString& target, const QString& workingDir,
                   const QString& icon) {
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=%1\n").arg(entryValue(name));
    text += QStringLiteral("Exec=%1\n").arg(entryValue(execArgument(target)));
    // TryExec takes a plain path, not a command line, so it gets the string escapes but no
    // quoting.
    text += QStringLiteral("TryExec=%1\n").arg(entryValue(target));
    text += QStringLiteral("Path=%1\n").arg(entryValue(workingDir));
    text += QStringLiteral("Icon=%1\n").arg(entryValue(icon));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // leaves an existing shortcut as it was.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The count is compared in UTF-8 bytes, which can exceed the number of characters in the text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return false;
    }
    // Some desktops start an entry only when it is executable. The outcome of this step does not
    // change the result.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return true;
}

QString shortcutTarget(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // The first Exec line decides; later ones are not looked at.
        if (!line.startsWith(QLatin1String("Exec="))) {
            continue;
        }
        // Undo the string escapes, then the quoting.
        QString value;
        const QString raw = line.mid(5);
        for (int i = 0; i < raw.size(); ++i) {
            // A backslash before a character without a special meaning yields that character, so a
            // doubled one becomes single. One at the very end is kept.
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == QLatin1Char('n')   ? QChar('\n')
                         : next == QLatin1Char('t') ? QChar('\t')
                         : next == QLatin1Char('r') ? QChar('\r')
                                                    : next;
            } else {
                value += raw[i];
            }
        }
        // The length check stops a lone quote mark from counting as both the opening and the
        // closing one. An unquoted command gives an empty result.
        if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"'))) {
            return QString();
        }
        QString target;
        // Runs between the outer quotes: "/opt/a\$b 5%%" becomes /opt/a$b 5% again. A single % is
        // kept.
        for (int i = 1; i < value.size() - 1; ++i) {
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size() - 1) {
                target += value[++i];
            } else if (value[i] == QLatin1Char('%') && i + 1 < value.size() - 1 &&
                       value[i + 1] == QLatin1Char('%')) {
                target += value[++i];
            } else {
                target += value[i];
            }
        }
        return target;
    }
    return QString();
}

void notifyAssociationsChanged() {
    QMutexLocker lock(&recordMutex());
    refreshes() << QStringLiteral("associations");
}

void broadcastSettingChange(const QString& area) {
    QMutexLocker lock(&recordMutex());
    refreshes() << QStringLiteral("setting ") + area;
}

QStringList shellRefreshes() {
    QMutexLocker lock(&recordMutex());
    return refreshes();
}

void clearShellRefreshes() {
    QMutexLocker lock(&recordMutex());
    refreshes().clear();
}

// Copies the text between matches and replaces each name once; inserted values are not scanned
// again. With HOME=/home/u, "%HOME%/x" gives "/home/u/x". The % that closes one name cannot also
// open the next.
QString expandEnvironmentStrings(const QString& text, int maxChars) {
    static const QRegularExpression name(QStringLiteral("%([^%]+)%"));
    QString out;
    int at = 0;
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(at, match.capturedStart() - at);
        const QString variable = match.captured(1);
        // A variable set to an empty string counts as set and expands to nothing.
        if (qEnvironmentVariableIsSet(variable.toLocal8Bit().constData())) {
            out += qEnvironmentVariable(variable.toLocal8Bit().constData());
        } else if (variable.compare(QLatin1String("ProgramW6432"), Qt::CaseInsensitive) == 0) {
            out += QDir::homePath() + QStringLiteral("/.local/opt");
        } else {
            out += match.captured(0);
        }
        at = match.capturedEnd();
    }
    out += text.mid(at);
    // The limit applies to the expanded text, so it can cut an inserted value short.
    return out.left(maxChars);
}

bool isWindows10OrGreater() {
    return newerForTest.load();
}

void setWindows10OrGreaterForTest(bool newer) {
    newerForTest.store(newer);
}

ResourceUpdate* beginUpdateResource(const QString& exePath, bool /*deleteExisting*/) {
    // A directory fails here just as a missing path does, and both report ENOENT.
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

// The pointer is invalid after either outcome. A commit appends the whole update under the lock,
// so readers see all of its resources or none.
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
