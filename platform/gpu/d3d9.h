#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/window_handle.h"
#include "gpu/adapters.h"
#include "gpu/gpu_export.h"
#include "gpu/guid.h"
#include "gpu/object.h"
#include "gpu/result.h"
#include "gpu/texture.h"
#include "gpu/vsync.h"

// Direct3D 9Ex and the DXVA2 video processor, as the renderers call them.
namespace gpu {

class ComputePool;

constexpr uint32_t kD3dSdkVersion = 32;
constexpr uint32_t kAdapterDefault = 0;

enum class DeviceType : uint32_t { hal = 1 };

struct Luid {
    uint32_t lowPart = 0;
    int32_t highPart = 0;
};

struct AdapterIdentifier {
    std::string driver;
    std::string description;
    std::string deviceName;
    int64_t driverVersion = 0;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    Guid deviceIdentifier;
    uint32_t whqlLevel = 0;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::unknown;
};

struct DisplayModeEx {
    uint32_t size = 0;  // 24, the record's size on the platform it stands for
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::unknown;
    uint32_t scanLineOrdering = 1;  // progressive
};

constexpr uint32_t kDevCapsHwTransformAndLight = 0x00010000;

struct Caps9 {
    uint32_t devCaps = 0;
};

enum class SwapEffect9 : uint32_t { discard = 1, flip = 2, copy = 3, overlay = 4, flipEx = 5 };

constexpr uint32_t kPresentFlagVideo = 0x00000010;
constexpr uint32_t kPresentIntervalDefault = 0;
constexpr uint32_t kPresentIntervalOne = 1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000;

struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::unknown;
    uint32_t backBufferCount = 0;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    SwapEffect9 swapEffect = SwapEffect9::discard;
    WindowHandle deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = Format::unknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRateInHz = 0;
    uint32_t presentationInterval = 0;
};

constexpr uint32_t kCreateSoftwareVertexProcessing = 0x00000020;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x00000040;
constexpr uint32_t kCreateMultithreaded = 0x00000004;
constexpr uint32_t kCreateNoWindowChanges = 0x00000800;

constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;

enum class BackBufferType : uint32_t { mono = 0 };
enum class TextureFilter : uint32_t { none = 0, point = 1, linear = 2 };
enum class Pool9 : uint32_t { defaultPool = 0 };

class Device9;

// IDirect3D9Ex.
class PLATFORM_GPU_API Direct3D9 : public Object {
public:
    // Direct3DCreate9Ex.
    static HResult create(uint32_t sdkVersion, Direct3D9** out);

    uint32_t getAdapterCount() const;
    HResult getAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) const;
    HResult getAdapterLuid(uint32_t adapter, Luid* luid) const;
    HResult getAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) const;
    HResult getAdapterDisplayModeEx(uint32_t adapter, DisplayModeEx* mode, uint32_t* rotation) const;
    HResult getDeviceCaps(uint32_t adapter, DeviceType type, Caps9* caps) const;
    HResult createDeviceEx(uint32_t adapter, DeviceType type, WindowHandle focusWindow,
                           uint32_t behaviorFlags, PresentParameters* parameters,
                           DisplayModeEx* fullScreenMode, Device9** out);

private:
    Direct3D9() = default;
};

// IDirect3DDevice9Ex with its one swap chain into the device window.
class PLATFORM_GPU_API Device9 : public Object {
public:
    HResult setMaximumFrameLatency(uint32_t latency);
    HResult getBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface9** out);
    HResult createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool9 pool,
                                        Surface9** out, void* sharedHandle);
    HResult clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t argb, float z,
                  uint32_t stencil);
    HResult beginScene();
    HResult endScene();
    // NV12 onto the back buffer, converted as full-range BT.709; filter none picks the nearest pixel.
    HResult stretchRect(Surface9* source, const Rect* sourceRect, Surface9* target, const Rect* targetRect,
                        TextureFilter filter);
    HResult presentEx(const Rect* sourceRect, const Rect* targetRect, WindowHandle overrideWindow,
                      const void* dirtyRegion, uint32_t flags);
    HResult getRasterStatus(uint32_t swapChain, RasterStatus* status);

    // For the layer: the table entry and the rows pool of this device.
    size_t adapterIndex() const { return adapter_; }
    ComputePool& pool();

