#pragma once

#include <QString>

// The client's per-user folder tree. An empty name stands for the application name.
// Every folder is created on first use; a failed creation still returns the path.
namespace PathHelper {

QString appDataDir(const QString& name = QString());
QString cacheDir(const QString& name = QString());
QString configDir(const QString& name = QString());
QString crashDumpsDir(const QString& name = QString());
QString languagesDir(const QString& name = QString());
QString logsDir(const QString& name = QString());
QString reportDir(const QString& name = QString());
QString gameDataDir(const QString& name = QString());
QString patchDir(const QString& name = QString());
QString updateDir(const QString& name = QString());
QString picturesDir(const QString& name = QString());
QString languagesFolderName();

void ensureDir(const QString& path);
// The path with "/" separators and the folder appended unless it already is the last part.
QString appendFolderIfMissing(const QString& path, const QString& folder);
// Whether a file can be written into the folder (created when missing).
bool isDirectoryWritable(const QString& path);

}  // namespace PathHelper
