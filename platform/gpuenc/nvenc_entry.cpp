// libnvEncodeAPI64.so: the NVENC runtime's two entry points, done by libplatform_gpuenc.so.
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

// Unmangled names with default visibility let a caller that loads the library at run time look
// them up by name.
#define NVENC_ENTRY extern "C" __attribute__((visibility("default")))

#ifndef GPUENC_WITHOUT_MAX_VERSION
// Defining GPUENC_WITHOUT_MAX_VERSION drops this symbol from the library, so looking it up fails.
NVENC_ENTRY nvenc::NVENCSTATUS NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
    return gpuenc::nvencGetMaxSupportedVersion(version);
}
#endif

NVENC_ENTRY nvenc::NVENCSTATUS NvEncodeAPICreateInstance(nvenc::NV_ENCODE_API_FUNCTION_LIST* functions) {
    return gpuenc::nvencCreateInstance(functions);
}

// Runs as the library is loaded, before either entry point can be looked up.
__attribute__((constructor)) static void loaded() {
    gpuenc::seam::noteLoad("nvenc");
}

__attribute__((destructor)) static void freed() {
    gpuenc::seam::noteFree("nvenc");
}
