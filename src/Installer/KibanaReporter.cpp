#include "KibanaReporter.h"
