#pragma once

#include "orvane_export.h"

namespace orvane {

// The process-wide super-resolution switch, initially on: presenters made while it is on use
// WindowsPresenter2, else DeprecatedWindowsPresenter2. A plain flag, read without ordering.
ORVANE_API void enableSuperResolution(bool enabled);
bool superResolutionEnabled();

}  // namespace orvane
