#pragma once

// The single-instance layer lives in platform/singleapp, which the installer links too.
#include "singleapp/QtSingleApplication.h"
