#include "InstallRegistry.h"
