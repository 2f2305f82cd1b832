// libQCS.so: the QCS runtime's two exports, done by libplatform_gpuenc.so.
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

// C linkage keeps the names unmangled and default visibility exports them, so a loader can look
// them up by plain name.
#define QCS_ENTRY extern "C" __attribute__((visibility("default")))

QCS_ENTRY qcsrt::Status qcsGetVersion(qcsrt::Version* version) {
    return gpuenc::qcsGetVersion(version);
}

QCS_ENTRY qcsrt::Status qcsCreateInstance(uint64_t version, const qcsrt::Guid* iid, qcsrt::Object** out) {
    return gpuenc::qcsCreateInstance(version, iid, out);
}

// Runs when the library is loaded, before any export is called.
__attribute__((constructor)) static void loaded() {
    gpuenc::seam::noteLoad("qcs");
}

// Runs at unload or process exit.
__attribute__((destructor)) static void freed() {
    gpuenc::seam::noteFree("qcs");
}
