#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "display/window_handle.h"
#include "gpu/d3d9.h"
#include "gpu/gpu_export.h"
#include "gpu/object.h"
#include "gpu/result.h"
#include "gpu/shader_code.h"
#include "gpu/texture.h"

namespace gpu::detail {
class GpuQueue;
}

// DXGI and Direct3D 11, as the renderers call them.
namespace gpu {

class ComputePool;
class Device11;
class SwapChain;
struct SwapChainDesc1;

struct AdapterDesc1 {
    wchar_t description[128] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    size_t dedicatedVideoMemory = 0;
    size_t dedicatedSystemMemory = 0;
    size_t sharedSystemMemory = 0;
    Luid adapterLuid;
    uint32_t flags = 0;
};

// The interface asked of checkInterfaceSupport for the user-mode driver version.
PLATFORM_GPU_API extern const Guid kIidDxgiDevice;

class Output1;

// DXGI_OUTPUT_DESC.
struct OutputDesc {
    wchar_t deviceName[32] = {};  // the monitor's adapter name
    Rect desktopCoordinates;
    bool attachedToDesktop = false;
    uint32_t rotation = 1;  // identity
    uint64_t monitor = 0;   // the monitor's index + 1
};

// IDXGIOutput: one per monitor of the display layer (in its order, the primary first), on the first
// adapter only.
class PLATFORM_GPU_API Output : public Object {
public:
    // Blocks until the next vertical blank of the vsync clock.
    HResult waitForVBlank();
    // The monitor as it is now; kDxgiNotFound when it went away.
    HResult getDesc(OutputDesc* desc) const;
    // QueryInterface for IDXGIOutput1 (duplication.h).
    HResult queryOutput1(Output1** out);

    uint32_t index() const { return index_; }

private:
    friend class DxgiAdapter;
    explicit Output(uint32_t index) : index_(index) {}
    uint32_t index_;
};

// IDXGIAdapter1: one entry of the adapter table.
class PLATFORM_GPU_API DxgiAdapter : public Object {
public:
    HResult getDesc1(AdapterDesc1* desc) const;
    HResult checkInterfaceSupport(const Guid& iid, int64_t* userModeDriverVersion) const;
    HResult enumOutputs(uint32_t index, Output** out) const;

    size_t index() const { return index_; }

private:
    friend class DxgiFactory;
    friend class Device11;
    explicit DxgiAdapter(size_t index) : index_(index) {}
    size_t index_;
};

// IDXGIFactory2.
class PLATFORM_GPU_API DxgiFactory : public Object {
public:
    // CreateDXGIFactory.
    static HResult create(DxgiFactory** out);

    // kDxgiNotFound past the end of the table.
    HResult enumAdapters1(uint32_t index, DxgiAdapter** out) const;
    HResult createSwapChainForHwnd(Device11* device, WindowHandle window, const SwapChainDesc1* desc,
                                   const void* fullScreenDesc, Output* restrictToOutput, SwapChain** out);
    // IDXGIFactory4::GetSharedResourceAdapterLuid: the adapter a shared texture was made on.
    HResult getSharedResourceAdapterLuid(uint64_t handle, Luid* luid) const;

private:
    DxgiFactory() = default;
};

enum class DriverType : uint32_t { unknown = 0, hardware = 1 };
enum class FeatureLevel : uint32_t {
    level9_1 = 0x9100,
    level10_0 = 0xa000,
    level11_0 = 0xb000,
    level11_1 = 0xb100
};

constexpr uint32_t kD3d11SdkVersion = 7;
constexpr uint32_t kCreateDeviceVideoSupport = 0x800;

class Context11;
class VideoDevice11;

// D3D11CreateDevice on an adapter: kDxgiNotFound or another failure as the table says; devices need
// kApiD3d11 on their adapter.
PLATFORM_GPU_API HResult createDevice11(DxgiAdapter* adapter, DriverType driverType, void* software,
                                        uint32_t flags, const FeatureLevel* featureLevels,
                                        uint32_t featureLevelCount, uint32_t sdkVersion, Device11** device,
                                        FeatureLevel* featureLevel, Context11** context);

struct BufferDesc {
    uint32_t byteWidth = 0;
    uint32_t usage = kUsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};

class PLATFORM_GPU_API Buffer : public Object {
public:
    void getDesc(BufferDesc* desc) const { *desc = desc_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    friend class Device11;
    Buffer(const BufferDesc& desc, const void* initial);
    BufferDesc desc_;
    std::vector<uint8_t> bytes_;
};

enum class Filter : uint32_t { minMagMipPoint = 0, minMagMipLinear = 0x15 };
enum class TextureAddressMode : uint32_t { wrap = 1, mirror = 2, clamp = 3, border = 4 };
enum class ComparisonFunc : uint32_t { never = 1, always = 8 };
constexpr float kFloat32Max = 3.402823466e+38f;

struct SamplerDesc {
    Filter filter = Filter::minMagMipLinear;
    TextureAddressMode addressU = TextureAddressMode::clamp;
    TextureAddressMode addressV = TextureAddressMode::clamp;
    TextureAddressMode addressW = TextureAddressMode::clamp;
    float mipLodBias = 0;
    uint32_t maxAnisotropy = 1;
    ComparisonFunc comparisonFunc = ComparisonFunc::never;
    float borderColor[4] = {0, 0, 0, 0};
    float minLod = 0;
    float maxLod = kFloat32Max;
};

// The kernels sample linearly with clamping, whatever the sampler says.
class PLATFORM_GPU_API SamplerState : public Object {
public:
    const SamplerDesc& desc() const { return desc_; }

private:
    friend class Device11;
    explicit SamplerState(const SamplerDesc& desc) : desc_(desc) {}
    SamplerDesc desc_;
};

enum class Blend : uint32_t { zero = 1, one = 2, srcAlpha = 5, invSrcAlpha = 6 };
enum class BlendOp : uint32_t { add = 1 };
constexpr uint8_t kColorWriteEnableAll = 0xF;

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::one;
    Blend destBlend = Blend::zero;
    BlendOp blendOp = BlendOp::add;
    Blend srcBlendAlpha = Blend::one;
    Blend destBlendAlpha = Blend::zero;
    BlendOp blendOpAlpha = BlendOp::add;
    uint8_t renderTargetWriteMask = kColorWriteEnableAll;
};

struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    RenderTargetBlendDesc renderTarget[8];
};

