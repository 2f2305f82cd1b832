#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/gpu_export.h"
#include "gpu/object.h"
#include "gpu/result.h"

// Surfaces, textures and views: CPU buffers of the aligned size. NV12 is the Y plane, then the
// interleaved UV plane, with one pitch. Four-channel formats are stored B, G, R, A (X) in memory,
// the order the X server takes, whatever their nominal channel order.
namespace gpu {

enum class Format : uint32_t {
    unknown = 0,
    nv12,
    r8Unorm,
    r8g8Unorm,
    b8g8r8a8Unorm,
    r8g8b8a8Unorm,
    x8r8g8b8,  // the Direct3D 9 desktop format
    d16,
    r32g32Float,
    r32Uint,
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// One plane as a shader or the video processor reads and writes it.
struct Plane {
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t pitch = 0;
    uint32_t channels = 0;  // bytes per texel: 1, 2 or 4

    uint8_t* row(uint32_t y) const { return data + y * pitch; }
};

// IDirect3DSurface9: an offscreen or decoder surface (NV12) or a back buffer (X8R8G8B8).
class PLATFORM_GPU_API Surface9 : public Object {
public:
    struct Desc {
        Format format = Format::unknown;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    struct LockedRect {
        int32_t pitch = 0;
        void* bits = nullptr;
    };

    HResult getDesc(Desc* desc) const;
    HResult lockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
    HResult unlockRect();

    // For the layer and for tests. Surfaces of an adapter (a decoder's) take its lock fault.
    static constexpr size_t kNoAdapter = static_cast<size_t>(-1);
    static Surface9* make(Format format, uint32_t width, uint32_t height, size_t adapter = kNoAdapter);
    // A four-channel surface over memory that memory keeps alive, rows of width × 4 bytes.
    static Surface9* makeOver(Format format, uint32_t width, uint32_t height, std::shared_ptr<void> memory,
                              uint8_t* pixels);
    Plane luma() const;    // NV12: the Y plane
    Plane chroma() const;  // NV12: the UV plane, half size, two channels
    Plane pixels() const;  // X8R8G8B8: the B, G, R, X plane

private:
    Surface9(Format format, uint32_t width, uint32_t height, size_t adapter);
    Surface9(Format format, uint32_t width, uint32_t height, std::shared_ptr<void> memory, uint8_t* pixels);
    Desc desc_;
    size_t adapter_;
    size_t pitch_;
    std::vector<uint8_t> data_;
    std::shared_ptr<void> memory_;  // the owner of outside pixels, else null
    uint8_t* base_;                 // data_, or the outside pixels
};

enum Usage : uint32_t {
    kUsageDefault = 0,
    kUsageImmutable = 1,
    kUsageDynamic = 2,
    kUsageStaging = 3,
};

enum BindFlag : uint32_t {
    kBindVertexBuffer = 0x1,
    kBindIndexBuffer = 0x2,
    kBindConstantBuffer = 0x4,
    kBindShaderResource = 0x8,
    kBindRenderTarget = 0x20,
    kBindUnorderedAccess = 0x80,
    kBindDecoder = 0x200,
};

enum CpuAccess : uint32_t {
    kCpuAccessWrite = 0x10000,
    kCpuAccessRead = 0x20000,
};

struct SampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};

struct Texture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    Format format = Format::unknown;
    SampleDesc sampleDesc;
    uint32_t usage = kUsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct SubresourceData {
    const void* sysMem = nullptr;
    uint32_t sysMemPitch = 0;
    uint32_t sysMemSlicePitch = 0;
};

class KeyedMutex;
class Texture2D;
namespace detail {
struct SharedRegion;
// A texture whose pixels lie in a shared region, which it keeps.
Texture2D* makeTextureOver(const Texture2DDesc& desc, std::shared_ptr<SharedRegion> shared, uint8_t* pixels);
// A four-channel texture, one slice, over memory that memory keeps alive (a window's shared image).
Texture2D* makeTextureOverMemory(const Texture2DDesc& desc, std::shared_ptr<void> memory, uint8_t* pixels);
// Points such a texture, and its views from then on, at other pixels its memory keeps alive (a
// swap chain's next back buffer).
void moveTextureOver(Texture2D* texture, uint8_t* pixels);
}  // namespace detail

// ID3D11Texture2D: one mip level, arraySize slices.
class PLATFORM_GPU_API Texture2D : public Object {
public:
    void getDesc(Texture2DDesc* desc) const { *desc = desc_; }

