// A stand-in for the installed client: appends one JSON line with its working folder and arguments
// to the file STUB_CLIENT_RECORD names, then ends; with STUB_CLIENT_HOLD it holds that single-instance
// id and runs until it is stopped.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>

#include <cstdio>

#include "singleapp/QtLocalPeer.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString hold = qEnvironmentVariable("STUB_CLIENT_HOLD");
    if (!hold.isEmpty()) {
        QLocalServer server;
        QLocalServer::removeServer(QtLocalPeer::socketPathFor(hold));
        if (!server.listen(QtLocalPeer::socketPathFor(hold))) {
            return 1;
        }
        // The holder is ready once it said so.
        fputs("holding\n", stdout);
        fflush(stdout);
        return app.exec();
    }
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
