/*
 * Implements Direct3D 9Ex and DXVA2 objects on top of an adapter table, pixel surfaces and a
 * window target. Control starts at Direct3D9, whose createDeviceEx ties a Device9 to one table
 * entry and one window; the video processor and decoder services are then built over that device
 * and hold a reference to it. Picture data goes from an NV12 surface through stretchRect or
 * videoProcessBlt into an x8r8g8b8 surface, and presentEx hands the back buffer to the window.
 * Many calls first ask the fault table, by table index, whether they must fail, so that index
 * travels with the device.
 */
#include "gpu/d3d9.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "display/monitors.h"
#include "display/windows.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/compute_pool.h"
#include "gpu/convert.h"
#include "gpu/window_surfaces.h"

namespace gpu {

const Guid kVideoProcProgressiveDevice = {
    0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};

namespace {

// Direct3D 9 adapter numbers count the table's entries that speak Direct3D 9.
std::optional<size_t> tableIndexOf(uint32_t adapter) {
    // The table is read afresh on each call, so an adapter number has meaning only against the
    // table as it stands now. Callers must use the returned index, not the adapter number, for
    // fault and table lookups.
    std::vector<Adapter> table = adapterTable();
    uint32_t seen = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].apis & kApiD3d9) {
            // The comparison uses the count before the increment. If entries 0 and 2 speak
            // Direct3D 9 and entry 1 does not, adapter 0 gives index 0, adapter 1 gives index 2,
            // and adapter 2 gives nullopt.
            if (seen++ == adapter) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// Splits a number into a signed whole part and an unsigned fraction in 65536ths. Rounding down
// rather than toward zero keeps the fraction non-negative for negative input: -0.25 becomes value
// -1 and fraction 49152, which is -1 + 0.75. The whole part must fit in 16 signed bits.
Fixed32 fixed(double value) {
    Fixed32 f;
    double whole = std::floor(value);
    f.value = static_cast<int16_t>(whole);
    f.fraction = static_cast<uint16_t>(std::lround((value - whole) * 65536.0) & 0xFFFF);
    return f;
}

// Stands in for a null rectangle in stretchRect, where null means the full surface.
Rect whole(const Surface9::Desc& desc) {
    return Rect{0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
}

}  // namespace

HResult Direct3D9::create(uint32_t sdkVersion, Direct3D9** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    // The version must match exactly. Since the output was cleared first, a caller that ignores
    // the result sees null rather than a stale pointer.
    if (sdkVersion != kD3dSdkVersion) {
        return kInvalidArg;
    }
    // This is a system-wide fault, not an adapter one, because no adapter has been chosen yet.
    if (detail::systemFault(fault::direct3dCreate)) {
        return kD3dNotAvailable;
    }
    *out = new Direct3D9;
    return kOk;
}

// Counts with the same flag test as tableIndexOf, so the numbers from 0 to count - 1 are the ones
// that resolve. The two tests must change together.
uint32_t Direct3D9::getAdapterCount() const {
    uint32_t count = 0;
    for (const Adapter& adapter : adapterTable()) {
        count += (adapter.apis & kApiD3d9) ? 1 : 0;
    }
    return count;
}

HResult Direct3D9::getAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* identifier) const {
    std::optional<size_t> index = tableIndexOf(adapter);
    if (!identifier || !index) {
        return kD3dInvalidCall;
    }
    // Faults are keyed by table index. Passing the Direct3D 9 number would hit the wrong entry as
    // soon as an entry without Direct3D 9 comes earlier in the table.
    if (detail::hasFault(*index, fault::adapterIdentifier)) {
        return kD3dNotAvailable;
    }
    Adapter entry = *detail::adapterAt(*index);
    identifier->driver = entry.driver;
    identifier->description = entry.description;
    // An entry without a device name of its own borrows that of the first monitor, so the monitor
    // list must not be empty here.
    identifier->deviceName =
        entry.deviceName.empty() ? display::monitors().front().adapterName : entry.deviceName;
    identifier->driverVersion = static_cast<int64_t>(entry.driverVersion);
    identifier->vendorId = entry.vendorId;
    identifier->deviceId = entry.deviceId;
    identifier->subSysId = entry.subSysId;
    identifier->revision = entry.revision;
    // The identifier is derived from the entry: the low 32 bits of the LUID, then the low 16 bits
    // of the vendor and device ids, then zeros. The same entry therefore gives the same identifier
    // on every call.
    identifier->deviceIdentifier = Guid{static_cast<uint32_t>(entry.luid),
                                        static_cast<uint16_t>(entry.vendorId),
                                        static_cast<uint16_t>(entry.deviceId),
                                        {}};
    identifier->whqlLevel = entry.whqlLevel;
    return kOk;
}

HResult Direct3D9::getAdapterLuid(uint32_t adapter, Luid* luid) const {
    std::optional<size_t> index = tableIndexOf(adapter);
    if (!luid || !index) {
        return kD3dInvalidCall;
    }
    // The table keeps the LUID as one 64-bit number, split here into the two halves of the
    // structure. For example 0x0000000100000002 gives highPart 1 and lowPart 2.
    uint64_t value = detail::adapterAt(*index)->luid;
    luid->lowPart = static_cast<uint32_t>(value & 0xFFFFFFFF);
    luid->highPart = static_cast<int32_t>(value >> 32);
    return kOk;
}

HResult Direct3D9::getAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) const {
    std::optional<size_t> index = tableIndexOf(adapter);
    if (!mode || !index) {
        return kD3dInvalidCall;
    }
    if (detail::hasFault(*index, fault::displayMode)) {
        return kD3dNotAvailable;
    }
    // The mode is that of the first monitor whichever adapter is asked for; the adapter number
    // only decides validity and faults.
    display::MonitorInfo primary = display::monitors().front();
    mode->width = static_cast<uint32_t>(primary.rect.width());
    mode->height = static_cast<uint32_t>(primary.rect.height());
    mode->refreshRate = primary.refreshHz;
    mode->format = Format::x8r8g8b8;
    return kOk;
}

