// The record of bad-network tips shown, read at start; only the last hour's stay.
#include "DataBase/BadNetworkDataBase.h"
#include "Utils/PathHelper.h"
#include "client_files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr qint64 kNow = 1700000000;
    fuzz::put(PathHelper::configDir() + "/badnewwork.db", data, size);
    BadNetworkDataBase record([] { return kNow; });
    record.load();
    (void)record.canShowTip();  // prunes to the last hour
    for (qint64 shown : record.shownTimes()) {
        if (shown > kNow || shown <= kNow - 3600) {
            abort();
        }
    }
    return 0;
}
