#include "Reporter.h"
