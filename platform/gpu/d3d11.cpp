/*
 * Implements the adapter, device and context objects of a Direct3D 11 style interface on the CPU.
 * A factory yields adapters, createDevice11 turns an adapter into a device, and the device creates
 * the textures, views, shaders and state objects that its single immediate context binds. The
 * context keeps its bindings in State, where dispatch takes a snapshot and queues the kernel,
 * while drawIndexed and clearRenderTargetView drain the queue first and then work during the call.
 * Creation paths ask detail::hasFault about the adapter's index, so a set fault comes back as an
 * ordinary failure code. finish() is the point where work queued here and on the followers is
 * done.
 */
#include "gpu/d3d11.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "display/monitors.h"
#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/compute_pool.h"
#include "gpu/convert.h"
#include "gpu/gpu_queue.h"
#include "gpu/shared_texture.h"
#include "gpu/swap_chain.h"
#include "gpu/vsync.h"

namespace gpu {

// The one interface id that checkInterfaceSupport answers for.
const Guid kIidDxgiDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};

namespace {

// Sizes the binding tables in State and also bounds bindRange, so the two cannot drift apart.
constexpr uint32_t kContextSlots = 8;

// Puts an object into a slot that owns one reference. A null object just empties the slot.
template <typename T>
void bind(T*& slot, T* object) {
    // The new reference is taken before the old one is dropped: when the same object is bound
    // again and the slot holds its last reference, releasing first would destroy it.
    if (object) {
        object->addRef();
    }
    if (slot) {
        slot->release();
    }
    slot = object;
}

// UTF-8 into the adapter description's wide characters (code points; wchar_t is 32 bits here).
void toWide(const std::string& text, wchar_t* out, size_t capacity) {
    size_t n = 0;
    // n + 1 < capacity keeps one element free for the terminator, which is written in every case,
    // so capacity must be at least 1.
    for (size_t i = 0; i < text.size() && n + 1 < capacity;) {
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        // The lead byte gives the sequence length, tested from the longest down because each test
        // is only a lower bound. For the bytes C3 A9, C3 falls in the two-byte case and leaves
        // code 3; the loop below then gives (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xF0) {
            code = c & 0x07;
            length = 4;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            length = 2;
        }
        // A sequence cut off by the end of the text ends the conversion, so text[i + k] is not
        // read past the end.
        if (i + length > text.size()) {
            break;
        }
        for (size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out[n++] = static_cast<wchar_t>(code);
        i += length;
    }
    out[n] = 0;
}

// Gives each shader kind its own fault, so that makeShader can fail one kernel's creation while
// the others still succeed.
uint64_t faultOfShader(ShaderKind kind) {
    switch (kind) {
        case ShaderKind::nv12Compute:
            return fault::simpleShader;
        case ShaderKind::ostrel2xPass1:
            return fault::pass1Shader;
        case ShaderKind::ostrel2xPass2:
            return fault::pass2Shader;
        case ShaderKind::quadVertex:
            return fault::vertexShader;
        case ShaderKind::nv12QuadPixel:
            return fault::pixelShader;
    }
    return 0;
}

}  // namespace

// Waits on the common VsyncClock; the output's own index plays no part.
HResult Output::waitForVBlank() {
    VsyncClock::waitForVBlank();
    return kOk;
}

// Looks the adapter up by index on each call, so an index that is no longer listed fails just like
// a null desc.
HResult DxgiAdapter::getDesc1(AdapterDesc1* desc) const {
    std::optional<Adapter> entry = detail::adapterAt(index_);
    if (!desc || !entry) {
        return kInvalidArg;
    }
    *desc = AdapterDesc1{};
    // With a capacity of 128, at most 127 characters of the description are kept.
    toWide(entry->description, desc->description, 128);
    desc->vendorId = entry->vendorId;
    desc->deviceId = entry->deviceId;
    desc->subSysId = entry->subSysId;
    desc->revision = entry->revision;
    desc->dedicatedVideoMemory = entry->dedicatedVideoMemory;
    // The 64-bit LUID is split into halves: 0x0000000100000002 gives a low part of 2 and a high
    // part of 1.
    desc->adapterLuid.lowPart = static_cast<uint32_t>(entry->luid & 0xFFFFFFFF);
    desc->adapterLuid.highPart = static_cast<int32_t>(entry->luid >> 32);
    return kOk;
}

