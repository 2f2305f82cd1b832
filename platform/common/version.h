#pragma once

#include "common/common_export.h"

// Short version text of the library, looked up by this exact name by the core loader.
extern "C" COMMON_API const char* commonBrieftVersion();
