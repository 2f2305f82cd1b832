/*
 * Keeps the pixels of surfaces and textures in CPU memory and works out the pitch, slice size and
 * plane addresses through which they are used. An object either allocates its bytes in data_ or
 * lies over outside memory held by a shared pointer; base_ points at the pixels in both cases, so
 * the plane methods need not tell them apart. Texture2D's sliceData and plane wait for queued work
 * before giving out addresses, while viewPlane only computes them. A view passes checkView before
 * it is built, and View::plane later relies on that check.
 */
#include "gpu/texture.h"

#include <cstring>

#include "gpu/adapters.h"
#include "gpu/gpu_queue.h"

namespace gpu {

namespace {

// Gives bytes per texel rather than a count of channels: d16 gives 2 and r32g32Float 8. NV12 gives
// 0 like an unknown format, so callers test for NV12 first.
uint32_t channelsOf(Format format) {
    switch (format) {
        case Format::r8Unorm:
            return 1;
        case Format::r8g8Unorm:
        case Format::d16:
            return 2;
        case Format::b8g8r8a8Unorm:
        case Format::r8g8b8a8Unorm:
        case Format::x8r8g8b8:
        case Format::r32Uint:
            return 4;
        case Format::r32g32Float:
            return 8;
        default:
            return 0;
    }
}

// These formats share one byte order in memory, so each may be viewed as another. r32Uint is also
// 4 bytes wide but is left out.
bool fourChannels(Format format) {
    return format == Format::b8g8r8a8Unorm || format == Format::r8g8b8a8Unorm || format == Format::x8r8g8b8;
}

}  // namespace

// The initialisers build on each other in the order the members are declared: pitch_, data_,
// base_. NV12 at 1920×1080 has pitch 1920 and 1920 × 1080 + 1920 × 540 = 3110400 bytes; an odd
// height of 5 gets 3 chroma rows.
Surface9::Surface9(Format format, uint32_t width, uint32_t height, size_t adapter)
    : desc_{format, width, height},
      adapter_(adapter),
      pitch_(format == Format::nv12 ? width : static_cast<size_t>(width) * channelsOf(format)),
      data_(format == Format::nv12 ? pitch_ * height + pitch_ * ((height + 1) / 2) : pitch_ * height),
      base_(data_.data()) {
    if (format == Format::nv12) {
        std::memset(data_.data() + pitch_ * height, 128, pitch_ * ((height + 1) / 2));  // grey, not green
    }
}

// data_ stays empty here, and kNoAdapter keeps these surfaces out of the lock fault. The fixed 4
// bytes per texel hold because makeOver admits only four-channel formats.
Surface9::Surface9(Format format, uint32_t width, uint32_t height, std::shared_ptr<void> memory,
                   uint8_t* pixels)
    : desc_{format, width, height},
      adapter_(kNoAdapter),
      pitch_(static_cast<size_t>(width) * 4),
      memory_(std::move(memory)),
      base_(pixels) {}

Surface9* Surface9::makeOver(Format format, uint32_t width, uint32_t height, std::shared_ptr<void> memory,
                             uint8_t* pixels) {
    if (width == 0 || height == 0 || !fourChannels(format) || !memory || !pixels) {
        return nullptr;
    }
    return new Surface9(format, width, height, std::move(memory), pixels);
}

Surface9* Surface9::make(Format format, uint32_t width, uint32_t height, size_t adapter) {
    if (width == 0 || height == 0 || (format != Format::nv12 && channelsOf(format) == 0)) {
        return nullptr;
    }
    return new Surface9(format, width, height, adapter);
}

HResult Surface9::getDesc(Desc* desc) const {
    if (!desc) {
        return kD3dInvalidCall;
    }
    *desc = desc_;
    return kOk;
}

HResult Surface9::lockRect(LockedRect* locked, const Rect* rect, uint32_t) {
    if (!locked || rect) {
        return kD3dInvalidCall;  // only whole surfaces are locked here
    }
    // kNoAdapter is a marker, not an adapter's index, so it is ruled out before the fault lookup.
    if (adapter_ != kNoAdapter && detail::hasFault(adapter_, fault::lockRect)) {
        return kD3dInvalidCall;
    }
    locked->pitch = static_cast<int32_t>(pitch_);
    locked->bits = base_;
    return kOk;
}

HResult Surface9::unlockRect() {
    // lockRect gives out the live pixels, not a copy, and records no lock, so there is nothing to
    // write back.
    return kOk;
}

Plane Surface9::luma() const {
    if (desc_.format != Format::nv12) {
        return {};
    }
    return Plane{base_, desc_.width, desc_.height, pitch_, 1};
}

Plane Surface9::chroma() const {
    if (desc_.format != Format::nv12) {
        return {};
    }
    // Width counts UV pairs of 2 bytes, and the rows round up just as the constructor's allocation
    // does.
    return Plane{base_ + pitch_ * desc_.height, desc_.width / 2, (desc_.height + 1) / 2, pitch_, 2};
}

Plane Surface9::pixels() const {
    if (!fourChannels(desc_.format)) {
        return {};
    }
    return Plane{base_, desc_.width, desc_.height, pitch_, 4};
}

// Slices lie back to back, slice i at sliceBytes_ × i. An NV12 slice of 4×2 takes 8 luma and 4
// chroma bytes, 12 in all.
Texture2D::Texture2D(const Texture2DDesc& desc)
    : desc_(desc),
      pitch_(desc.format == Format::nv12 ? desc.width
                                         : static_cast<size_t>(desc.width) * channelsOf(desc.format)),
      sliceBytes_(desc.format == Format::nv12 ? pitch_ * desc.height + pitch_ * ((desc.height + 1) / 2)
                                              : pitch_ * desc.height),
      data_(sliceBytes_ * desc.arraySize),
      base_(data_.data()) {}

Texture2D::Texture2D(const Texture2DDesc& desc, std::shared_ptr<detail::SharedRegion> shared,
                     std::shared_ptr<void> memory, uint8_t* pixels)
    : desc_(desc),
      pitch_(static_cast<size_t>(desc.width) * channelsOf(desc.format)),
      sliceBytes_(pitch_ * desc.height),
      shared_(std::move(shared)),
      memory_(std::move(memory)),
      base_(pixels) {}

// A texture over outside memory is a back buffer, which puts read; others wait for the kernels.
void Texture2D::waitForQueuedWork() const {
    // Textures in a shared region have a null memory_, so they take the second branch.
    if (memory_) {
        finishGpuWork();
    } else {
        detail::finishDeviceWork();
    }
}

Texture2D::~Texture2D() {
    // Members are destroyed after this body, so the pixels outlive the work being waited for.
    waitForQueuedWork();
}

namespace detail {
Texture2D* makeTextureOver(const Texture2DDesc& desc, std::shared_ptr<SharedRegion> shared, uint8_t* pixels) {
    return new Texture2D(desc, std::move(shared), nullptr, pixels);
}

Texture2D* makeTextureOverMemory(const Texture2DDesc& desc, std::shared_ptr<void> memory, uint8_t* pixels) {
    if (!memory || !pixels || !fourChannels(desc.format) || desc.width == 0 || desc.height == 0 ||
        desc.arraySize != 1 || desc.mipLevels != 1) {
        return nullptr;
    }
    return new Texture2D(desc, nullptr, std::move(memory), pixels);
}

// Only the pointer changes: memory_ must already own the new pixels, and a Plane obtained earlier
// still points at the old ones.
void moveTextureOver(Texture2D* texture, uint8_t* pixels) {
    texture->base_ = pixels;
}
}  // namespace detail

Texture2D* Texture2D::make(const Texture2DDesc& desc, const SubresourceData* initial) {
    // Even NV12 sizes make height / 2 exact below, in agreement with the constructor's rounded-up
    // chroma rows.
    bool known = desc.format == Format::nv12 || channelsOf(desc.format) != 0;
    if (!known || desc.width == 0 || desc.height == 0 || desc.arraySize == 0 || desc.mipLevels != 1 ||
        (desc.format == Format::nv12 && (desc.width % 2 || desc.height % 2))) {
        return nullptr;
    }
    if ((desc.usage == kUsageImmutable) && !initial) {
        return nullptr;
    }
    auto* texture = new Texture2D(desc);
    if (initial) {
        size_t rowBytes = texture->pitch_;
        // NV12 source data carries its chroma rows straight after the luma at the same pitch: 1080
        // lines make 1620 rows.
        uint32_t rows = desc.format == Format::nv12 ? desc.height + desc.height / 2 : desc.height;
        for (uint32_t slice = 0; slice < desc.arraySize; ++slice) {
            const SubresourceData& source = initial[slice];
            // initial must hold one entry per slice. A source pitch may exceed the row, hence the
            // copy row by row: with pitch 1024 and 1000-byte rows, 24 bytes are skipped each time.
            if (!source.sysMem || source.sysMemPitch < rowBytes) {
                texture->release();
                return nullptr;
            }
            for (uint32_t y = 0; y < rows; ++y) {
                std::memcpy(
                    texture->sliceData(slice) + y * rowBytes,
                    static_cast<const uint8_t*>(source.sysMem) + static_cast<size_t>(y) * source.sysMemPitch,
                    rowBytes);
            }
        }
    } else if (desc.format == Format::nv12) {
        // Fresh memory is zeroed, but neutral chroma is 128.
        for (uint32_t slice = 0; slice < desc.arraySize; ++slice) {
            std::memset(texture->sliceData(slice) + texture->pitch_ * desc.height, 128,
                        texture->pitch_ * (desc.height / 2));
        }
    }
    return texture;
}

uint8_t* Texture2D::sliceData(uint32_t slice) {
    waitForQueuedWork();
    return slice < desc_.arraySize ? base_ + sliceBytes_ * slice : nullptr;
}

bool Texture2D::plane(Format viewFormat, uint32_t slice, Plane* out) const {
    waitForQueuedWork();
    return viewPlane(viewFormat, slice, out);
}

// Leaves out untouched when it returns false. An NV12 texture refuses Format::unknown, since the
// view format is what selects the plane.
bool Texture2D::viewPlane(Format viewFormat, uint32_t slice, Plane* out) const {
    if (slice >= desc_.arraySize) {
        return false;
    }
    uint8_t* base = base_ + sliceBytes_ * slice;
    if (desc_.format == Format::nv12) {
        if (viewFormat == Format::r8Unorm) {
            *out = Plane{base, desc_.width, desc_.height, pitch_, 1};
            return true;
        }
        if (viewFormat == Format::r8g8Unorm) {
            *out = Plane{base + pitch_ * desc_.height, desc_.width / 2, desc_.height / 2, pitch_, 2};
            return true;
        }
        return false;
    }
    Format format = viewFormat == Format::unknown ? desc_.format : viewFormat;
    bool fits = format == desc_.format || (fourChannels(format) && fourChannels(desc_.format));
    // Plane describes texels of at most 4 bytes, so an r32g32Float texture can be made but not
    // viewed.
    if (!fits || channelsOf(format) == 0 || channelsOf(format) > 4) {
        return false;
    }
    *out = Plane{base, desc_.width, desc_.height, pitch_, channelsOf(format)};
    return true;
}

View::View(Texture2D* texture, const ViewDesc& desc) : texture_(texture), desc_(desc) {
    texture_->addRef();
}

Plane View::plane() const {
    Plane plane;
    // Computed on each call rather than cached, so that a view follows moveTextureOver.
    texture_->viewPlane(desc_.format, desc_.firstArraySlice, &plane);  // checked when the view was made
    return plane;
}

View::~View() {
    texture_->release();
}

namespace detail {

HResult checkView(Texture2D* texture, const ViewDesc* desc, uint32_t bind, ViewDesc* resolved, Plane* plane) {
    if (!texture) {
        return kInvalidArg;
    }
    // One matching flag is enough; a bind of 0 is refused for every texture.
    if ((texture->desc().bindFlags & bind) == 0) {
        return kInvalidArg;
    }
    *resolved = desc ? *desc : ViewDesc{};
    if (!desc && texture->desc().format == Format::nv12) {
        return kInvalidArg;  // an NV12 view names its plane format
    }
    // A view covers a single slice, picked by firstArraySlice; without a desc that is slice 0.
    if (resolved->mostDetailedMip != 0 || resolved->arraySize != 1) {
        return kInvalidArg;
    }
    if (!texture->viewPlane(resolved->format, resolved->firstArraySlice, plane)) {
        return kInvalidArg;
    }
    return kOk;
}

}  // namespace detail

}  // namespace gpu
