/*
 * Opens shared textures under their keyed mutex for the encoders and completes each encoded
 * frame's output. The lock object takes key 1 when it is built and gives back key 0 when it ends,
 * so the other side of the texture gets its turn even on an early return.
 */
#include "video/encoder/encoder_frames.h"

#include "common/locale.h"
#include "gpu/shared_texture.h"
#include "log.h"

namespace orvane {

SharedTextureLock::SharedTextureLock(gpu::Device11* device, const RawVideoFrame& in, uint32_t waitMs,
                                     const char* function) {
    if (!device) {
        return;
    }
    if (in.sharedHandle != 0) {
        if (gpu::failed(device->openSharedResource(in.sharedHandle, &texture_)) || !texture_) {
            gpu::safeRelease(texture_);
            return;
        }
    } else {
        const std::wstring wideName = common::locale::utf8ToWideChar(in.sharedName);
        const gpu::HResult hr =
            device->openSharedResourceByName(wideName.c_str(), gpu::kSharedResourceRead, &texture_);
        if (gpu::failed(hr) || !texture_) {
            ORVANE_LOG_AS(function, kLogError, "fail to open shared resource %s, ret: 0x%08lx, ptr: %p",
                          in.sharedName.c_str(), hrValue(hr), static_cast<void*>(texture_));
            gpu::safeRelease(texture_);
            return;
        }
    }
    // Without a keyed mutex the texture stays open but opened() is false; release still frees it.
    if (gpu::failed(texture_->queryKeyedMutex(&mutex_))) {
        mutex_ = nullptr;
        return;
    }
    hr_ = mutex_->acquireSync(1, waitMs);
    // Compared with kOk rather than tested by failed(): a DXGI wait that times out returns a code
    // that does not count as a failure.
    acquired_ = hr_ == gpu::kOk;
}

SharedTextureLock::~SharedTextureLock() {
    release();
}

bool SharedTextureLock::acquiredOrWarn(const char* function, const char* tag) const {
    if (!acquired_ && opened()) {
        ORVANE_LOG_AS(function, kLogWarning, "%s failed to get mutex synced, hr:0x%lx", tag, hrValue(hr_));
    }
    return acquired_;
}

void SharedTextureLock::release() {
    // The key goes back before the mutex is released, and the cleared flag keeps the destructor
    // from returning it twice after an early release.
    if (acquired_) {
        mutex_->releaseSync(0);
        acquired_ = false;
    }
    gpu::safeRelease(mutex_);
    gpu::safeRelease(texture_);
}

void EncodedOutput::deliver(const RawVideoFrame& in, std::vector<uint8_t> data, int64_t now,
                            const char* function, EncodedVideoFrame& out) {
    // Read before the move below empties data.
    const size_t size = data.size();
    out.index = index++;
    out.tag = in.tag;
    out.data = std::move(data);
    out.width = in.width;
    out.height = in.height;
    meter.add(size, now);
    if (now - lastRateLog >= 1000000) {
        lastRateLog = now;
        // 1,250,000 bytes in the last second are 10,000,000 bits, logged as 9765 because a kilobit
        // here is 1024 bits.
        ORVANE_LOG_AS(function, kLogInfo, "encoding bitrate %llu kbps",
                      static_cast<unsigned long long>(meter.rate(now) / 1024));
    }
}

}  // namespace orvane
