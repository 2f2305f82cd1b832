#pragma once

#include <QString>

// The chosen folder with the product's folder appended (unless it already ends in it, ignoring case),
// separators turned into "/" and one trailing "/" removed.
QString appendInstallPath(QString path, QString folder);
// Absolute, its top folder existing (or a root), and free of the characters a folder name may not
// hold.
bool isValidInstallPath(QString path);
// 0 equal, 1 first older, -1 first newer, 2 first empty, -2 second empty or a part not a number.
int compareVersion(QString first, QString second);