HResult Direct3D9::getAdapterDisplayModeEx(uint32_t adapter, DisplayModeEx* mode, uint32_t* rotation) const {
    // The caller must set size before the call; a default-constructed DisplayModeEx has 0 there
    // and is refused.
    if (!mode || mode->size != 24) {
        return kD3dInvalidCall;
    }
    // Going through the plain query gives both calls the same adapter check, fault and mode. On
    // failure neither mode nor rotation has been written.
    DisplayMode plain;
    HResult hr = getAdapterDisplayMode(adapter, &plain);
    if (failed(hr)) {
        return hr;
    }
    mode->width = plain.width;
    mode->height = plain.height;
    mode->refreshRate = plain.refreshRate;
    mode->format = plain.format;
    mode->scanLineOrdering = 1;
    if (rotation) {
        *rotation = 1;  // identity
    }
    return kOk;
}

HResult Direct3D9::getDeviceCaps(uint32_t adapter, DeviceType, Caps9* caps) const {
    // The adapter is only checked for existence, as the capabilities are the same for each one.
    if (!caps || !tableIndexOf(adapter)) {
        return kD3dInvalidCall;
    }
    caps->devCaps = kDevCapsHwTransformAndLight;
    return kOk;
}

// Per-device state kept out of the header, so that users of Device9 need neither the window target
// nor the pool type.
struct Device9::State {
    PresentParameters parameters;
    // Holds one reference for the device's whole life, released in the destructor. getBackBuffer
    // adds a separate one for each caller.
    Surface9* backBuffer = nullptr;
    detail::WindowTarget target;
    // Guards the lazy creation of pool and nothing else in this structure.
    std::mutex poolMutex;
    std::unique_ptr<ComputePool> pool;
    bool inScene = false;
    uint32_t maximumFrameLatency = 3;

    // The target is bound to the window here, so createDeviceEx must have replaced a null
    // deviceWindow before it builds the state.
    explicit State(const PresentParameters& p) : parameters(p), target(p.deviceWindow) {}
};

