// libamfrt64.so: the AMF runtime's two entry points, done by libplatform_gpuenc.so.
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

// C linkage keeps the names unmangled, and default visibility exports them for lookup by name.
#define AMF_ENTRY extern "C" __attribute__((visibility("default")))

AMF_ENTRY amf::Result AMFInit(uint64_t version, amf::Factory** factory) {
    return gpuenc::amfInit(version, factory);
}

AMF_ENTRY amf::Result AMFQueryVersion(uint64_t* version) {
    return gpuenc::amfQueryVersion(version);
}

// Runs as the library is loaded, so the load is noted even if AMFInit is never called.
__attribute__((constructor)) static void loaded() {
    gpuenc::seam::noteLoad("amf");
}

__attribute__((destructor)) static void freed() {
    gpuenc::seam::noteFree("amf");
}
