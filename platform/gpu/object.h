#pragma once

#include <atomic>
#include <cstdint>

#include "gpu/gpu_export.h"

namespace gpu {

// The reference-counted base of every object the layer hands out. Callers hold plain pointers and
// release them, as they would the interfaces these objects stand for; a new object has one
// reference, owned by whoever asked for it.
class PLATFORM_GPU_API Object {
public:
    uint32_t addRef();
    uint32_t release();

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object();
    virtual ~Object();

private:
    std::atomic<uint32_t> references_{1};
};

// Releases and clears a pointer when it is set.
template <typename T>
void safeRelease(T*& object) {
    if (object) {
        object->release();
        object = nullptr;
    }
}

}  // namespace gpu