HResult Direct3D9::createDeviceEx(uint32_t adapter, DeviceType, WindowHandle focusWindow, uint32_t,
                                  PresentParameters* parameters, DisplayModeEx*, Device9** out) {
    if (!out) {
        return kD3dInvalidCall;
    }
    *out = nullptr;
    std::optional<size_t> index = tableIndexOf(adapter);
    if (!index || !parameters) {
        return kD3dInvalidCall;
    }
    if (detail::hasFault(*index, fault::device9)) {
        return kD3dNotAvailable;
    }
    // The defaults are worked out on a copy, so the caller's structure stays as it was if the
    // window check fails.
    PresentParameters p = *parameters;
    if (!p.deviceWindow) {
        p.deviceWindow = focusWindow;
    }
    // Checked after the focus window has been substituted, so one test covers both sources of the
    // window, including the case where neither was given.
    if (!display::isWindow(p.deviceWindow)) {
        return kD3dInvalidCall;
    }
    // If either side is zero, both are taken from the window: a request for 640x0 in an 800x600
    // window gives 800x600. A side that is zero or can't be read becomes 1, so the back buffer is
    // never asked for with an empty size.
    if (p.backBufferWidth == 0 || p.backBufferHeight == 0) {
        std::optional<display::WindowSize> size = display::windowSize(p.deviceWindow);
        p.backBufferWidth = size && size->width ? size->width : 1;
        p.backBufferHeight = size && size->height ? size->height : 1;
    }
    if (p.backBufferFormat == Format::unknown) {
        p.backBufferFormat = Format::x8r8g8b8;
    }
    *parameters = p;  // the runtime fills in what was left to it
    *out = new Device9(*index, p);
    return kOk;
}

// Expects parameters already completed by createDeviceEx: a real window and non-zero back buffer
// sizes. The state must be built first, since its target is asked for the shared image.
Device9::Device9(size_t adapter, const PresentParameters& parameters)
    : adapter_(adapter), state_(std::make_unique<State>(parameters)) {
    // As the swap chain's: the window's shared image where there is one.
    std::shared_ptr<display::x11::SharedImage> shared =
        state_->target.sharedBackBuffer(parameters.backBufferWidth, parameters.backBufferHeight);
    if (shared) {
        // The address is read before the call because arguments are evaluated in no fixed order;
        // inside the argument list, shared might already have been moved from.
        uint8_t* pixels = shared->data();
        state_->backBuffer = Surface9::makeOver(Format::x8r8g8b8, parameters.backBufferWidth,
                                                parameters.backBufferHeight, std::move(shared), pixels);
    }
    // Covers two cases, no shared image and a makeOver that returned null, so an ordinary surface
    // takes over in both.
    if (!state_->backBuffer) {
        state_->backBuffer =
            Surface9::make(Format::x8r8g8b8, parameters.backBufferWidth, parameters.backBufferHeight);
    }
}

// Gives up only the device's own reference; callers of getBackBuffer still have to release theirs.
Device9::~Device9() {
    safeRelease(state_->backBuffer);
}

// Builds the pool on the first conversion, so a device that never converts doesn't pay for one.
// The lock keeps two first callers from each making a pool. The pool is not replaced afterwards,
// so the returned reference stays valid as long as the device does.
ComputePool& Device9::pool() {
    std::lock_guard<std::mutex> lock(state_->poolMutex);
    if (!state_->pool) {
        state_->pool = std::make_unique<ComputePool>();
    }
    return *state_->pool;
}

HResult Device9::setMaximumFrameLatency(uint32_t latency) {
    // 0 to 16 are accepted; 17 is refused and leaves the earlier value in place.
    if (latency > 16) {
        return kD3dInvalidCall;
    }
    state_->maximumFrameLatency = latency;
    return kOk;
}

HResult Device9::getBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType, Surface9** out) {
    if (!out) {
        return kD3dInvalidCall;
    }
    *out = nullptr;
    // A back buffer count of 0 is treated as 1, so index 0 is valid for it. With a count of 3,
    // indexes 0 to 2 are accepted and all return the same surface, because the device keeps just
    // one.
    if (swapChain != 0 || index >= std::max(1u, state_->parameters.backBufferCount)) {
        return kD3dInvalidCall;
    }
    if (detail::hasFault(adapter_, fault::backBuffer9)) {
        return kD3dInvalidCall;
    }
    // The caller receives its own reference and must release it.
    state_->backBuffer->addRef();
    *out = state_->backBuffer;
    return kOk;
}

