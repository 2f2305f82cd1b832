#pragma once

#include "orvane_export.h"

namespace orvane {

// "orvane:\t<full version> MSC_VER:<toolchain version>\n", formatted once.
ORVANE_API const char* version();

}  // namespace orvane

// Looked up by this exact name when the library is loaded.
extern "C" ORVANE_API const char* orvaneBriefVersion();
