// The enciphered feature-switch cache, applied at start.
#include "Config/FunctionSwitchCenter.h"
#include "Utils/PathHelper.h"
#include "client_files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Put in place before loadLocal() is called, so the center starts from this input.
    fuzz::put(PathHelper::configDir() + "/" + QLatin1String(Config::FUNCTION_SHIELD_CACHE_FILE), data, size);
    FunctionSwitchCenter center;
    center.loadLocal();
    // Ids 0 to 63 are looked up whatever the input held, and the answers are dropped.
    for (int id = 0; id < 64; ++id) {
        (void)center.isFunctionEnabled(id);
    }
    return 0;
}
