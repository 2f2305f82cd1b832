#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace TestSupport {

// The objects of a file holding one JSON object per line; empty when the file cannot be read.
QList<QJsonObject> readJsonLines(const QString& path);

}  // namespace TestSupport