HResult Device9::createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool9,
                                             Surface9** out, void*) {
    if (!out) {
        return kD3dInvalidCall;
    }
    *out = Surface9::make(format, width, height);
    // The surface factory signals failure with null, which becomes an error code here, with the
    // output left null.
    return *out ? kOk : kD3dInvalidCall;
}

HResult Device9::clear(uint32_t, const Rect*, uint32_t flags, uint32_t argb, float, uint32_t) {
    // Only the colour target exists here, so a call with other flags alone succeeds and changes
    // nothing. The fill covers the whole back buffer whatever rectangles are passed.
    if (flags & kClearTarget) {
        // The colour is taken apart from the low byte up, as blue, green, red, alpha: 0xFF102030
        // is passed as 0x30, 0x20, 0x10, 0xFF.
        convert::fill(state_->backBuffer->pixels(), argb & 0xFF, (argb >> 8) & 0xFF, (argb >> 16) & 0xFF,
                      (argb >> 24) & 0xFF);
    }
    return kOk;
}

HResult Device9::beginScene() {
    // Scenes don't nest: a second beginScene fails until endScene has cleared the flag, and
    // endScene fails if no scene is open.
    if (state_->inScene || detail::hasFault(adapter_, fault::beginScene)) {
        return kD3dInvalidCall;
    }
    state_->inScene = true;
    return kOk;
}

HResult Device9::endScene() {
    if (!state_->inScene) {
        return kD3dInvalidCall;
    }
    state_->inScene = false;
    return kOk;
}

HResult Device9::stretchRect(Surface9* source, const Rect* sourceRect, Surface9* target,
                             const Rect* targetRect, TextureFilter filter) {
    if (!source || !target) {
        return kD3dInvalidCall;
    }
    Surface9::Desc sourceDesc;
    Surface9::Desc targetDesc;
    source->getDesc(&sourceDesc);
    target->getDesc(&targetDesc);
    // NV12 to x8r8g8b8 is the only pair accepted, since the conversion reads a luma and a chroma
    // plane and writes one packed image. Copies between surfaces of the same format are refused.
    if (sourceDesc.format != Format::nv12 || targetDesc.format != Format::x8r8g8b8) {
        return kD3dInvalidCall;
    }
    if (detail::hasFault(adapter_, fault::stretchRect)) {
        return kD3dInvalidCall;
    }
    // Each rectangle defaults to its whole surface independently of the other. Only the linear
    // filter turns on interpolation; point behaves as none does.
    convert::videoProcess(pool(), source->luma(), source->chroma(),
                          sourceRect ? *sourceRect : whole(sourceDesc), target->pixels(),
                          targetRect ? *targetRect : whole(targetDesc), bt709FullRange(),
                          filter == TextureFilter::linear);
    return kOk;
}

HResult Device9::presentEx(const Rect*, const Rect*, WindowHandle overrideWindow, const void*, uint32_t) {
    // Naming the device's own window is the same as passing null; another window is refused
    // because the target was bound when the device was made.
    if (overrideWindow && overrideWindow != state_->parameters.deviceWindow) {
        return kD3dInvalidCall;  // one window per device here
    }
    if (detail::hasFault(adapter_, fault::present9)) {
        return kD3dDeviceLost;
    }
    // A present that the window target could not carry out is reported as a lost device, the same
    // result as the fault above, so callers need one recovery path for both.
    return state_->target.present(state_->backBuffer->pixels()) ? kOk : kD3dDeviceLost;
}

HResult Device9::getRasterStatus(uint32_t swapChain, RasterStatus* status) {
    // There is one swap chain, number 0. The status is written only when the call succeeds.
    if (!status || swapChain != 0) {
        return kD3dInvalidCall;
    }
    if (detail::hasFault(adapter_, fault::rasterStatus)) {
        return kD3dInvalidCall;
    }
    *status = VsyncClock::rasterStatus();
    return kOk;
}