// The quad's pixels carry alpha 1, so the renderers' blending writes the source as it is.
class PLATFORM_GPU_API BlendState : public Object {
private:
    friend class Device11;
    explicit BlendState(const BlendDesc& desc) : desc_(desc) {}
    BlendDesc desc_;
};

enum class InputClassification : uint32_t { perVertexData = 0 };

struct InputElementDesc {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    InputClassification inputSlotClass = InputClassification::perVertexData;
    uint32_t instanceDataStepRate = 0;
};

class PLATFORM_GPU_API InputLayout : public Object {
private:
    friend class Device11;
    InputLayout() = default;
};

// A shader of one of the layer's kernels.
class PLATFORM_GPU_API Shader : public Object {
public:
    const ShaderCode& code() const { return code_; }

protected:
    explicit Shader(ShaderCode code) : code_(std::move(code)) {}

private:
    ShaderCode code_;
};

class PLATFORM_GPU_API VertexShader : public Shader {
    friend class Device11;
    using Shader::Shader;
};
class PLATFORM_GPU_API PixelShader : public Shader {
    friend class Device11;
    using Shader::Shader;
};
class PLATFORM_GPU_API ComputeShader : public Shader {
    friend class Device11;
    using Shader::Shader;
};

// ID3D11Device.
class PLATFORM_GPU_API Device11 : public Object {
public:
    HResult createTexture2D(const Texture2DDesc* desc, const SubresourceData* initial, Texture2D** out);
    HResult createShaderResourceView(Texture2D* resource, const ShaderResourceViewDesc* desc,
                                     ShaderResourceView** out);
    HResult createUnorderedAccessView(Texture2D* resource, const UnorderedAccessViewDesc* desc,
                                      UnorderedAccessView** out);
    HResult createRenderTargetView(Texture2D* resource, const RenderTargetViewDesc* desc,
                                   RenderTargetView** out);
    HResult createComputeShader(const void* bytes, size_t size, void* linkage, ComputeShader** out);
    HResult createVertexShader(const void* bytes, size_t size, void* linkage, VertexShader** out);
    HResult createPixelShader(const void* bytes, size_t size, void* linkage, PixelShader** out);
    HResult createInputLayout(const InputElementDesc* elements, uint32_t count, const void* bytes,
                              size_t size, InputLayout** out);
    HResult createBuffer(const BufferDesc* desc, const SubresourceData* initial, Buffer** out);
    HResult createSamplerState(const SamplerDesc* desc, SamplerState** out);
    HResult createBlendState(const BlendDesc* desc, BlendState** out);
    void getImmediateContext(Context11** out);
    // QueryInterface for ID3D11VideoDevice.
    HResult queryVideoDevice(VideoDevice11** out);
    // IDXGIDevice::GetAdapter.
    HResult getAdapter(DxgiAdapter** out) const;
    // OpenSharedResource and ID3D11Device1::OpenSharedResourceByName (access: kSharedResourceRead
    // and/or kSharedResourceWrite): the shared texture on this device; kInvalidArg for a handle or
    // name that names none, or a texture of another adapter.
    HResult openSharedResource(uint64_t handle, Texture2D** out);
    HResult openSharedResourceByName(const wchar_t* name, uint32_t access, Texture2D** out);

