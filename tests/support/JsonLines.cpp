/*
 * Reads a text file into JSON objects, in the order of its lines.
 */
#include "JsonLines.h"

#include <QFile>
#include <QJsonDocument>

namespace TestSupport {

QList<QJsonObject> readJsonLines(const QString& path) {
    QList<QJsonObject> out;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // A final newline leaves an empty last piece.
            if (!line.isEmpty()) {
                // A line that is not a JSON object still adds an empty one.
                out.append(QJsonDocument::fromJson(line).object());
            }
        }
    }
    return out;
}

}  // namespace TestSupport