HResult createVideoProcessorService(Device9* device, VideoProcessorService** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!device) {
        return kInvalidArg;
    }
    // A missing interface is reported here, at creation, so a caller learns that the adapter has
    // no video processor before asking for capabilities.
    if (detail::hasFault(device->adapterIndex(), fault::processorService)) {
        return kNoInterface;
    }
    *out = new VideoProcessorService(device);
    return kOk;
}

VideoProcessorService::VideoProcessorService(Device9* device) : device_(device) {
    // Keeps the device alive while the service uses its adapter index and hands it to new
    // processors. The destructor gives this reference back.
    device_->addRef();
}

VideoProcessorService::~VideoProcessorService() {
    device_->release();
}

HResult VideoProcessorService::getVideoProcessorCaps(const Guid& device, const VideoDesc* desc,
                                                     Format renderTargetFormat, VideoProcessorCaps* caps) {
    // Support is limited to the progressive device, NV12 input of non-zero size and an x8r8g8b8
    // target. Other combinations are refused before caps is touched.
    if (!(device == kVideoProcProgressiveDevice) || !desc || !caps || desc->format != Format::nv12 ||
        desc->sampleWidth == 0 || desc->sampleHeight == 0 || renderTargetFormat != Format::x8r8g8b8) {
        return kInvalidArg;
    }
    size_t adapter = device_->adapterIndex();
    if (detail::hasFault(adapter, fault::processorCaps)) {
        return kFail;
    }
    *caps = VideoProcessorCaps{};
    // These faults take capabilities away instead of failing the call. With none set, the
    // operations are 0x1 | 0x2 | 0x4 = 0x7; with processorNoStretch alone, they are 0x1.
    caps->deviceCaps = detail::hasFault(adapter, fault::processorNotHardware) ? 0 : kVPDevHardwareDevice;
    caps->videoProcessorOperations = 0;
    if (!detail::hasFault(adapter, fault::processorNoYuvToRgb)) {
        caps->videoProcessorOperations |= kVideoProcessYuvToRgb;
    }
    if (!detail::hasFault(adapter, fault::processorNoStretch)) {
        caps->videoProcessorOperations |= kVideoProcessStretchX | kVideoProcessStretchY;
    }
    caps->procAmpControlCaps = kProcAmpBrightness | kProcAmpContrast | kProcAmpHue | kProcAmpSaturation;
    return kOk;
}

HResult VideoProcessorService::getProcAmpRange(const Guid& device, const VideoDesc* desc, Format,
                                               uint32_t property, ValueRange* range) {
    if (!(device == kVideoProcProgressiveDevice) || !desc || !range) {
        return kInvalidArg;
    }
    // Takes one property per call. A combination such as brightness | contrast, 0x3, matches no
    // case and is refused, leaving range unwritten.
    switch (property) {
        case kProcAmpBrightness:
            *range = {fixed(-100), fixed(100), fixed(0), fixed(1)};
            return kOk;
        // The step of 0.01 has no exact form in 65536ths: 655.36 is rounded to 655, or about
        // 0.009995. Compare steps in fixed form rather than against 0.01.
        case kProcAmpContrast:
            *range = {fixed(0), fixed(10), fixed(1), fixed(0.01)};
            return kOk;
        case kProcAmpHue:
            *range = {fixed(-180), fixed(180), fixed(0), fixed(1)};
            return kOk;
        case kProcAmpSaturation:
            *range = {fixed(0), fixed(10), fixed(1), fixed(0.01)};
            return kOk;
        default:
            return kInvalidArg;
    }
}

HResult VideoProcessorService::createVideoProcessor(const Guid& device, const VideoDesc* desc,
                                                    Format renderTargetFormat, uint32_t maxSubStreams,
                                                    VideoProcessor** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    // Sub-streams are not supported, so their maximum must be 0.
    if (!(device == kVideoProcProgressiveDevice) || !desc || desc->format != Format::nv12 ||
        renderTargetFormat != Format::x8r8g8b8 || maxSubStreams != 0) {
        return kInvalidArg;
    }
    if (detail::hasFault(device_->adapterIndex(), fault::processorCreate)) {
        return kFail;
    }
    *out = new VideoProcessor(device_, *desc);
    return kOk;
}