    size_t adapterIndex() const { return adapter_; }

private:
    friend HResult createDevice11(DxgiAdapter*, DriverType, void*, uint32_t, const FeatureLevel*, uint32_t,
                                  uint32_t, Device11**, FeatureLevel*, Context11**);
    explicit Device11(size_t adapter);
    ~Device11() override;
    size_t adapter_;
    Context11* context_;  // owned
};

// ID3D11VideoDevice, as far as decoders ask it.
class PLATFORM_GPU_API VideoDevice11 : public Object {
public:
    // Whether the adapter decodes the profile (kModeH264E for H.264, kModeHevcMain for H.265) into
    // the format; only NV12 is ever supported.
    HResult checkVideoDecoderFormat(const Guid& profile, Format format, bool* supported);

private:
    friend class Device11;
    explicit VideoDevice11(size_t adapter) : adapter_(adapter) {}
    size_t adapter_;
};

struct Box {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t front = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t back = 1;
};

enum class MapType : uint32_t { read = 1, write = 2, readWrite = 3, writeDiscard = 4 };

struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

enum class PrimitiveTopology : uint32_t { undefined = 0, triangleList = 4, triangleStrip = 5 };

struct Viewport11 {
    float topLeftX = 0;
    float topLeftY = 0;
    float width = 0;
    float height = 0;
    float minDepth = 0;
    float maxDepth = 1;
};

// ID3D11DeviceContext, immediate. Bound objects are held by reference until unbound, as the
// platform does, so a renderer may release what it bound.
class PLATFORM_GPU_API Context11 : public Object {
public:
    void csSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers);
    void csSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views);
    void csSetUnorderedAccessViews(uint32_t start, uint32_t count, UnorderedAccessView* const* views,
                                   const uint32_t* initialCounts);
    void csSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers);
    void csSetShader(ComputeShader* shader, void* const* classInstances, uint32_t classInstanceCount);
    void dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);

    void iaSetPrimitiveTopology(PrimitiveTopology topology);
    void iaSetInputLayout(InputLayout* layout);
    void iaSetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets);
    void iaSetIndexBuffer(Buffer* buffer, Format format, uint32_t offset);
    void vsSetShader(VertexShader* shader, void* const* classInstances, uint32_t classInstanceCount);
    void psSetShader(PixelShader* shader, void* const* classInstances, uint32_t classInstanceCount);
    void psSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views);
    void psSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers);
    void psSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers);
    void rsSetViewports(uint32_t count, const Viewport11* viewports);
    void omSetRenderTargets(uint32_t count, RenderTargetView* const* views, void* depthStencil);
    void omSetBlendState(BlendState* state, const float* blendFactor, uint32_t sampleMask);
    void clearRenderTargetView(RenderTargetView* view, const float color[4]);
    // Draws the quad the vertex and pixel shaders describe (a four-vertex strip of (x, y, u, v)).
    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);

    // Copies a slice (a subresource: one mip level here) of one texture into a slice of another of
    // the same format; the box, when given, is the source region, placed at (x, y).
    void copySubresourceRegion(Texture2D* destination, uint32_t destinationSubresource, uint32_t x,
                               uint32_t y, uint32_t z, Texture2D* source, uint32_t sourceSubresource,
                               const Box* box);
    // Every slice, when both textures have the same size, format and slice count.
    void copyResource(Texture2D* destination, Texture2D* source);
    // Staging textures only, with the CPU access the map type needs. NV12: the Y plane, then the UV
    // plane, both at rowPitch.
    HResult map(Texture2D* resource, uint32_t subresource, MapType type, uint32_t flags,
                MappedSubresource* out);
    void unmap(Texture2D* resource, uint32_t subresource);

    // For tests: what was bound at a compute slot.
    ShaderResourceView* csShaderResource(uint32_t slot) const;

    // For the decoder that stands in for the hardware one: its write of a decoded 4:2:0 picture
    // into one slice of an NV12 texture, queued behind this context's work as the hardware
    // decoder's output is. The fit is checked now (false when the picture does not fit the
    // slice); the copy runs on the queue, and `keep` holds the planes' memory until it has.
    bool queueDecoderOutput(Texture2D* texture, uint32_t slice, const uint8_t* const planes[3],
                            const int strides[3], uint32_t width, uint32_t height,
                            std::shared_ptr<const void> keep);

    // For the layer: work queued behind what this context has queued (a swap chain's present), and
    // the wait for all of it, including the queues its work feeds (a swap chain's puts), which are
    // followers from add to remove.
    void submit(std::function<void()> work);
    void finish();
    void addFollower(detail::GpuQueue* queue);
    void removeFollower(detail::GpuQueue* queue);

private:
    friend class Device11;
    explicit Context11(size_t adapter);
    ~Context11() override;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gpu
