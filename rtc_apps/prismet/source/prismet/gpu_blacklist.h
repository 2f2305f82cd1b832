#pragma once

#include <vector>

#include "orvane.h"
#include "prismet/prismet_export.h"

namespace diagnose {

// The adapters whose H.265 decoding must not be used, in input order: NVIDIA ids older than the
// oldest supported or on the NVIDIA table, AMD and Intel ids on their tables, and every adapter of
// an unknown vendor. Each entry drops H.265 (codec 2), colour 255, no size or rate.
PRISMET_API std::vector<orvane::BadGpu> filterGpuBlackList(const std::vector<orvane::GpuIdentity>& gpus);

}  // namespace diagnose