// A driver version of 0 counts as no support. The version pointer may be null when the caller only
// wants the yes or no.
HResult DxgiAdapter::checkInterfaceSupport(const Guid& iid, int64_t* userModeDriverVersion) const {
    std::optional<Adapter> entry = detail::adapterAt(index_);
    if (!entry || !(iid == kIidDxgiDevice) || entry->driverVersion == 0) {
        return kDxgiUnsupported;
    }
    if (userModeDriverVersion) {
        *userModeDriverVersion = static_cast<int64_t>(entry->driverVersion);
    }
    return kOk;
}

HResult DxgiAdapter::enumOutputs(uint32_t index, Output** out) const {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    // Monitors hang off adapter 0 alone. Callers count the index up until kDxgiNotFound, so that
    // code is the normal end of the list and not only an error.
    if (index_ != 0 || detail::hasFault(index_, fault::output) || index >= display::monitors().size()) {
        return kDxgiNotFound;
    }
    *out = new Output(index);
    return kOk;
}

HResult DxgiFactory::create(DxgiFactory** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    // No adapter is chosen yet at this point, so the system-wide fault is asked for and not one of
    // an adapter.
    if (detail::systemFault(fault::factoryCreate)) {
        return kFail;
    }
    *out = new DxgiFactory;
    return kOk;
}

// Makes a new object on each success, even for the same index; it stores just the index, and the
// adapter's data is looked up when asked for.
HResult DxgiFactory::enumAdapters1(uint32_t index, DxgiAdapter** out) const {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!detail::adapterAt(index)) {
        return kDxgiNotFound;
    }
    *out = new DxgiAdapter(index);
    return kOk;
}

HResult DxgiFactory::createSwapChainForHwnd(Device11* device, WindowHandle window, const SwapChainDesc1* desc,
                                            const void*, Output*, SwapChain** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!device || !desc) {
        return kInvalidArg;
    }
    if (detail::hasFault(device->adapterIndex(), fault::swapChain)) {
        return kDxgiInvalidCall;
    }
    if (!display::isWindow(window)) {
        return kInvalidArg;
    }
    SwapChainDesc1 d = *desc;
    // The flip effects need at least two buffers, so flipDiscard with bufferCount 1 is refused
    // below while a non-flip effect with 1 passes. For both kinds the count must lie in 1 to 16.
    bool flip = d.swapEffect == SwapEffect::flipSequential || d.swapEffect == SwapEffect::flipDiscard;
    if ((d.format != Format::r8g8b8a8Unorm && d.format != Format::b8g8r8a8Unorm) || d.sampleDesc.count != 1 ||
        (flip && d.bufferCount < 2) || d.bufferCount == 0 || d.bufferCount > 16) {
        return kDxgiInvalidCall;
    }
    // A single zero is enough for both sides to be taken from the window. A side the window
    // reports as 0, or a window without a known size, becomes 8, so the swap chain never gets an
    // empty size.
    if (d.width == 0 || d.height == 0) {
        std::optional<display::WindowSize> size = display::windowSize(window);
        d.width = size && size->width ? size->width : 8;
        d.height = size && size->height ? size->height : 8;
    }
    // getImmediateContext adds a reference that is not released in this function, so the SwapChain
    // has to account for it.
    Context11* context = nullptr;
    device->getImmediateContext(&context);
    *out = new SwapChain(device->adapterIndex(), context, window, d);
    return kOk;
}

// Both outputs are optional and are cleared before any check, so a failed call leaves no stale
// pointers. The list of requested feature levels is not consulted: success reports level11_0.
HResult createDevice11(DxgiAdapter* adapter, DriverType driverType, void*, uint32_t, const FeatureLevel*,
                       uint32_t, uint32_t sdkVersion, Device11** device, FeatureLevel* featureLevel,
                       Context11** context) {
    if (device) {
        *device = nullptr;
    }
    if (context) {
        *context = nullptr;
    }
    // The adapter is always given explicitly, and with an explicit adapter Direct3D accepts only
    // the unknown driver type.
    if (!adapter || driverType != DriverType::unknown || sdkVersion != kD3d11SdkVersion) {
        return kInvalidArg;
    }
    size_t index = adapter->index();
    std::optional<Adapter> entry = detail::adapterAt(index);
    // An adapter that is missing reports kDxgiNotFound, one that is present but lacks Direct3D 11
    // reports kFail, so callers can tell the two apart.
    if (!entry || detail::hasFault(index, fault::device11NotFound)) {
        return kDxgiNotFound;
    }
    if (detail::hasFault(index, fault::device11) || !(entry->apis & kApiD3d11)) {
        return kFail;
    }
    if (featureLevel) {
        *featureLevel = FeatureLevel::level11_0;
    }
    auto* made = new Device11(index);
    // The context gets a reference of its own here, so it survives the release below when the
    // caller asked for the context but not for the device.
    if (context) {
        made->getImmediateContext(context);
    }
    if (device) {
        *device = made;
    } else {
        made->release();
    }
    return kOk;
}

