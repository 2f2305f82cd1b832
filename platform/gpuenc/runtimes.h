#pragma once

#include <cstdint>

#include "gpuenc/amf_api.h"
#include "gpuenc/gpuenc_export.h"
#include "gpuenc/nvenc_api.h"
#include "gpuenc/qcs_api.h"

// What the thin runtime libraries export, done here: libnvEncodeAPI64.so, libamfrt64.so and libQCS.so only
// forward their entry points, so every runtime shares the seam's one state.
namespace gpuenc {

PLATFORM_GPUENC_API nvenc::NVENCSTATUS nvencGetMaxSupportedVersion(uint32_t* version);
PLATFORM_GPUENC_API nvenc::NVENCSTATUS nvencCreateInstance(nvenc::NV_ENCODE_API_FUNCTION_LIST* functions);

PLATFORM_GPUENC_API amf::Result amfInit(uint64_t version, amf::Factory** factory);
PLATFORM_GPUENC_API amf::Result amfQueryVersion(uint64_t* version);

PLATFORM_GPUENC_API qcsrt::Status qcsGetVersion(qcsrt::Version* version);
PLATFORM_GPUENC_API qcsrt::Status qcsCreateInstance(uint64_t version, const qcsrt::Guid* iid, qcsrt::Object** out);

// The AMF runtime's own version.
constexpr uint64_t kAmfRuntimeVersion = 0x0001000400210000ull;

}  // namespace gpuenc
