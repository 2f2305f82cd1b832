#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu_export.h"
#include "gpu/guid.h"

// The graphics adapters the layer pretends to have. By default one software video adapter, seen as
// the Direct3D 9 default adapter and as DXGI adapter 0, decoding H.264 and H.265 under both APIs.
// Tests install tables of their own, with fault points that make single calls fail.
namespace gpu {

enum Api : uint32_t {
    kApiD3d9 = 1,
    kApiD3d11 = 2,
};

// Fault points: each makes one call of a device (or of the system, for the first two groups)
// fail. Faults are read at the call, so a test may set one on a device that already exists.
namespace fault {
// System-wide: in effect when any adapter of the table carries them.
constexpr uint64_t direct3dCreate = 1ull << 0;  // Direct3D9::create
constexpr uint64_t factoryCreate = 1ull << 1;   // DxgiFactory::create
constexpr uint64_t dwmTiming = 1ull << 2;       // dwmGetCompositionTimingInfo
// Direct3D 9 and the DXVA2 video processor, on the default adapter.
constexpr uint64_t adapterIdentifier = 1ull << 3;
constexpr uint64_t displayMode = 1ull << 4;
constexpr uint64_t device9 = 1ull << 5;
constexpr uint64_t backBuffer9 = 1ull << 6;
constexpr uint64_t processorService = 1ull << 7;
constexpr uint64_t processorCaps = 1ull << 8;
constexpr uint64_t processorNotHardware = 1ull << 9;  // caps without the hardware-device flag
constexpr uint64_t processorNoYuvToRgb = 1ull << 10;  // caps without YUV-to-RGB
constexpr uint64_t processorNoStretch = 1ull << 11;   // caps without stretching
constexpr uint64_t processorCreate = 1ull << 12;
constexpr uint64_t beginScene = 1ull << 13;
constexpr uint64_t blt = 1ull << 14;
constexpr uint64_t stretchRect = 1ull << 15;
constexpr uint64_t present9 = 1ull << 16;
constexpr uint64_t rasterStatus = 1ull << 17;
// DXGI and Direct3D 11, on the adapter the device was made on.
constexpr uint64_t device11NotFound = 1ull << 18;  // createDevice11 answers "not found"
constexpr uint64_t device11 = 1ull << 19;          // createDevice11 fails otherwise
constexpr uint64_t swapChain = 1ull << 20;
constexpr uint64_t swapChain2 = 1ull << 21;
constexpr uint64_t frameLatency = 1ull << 22;
constexpr uint64_t waitable = 1ull << 23;
constexpr uint64_t simpleShader = 1ull << 24;
constexpr uint64_t pass1Shader = 1ull << 25;
constexpr uint64_t pass2Shader = 1ull << 26;
constexpr uint64_t vertexShader = 1ull << 27;
constexpr uint64_t pixelShader = 1ull << 28;
constexpr uint64_t inputLayout = 1ull << 29;
constexpr uint64_t samplerState = 1ull << 30;
constexpr uint64_t blendState = 1ull << 31;
constexpr uint64_t texture = 1ull << 32;
constexpr uint64_t shaderResourceView = 1ull << 33;
constexpr uint64_t unorderedAccessView = 1ull << 34;
constexpr uint64_t renderTargetView = 1ull << 35;
constexpr uint64_t buffer = 1ull << 36;
constexpr uint64_t getBuffer = 1ull << 37;
constexpr uint64_t present11 = 1ull << 38;
constexpr uint64_t output = 1ull << 39;  // DxgiAdapter::enumOutputs
// Video decoding: DXVA2 on the Direct3D 9 default adapter, D3D11VA on the device's adapter.
constexpr uint64_t decoderService = 1ull << 40;         // createDecoderService
constexpr uint64_t decoderGuids = 1ull << 41;           // getDecoderDeviceGuids
constexpr uint64_t decoderConfigurations = 1ull << 42;  // getDecoderConfigurations
constexpr uint64_t decoderSurfaces = 1ull << 43;        // DecoderService::createSurface
constexpr uint64_t videoDecoder = 1ull << 44;           // createVideoDecoder
constexpr uint64_t lockRect = 1ull << 45;               // Surface9::lockRect on a decoder surface
constexpr uint64_t videoDevice = 1ull << 46;            // Device11::queryVideoDevice
constexpr uint64_t map = 1ull << 47;                    // Context11::map
}  // namespace fault

// One entry of DXVA2's decoder configuration list (DXVA2_ConfigPictureDecode), as far as a
// decoder reads it.
struct DecoderConfig {
    Guid bitstreamEncryption = kNoEncrypt;
    Guid mbControlEncryption = kNoEncrypt;
    Guid residDiffEncryption = kNoEncrypt;
    uint32_t configBitstreamRaw = 1;
    uint16_t minRenderTargetBuffCount = 0;
    uint16_t decoderSpecific = 0;
};

struct Adapter {
    std::string description = "Software Video Adapter";
    std::string driver = "nimbra_swvideo";           // the Direct3D 9 driver name
    std::string deviceName;                          // empty: the primary monitor's adapter name
    uint64_t driverVersion = 0x0001000000000000ull;  // 1.0.0.0; 0 means "no user-mode driver version"
    uint32_t vendorId = 0x1AF4;
    uint32_t deviceId = 0x1050;
    uint32_t subSysId = 0;
    uint32_t revision = 1;
    uint32_t whqlLevel = 1;
    uint64_t luid = 0x00000000000013A1ull;  // HighPart × 2^32 + LowPart
    uint64_t dedicatedVideoMemory = 256ull << 20;
    uint32_t apis = kApiD3d9 | kApiD3d11;
    uint8_t codecsD3d9 = 3;   // codec mask decoded through DXVA2: 1 H.264, 2 H.265
    uint8_t codecsD3d11 = 3;  // codec mask decoded through D3D11VA
    // What the DXVA2 decoder service answers, in the driver's order. No value: the modes of
    // codecsD3d9 (MPEG-2 first, then H.264 E and F, HEVC Main and Main10) and one configuration
    // without encryption in long-slice mode.
    std::optional<std::vector<Guid>> decoderGuids;
    std::optional<std::vector<DecoderConfig>> decoderConfigs;
    uint64_t faults = 0;
};

// The Microsoft Basic Render Driver, as tests describe it.
PLATFORM_GPU_API Adapter basicRenderAdapter();

// Replaces the table (in DXGI enumeration order). No value restores the default table.
PLATFORM_GPU_API void setAdapterTable(std::optional<std::vector<Adapter>> table);
PLATFORM_GPU_API std::vector<Adapter> adapterTable();

// Changes the faults of one entry of the current table (ignored past its end).
PLATFORM_GPU_API void setAdapterFaults(size_t index, uint64_t faults);

namespace detail {
// The entry at index, if the table has one.
std::optional<Adapter> adapterAt(size_t index);
// The table index of the Direct3D 9 default adapter: the first entry with kApiD3d9.
std::optional<size_t> defaultD3d9Adapter();
bool hasFault(size_t index, uint64_t point);
bool systemFault(uint64_t point);
std::vector<Guid> decoderGuidsOf(const Adapter& adapter);
std::vector<DecoderConfig> decoderConfigsOf(const Adapter& adapter);
}  // namespace detail

}  // namespace gpu