private:
    friend class Direct3D9;
    Device9(size_t adapter, const PresentParameters& parameters);
    ~Device9() override;

    struct State;
    size_t adapter_;
    std::unique_ptr<State> state_;
};

// DXVA2.
struct Fixed32 {
    uint16_t fraction = 0;
    int16_t value = 0;
};

struct ValueRange {
    Fixed32 minValue;
    Fixed32 maxValue;
    Fixed32 defaultValue;
    Fixed32 stepSize;
};

// The packed DXVA2_ExtendedFormat: sample format 8 bits, chroma siting 4, nominal range 3,
// transfer matrix 3, lighting 4, primaries 5, transfer function 5.
struct ExtendedFormat {
    uint32_t value = 0;
    uint32_t sampleFormat() const { return value & 0xFF; }
    uint32_t nominalRange() const { return (value >> 12) & 0x7; }
    uint32_t transferMatrix() const { return (value >> 15) & 0x7; }
};

constexpr uint32_t kSampleProgressiveFrame = 2;
constexpr uint32_t kNominalRange0_255 = 1;
constexpr uint32_t kNominalRange16_235 = 2;
constexpr uint32_t kTransferMatrixBT709 = 1;
constexpr uint32_t kTransferMatrixBT601 = 2;

struct Frequency {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

struct VideoDesc {
    uint32_t sampleWidth = 0;
    uint32_t sampleHeight = 0;
    ExtendedFormat sampleFormat;
    Format format = Format::unknown;
    Frequency inputSampleFreq;
    Frequency outputFrameFreq;
    uint32_t uabProtectionLevel = 0;
    uint32_t reserved = 0;
};

constexpr uint32_t kVPDevHardwareDevice = 0x4;
constexpr uint32_t kVideoProcessYuvToRgb = 0x1;
constexpr uint32_t kVideoProcessStretchX = 0x2;
constexpr uint32_t kVideoProcessStretchY = 0x4;
constexpr uint32_t kVideoProcessYuvToRgbExtended = 0x400;

struct VideoProcessorCaps {
    uint32_t deviceCaps = 0;
    uint32_t inputPool = 0;
    uint32_t numForwardRefSamples = 0;
    uint32_t numBackwardRefSamples = 0;
    uint32_t deinterlaceTechnology = 0;
    uint32_t procAmpControlCaps = 0;
    uint32_t videoProcessorOperations = 0;
};

enum ProcAmp : uint32_t {
    kProcAmpBrightness = 0x1,
    kProcAmpContrast = 0x2,
    kProcAmpHue = 0x4,
    kProcAmpSaturation = 0x8,
};

struct VideoSample {
    int64_t start = 0;
    int64_t end = 0;
    ExtendedFormat sampleFormat;
    Surface9* srcSurface = nullptr;
    Rect srcRect;
    Rect dstRect;
    Fixed32 planarAlpha;
};

struct AyuvSample16 {
    uint16_t cr = 0;
    uint16_t cb = 0;
    uint16_t y = 0;
    uint16_t alpha = 0;
};

struct ProcAmpValues {
    Fixed32 brightness;
    Fixed32 contrast;
    Fixed32 hue;
    Fixed32 saturation;
};

struct VideoProcessBltParams {
    int64_t targetFrame = 0;
    Rect targetRect;
    AyuvSample16 backgroundColor;
    ExtendedFormat destFormat;
    ProcAmpValues procAmpValues;
    Fixed32 alpha;
};

// DXVA2_VideoProcProgressiveDevice.
PLATFORM_GPU_API extern const Guid kVideoProcProgressiveDevice;

class VideoProcessor;

class PLATFORM_GPU_API VideoProcessorService : public Object {
public:
    HResult getVideoProcessorCaps(const Guid& device, const VideoDesc* desc, Format renderTargetFormat,
                                  VideoProcessorCaps* caps);
    HResult getProcAmpRange(const Guid& device, const VideoDesc* desc, Format renderTargetFormat,
                            uint32_t property, ValueRange* range);
    HResult createVideoProcessor(const Guid& device, const VideoDesc* desc, Format renderTargetFormat,
                                 uint32_t maxSubStreams, VideoProcessor** out);

private:
    friend HResult createVideoProcessorService(Device9* device, VideoProcessorService** out);
    explicit VideoProcessorService(Device9* device);
    ~VideoProcessorService() override;
    Device9* device_;
};

// DXVA2CreateVideoService for IDirectXVideoProcessorService.
PLATFORM_GPU_API HResult createVideoProcessorService(Device9* device, VideoProcessorService** out);

class PLATFORM_GPU_API VideoProcessor : public Object {
public:
    // Converts and scales (bilinear) each sample's source rectangle onto its target rectangle of
    // the target surface; the background is not painted. The input's colours follow the
    // processor's video description: BT.709 or BT.601 (when unknown, BT.709 from 720 lines up),
    // full or limited range (limited when unknown).
    HResult videoProcessBlt(Surface9* target, const VideoProcessBltParams* parameters,
                            const VideoSample* samples, uint32_t sampleCount, void* reserved);

private:
    friend class VideoProcessorService;
    VideoProcessor(Device9* device, const VideoDesc& desc);
    ~VideoProcessor() override;
    Device9* device_;
    VideoDesc desc_;
};

// The DXVA2 decoder service and its decoders. Decoding itself is done by the caller; a decoder
// here names the mode, the configuration and the surfaces it was made for.
constexpr uint32_t kDxva2VideoDecoderRenderTarget = 0;

class DxvaVideoDecoder;

class PLATFORM_GPU_API DecoderService : public Object {
public:
    // The adapter's decoder modes, in the driver's order.
    HResult getDecoderDeviceGuids(std::vector<Guid>* guids);
    // The configurations of a mode the adapter offers, for an NV12 description of non-zero size.
    HResult getDecoderConfigurations(const Guid& guid, const VideoDesc* desc, void* reserved,
                                     std::vector<DecoderConfig>* configs);
    // backBuffers + 1 NV12 surfaces of the size, into surfaces[0 ... backBuffers].
    HResult createSurface(uint32_t width, uint32_t height, uint32_t backBuffers, Format format, Pool9 pool,
                          uint32_t usage, uint32_t type, Surface9** surfaces, void* sharedHandle);
    // A decoder for a mode and configuration of the adapter's lists, over the given surfaces.
    HResult createVideoDecoder(const Guid& guid, const VideoDesc* desc, const DecoderConfig* config,
                               Surface9** surfaces, uint32_t count, DxvaVideoDecoder** out);

private:
    friend HResult createDecoderService(Device9* device, DecoderService** out);
    explicit DecoderService(Device9* device);
    ~DecoderService() override;
    Device9* device_;
};

// DXVA2CreateVideoService for IDirectXVideoDecoderService.
PLATFORM_GPU_API HResult createDecoderService(Device9* device, DecoderService** out);

// IDirectXVideoDecoder. Holds references to its surfaces.
class PLATFORM_GPU_API DxvaVideoDecoder : public Object {
public:
    const Guid& guid() const { return guid_; }
    const DecoderConfig& config() const { return config_; }
    const std::vector<Surface9*>& surfaces() const { return surfaces_; }

private:
    friend class DecoderService;
    DxvaVideoDecoder(const Guid& guid, const DecoderConfig& config, std::vector<Surface9*> surfaces);
    ~DxvaVideoDecoder() override;
    Guid guid_;
    DecoderConfig config_;
    std::vector<Surface9*> surfaces_;
};

}  // namespace gpu