    // Of a texture made with a shared flag (shared_texture.h), else kInvalidArg.
    // IDXGIResource::GetSharedHandle: the handle another device or process opens it by.
    HResult getSharedHandle(uint64_t* handle) const;
    // IDXGIResource1::CreateSharedHandle with a name (NT-handle textures): the name opens it too,
    // for as long as the texture lives.
    HResult createSharedHandle(const wchar_t* name, uint64_t* handle);
    // IDXGIKeyedMutex; kNoInterface for a texture made without the keyed-mutex flag.
    HResult queryKeyedMutex(KeyedMutex** out);
    detail::SharedRegion* sharedRegion() const { return shared_.get(); }

    // For the layer and for tests.
    static Texture2D* make(const Texture2DDesc& desc, const SubresourceData* initial);
    const Texture2DDesc& desc() const { return desc_; }
    // The plane a view of the given format sees in one slice; false when format and texture do
    // not fit (NV12 textures have an R8 luma and an R8G8 chroma view).
    bool plane(Format viewFormat, uint32_t slice, Plane* out) const;
    // For the layer's views: the same, without waiting for the queued work (pixels are not read).
    bool viewPlane(Format viewFormat, uint32_t slice, Plane* out) const;
    uint8_t* sliceData(uint32_t slice);
    size_t rowPitch() const { return pitch_; }

private:
    friend Texture2D* detail::makeTextureOver(const Texture2DDesc&, std::shared_ptr<detail::SharedRegion>, uint8_t*);
    friend Texture2D* detail::makeTextureOverMemory(const Texture2DDesc&, std::shared_ptr<void>, uint8_t*);
    friend void detail::moveTextureOver(Texture2D*, uint8_t*);
    explicit Texture2D(const Texture2DDesc& desc);
    Texture2D(const Texture2DDesc& desc, std::shared_ptr<detail::SharedRegion> shared,
              std::shared_ptr<void> memory, uint8_t* pixels);
    ~Texture2D() override;  // after the queued work that may still use the pixels
    void waitForQueuedWork() const;
    Texture2DDesc desc_;
    size_t pitch_;
    size_t sliceBytes_;
    std::vector<uint8_t> data_;
    std::shared_ptr<detail::SharedRegion> shared_;  // null for a texture of this device only
    std::shared_ptr<void> memory_;                  // the owner of other outside pixels, else null
    uint8_t* base_;                                 // data_, or the outside pixels
};


enum class ViewDimension : uint32_t {
    texture2d,
    texture2dArray,
};

struct ViewDesc {
    Format format = Format::unknown;  // unknown: the texture's own format
    ViewDimension viewDimension = ViewDimension::texture2d;
    uint32_t mostDetailedMip = 0;  // mip slice for unordered-access and render-target views
    uint32_t mipLevels = 1;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 1;
};
using ShaderResourceViewDesc = ViewDesc;
using UnorderedAccessViewDesc = ViewDesc;
using RenderTargetViewDesc = ViewDesc;

// The three view kinds. Each holds a reference to its texture, and sees the texture's pixels as
// they are when asked.
class PLATFORM_GPU_API View : public Object {
public:
    Texture2D* resource() const { return texture_; }
    const ViewDesc& desc() const { return desc_; }
    Plane plane() const;

    // Makes a view of the texture; fails with kInvalidArg when the format, slice or bind flags
    // do not allow it.
    template <typename V>
    static HResult make(Texture2D* texture, const ViewDesc* desc, uint32_t bind, V** out);

protected:
    View(Texture2D* texture, const ViewDesc& desc);
    ~View() override;

private:
    Texture2D* texture_;
    ViewDesc desc_;
};

class PLATFORM_GPU_API ShaderResourceView : public View {
    using View::View;
    friend class View;
};
class PLATFORM_GPU_API UnorderedAccessView : public View {
    using View::View;
    friend class View;
};
class PLATFORM_GPU_API RenderTargetView : public View {
    using View::View;
    friend class View;
};

namespace detail {
PLATFORM_GPU_API HResult checkView(Texture2D* texture, const ViewDesc* desc, uint32_t bind,
                                   ViewDesc* resolved, Plane* plane);
}

template <typename V>
HResult View::make(Texture2D* texture, const ViewDesc* desc, uint32_t bind, V** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    ViewDesc resolved;
    Plane plane;
    HResult hr = detail::checkView(texture, desc, bind, &resolved, &plane);
    if (failed(hr)) {
        return hr;
    }
    *out = new V(texture, resolved);
    return kOk;
}

}  // namespace gpu
