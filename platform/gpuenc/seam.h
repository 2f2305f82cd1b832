#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpuenc/encoder_core.h"
#include "gpuenc/gpuenc_export.h"
#include "gpuenc/nvenc_api.h"

// The test seam of the encoder runtimes: every call recorded, failures and result sequences
// scripted, the NVENC driver's version, a completion that never comes, and how often each runtime
// library was loaded and freed. One state per process, in libplatform_gpuenc.so.
namespace gpuenc::seam {

// "nvenc", "amf" or "qcs". QCS entries fail by "qcs:<entry>" ("qcs:WrapTexture",
// "qcs:qcsGetVersion", ...).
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

// The parameters of the NVENC session last initialised or reconfigured, its configuration
// included (the pointer inside is cleared); false before any.
PLATFORM_GPUENC_API bool lastNvencSettings(nvenc::NV_ENC_INITIALIZE_PARAMS* params, nvenc::NV_ENC_CONFIG* config);
// The QP delta map of the last picture NVENC took (empty when it came without one), and its grid.
struct QpMap {
    std::vector<int8_t> offsets;
    uint32_t cols = 0;
    uint32_t rows = 0;
};
PLATFORM_GPUENC_API QpMap lastNvencQpMap();
// The settings the last core encoder was made or reconfigured with, by any runtime.
PLATFORM_GPUENC_API CoreSettings lastCoreSettings();

// What qcsGetVersion answers (0.54.0 by default); a failing status comes from failCall.
PLATFORM_GPUENC_API void setQcsVersion(uint32_t major, uint16_t minor, uint16_t patch);
// QCS objects alive (Core, Encode, Frame, Bitstream, attribute objects, region items).
PLATFORM_GPUENC_API int liveQcsObjects();
// The encode-parameter record last given to EncodeFrameInit or DynamicChange.
PLATFORM_GPUENC_API std::vector<uint8_t> lastQcsRecord();
struct QcsRegion {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    int16_t qpDelta = 0;
};
// The regions of the QCS encoder made last, in the order they were created.
PLATFORM_GPUENC_API std::vector<QcsRegion> lastQcsRegions();
// How many pictures QCS coded with a forced IDR since the reset.
PLATFORM_GPUENC_API int qcsForcedIdrs();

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
PLATFORM_GPUENC_API void noteNvencSettings(const nvenc::NV_ENC_INITIALIZE_PARAMS& params,
                                           const nvenc::NV_ENC_CONFIG& config);
PLATFORM_GPUENC_API void noteNvencQpMap(const int8_t* offsets, uint32_t cols, uint32_t rows);
PLATFORM_GPUENC_API void noteCoreSettings(const CoreSettings& settings);
PLATFORM_GPUENC_API void qcsVersion(uint32_t* major, uint16_t* minor, uint16_t* patch);
PLATFORM_GPUENC_API void noteQcsObjects(int delta);
PLATFORM_GPUENC_API void noteQcsRecord(const uint8_t* record, size_t size);
PLATFORM_GPUENC_API void noteQcsRegions(const std::vector<QcsRegion>& regions);
PLATFORM_GPUENC_API void noteQcsForcedIdr();

}  // namespace gpuenc::seam
