// The cached box configuration, as the client loads it at start.
#include "client_files.h"
#include "localbox/LocalBoxCenter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LocalBox::LocalBoxCenter box;
    fuzz::put(box.filePath(), data, size);
    if (box.load()) {
        (void)box.value(QStringLiteral("version"));
    }
    return 0;
}
