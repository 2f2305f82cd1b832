// The downloaded UI-text table, as the client loads it at start over the built-in one.
#include "client_files.h"
#include "localtext/LocalTextCenter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put(LocalText::LocalTextCenter::downloadedFilePath(), data, size);
    LocalText::LocalTextCenter texts;
    texts.load();
    (void)texts.text(QStringLiteral("exit"));
    return 0;
}