// When initial is given it must point to at least byteWidth readable bytes, as that many are
// copied without a further check.
Buffer::Buffer(const BufferDesc& desc, const void* initial) : desc_(desc), bytes_(desc.byteWidth) {
    if (initial) {
        std::memcpy(bytes_.data(), initial, desc.byteWidth);
    }
}

// The context is made together with the device, which keeps one reference until its destructor.
// Callers that got the context from getImmediateContext can go on using it after the device is
// gone.
Device11::Device11(size_t adapter) : adapter_(adapter), context_(new Context11(adapter)) {}

Device11::~Device11() {
    context_->release();
}

// Hands out the same context each time with an added reference that the caller releases. out must
// not be null.
void Device11::getImmediateContext(Context11** out) {
    context_->addRef();
    *out = context_;
}

HResult Device11::queryVideoDevice(VideoDevice11** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (detail::hasFault(adapter_, fault::videoDevice)) {
        return kNoInterface;
    }
    *out = new VideoDevice11(adapter_);
    return kOk;
}

// An unsupported combination is still kOk; the answer is in *supported alone.
HResult VideoDevice11::checkVideoDecoderFormat(const Guid& profile, Format format, bool* supported) {
    if (!supported) {
        return kInvalidArg;
    }
    *supported = false;
    std::optional<Adapter> entry = detail::adapterAt(adapter_);
    if (!entry) {
        return kFail;
    }
    // Each known profile maps to one bit of codecsD3d11. An unknown profile maps to 0, and 0 masks
    // to nothing, so it comes out as unsupported. With codecsD3d11 = 1, H.264 gives 1 & 1 and
    // passes, HEVC gives 1 & 2 = 0 and does not.
    uint8_t codec = profile == kModeH264E ? 1 : profile == kModeHevcMain ? 2 : 0;
    *supported = format == Format::nv12 && (entry->codecsD3d11 & codec) != 0;
    return kOk;
}

HResult Device11::createTexture2D(const Texture2DDesc* desc, const SubresourceData* initial,
                                  Texture2D** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!desc) {
        return kInvalidArg;
    }
    if (detail::hasFault(adapter_, fault::texture)) {
        return kOutOfMemory;
    }
    // Any one of the sharing flags sends the texture to the shared allocator, which gets the
    // adapter's LUID, or 0 when the adapter is not listed.
    if (desc->miscFlags & (kResourceMiscShared | kResourceMiscSharedKeyedMutex | kResourceMiscSharedNtHandle)) {
        const std::optional<Adapter> entry = detail::adapterAt(adapter_);
        *out = detail::makeSharedTexture(*desc, entry ? entry->luid : 0, initial ? initial->sysMem : nullptr,
                                         initial ? initial->sysMemPitch : 0);
        return *out ? kOk : kInvalidArg;
    }
    *out = Texture2D::make(*desc, initial);
    return *out ? kOk : kInvalidArg;
}

HResult Device11::createShaderResourceView(Texture2D* resource, const ShaderResourceViewDesc* desc,
                                           ShaderResourceView** out) {
    // A null out skips the fault check, because the check would write through it, and is left to
    // View::make. The two view creators below do the same.
    if (out && detail::hasFault(adapter_, fault::shaderResourceView)) {
        *out = nullptr;
        return kOutOfMemory;
    }
    return View::make(resource, desc, kBindShaderResource, out);
}

HResult Device11::createUnorderedAccessView(Texture2D* resource, const UnorderedAccessViewDesc* desc,
                                            UnorderedAccessView** out) {
    if (out && detail::hasFault(adapter_, fault::unorderedAccessView)) {
        *out = nullptr;
        return kOutOfMemory;
    }
    return View::make(resource, desc, kBindUnorderedAccess, out);
}

HResult Device11::createRenderTargetView(Texture2D* resource, const RenderTargetViewDesc* desc,
                                         RenderTargetView** out) {
    if (out && detail::hasFault(adapter_, fault::renderTargetView)) {
        *out = nullptr;
        return kOutOfMemory;
    }
    return View::make(resource, desc, kBindRenderTarget, out);
}

namespace {

// Common path of the three shader creators. The bytes are parsed first, since the fault to ask for
// depends on the kind found in them; bytes that do not parse for the stage give kInvalidArg before
// any fault counts.
template <typename S>
HResult makeShader(size_t adapter, const void* bytes, size_t size, ShaderStage stage, S** out,
                   S* (*construct)(ShaderCode)) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    std::optional<ShaderCode> code = parseShader(bytes, size, stage);
    if (!code) {
        return kInvalidArg;
    }
    if (detail::hasFault(adapter, faultOfShader(code->kind))) {
        return kFail;
    }
    *out = construct(std::move(*code));
    return kOk;
}

}  // namespace

