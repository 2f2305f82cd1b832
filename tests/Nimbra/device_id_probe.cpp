// Prints the client's device id, as a client starting in this home folder makes or finds it.
#include <QCoreApplication>

#include <cstdio>

#include "Business/BusinessData/BusinessDataOperator.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("%s\n", BusinessDataOperator::getDeviceId().toUtf8().constData());
    return 0;
}
