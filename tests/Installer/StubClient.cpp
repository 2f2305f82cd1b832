// A stand-in for the installed client: appends one JSON line with its working folder and arguments
// to the file STUB_CLIENT_RECORD names, then ends.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString record = qEnvironmentVariable("STUB_CLIENT_RECORD");
    if (record.isEmpty()) {
        return 0;
    }
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return 1;
    }
    const QJsonObject line{{"program", QCoreApplication::applicationFilePath()},
                           {"cwd", QDir::currentPath()},
                           {"arguments", QJsonArray::fromStringList(QCoreApplication::arguments().mid(1))}};
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
    return 0;
}
