/*
 * Puts a texture's pixels in POSIX shared memory behind a header, so that other processes can open
 * it by handle or by name and take turns on it with a keyed mutex. makeSharedTexture creates and
 * fills the memory; openSharedTexture finds it through mapHandle, which checks the header first.
 * Both hand a SharedRegion to the texture, and it unmaps the memory when its last user goes.
 * KeyedMutex keeps its state, a key and a holder, in the header itself, so every process sees the
 * same hand-over.
 */
#include "gpu/shared_texture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "common/locale.h"
#include "common/time.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/gpu_queue.h"
#include "gpu/texture.h"

namespace gpu {

namespace {

constexpr uint32_t kMagic = 0x4E475354;  // "NGST"
constexpr uint32_t kLayout = 1;
constexpr uint32_t kNameMagic = 0x4E47534E;
constexpr uint32_t kMaxSide = 16384;

std::atomic<uint64_t> g_misuses{0};
std::atomic<uint64_t> g_waiters{0};
// Handles and tokens both count from 1, which keeps 0 free to mean no handle and no holder.
std::atomic<uint64_t> g_nextHandle{1};
std::atomic<uint64_t> g_nextToken{1};

// What another process finds at the start of the memory. The lock and the condition are
// process-shared; the lock is robust, so a producer that dies holding it does not block the rest.
struct Header {
    uint32_t magic;
    uint32_t layout;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t miscFlags;
    uint32_t bindFlags;
    uint32_t reserved;
    uint64_t luid;
    uint64_t handle;
    // Counted from the start of the mapping, as each process may map the memory at a different
    // address.
    uint64_t pixelOffset;
    uint64_t pixelBytes;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    // The key given at the last release; an acquire succeeds only with this same key.
    uint64_t key;
    uint64_t holder;  // the token of the keyed mutex holding it, 0 when free
};

// The whole content of a name's file: it leads from the name to the handle, and the pixels are
// then found through the handle.
struct NameRecord {
    uint32_t magic;
    uint32_t reserved;
    uint64_t handle;
};

std::string memoryName(uint64_t handle) {
    char name[64];
    std::snprintf(name, sizeof name, "/nimbra-gpu-%016llx", static_cast<unsigned long long>(handle));
    return name;
}

// A name is turned into a file name only when it cannot say anything but a name.
std::optional<std::string> checkedName(const wchar_t* name) {
    if (!name) {
        return std::nullopt;
    }
    const std::string utf8 = common::locale::wideCharToUtf8(name);
    if (utf8.empty() || utf8.size() > kMaxSharedNameLength) {
        return std::nullopt;
    }
    for (char c : utf8) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        if (!fits) {
            return std::nullopt;
        }
    }
    return "/nimbra-gpu-name-" + utf8;
}

// The formats that can be shared. Sizes and row lengths below count 4 bytes a pixel on the
// strength of this check.
bool fourChannels(Format format) {
    return format == Format::b8g8r8a8Unorm || format == Format::r8g8b8a8Unorm;
}

class Lock {
public:
    explicit Lock(pthread_mutex_t* mutex) : mutex_(mutex) {
        // EOWNERDEAD still means the lock was taken. It has to be marked consistent before the
        // unlock, or the robust mutex becomes unusable for everyone.
        if (pthread_mutex_lock(mutex_) == EOWNERDEAD) {
            pthread_mutex_consistent(mutex_);
        }
    }
    ~Lock() { pthread_mutex_unlock(mutex_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

}  // namespace

namespace detail {

// One mapping of a texture's memory. The process that made the texture unlinks its names when
// the last view of it in that process goes.
struct SharedRegion {
    void* base = MAP_FAILED;
    size_t size = 0;
    std::string name;
    std::string alias;  // the file of a name given with createSharedHandle
    // Set only once this process has created the file, so a view that merely opened it never
    // removes its name.
    bool owner = false;

    Header* header() const { return static_cast<Header*>(base); }
    uint8_t* pixels() const { return static_cast<uint8_t*>(base) + header()->pixelOffset; }

    ~SharedRegion() {
        if (base != MAP_FAILED) {
            munmap(base, size);
        }
        if (owner) {
            // Unlinking takes away the name only. Processes that have the memory mapped keep it
            // until they unmap it, but no one can open it by this name any more.
            shm_unlink(name.c_str());
            if (!alias.empty()) {
                shm_unlink(alias.c_str());
            }
        }
    }
};

Texture2D* makeSharedTexture(const Texture2DDesc& desc, uint64_t adapterLuid, const void* initial,
                             uint32_t initialPitch) {
    if (!fourChannels(desc.format) || desc.width == 0 || desc.height == 0 || desc.width > kMaxSide ||
        desc.height > kMaxSide || desc.arraySize != 1 || desc.mipLevels != 1) {
        return nullptr;
    }
    // The process id in the upper half keeps handles of different processes apart. Process 1234
    // (0x4D2) gives its first texture 0x000004D200000001, and the memory is named
    // /nimbra-gpu-000004d200000001.
    const uint64_t handle = (static_cast<uint64_t>(getpid()) << 32) | g_nextHandle.fetch_add(1);
    auto region = std::make_shared<SharedRegion>();
    region->name = memoryName(handle);
    // Rounds the header up to a multiple of 64, so the pixels start on a 64-byte boundary: a
    // header of 168 bytes would put them at 192.
    const size_t pixelOffset = (sizeof(Header) + 63) / 64 * 64;
    const size_t pixelBytes = size_t(desc.width) * desc.height * 4;
    region->size = pixelOffset + pixelBytes;
    // O_EXCL makes the call fail when the name exists, instead of taking over memory that is in
    // use.
    const int fd = shm_open(region->name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // From here on every early return also removes the file, through the region's destructor.
    region->owner = true;
    if (ftruncate(fd, off_t(region->size)) != 0) {
        close(fd);
        return nullptr;
    }
    region->base = mmap(nullptr, region->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (region->base == MAP_FAILED) {
        return nullptr;
    }
    Header* header = region->header();
    header->width = desc.width;
    header->height = desc.height;
    header->format = static_cast<uint32_t>(desc.format);
    header->miscFlags = desc.miscFlags;
    header->bindFlags = desc.bindFlags;
    header->luid = adapterLuid;
    header->handle = handle;
    header->pixelOffset = pixelOffset;
    header->pixelBytes = pixelBytes;
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&header->lock, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
    // acquireSync computes its timed waits from CLOCK_MONOTONIC, so the condition must use the
    // same clock.
    pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&header->changed, &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);
    // A new texture is free under key 0, so the first acquire has to ask for key 0.
    header->key = 0;
    header->holder = 0;
    if (initial) {
        const size_t row = size_t(desc.width) * 4;
        if (initialPitch < row) {
            return nullptr;
        }
        // Rows are packed in the shared memory whatever the source pitch. With a width of 100 and
        // a pitch of 512, row 2 is read at byte 1024 and written at byte 800.
        for (uint32_t y = 0; y < desc.height; ++y) {
            std::memcpy(region->pixels() + row * y, static_cast<const uint8_t*>(initial) + size_t(initialPitch) * y,
                        row);
        }
    }
    header->layout = kLayout;
    std::atomic_thread_fence(std::memory_order_release);
    // The magic goes in last, after the fence, because mapHandle refuses memory that does not have
    // it yet.
    header->magic = kMagic;
    // Read before the call, since the order in which arguments are evaluated is not fixed and the
    // region may already have been moved from.
    uint8_t* pixels = region->pixels();
    return makeTextureOver(desc, std::move(region), pixels);
}

namespace {

// The memory of a handle, checked before anything of it is trusted: another process wrote it.
std::shared_ptr<SharedRegion> mapHandle(uint64_t handle) {
    if (handle == 0) {
        return nullptr;
    }
    auto region = std::make_shared<SharedRegion>();
    region->name = memoryName(handle);
    const int fd = shm_open(region->name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    // The file has to hold a whole header before any field of it is read through the mapping.
    if (fstat(fd, &info) != 0 || size_t(info.st_size) < sizeof(Header)) {
        close(fd);
        return nullptr;
    }
    region->size = size_t(info.st_size);
    region->base = mmap(nullptr, region->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (region->base == MAP_FAILED) {
        return nullptr;
    }
    const Header* header = region->header();
    // The pixel size is recomputed from the sides: 1920 × 1080 must say 8294400 bytes. The offset
    // is compared with the region's size first, so that the subtraction in the last test cannot
    // wrap around.
    const bool sound = header->magic == kMagic && header->layout == kLayout && header->handle == handle &&
                       header->width >= 1 && header->width <= kMaxSide && header->height >= 1 &&
                       header->height <= kMaxSide && fourChannels(static_cast<Format>(header->format)) &&
                       header->pixelBytes == uint64_t(header->width) * header->height * 4 &&
                       header->pixelOffset >= sizeof(Header) && header->pixelOffset <= region->size &&
                       header->pixelBytes <= region->size - header->pixelOffset;
    return sound ? region : nullptr;
}

}  // namespace

HResult openSharedTexture(uint64_t handle, uint64_t deviceLuid, Texture2D** out) {
    std::shared_ptr<SharedRegion> region = mapHandle(handle);
    // A texture opens only on a device whose adapter has the LUID it was made with.
    if (!region || region->header()->luid != deviceLuid) {
        return kInvalidArg;
    }
    const Header* header = region->header();
    Texture2DDesc desc;
    desc.width = header->width;
    desc.height = header->height;
    desc.format = static_cast<Format>(header->format);
    desc.miscFlags = header->miscFlags;
    desc.bindFlags = header->bindFlags;
    uint8_t* pixels = region->pixels();
    *out = makeTextureOver(desc, std::move(region), pixels);
    return kOk;
}

bool handleOfName(const wchar_t* name, uint64_t* handle) {
    const std::optional<std::string> file = checkedName(name);
    if (!file) {
        return false;
    }
    const int fd = shm_open(file->c_str(), O_RDONLY, 0);
    if (fd < 0) {
        return false;
    }
    NameRecord record{};
    // A short read counts as no record. Whether the handle still leads to a texture is found out
    // only when it is opened.
    const bool read = pread(fd, &record, sizeof record, 0) == ssize_t(sizeof record);
    close(fd);
    if (!read || record.magic != kNameMagic) {
        return false;
    }
    *handle = record.handle;
    return true;
}

bool adapterLuidOfHandle(uint64_t handle, uint64_t* luid) {
    // Maps the memory just to read the header; the mapping goes again when the function returns.
    std::shared_ptr<SharedRegion> region = mapHandle(handle);
    if (!region) {
        return false;
    }
    *luid = region->header()->luid;
    return true;
}

}  // namespace detail

HResult Texture2D::getSharedHandle(uint64_t* handle) const {
    if (!handle || !shared_) {
        return kInvalidArg;
    }
    *handle = shared_->header()->handle;
    return kOk;
}

HResult Texture2D::createSharedHandle(const wchar_t* name, uint64_t* handle) {
    // Only the process that made the texture may name it, as its region is the one that unlinks
    // the name later.
    if (!handle || !shared_ || !shared_->owner || !(desc_.miscFlags & kResourceMiscSharedNtHandle)) {
        return kInvalidArg;
    }
    const std::optional<std::string> file = checkedName(name);
    // A texture takes one name at most, since the region has room for one alias to clean up.
    if (!file || !shared_->alias.empty()) {
        return kInvalidArg;
    }
    const int fd = shm_open(file->c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return kInvalidArg;  // the name is taken
    }
    const NameRecord record{kNameMagic, 0, shared_->header()->handle};
    const bool written = pwrite(fd, &record, sizeof record, 0) == ssize_t(sizeof record);
    close(fd);
    if (!written) {
        // Without this the name would stay taken by a file that has no complete record.
        shm_unlink(file->c_str());
        return kFail;
    }
    // Remembered so that the region's destructor removes the name along with the memory.
    shared_->alias = *file;
    *handle = record.handle;
    return kOk;
}

HResult Texture2D::queryKeyedMutex(KeyedMutex** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!shared_ || !(desc_.miscFlags & kResourceMiscSharedKeyedMutex)) {
        return kNoInterface;
    }
    *out = new KeyedMutex(this);
    return kOk;
}

KeyedMutex::KeyedMutex(Texture2D* texture) : texture_(texture), token_(g_nextToken.fetch_add(1)) {
    // The process id above bit 40 keeps tokens of different processes apart, as all of them are
    // compared in the same shared header.
    token_ |= static_cast<uint64_t>(getpid()) << 40;
    // The reference keeps the texture, and with it the mapped header, alive as long as this
    // object.
    texture_->addRef();
}

KeyedMutex::~KeyedMutex() {
    // A mutex object that goes while holding hands the texture back as it was.
    Header* header = texture_->sharedRegion()->header();
    {
        Lock lock(&header->lock);
        if (header->holder == token_) {
            // The key stays as it was, so whoever asks for the key of the last release can acquire
            // next.
            header->holder = 0;
            pthread_cond_broadcast(&header->changed);
        }
    }
    // Outside the block above, because this may unmap the memory that the lock lies in.
    texture_->release();
}

HResult KeyedMutex::acquireSync(uint64_t key, uint32_t ms) {
    finishGpuWork();  // what was drawn before the hand-over
    Header* header = texture_->sharedRegion()->header();
    const std::shared_ptr<common::TimeSource> clock = common::timeSource();
    const bool forever = ms == kInfiniteWait;
    // Not used when the wait is endless.
    const int64_t deadline = clock->nowNs() + int64_t(ms) * 1000000;
    uint64_t waker = 0;
    // A manual clock does not move with real time, so a timed wait on the condition would not
    // follow it. The waker wakes the loop to look at the clock again. With ms == 0 the loop never
    // waits and needs none.
    if (clock->manual() && ms != 0) {
        waker = clock->addWaker([header] {
            Lock lock(&header->lock);
            pthread_cond_broadcast(&header->changed);
        });
    }
    HResult result = kAcquireTimeout;
    {
        Lock lock(&header->lock);
        ++g_waiters;
        for (;;) {
            // Acquiring twice through the same object is refused at once; it would otherwise wait
            // for itself.
            if (header->holder == token_) {
                result = kDxgiInvalidCall;
                break;
            }
            // Tested before the deadline, so a call with ms == 0 still gets a texture that is free
            // under the right key.
            if (header->holder == 0 && header->key == key) {
                header->holder = token_;
                result = kOk;
                break;
            }
            const int64_t now = clock->nowNs();
            if (!forever && now >= deadline) {
                break;
            }
            if (clock->manual() || forever) {
                pthread_cond_wait(&header->changed, &header->lock);
                continue;
            }
            // The system clock is CLOCK_MONOTONIC, the condition's clock.
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            // Waits at most 100 ms at a time and then checks again: 250 ms left become waits of
            // about 100, 100 and 50 ms.
            const int64_t wait = std::min<int64_t>(deadline - now, 100000000);
            // Carries whole seconds, since tv_nsec must stay below 1000000000: 950000000 +
            // 100000000 becomes one more second and 50000000 ns.
            until.tv_sec += time_t((until.tv_nsec + wait) / 1000000000);
            until.tv_nsec = long((until.tv_nsec + wait) % 1000000000);
            if (pthread_cond_timedwait(&header->changed, &header->lock, &until) == EOWNERDEAD) {
                pthread_mutex_consistent(&header->lock);
            }
        }
        --g_waiters;
    }
    // Done after the lock is dropped, as the waker takes that same lock.
    if (waker != 0) {
        clock->removeWaker(waker);
    }
    return result;
}

HResult KeyedMutex::releaseSync(uint64_t key) {
    finishGpuWork();  // what was drawn before the hand-over
    Header* header = texture_->sharedRegion()->header();
    Lock lock(&header->lock);
    // Covers a release without an acquire as well as one while another object holds the texture;
    // the state is left alone and the misuse is counted.
    if (header->holder != token_) {
        ++g_misuses;
        return kDxgiInvalidCall;
    }
    header->holder = 0;
    header->key = key;
    // Wakes all waiters, not one, because they may be waiting for different keys and only those
    // with this key can go on.
    pthread_cond_broadcast(&header->changed);
    return kOk;
}

uint64_t keyedMutexMisusesForTest() {
    return g_misuses.load();
}

uint64_t keyedMutexWaitersForTest() {
    return g_waiters.load();
}

HResult Device11::getAdapter(DxgiAdapter** out) const {
    if (!out) {
        return kInvalidArg;
    }
    *out = new DxgiAdapter(adapter_);
    return kOk;
}

HResult Device11::openSharedResource(uint64_t handle, Texture2D** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    const std::optional<Adapter> entry = detail::adapterAt(adapter_);
    return detail::openSharedTexture(handle, entry ? entry->luid : 0, out);
}

HResult Device11::openSharedResourceByName(const wchar_t* name, uint32_t access, Texture2D** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    uint64_t handle = 0;
    if (access == 0 || !detail::handleOfName(name, &handle)) {
        return kInvalidArg;
    }
    return openSharedResource(handle, out);
}

void Context11::copyResource(Texture2D* destination, Texture2D* source) {
    if (!destination || !source) {
        return;
    }
    const Texture2DDesc& to = destination->desc();
    const Texture2DDesc& from = source->desc();
    // Textures that differ in size, format or slice count are left untouched, and the caller is
    // not told.
    if (to.width != from.width || to.height != from.height || to.format != from.format ||
        to.arraySize != from.arraySize) {
        return;
    }
    for (uint32_t slice = 0; slice < from.arraySize; ++slice) {
        copySubresourceRegion(destination, slice, 0, 0, 0, source, slice, nullptr);
    }
}

HResult DxgiFactory::getSharedResourceAdapterLuid(uint64_t handle, Luid* luid) const {
    uint64_t value = 0;
    if (!luid || !detail::adapterLuidOfHandle(handle, &value)) {
        return kInvalidArg;
    }
    // Splits the 64-bit value into halves: 0x0000000100000002 gives lowPart 2 and highPart 1.
    luid->lowPart = static_cast<uint32_t>(value & 0xFFFFFFFF);
    luid->highPart = static_cast<int32_t>(value >> 32);
    return kOk;
}

}  // namespace gpu