// Copies the description, so the caller's may go away after creation, and takes its own device
// reference, so the processor can outlive the service that made it.
VideoProcessor::VideoProcessor(Device9* device, const VideoDesc& desc) : device_(device), desc_(desc) {
    device_->addRef();
}

VideoProcessor::~VideoProcessor() {
    device_->release();
}

HResult VideoProcessor::videoProcessBlt(Surface9* target, const VideoProcessBltParams* parameters,
                                        const VideoSample* samples, uint32_t sampleCount, void*) {
    // A null sample array is allowed when the count is 0; with a valid target, such a call
    // succeeds without drawing.
    if (!target || !parameters || (!samples && sampleCount)) {
        return kInvalidArg;
    }
    Surface9::Desc targetDesc;
    target->getDesc(&targetDesc);
    if (targetDesc.format != Format::x8r8g8b8) {
        return kInvalidArg;
    }
    if (detail::hasFault(device_->adapterIndex(), fault::blt)) {
        return kFail;
    }
    // The colour choice comes from the description given at creation, not from the sampleFormat of
    // each sample, so one matrix serves the whole call. A packed value of 0x9000 yields 1 for the
    // matrix and 1 for the range, which selects bt709FullRange.
    uint32_t matrixKind = desc_.sampleFormat.transferMatrix();
    // The height decides only when the matrix is neither of the two known values: 1080 lines then
    // give BT.709 and 576 give BT.601, while an explicit BT.601 at 1080 lines stays BT.601.
    bool bt709 = matrixKind == kTransferMatrixBT709 ||
                 (matrixKind != kTransferMatrixBT601 && desc_.sampleHeight >= 720);
    bool full = desc_.sampleFormat.nominalRange() == kNominalRange0_255;
    ColorMatrix matrix = bt709 ? (full ? bt709FullRange() : bt709LimitedRange())
                               : (full ? bt601FullRange() : bt601LimitedRange());
    // Samples are drawn in array order and checked just before their own turn, so an unusable one
    // ends the call with the earlier ones already on the target.
    for (uint32_t i = 0; i < sampleCount; ++i) {
        Surface9* source = samples[i].srcSurface;
        Surface9::Desc sourceDesc;
        if (!source || failed(source->getDesc(&sourceDesc)) || sourceDesc.format != Format::nv12) {
            return kInvalidArg;
        }
        // Uses the device's pool, shared with stretchRect. The final argument asks for linear
        // filtering, which that call leaves to its filter parameter.
        convert::videoProcess(device_->pool(), source->luma(), source->chroma(), samples[i].srcRect,
                              target->pixels(), samples[i].dstRect, matrix, true);
    }
    return kOk;
}

HResult createDecoderService(Device9* device, DecoderService** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!device) {
        return kInvalidArg;
    }
    if (detail::hasFault(device->adapterIndex(), fault::decoderService)) {
        return kNoInterface;
    }
    *out = new DecoderService(device);
    return kOk;
}

DecoderService::DecoderService(Device9* device) : device_(device) {
    // The service reads the adapter index from the device in its later calls, so it must keep the
    // device alive until its destructor runs.
    device_->addRef();
}

DecoderService::~DecoderService() {
    device_->release();
}

HResult DecoderService::getDecoderDeviceGuids(std::vector<Guid>* guids) {
    if (!guids) {
        return kInvalidArg;
    }
    // Emptied before the checks that can fail, so the caller never reads modes from an earlier
    // call after an error.
    guids->clear();
    std::optional<Adapter> entry = detail::adapterAt(device_->adapterIndex());
    if (!entry || detail::hasFault(device_->adapterIndex(), fault::decoderGuids)) {
        return kFail;
    }
    *guids = detail::decoderGuidsOf(*entry);
    return kOk;
}

