#pragma once

// The single-instance layer lives in platform/singleapp, which the installer links too. Named by
// its path, so the shared library's users need no include folder of their own for it.
#include "../../../../platform/singleapp/QtSingleApplication.h"
