#pragma once

#include "wirefly/wirefly_export.h"

namespace wirefly {

// The library's version line, for the core's version text.
WIREFLY_API const char* version();

}  // namespace wirefly

// Short version text, looked up by this exact name by the core loader.
extern "C" WIREFLY_API const char* wireflyBriefVersion();