HResult Device11::createComputeShader(const void* bytes, size_t size, void*, ComputeShader** out) {
    // The shader type is spelled out because template deduction does not see a lambda as a
    // function pointer. Once S is fixed, the lambda converts, which works only while it captures
    // nothing.
    return makeShader<ComputeShader>(adapter_, bytes, size, ShaderStage::compute, out,
                                     [](ShaderCode code) { return new ComputeShader(std::move(code)); });
}

HResult Device11::createVertexShader(const void* bytes, size_t size, void*, VertexShader** out) {
    return makeShader<VertexShader>(adapter_, bytes, size, ShaderStage::vertex, out,
                                    [](ShaderCode code) { return new VertexShader(std::move(code)); });
}

HResult Device11::createPixelShader(const void* bytes, size_t size, void*, PixelShader** out) {
    return makeShader<PixelShader>(adapter_, bytes, size, ShaderStage::pixel, out,
                                   [](ShaderCode code) { return new PixelShader(std::move(code)); });
}

// The elements are checked but not stored: drawIndexed relies on one fixed vertex layout of four
// floats. The vertex shader is parsed only to see that it is valid.
HResult Device11::createInputLayout(const InputElementDesc* elements, uint32_t count, const void* bytes,
                                    size_t size, InputLayout** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!elements || count == 0 || !parseShader(bytes, size, ShaderStage::vertex)) {
        return kInvalidArg;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!elements[i].semanticName) {
            return kInvalidArg;
        }
    }
    if (detail::hasFault(adapter_, fault::inputLayout)) {
        return kFail;
    }
    *out = new InputLayout;
    return kOk;
}

HResult Device11::createBuffer(const BufferDesc* desc, const SubresourceData* initial, Buffer** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    // Constant buffers come in whole 16-byte registers, so 64 bytes pass and 72 do not. An
    // immutable buffer cannot be filled later and therefore needs its data now.
    if (!desc || desc->byteWidth == 0 || ((desc->bindFlags & kBindConstantBuffer) && desc->byteWidth % 16) ||
        (desc->usage == kUsageImmutable && (!initial || !initial->sysMem))) {
        return kInvalidArg;
    }
    if (detail::hasFault(adapter_, fault::buffer)) {
        return kOutOfMemory;
    }
    *out = new Buffer(*desc, initial ? initial->sysMem : nullptr);
    return kOk;
}

HResult Device11::createSamplerState(const SamplerDesc* desc, SamplerState** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!desc) {
        return kInvalidArg;
    }
    if (detail::hasFault(adapter_, fault::samplerState)) {
        return kFail;
    }
    *out = new SamplerState(*desc);
    return kOk;
}

HResult Device11::createBlendState(const BlendDesc* desc, BlendState** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!desc) {
        return kInvalidArg;
    }
    if (detail::hasFault(adapter_, fault::blendState)) {
        return kFail;
    }
    *out = new BlendState(*desc);
    return kOk;
}

// All that is bound to the context, with the queue and pool that carry out its work. Each object
// pointer here owns one reference, taken and dropped through bind.
struct Context11::State {
    static constexpr uint32_t kSlots = kContextSlots;
    struct Stage {
        Buffer* constantBuffers[kSlots] = {};
        ShaderResourceView* resources[kSlots] = {};
        SamplerState* samplers[kSlots] = {};
    };
    Stage cs;
    UnorderedAccessView* uavs[kSlots] = {};
    ComputeShader* computeShader = nullptr;

    PrimitiveTopology topology = PrimitiveTopology::undefined;
    InputLayout* inputLayout = nullptr;
    Buffer* vertexBuffer = nullptr;
    uint32_t vertexStride = 0;
    uint32_t vertexOffset = 0;
    Buffer* indexBuffer = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    Stage ps;
    RenderTargetView* renderTarget = nullptr;
    BlendState* blendState = nullptr;
    Viewport11 viewport;

    ComputePool pool;
    size_t adapter;
    // After the pool, so it ends first: queued work runs on the pool.
    detail::GpuQueue queue;
    // Guards followers only; the bindings themselves have no lock.
    std::mutex followersMutex;
    // Not owned. A queue has to be taken out with removeFollower before it is destroyed, since
    // finish() calls through these pointers.
    std::vector<detail::GpuQueue*> followers;

