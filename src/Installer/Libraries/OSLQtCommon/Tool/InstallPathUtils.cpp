/*
 * Helpers for the install folder and for version numbers. They keep no state; isValidInstallPath
 * alone looks at the file system.
 */
#include "Tool/InstallPathUtils.h"

#include <QFileInfo>
#include <QStringList>

QString appendInstallPath(QString path, QString folder) {
    path.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // For the folder "Game", "D:\Apps\" becomes "D:/Apps/Game", while "D:/Apps/GAME" stays as it
    // is.
    if (!folder.isEmpty() && last.toLower() != folder.toLower()) {
        return QStringLiteral("%1/%2").arg(path, folder);
    }
    return path;
}

bool isValidInstallPath(QString path) {
    if (path.isEmpty()) {
        return false;
    }
    if (QFileInfo(path).isRoot()) {
        return true;
    }
    // The drive of a Linux path is its first folder: "/home" of "/home/u/Games".
    if (!path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // "/home/u/Games" splits into "/home" and "/u/Games"; "//x" gives just "/", which the length
    // test rejects.
    const int end = path.indexOf(QLatin1Char('/'), 1);
    const QString drive = end < 0 ? path : path.left(end);
    if (drive.size() < 2 || !QFileInfo::exists(drive)) {
        return false;
    }
    const QString rest = path.mid(drive.size());
    for (const QChar c :
         {QChar(0xFF1F), QChar('*'), QChar('>'), QChar('<'), QChar('|'), QChar(':'), QChar('"')}) {
        if (rest.contains(c)) {
            return false;
        }
    }
    return true;
}

int compareVersion(QString first, QString second) {
    if (first == second) {
        return 0;
    }
    if (second.isEmpty()) {
        return -2;
    }
    if (first.isEmpty()) {
        return 2;
    }
    QStringList a = first.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QStringList b = second.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // The shorter version is filled up with zeros, so "1.2" equals "1.2.0".
    while (a.size() < b.size()) {
        a << QStringLiteral("0");
    }
    while (b.size() < a.size()) {
        b << QStringLiteral("0");
    }
    // Parts compare as numbers: "1.10" against "1.9" gives -1, the first being newer. The first
    // difference decides, so a later part that is no number goes unnoticed.
    for (int i = 0; i < a.size(); ++i) {
        bool okA = false;
        bool okB = false;
        const int x = a[i].toInt(&okA, 10);
        const int y = b[i].toInt(&okB, 10);
        if (!okA || !okB) {
            return -2;
        }
        if (x != y) {
            return x > y ? -1 : 1;
        }
    }
    return 0;
}