HResult DecoderService::getDecoderConfigurations(const Guid& guid, const VideoDesc* desc, void*,
                                                 std::vector<DecoderConfig>* configs) {
    if (!configs) {
        return kInvalidArg;
    }
    configs->clear();
    if (!desc || desc->format != Format::nv12 || desc->sampleWidth == 0 || desc->sampleHeight == 0) {
        return kInvalidArg;
    }
    std::optional<Adapter> entry = detail::adapterAt(device_->adapterIndex());
    if (!entry || detail::hasFault(device_->adapterIndex(), fault::decoderConfigurations)) {
        return kFail;
    }
    std::vector<Guid> offered = detail::decoderGuidsOf(*entry);
    // An unlisted mode is the caller's mistake and gives kInvalidArg, while a missing adapter
    // entry or a fault gives kFail. The configurations themselves depend on the adapter alone, not
    // on the mode.
    if (std::find(offered.begin(), offered.end(), guid) == offered.end()) {
        return kInvalidArg;
    }
    *configs = detail::decoderConfigsOf(*entry);
    return kOk;
}

HResult DecoderService::createSurface(uint32_t width, uint32_t height, uint32_t backBuffers, Format format,
                                      Pool9, uint32_t, uint32_t type, Surface9** surfaces, void*) {
    // Both sides must be even because NV12 stores one chroma pair for each 2x2 block of pixels:
    // 1920x1080 passes, 1919x1080 does not.
    if (!surfaces || format != Format::nv12 || width == 0 || height == 0 || width % 2 || height % 2 ||
        type != kDxva2VideoDecoderRenderTarget) {
        return kInvalidArg;
    }
    // Tested before the first surface is made, so this failure leaves nothing to release.
    if (detail::hasFault(device_->adapterIndex(), fault::decoderSurfaces)) {
        return kOutOfMemory;
    }
    // The bound is inclusive because backBuffers counts the surfaces beyond the first: 0 makes
    // one, 3 makes four. The caller's array must have room for that many.
    for (uint32_t i = 0; i <= backBuffers; ++i) {
        surfaces[i] = Surface9::make(format, width, height, device_->adapterIndex());
    }
    return kOk;
}

HResult DecoderService::createVideoDecoder(const Guid& guid, const VideoDesc* desc,
                                           const DecoderConfig* config, Surface9** surfaces, uint32_t count,
                                           DxvaVideoDecoder** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!desc || !config || !surfaces || count == 0 || desc->format != Format::nv12) {
        return kInvalidArg;
    }
    std::optional<Adapter> entry = detail::adapterAt(device_->adapterIndex());
    if (!entry) {
        return kFail;
    }
    std::vector<Guid> offered = detail::decoderGuidsOf(*entry);
    if (std::find(offered.begin(), offered.end(), guid) == offered.end()) {
        return kInvalidArg;
    }
    // Holds plain pointers without references, so the early returns below have nothing to undo;
    // the decoder's constructor takes the references.
    std::vector<Surface9*> held(surfaces, surfaces + count);
    for (Surface9* surface : held) {
        Surface9::Desc surfaceDesc;
        // Surfaces may be larger than the video, as when sizes are padded for alignment: 1920x1088
        // serves a 1920x1080 description, while 1920x1072 is refused. One bad surface rejects the
        // whole set.
        if (!surface || failed(surface->getDesc(&surfaceDesc)) || surfaceDesc.format != Format::nv12 ||
            surfaceDesc.width < desc->sampleWidth || surfaceDesc.height < desc->sampleHeight) {
            return kInvalidArg;
        }
    }
    if (detail::hasFault(device_->adapterIndex(), fault::videoDecoder)) {
        return kFail;
    }
    *out = new DxvaVideoDecoder(guid, *config, std::move(held));
    return kOk;
}

DxvaVideoDecoder::DxvaVideoDecoder(const Guid& guid, const DecoderConfig& config,
                                   std::vector<Surface9*> surfaces)
    : guid_(guid), config_(config), surfaces_(std::move(surfaces)) {
    // Takes one reference for each list entry, so the caller may release its own. The pointers
    // must be non-null, which createVideoDecoder has checked. A surface listed twice is counted
    // twice, and the destructor releases it twice to match.
    for (Surface9* surface : surfaces_) {
        surface->addRef();
    }
}

DxvaVideoDecoder::~DxvaVideoDecoder() {
    for (Surface9* surface : surfaces_) {
        surface->release();
    }
}

}  // namespace gpu