    explicit State(size_t adapterIndex) : adapter(adapterIndex) {}

    ~State() {
        // Queued work holds bare plane pointers, so it must be over before the releases below can
        // destroy what is bound.
        queue.finish();
        for (Stage* stage : {&cs, &ps}) {
            for (uint32_t i = 0; i < kSlots; ++i) {
                bind<Buffer>(stage->constantBuffers[i], nullptr);
                bind<ShaderResourceView>(stage->resources[i], nullptr);
                bind<SamplerState>(stage->samplers[i], nullptr);
            }
        }
        for (UnorderedAccessView*& view : uavs) {
            bind<UnorderedAccessView>(view, nullptr);
        }
        bind<ComputeShader>(computeShader, nullptr);
        bind<InputLayout>(inputLayout, nullptr);
        bind<Buffer>(vertexBuffer, nullptr);
        bind<Buffer>(indexBuffer, nullptr);
        bind<VertexShader>(vertexShader, nullptr);
        bind<PixelShader>(pixelShader, nullptr);
        bind<RenderTargetView>(renderTarget, nullptr);
        bind<BlendState>(blendState, nullptr);
    }
};

namespace {

// Binds a run of slots. A null array clears the run, and slots past the table are dropped: start 6
// with count 4 touches 6 and 7 only.
template <typename T>
void bindRange(T** slots, uint32_t start, uint32_t count, T* const* objects) {
    for (uint32_t i = 0; i < count && start + i < kContextSlots; ++i) {
        bind<T>(slots[start + i], objects ? objects[i] : nullptr);
    }
}

}  // namespace

Context11::Context11(size_t adapter) : state_(std::make_unique<State>(adapter)) {}

Context11::~Context11() = default;

void Context11::csSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers) {
    bindRange(state_->cs.constantBuffers, start, count, buffers);
}

void Context11::csSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views) {
    bindRange(state_->cs.resources, start, count, views);
}

void Context11::csSetUnorderedAccessViews(uint32_t start, uint32_t count, UnorderedAccessView* const* views,
                                          const uint32_t*) {
    bindRange(state_->uavs, start, count, views);
}

void Context11::csSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers) {
    bindRange(state_->cs.samplers, start, count, samplers);
}

void Context11::csSetShader(ComputeShader* shader, void* const*, uint32_t) {
    bind<ComputeShader>(state_->computeShader, shader);
}

void Context11::dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t) {
    if (!state_->computeShader) {
        return;
    }
    // What the kernel reads is taken now, as the platform takes it when the call is made; the
    // kernel itself runs on the queue.
    struct Work {
        Plane srv[3];
        Plane uav[3];
        bool hasSrv[3] = {};
        bool hasUav[3] = {};
        std::vector<float> constants;
        bool hasConstants = false;
        ShaderCode shader;
    };
    // Shared so that the snapshot lives until the closure has run and keeps a fixed address, which
    // the bindings point into.
    auto work = std::make_shared<Work>();
    // ComputeBindings has three entries of each sort, so views bound in slots 3 and up do not
    // reach the kernel.
    for (int i = 0; i < 3; ++i) {
        if (state_->cs.resources[i]) {
            // This copies the plane's description, not its pixels. The kernel reads the pixels
            // when it runs, after the work queued before it.
            work->srv[i] = state_->cs.resources[i]->plane();
            work->hasSrv[i] = true;
        }
        if (state_->uavs[i]) {
            work->uav[i] = state_->uavs[i]->plane();
            work->hasUav[i] = true;
        }
    }
    // The constants are copied by value, so binding another buffer or releasing this one after the
    // call cannot change what the kernel sees.
    if (Buffer* buffer = state_->cs.constantBuffers[0]) {
        // Only whole floats are taken: 64 bytes give 16.
        work->constants.resize(buffer->bytes().size() / sizeof(float));
        std::memcpy(work->constants.data(), buffer->bytes().data(), work->constants.size() * sizeof(float));
        work->hasConstants = true;
    }
    work->shader = state_->computeShader->code();
    ComputePool* pool = &state_->pool;
    state_->queue.submit([work, pool, groupsX, groupsY] {
        convert::ComputeBindings bindings;
        for (int i = 0; i < 3; ++i) {
            // An unbound slot becomes a null pointer, so the kernel can tell it from a bound
            // plane.
            bindings.srv[i] = work->hasSrv[i] ? &work->srv[i] : nullptr;
            bindings.uav[i] = work->hasUav[i] ? &work->uav[i] : nullptr;
        }
        if (work->hasConstants) {
            bindings.constants = work->constants.data();
            bindings.constantFloats = static_cast<uint32_t>(work->constants.size());
        }
        convert::dispatch(*pool, work->shader, bindings, groupsX, groupsY);
    });
}

