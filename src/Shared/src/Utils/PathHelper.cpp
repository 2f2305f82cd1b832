/*
 * Builds the folder tree from a standard location plus a name, and creates each folder as its path
 * is asked for. The data subfolders all hang below appDataDir(), while the pictures folder has its
 * own root. Two further helpers join a folder to a chosen path and test a folder by really writing
 * to it.
 */
#include "Utils/PathHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace PathHelper {

namespace {

QString ensured(const QString& path) {
    ensureDir(path);
    return path;
}

QString located(QStandardPaths::StandardLocation location, const QString& name) {
    const QStringList roots = QStandardPaths::standardLocations(location);
    // The first entry is the user's own writable location; the home folder stands in when the
    // platform names none.
    const QString root = roots.isEmpty() ? QDir::homePath() : roots.first();
    return ensured(root + "/" + (name.isEmpty() ? QCoreApplication::applicationName() : name));
}

QString sub(const QString& name, const char* folder) {
    // For the name "Demo", logsDir() first gets and creates <root>/Demo, then <root>/Demo/logs.
    return ensured(appDataDir(name) + "/" + QLatin1String(folder));
}

}  // namespace

QString appDataDir(const QString& name) { return located(QStandardPaths::GenericDataLocation, name); }
QString cacheDir(const QString& name) { return sub(name, "cache"); }
QString configDir(const QString& name) { return sub(name, "config"); }
QString crashDumpsDir(const QString& name) { return sub(name, "CrashDumps"); }
QString languagesDir(const QString& name) { return sub(name, "languages"); }
QString logsDir(const QString& name) { return sub(name, "logs"); }
QString reportDir(const QString& name) { return sub(name, "report"); }
QString gameDataDir(const QString& name) { return sub(name, "gameData"); }
QString patchDir(const QString& name) { return sub(name, "patch"); }
QString updateDir(const QString& name) { return sub(name, "update"); }
QString picturesDir(const QString& name) { return located(QStandardPaths::PicturesLocation, name); }
// Only the bare name; unlike languagesDir() it creates nothing.
QString languagesFolderName() { return QStringLiteral("languages"); }

void ensureDir(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        // "." is the folder itself, made together with its missing parents.
        dir.mkpath(QStringLiteral("."));
    }
}

QString appendFolderIfMissing(const QString& path, const QString& folder) {
    QString result = path;
    // Doubled backslashes go first; replaced singly, each pair would leave "//" in the path.
    result.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
    result.replace('\\', '/');
    if (result.endsWith('/')) {
        result.chop(1);
    }
    const QString last = result.section('/', -1);
    if (!folder.isEmpty() && last.compare(folder, Qt::CaseInsensitive) != 0) {
        return result + "/" + folder;
    }
    return result;
}

bool isDirectoryWritable(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    // A uniquely named probe, so no file of the user's is ever opened or removed.
    QTemporaryFile probe(path + QStringLiteral("/.write-probe-XXXXXX"));
    // Removal is done by hand below so that its result can be checked too.
    probe.setAutoRemove(false);
    if (!probe.open()) {
        return false;
    }
    // The byte may sit in a buffer after write(); flush() pushes it out, so a failing write shows
    // up here.
    const bool written = probe.write("t", 1) == 1 && probe.flush();
    // Closed first, because Windows does not delete a file that is still open in this way.
    probe.close();
    const bool removed = QFile::remove(probe.fileName());
    return written && removed;
}

}  // namespace PathHelper
