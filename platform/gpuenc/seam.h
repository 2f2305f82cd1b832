#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpuenc/gpuenc_export.h"

// The test seam of the encoder runtimes: every call recorded, failures and result sequences
// scripted, the NVENC driver's version, a completion that never comes, and how often each runtime
// library was loaded and freed. One state per process, in libplatform_gpuenc.so.
namespace gpuenc::seam {

// "nvenc" or "amf".
struct Call {
    std::string runtime;
    std::string function;  // "nvEncEncodePicture", "SetProperty", ...
    std::string detail;    // what the call was given, such as "Usage=1" or "InsertSPS=true"
};

// Everything back to a fresh runtime: no script, no failures, the version 11.1, no record.
PLATFORM_GPUENC_API void reset();
PLATFORM_GPUENC_API std::vector<Call> calls();
PLATFORM_GPUENC_API std::vector<Call> callsOf(const std::string& runtime, const std::string& function);
PLATFORM_GPUENC_API void clearCalls();

// What NvEncodeAPIGetMaxSupportedVersion answers, (major << 4) | minor; 177 (11.1) by default.
PLATFORM_GPUENC_API void setNvencMaxVersion(uint32_t version);
// Every later call of the function answers the status instead of doing its work (0: none). AMF's
// "SetProperty:<name>" and "Surface.SetProperty:<name>" refuse one property.
PLATFORM_GPUENC_API void failCall(const std::string& function, int status);
// The next calls of the function answer these results one by one (0 does the work), then it
// works again.
PLATFORM_GPUENC_API void scriptResults(const std::string& function, const std::vector<int>& results);
// The NVENC runtime encodes but never sets a picture's completion event.
PLATFORM_GPUENC_API void setCompletionNeverComes(bool never);
// AMF's QueryOutput answers 0 without any data.
PLATFORM_GPUENC_API void setOutputWithoutData(bool without);
// Threads waiting on a completion event registered with the NVENC runtime.
PLATFORM_GPUENC_API int completionWaiters();
// NVENC sessions, AMF contexts and AMF components alive.
PLATFORM_GPUENC_API int liveRuntimeObjects();

// How often the runtime's library ("nvenc", "amf") was loaded and freed in this process.
PLATFORM_GPUENC_API int loads(const std::string& runtime);
PLATFORM_GPUENC_API int frees(const std::string& runtime);

// For the runtimes.
PLATFORM_GPUENC_API void record(const std::string& runtime, const std::string& function, const std::string& detail);
// The scripted or failing answer of this call, or 0 when it is to do its work.
PLATFORM_GPUENC_API int scripted(const std::string& function);
PLATFORM_GPUENC_API uint32_t nvencMaxVersion();
PLATFORM_GPUENC_API bool completionNeverComes();
PLATFORM_GPUENC_API bool outputWithoutData();
PLATFORM_GPUENC_API void noteLoad(const std::string& runtime);
PLATFORM_GPUENC_API void noteFree(const std::string& runtime);
PLATFORM_GPUENC_API void noteRuntimeObjects(int delta);

}  // namespace gpuenc::seam
