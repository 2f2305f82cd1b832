#pragma once

#include <cstdint>
#include <memory>

#include "gpu/gpu_export.h"
#include "gpu/object.h"
#include "gpu/result.h"

// Textures shared between devices and processes, and their keyed mutexes. A shared texture lives in
// POSIX shared memory: its size, format, adapter LUID, the mutex's key and holder under a
// process-shared lock, then its B, G, R, A pixels. Its handle names the memory, so another device
// or another process opens it by handle; a name given with createSharedHandle opens it too.
namespace gpu {

class Texture2D;
struct Texture2DDesc;

// Resource flags (D3D11_RESOURCE_MISC_…) of createTexture2D.
constexpr uint32_t kResourceMiscShared = 0x2;
constexpr uint32_t kResourceMiscSharedKeyedMutex = 0x100;
constexpr uint32_t kResourceMiscSharedNtHandle = 0x800;

// DXGI_SHARED_RESOURCE_READ and _WRITE for openSharedResourceByName.
constexpr uint32_t kSharedResourceRead = 0x80000000u;
constexpr uint32_t kSharedResourceWrite = 1;

// What acquireSync answers when the time-out passes first (WAIT_TIMEOUT): a success code, so
// callers compare with kOk.
constexpr HResult kAcquireTimeout = 0x102;
constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;

// Longest name createSharedHandle takes; names are letters, digits, '_', '-' and '.'.
constexpr size_t kMaxSharedNameLength = 128;

// IDXGIKeyedMutex of one device's view of a shared texture. A texture starts free with key 0; the
// producer releases a finished picture with key 1, the consumer acquires key 1 and releases key 0.
class PLATFORM_GPU_API KeyedMutex : public Object {
public:
    // Waits, on common's time source, until the mutex is free and carries the key: kOk once this
    // object holds it, kAcquireTimeout when ms passed first, kDxgiInvalidCall when it holds it already.
    HResult acquireSync(uint64_t key, uint32_t ms);
    // Frees the mutex with the key. kDxgiInvalidCall, recorded, when this object does not hold it.
    HResult releaseSync(uint64_t key);

private:
    friend class Texture2D;
    explicit KeyedMutex(Texture2D* texture);
    ~KeyedMutex() override;
    Texture2D* texture_;
    uint64_t token_;
};

namespace detail {
struct SharedRegion;
// A new shared texture of a four-channel format; null when the memory cannot be made.
Texture2D* makeSharedTexture(const Texture2DDesc& desc, uint64_t adapterLuid, const void* initial,
                             uint32_t initialPitch);
// The texture a handle names, for a device of that adapter; kInvalidArg when the handle names none,
// or one of another adapter.
HResult openSharedTexture(uint64_t handle, uint64_t deviceLuid, Texture2D** out);
// The handle a name was given to; false for a name that is not valid or not given.
bool handleOfName(const wchar_t* name, uint64_t* handle);
bool adapterLuidOfHandle(uint64_t handle, uint64_t* luid);
}  // namespace detail

// For tests: objects of the layer alive now; releases of a keyed mutex that was not held, since the
// process started; threads waiting in acquireSync now.
PLATFORM_GPU_API uint64_t liveObjectsForTest();
PLATFORM_GPU_API uint64_t keyedMutexMisusesForTest();
PLATFORM_GPU_API uint64_t keyedMutexWaitersForTest();

}  // namespace gpu