// Queues the copy of a decoded picture into one slice of an NV12 texture. When it returns false,
// nothing has been queued. On success the source planes must stay unchanged until the copy has
// run.
bool Context11::queueDecoderOutput(Texture2D* texture, uint32_t slice, const uint8_t* const planes[3],
                                   const int strides[3], uint32_t width, uint32_t height,
                                   std::shared_ptr<const void> keep) {
    Plane luma;
    Plane chroma;
    // The slice is seen as two planes, one byte per luma sample and two per chroma pair. The fit
    // is tested here, while the caller can still be told; inside the queued copy the result is not
    // looked at.
    if (!texture || !texture->viewPlane(Format::r8Unorm, slice, &luma) ||
        !texture->viewPlane(Format::r8g8Unorm, slice, &chroma) || !transferFits(planes, width, height, luma, chroma)) {
        return false;
    }
    // The texture waits for this queue's work before it goes, so it outlives the copy. Bands of
    // two luma rows and their chroma row go over the pool.
    ComputePool* pool = &state_->pool;
    // keep is not used in the body; it is captured to hold the source memory until the copy is
    // done. The pointers and strides go into arrays by value because the caller's arrays may be
    // gone by then.
    state_->queue.submit([pool, luma, chroma, width, height, keep = std::move(keep),
                          planes = std::array<const uint8_t*, 3>{planes[0], planes[1], planes[2]},
                          strides = std::array<int, 3>{strides[0], strides[1], strides[2]}] {
        // The work is counted in chroma rows, rounded up for odd heights. At height 5 there are 3
        // of them, and band 2 to 3 starts at luma row 4 and copies min(5 - 4, 2) = 1 luma row.
        pool->run((height + 1) / 2, 8, [&](uint32_t begin, uint32_t end) {
            // The row is converted to a signed type before the multiplication, so a negative
            // stride steps backwards correctly.
            const uint8_t* band[3] = {planes[0] + static_cast<ptrdiff_t>(2 * begin) * strides[0],
                                      planes[1] + static_cast<ptrdiff_t>(begin) * strides[1],
                                      planes[2] + static_cast<ptrdiff_t>(begin) * strides[2]};
            // Each band works on its own copies of the planes. The heights shrink with the start
            // row, so the fit test in transferI420ToNv12 measures against the rows that are left
            // and not the whole plane.
            Plane y = luma;
            y.data += 2 * size_t{begin} * luma.pitch;
            y.height -= 2 * begin;
            Plane uv = chroma;
            uv.data += size_t{begin} * chroma.pitch;
            uv.height -= begin;
            transferI420ToNv12(band, strides.data(), width, std::min(height - 2 * begin, 2 * (end - begin)), y,
                               uv);
        });
    });
    return true;
}

void Context11::submit(std::function<void()> work) {
    state_->queue.submit(std::move(work));
}

void Context11::finish() {
    state_->queue.finish();
    // The lock is held while the followers drain, so none can be removed halfway through. Work on
    // a follower must therefore not call addFollower or removeFollower, or both sides would wait
    // forever.
    std::lock_guard<std::mutex> lock(state_->followersMutex);
    for (detail::GpuQueue* follower : state_->followers) {
        follower->finish();
    }
}

void Context11::addFollower(detail::GpuQueue* queue) {
    std::lock_guard<std::mutex> lock(state_->followersMutex);
    state_->followers.push_back(queue);
}

// Waits for a running finish() to let go of the lock, after which the queue is no longer called.
// One call removes every entry of the queue, even if it was added twice.
void Context11::removeFollower(detail::GpuQueue* queue) {
    std::lock_guard<std::mutex> lock(state_->followersMutex);
    auto& f = state_->followers;
    f.erase(std::remove(f.begin(), f.end(), queue), f.end());
}

void Context11::iaSetPrimitiveTopology(PrimitiveTopology topology) {
    state_->topology = topology;
}

void Context11::iaSetInputLayout(InputLayout* layout) {
    bind<InputLayout>(state_->inputLayout, layout);
}

void Context11::iaSetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers,
                                   const uint32_t* strides, const uint32_t* offsets) {
    if (start != 0 || count == 0) {
        return;  // one vertex stream here
    }
    bind<Buffer>(state_->vertexBuffer, buffers ? buffers[0] : nullptr);
    // Without strides the stride becomes 0, and drawIndexed then draws nothing, as it requires 16.
    state_->vertexStride = strides ? strides[0] : 0;
    state_->vertexOffset = offsets ? offsets[0] : 0;
}

