// The package facts beside the program (package.ini): the distribution channel.
#include "Config/PackageInfoCenter.h"
#include "client_files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = QString::fromStdString((fuzz::scratch() / "package.ini").string());
    fuzz::put(path, data, size);
    PackageInfoCenter package(path);
    (void)package.packageCps();
    return 0;
}
