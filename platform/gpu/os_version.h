#pragma once

#include "gpu/gpu_export.h"

namespace gpu {

// RtlVerifyVersionInfo against Windows 10: true unless a test says otherwise.
PLATFORM_GPU_API bool isWindows10OrGreater();
PLATFORM_GPU_API void setWindows10ForTest(bool windows10);

}  // namespace gpu