void Context11::iaSetIndexBuffer(Buffer* buffer, Format, uint32_t) {
    bind<Buffer>(state_->indexBuffer, buffer);
}

void Context11::vsSetShader(VertexShader* shader, void* const*, uint32_t) {
    bind<VertexShader>(state_->vertexShader, shader);
}

void Context11::psSetShader(PixelShader* shader, void* const*, uint32_t) {
    bind<PixelShader>(state_->pixelShader, shader);
}

void Context11::psSetShaderResources(uint32_t start, uint32_t count, ShaderResourceView* const* views) {
    bindRange(state_->ps.resources, start, count, views);
}

void Context11::psSetSamplers(uint32_t start, uint32_t count, SamplerState* const* samplers) {
    bindRange(state_->ps.samplers, start, count, samplers);
}

void Context11::psSetConstantBuffers(uint32_t start, uint32_t count, Buffer* const* buffers) {
    bindRange(state_->ps.constantBuffers, start, count, buffers);
}

void Context11::rsSetViewports(uint32_t count, const Viewport11* viewports) {
    // Only the first viewport is kept; a call without any leaves the earlier one in place.
    if (count && viewports) {
        state_->viewport = viewports[0];
    }
}

void Context11::omSetRenderTargets(uint32_t count, RenderTargetView* const* views, void*) {
    // Only the first target is kept, and a count of 0 unbinds it.
    bind<RenderTargetView>(state_->renderTarget, count && views ? views[0] : nullptr);
}

void Context11::omSetBlendState(BlendState* state, const float*, uint32_t) {
    bind<BlendState>(state_->blendState, state);
}

void Context11::clearRenderTargetView(RenderTargetView* view, const float color[4]) {
    // The fill below writes at once, so kernels queued earlier have to finish first or they could
    // overwrite the cleared pixels.
    state_->queue.finish();
    if (!view || !color) {
        return;
    }
    // Clamps before scaling so that the cast cannot overflow, then rounds to nearest: 0.5 gives
    // 127.5 and becomes 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // The colour arrives as R, G, B, A while fill takes B, G, R, A, hence the indices 2, 1, 0, 3.
    convert::fill(view->plane(), byte(color[2]), byte(color[1]), byte(color[0]), byte(color[3]));
}

// Draws one case only, the NV12 quad as a four-vertex strip, and returns silently for any other
// state. The queue is drained first because the planes it samples may be the output of queued
// work.
void Context11::drawIndexed(uint32_t indexCount, uint32_t, int32_t) {
    state_->queue.finish();
    State& s = *state_;
    // A vertex is four floats, 16 bytes, so four take 64 bytes past the offset: with an offset of
    // 32 the buffer must hold at least 96.
    if (indexCount < 4 || !s.vertexShader || s.vertexShader->code().kind != ShaderKind::quadVertex ||
        !s.pixelShader || s.pixelShader->code().kind != ShaderKind::nv12QuadPixel ||
        s.topology != PrimitiveTopology::triangleStrip || !s.vertexBuffer || s.vertexStride != 16 ||
        s.vertexBuffer->bytes().size() < s.vertexOffset + 64 || !s.renderTarget) {
        return;  // nothing this layer can draw
    }
    convert::QuadVertex vertices[4];
    std::memcpy(vertices, s.vertexBuffer->bytes().data() + s.vertexOffset, sizeof vertices);
    // Stays all zero when no constant buffer of at least 64 bytes is bound, in which case the
    // colour channels come out as 0.
    ColorMatrix matrix{};
    if (Buffer* csc = s.ps.constantBuffers[0]; csc && csc->bytes().size() >= 64) {
        float f[16];
        std::memcpy(f, csc->bytes().data(), sizeof f);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Each matrix row takes four floats in the buffer, the last being skipped, and the
                // offset sits in the fourth row. So m[1][2] is f[6] and offset[1] is f[13].
                matrix.m[r][c] = f[r * 4 + c];
            }
            matrix.offset[r] = f[12 + r];
        }
    }
    // Stands in for an unbound slot, and must outlive the references below, which may refer to it.
    Plane none;
    const Plane& luma = s.ps.resources[0] ? s.ps.resources[0]->plane() : none;
    const Plane& chroma = s.ps.resources[1] ? s.ps.resources[1]->plane() : none;
    convert::Viewport viewport{s.viewport.topLeftX, s.viewport.topLeftY, s.viewport.width, s.viewport.height};
    convert::drawQuad(s.pool, vertices, viewport, luma, chroma, matrix, s.renderTarget->plane());
}

