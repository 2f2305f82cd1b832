// Sends one message to the running client, as another program of the family does:
// exit 0 once the client confirmed it, 1 when it did not, 2 when no client runs, 3 on a bad command line.
// A core application: it needs no display, so it works from any shell.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "Config/ConfigHeader.h"
#include "singleapp/QtLocalPeer.h"

namespace {

constexpr int kConfirmTimeoutMs = 5000;

int usage() {
    std::fprintf(stderr,
                 "usage: instance_message [--demo DIR] MESSAGE\n"
                 "  Sends MESSAGE (installer_quit quits the client) to the client running for this user's\n"
                 "  runtime folder (XDG_RUNTIME_DIR), or with --demo to the client of the demo run in DIR\n"
                 "  (the folder scripts/demo prints; its client's runtime folder is DIR/home/runtime).\n");
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString runtimeDir;
    if (!args.isEmpty() && args.first() == QLatin1String("--demo")) {
        if (args.size() < 2) {
            return usage();
        }
        runtimeDir = QDir(args.at(1)).absoluteFilePath(QStringLiteral("home/runtime"));
        if (!QFileInfo(runtimeDir).isDir()) {
            std::fprintf(stderr, "instance_message: %s is no demo folder: %s does not exist\n",
                         qUtf8Printable(args.at(1)), qUtf8Printable(runtimeDir));
            return 3;
        }
        args = args.mid(2);
    }
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        return usage();
    }
    const QString id = QString::fromLatin1(Config::SINGLE_INSTANCE_ID);
    if (runtimeDir.isEmpty()) {
        runtimeDir = QtLocalPeer::runtimeFolder();
    }
    const QtLocalPeer peer(nullptr, id, runtimeDir);
    if (!peer.isClient()) {
        std::fprintf(stderr,
                     "instance_message: no client runs with the runtime folder %s"
                     " (for the demo's client give its folder: --demo DIR)\n",
                     qUtf8Printable(runtimeDir));
        return 2;
    }
    if (!peer.sendMessage(args.first(), kConfirmTimeoutMs)) {
        std::fprintf(stderr, "instance_message: the client did not confirm the message\n");
        return 1;
    }
    return 0;
}
