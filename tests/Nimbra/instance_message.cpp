// Sends one message to the running client, as another program of the family does:
// exit 0 once the client confirmed it, 1 when it did not, 2 when no client runs.
#include <cstdio>

#include "App/QtSingleApplication.h"
#include "Config/ConfigHeader.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: instance_message <message>\n");
        return 3;
    }
    const QString message = QString::fromLocal8Bit(argv[1]);
    QtSingleApplication app(QString::fromLatin1(Config::SINGLE_INSTANCE_ID), argc, argv);
    if (!app.isRunning()) {
        return 2;
    }
    return app.sendMessage(message, 5000) ? 0 : 1;
}