// The pointer is borrowed: no reference is added, so it holds only as long as the view stays alive
// elsewhere, for example in this slot.
ShaderResourceView* Context11::csShaderResource(uint32_t slot) const {
    return slot < State::kSlots ? state_->cs.resources[slot] : nullptr;
}

// Copies texels as they are between textures of the same format, cut to what both sides hold. Any
// mismatch or empty region is a silent no-op.
void Context11::copySubresourceRegion(Texture2D* destination, uint32_t destinationSubresource, uint32_t x,
                                      uint32_t y, uint32_t, Texture2D* source, uint32_t sourceSubresource,
                                      const Box* box) {
    if (!destination || !source || destination->desc().format != source->desc().format) {
        return;
    }
    const Texture2DDesc& to = destination->desc();
    const Texture2DDesc& from = source->desc();
    uint8_t* target = destination->sliceData(destinationSubresource);
    const uint8_t* origin = source->sliceData(sourceSubresource);
    if (!target || !origin) {
        return;
    }
    Box region = box ? *box : Box{0, 0, 0, from.width, from.height, 1};
    region.right = std::min(region.right, from.width);
    region.bottom = std::min(region.bottom, from.height);
    // These tests also protect the unsigned subtractions below, which would wrap to huge sizes if
    // left passed right or x passed the target's width.
    if (region.left >= region.right || region.top >= region.bottom || x >= to.width || y >= to.height) {
        return;
    }
    // The copy is cut to the room in the target: 100 columns placed at x = 1900 in a width of 1920
    // become 20.
    uint32_t width = std::min(region.right - region.left, to.width - x);
    uint32_t height = std::min(region.bottom - region.top, to.height - y);
    // Bytes per pixel come from the pitch, for example 7680 / 1920 = 4. The division rounds down,
    // so it holds while the row padding is smaller than the width. An NV12 luma sample is one
    // byte.
    size_t texel = from.format == Format::nv12 ? 1 : source->rowPitch() / from.width;
    // Both offsets select the plane inside a slice; rows are copied one by one since the two
    // pitches may differ.
    auto copyRows = [&](size_t toOffset, size_t fromOffset, uint32_t top, uint32_t rows, uint32_t toY) {
        for (uint32_t r = 0; r < rows; ++r) {
            std::memcpy(target + toOffset + (toY + r) * destination->rowPitch() + x * texel,
                        origin + fromOffset + (top + r) * source->rowPitch() + region.left * texel,
                        width * texel);
        }
    };
    copyRows(0, 0, region.top, height, y);
    // The UV plane follows the luma rows, at each texture's own pitch times height. With top 2,
    // height 4 and y 6, UV rows 1 and 2 go to rows 3 and 4. The columns are used unchanged as byte
    // offsets, so x and left should be even to begin on a whole pair.
    if (from.format == Format::nv12) {
        // The UV plane: half the rows, the same bytes per row (two per pair of pixels).
        copyRows(destination->rowPitch() * to.height, source->rowPitch() * from.height, region.top / 2,
                 (height + 1) / 2, y / 2);
    }
}

// Gives direct access to a staging texture's own memory. out is cleared first, so a refused call
// leaves a null data pointer.
HResult Context11::map(Texture2D* resource, uint32_t subresource, MapType type, uint32_t,
                       MappedSubresource* out) {
    if (!resource || !out) {
        return kInvalidArg;
    }
    *out = MappedSubresource{};
    const Texture2DDesc& desc = resource->desc();
    uint32_t needs = 0;
    if (type == MapType::read || type == MapType::readWrite) {
        needs |= kCpuAccessRead;
    }
    // Whatever is not a pure read needs write access; readWrite collects both flags, and the test
    // below wants all of them present.
    if (type != MapType::read) {
        needs |= kCpuAccessWrite;
    }
    if (desc.usage != kUsageStaging || (desc.cpuAccessFlags & needs) != needs ||
        !resource->sliceData(subresource)) {
        return kInvalidArg;
    }
    if (detail::hasFault(state_->adapter, fault::map)) {
        return kFail;
    }
    out->data = resource->sliceData(subresource);
    out->rowPitch = static_cast<uint32_t>(resource->rowPitch());
    // NV12 has half as many UV rows as luma rows below the luma, so a height of 1080 counts as
    // 1620 rows.
    out->depthPitch = static_cast<uint32_t>(
        resource->rowPitch() * (desc.format == Format::nv12 ? desc.height * 3 / 2 : desc.height));
    return kOk;
}

// Nothing to write back, since map hands out the texture's own bytes and not a copy.
void Context11::unmap(Texture2D*, uint32_t) {}

}  // namespace gpu
