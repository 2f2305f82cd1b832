#include "ostrelsdk/ostrel_sdk.h"

// The export is there but hands out no object.
extern "C" int GetClassObject(const char*, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return 0;
}
