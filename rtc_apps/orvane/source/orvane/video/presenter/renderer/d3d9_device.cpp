/*
 * Runs the Direct3D 9Ex and DXVA2 work behind the D3D9 renderers: it creates the device, sets up a
 * hardware video processor, blits decoded surfaces to the back buffer and reads the raster
 * position. The calls build on each other: describeVideo fills videoDesc, initializeDevice creates
 * the device, and initializeRender needs both to check and create the processor. After that,
 * render scales each surface over the whole back buffer and presents it, while scanLine serves
 * vsync prediction. A setup step that fails returns false and leaves what it created in the
 * members until release.
 */
#include "video/presenter/renderer/d3d9_device.h"

#include <cstdio>

#include "common/time.h"
#include "gpu/dwm.h"
#include "log.h"

namespace orvane {

namespace {

int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

// Rounds up to a multiple of alignment by integer division, so alignment must not be 0. A height
// of 1080 becomes 1088 for 16 and 1152 for 128; an exact multiple stays as it is.
uint32_t alignTo(uint32_t size, uint32_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

// Must run before initializeRender, which hands videoDesc to every processor query and to the
// creation call. Starting from a fresh VideoDesc keeps values of an earlier configuration from
// surviving a second call.
void D3d9Device::describeVideo(uint32_t width, uint32_t height, uint8_t codec, uint32_t sampleFormat) {
    videoDesc = gpu::VideoDesc{};
    if (codec == 1) {
        videoDesc.sampleWidth = alignTo(width, 16);
        videoDesc.sampleHeight = alignTo(height, 16);
    } else if (codec == 2) {
        videoDesc.sampleWidth = alignTo(width, 128);
        videoDesc.sampleHeight = alignTo(height, 128);
    }
    videoDesc.sampleFormat.value = sampleFormat;
    videoDesc.format = gpu::Format::nv12;
}

// Works in a fixed order: the Direct3D object, the adapter's identity, its display mode, the
// present parameters built from that mode, then the device. Failures to create the object,
// identify the adapter or create the device end the call; a failed display mode query is only
// logged. In full screen the back buffer takes the size of the display mode and the width and
// height arguments go unused.
bool D3d9Device::initializeDevice(WindowHandle window, bool full, uint32_t width, uint32_t height,
                                  const char* zeroRefreshText, bool logFps) {
    const char* fn = names_.initializeDevice;
    gpu::HResult hr = gpu::Direct3D9::create(gpu::kD3dSdkVersion, &d3d);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create d3d9ex, hr:0x%08lx", hrValue(hr));
        return false;
    }
    gpu::AdapterIdentifier identifier;
    hr = d3d->getAdapterIdentifier(gpu::kAdapterDefault, 0, &identifier);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to get adapter id, hr:0x%08lx", hrValue(hr));
        return false;
    }
    gpu::Luid luid;
    d3d->getAdapterLuid(gpu::kAdapterDefault, &luid);
    // The high part is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. High part 1 and low part 2 give 0x100000002.
    adapterLuid = (static_cast<int64_t>(luid.highPart) << 32) + luid.lowPart;

    // The driver version packs four 16-bit fields into 64 bits, highest first. For example
    // 0x001E0000000E0001 splits into high 0x001E0000 and low 0x000E0001 and prints as 30.0.14.1.
    auto version = static_cast<uint64_t>(identifier.driverVersion);
    auto high = static_cast<uint32_t>(version >> 32);
    auto low = static_cast<uint32_t>(version & 0xFFFFFFFF);
    char info[1024];
    std::snprintf(info, sizeof info, "%s, d3d9 driver[%s, %lld, %d.%d.%d.%d]", identifier.description.c_str(),
                  identifier.driver.c_str(), static_cast<long long>(identifier.driverVersion),
                  static_cast<int>(high >> 16), static_cast<int>(high & 0xFFFF), static_cast<int>(low >> 16),
                  static_cast<int>(low & 0xFFFF));
    deviceInfo = info;
    adapterDescription = identifier.description;
    ORVANE_LOG_AS(fn, kLogInfo, "initial d3d9 on %s, luid:0x%08llx", deviceInfo.c_str(),
                  static_cast<unsigned long long>(adapterLuid));

    gpu::DisplayMode mode;
    hr = d3d->getAdapterDisplayMode(gpu::kAdapterDefault, &mode);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogWarning, "failed to call GetAdapterDisplayMode, hr:0x%08lx", hrValue(hr));
    }
    refreshRate = static_cast<int32_t>(mode.refreshRate);
    // A reported rate of 0 Hz is replaced by 60, so the member holds a usable rate for the vsync
    // predictions. The full-screen parameters below still take the rate from mode, not this
    // replacement.
    if (refreshRate == 0) {
        ORVANE_LOG_AS(fn, kLogError, "%s", zeroRefreshText);
        refreshRate = 60;
    }
    if (logFps) {
        ORVANE_LOG_AS(fn, kLogInfo, "display 0 fps: %d", refreshRate);
    }

    presentParameters = gpu::PresentParameters{};
    presentParameters.backBufferWidth = full ? mode.width : width;
    presentParameters.backBufferHeight = full ? mode.height : height;
    presentParameters.backBufferCount = 1;
    presentParameters.multiSampleType = 0;
    presentParameters.swapEffect = gpu::SwapEffect9::flipEx;
    presentParameters.deviceWindow = window;
    presentParameters.flags = gpu::kPresentFlagVideo;
    // Full screen has to name a concrete format and refresh rate and waits for one vertical blank
    // per present. Windowed mode leaves the format unknown, which Direct3D 9 resolves to the
    // current display format.
    if (full) {
        presentParameters.backBufferFormat = mode.format;
        presentParameters.fullScreenRefreshRateInHz = mode.refreshRate;
        presentParameters.presentationInterval = gpu::kPresentIntervalOne;
        presentParameters.enableAutoDepthStencil = true;
        presentParameters.autoDepthStencilFormat = gpu::Format::d16;
    } else {
        presentParameters.windowed = true;
        presentParameters.backBufferFormat = gpu::Format::unknown;
        presentParameters.enableAutoDepthStencil = false;
        presentParameters.presentationInterval = gpu::kPresentIntervalDefault;
        bool composition = false;
        // With desktop composition on, the compositor puts the window on screen, so presents need
        // not wait for a blank and a second back buffer is added. If the query fails or
        // composition is off, the default interval and the single buffer stay.
        if (gpu::succeeded(gpu::dwmIsCompositionEnabled(&composition)) && composition) {
            presentParameters.presentationInterval = gpu::kPresentIntervalImmediate;
            presentParameters.backBufferCount = 2;
        }
    }

    gpu::Caps9 caps;
    d3d->getDeviceCaps(gpu::kAdapterDefault, gpu::DeviceType::hal, &caps);
    gpu::DisplayModeEx modeEx;
    // The caller has to fill in the structure's size before GetAdapterDisplayModeEx will accept
    // it.
    modeEx.size = 24;
    d3d->getAdapterDisplayModeEx(gpu::kAdapterDefault, &modeEx, nullptr);

    // The multithreaded flag makes Direct3D guard the device with its own lock, which is needed
    // when more than one thread calls it. Vertex processing falls back to software when the
    // hardware lacks transform and lighting.
    uint32_t flags = gpu::kCreateNoWindowChanges | gpu::kCreateMultithreaded;
    flags |= (caps.devCaps & gpu::kDevCapsHwTransformAndLight) ? gpu::kCreateHardwareVertexProcessing
                                                               : gpu::kCreateSoftwareVertexProcessing;
    // The extended mode is passed only for full screen; a windowed device requires a null pointer
    // here.
    hr = d3d->createDeviceEx(gpu::kAdapterDefault, gpu::DeviceType::hal, window, flags, &presentParameters,
                             full ? &modeEx : nullptr, &device);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create device,hr:0x%lx", hrValue(hr));
        return false;
    }
    // Lets at most one frame queue ahead of the display, which keeps latency low at the cost of
    // any buffering against late frames.
    device->setMaximumFrameLatency(1);
    return true;
}

// Needs the device from initializeDevice and the description from describeVideo. It tests the
// progressive device's capabilities before creating the processor, so an unsuitable driver is
// refused during setup and not at the first frame.
bool D3d9Device::initializeRender() {
    const char* fn = names_.initializeRender;
    gpu::HResult hr = device->getBackBuffer(0, 0, gpu::BackBufferType::mono, &backBuffer);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create back buffer, hr:0x%lx", hrValue(hr));
        return false;
    }
    hr = gpu::createVideoProcessorService(device, &videoProcessorService);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create video service, hr:0x%lx", hrValue(hr));
        return false;
    }
    // Size and format are read back from the real buffer, not from the request: a windowed request
    // says unknown, while the processor queries below need an actual format. The size also becomes
    // the target rectangle in render.
    gpu::Surface9::Desc desc;
    backBuffer->getDesc(&desc);
    backBufferWidth = desc.width;
    backBufferHeight = desc.height;
    backBufferFormat = desc.format;

    gpu::VideoProcessorCaps caps;
    hr = videoProcessorService->getVideoProcessorCaps(gpu::kVideoProcProgressiveDevice, &videoDesc,
                                                      backBufferFormat, &caps);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError,
                      "GetVideoProcessorCaps() failed for DXVA2_VideoProcProgressiveDevice: 0x%lx",
                      hrValue(hr));
        return false;
    }
    if (!(caps.deviceCaps & gpu::kVPDevHardwareDevice)) {
        ORVANE_LOG_AS(fn, kLogError, "DXVA2_VideoProcProgressiveDevice is not hardware: %x", caps.deviceCaps);
        return false;
    }
    // Either conversion bit is enough here, so any overlap with the mask passes. The stretch test
    // further down compares with the full mask, because scaling must work on both axes: a device
    // with only the X bit is refused.
    if (!(caps.videoProcessorOperations &
          (gpu::kVideoProcessYuvToRgb | gpu::kVideoProcessYuvToRgbExtended))) {
        ORVANE_LOG_AS(fn, kLogError, "DXVA2_VideoProcProgressiveDevice can't convert YUV2RGB: %x",
                      caps.videoProcessorOperations);
        return false;
    }
    uint32_t stretch = gpu::kVideoProcessStretchX | gpu::kVideoProcessStretchY;
    if ((caps.videoProcessorOperations & stretch) != stretch) {
        ORVANE_LOG_AS(fn, kLogError, "DXVA2_VideoProcProgressiveDevice can't stretch video : %x",
                      caps.videoProcessorOperations);
        return false;
    }
    // Of these four ranges render uses just the default values, so the picture gets the driver's
    // neutral brightness, contrast, hue and saturation.
    videoProcessorService->getProcAmpRange(gpu::kVideoProcProgressiveDevice, &videoDesc, backBufferFormat,
                                           gpu::kProcAmpBrightness, &brightnessRange);
    videoProcessorService->getProcAmpRange(gpu::kVideoProcProgressiveDevice, &videoDesc, backBufferFormat,
                                           gpu::kProcAmpContrast, &contrastRange);
    videoProcessorService->getProcAmpRange(gpu::kVideoProcProgressiveDevice, &videoDesc, backBufferFormat,
                                           gpu::kProcAmpHue, &hueRange);
    videoProcessorService->getProcAmpRange(gpu::kVideoProcProgressiveDevice, &videoDesc, backBufferFormat,
                                           gpu::kProcAmpSaturation, &saturationRange);
    hr = videoProcessorService->createVideoProcessor(gpu::kVideoProcProgressiveDevice, &videoDesc,
                                                     backBufferFormat, 0, &videoProcessor);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError,
                      "CreateVideoProcessor() failed for DXVA2_VideoProcProgressiveDevice: 0x%08lx",
                      hrValue(hr));
        return false;
    }
    return true;
}

// A null surface is refused before the device is touched. The surface must be a Direct3D 9 surface
// usable with this device, since the void pointer is cast without a check.
bool D3d9Device::render(void* surface, uint32_t width, uint32_t height, uint32_t destFormat) {
    const char* fn = names_.render;
    if (!surface) {
        return false;
    }
    auto* source = static_cast<gpu::Surface9*>(surface);
    device->clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer, 0xFF000000, 1.0f, 0);
    if (gpu::succeeded(device->beginScene())) {
        // Decoded surfaces can be larger than the picture because of codec alignment, so only
        // width by height is read. The target is the whole back buffer, which means the aspect
        // ratio is not preserved: 1920x1080 on a 1280x1024 buffer is stretched vertically.
        gpu::Rect sourceRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        gpu::Rect targetRect{0, 0, static_cast<int32_t>(backBufferWidth),
                             static_cast<int32_t>(backBufferHeight)};
        videoSample = gpu::VideoSample{};
        // The sample lasts one time unit, and targetFrame below equals its start, so the requested
        // output time falls within the sample.
        videoSample.start = sampleTime;
        videoSample.end = sampleTime + 1;
        videoSample.sampleFormat.value = gpu::kSampleProgressiveFrame;
        videoSample.srcSurface = source;
        videoSample.srcRect = sourceRect;
        videoSample.dstRect = targetRect;
        videoSample.planarAlpha.value = 1;

        gpu::VideoProcessBltParams parameters;
        parameters.targetFrame = sampleTime;
        parameters.targetRect = targetRect;
        parameters.backgroundColor = gpu::AyuvSample16{0, 0, 0, 0xFFFF};
        parameters.destFormat.value = destFormat;
        parameters.procAmpValues = {brightnessRange.defaultValue, contrastRange.defaultValue,
                                    hueRange.defaultValue, saturationRange.defaultValue};
        parameters.alpha.value = 1;

        // The first failed blit sets bltFailed, and the separate test below then draws this same
        // frame with StretchRect. The flag stays set for later frames, so they skip the failing
        // call and its log line.
        if (!bltFailed) {
            gpu::HResult hr =
                videoProcessor->videoProcessBlt(backBuffer, &parameters, &videoSample, 1, nullptr);
            if (gpu::failed(hr)) {
                ORVANE_LOG_AS(fn, kLogInfo, "failed to call video processBlt, hr:0x%08lx", hrValue(hr));
                bltFailed = true;
            }
        }
        if (bltFailed) {
            gpu::HResult hr =
                device->stretchRect(source, &sourceRect, backBuffer, &targetRect, gpu::TextureFilter::none);
            if (gpu::failed(hr)) {
                // A begun scene has to be ended on this early exit too, or the next beginScene
                // would fail.
                device->endScene();
                ORVANE_LOG_AS(fn, kLogWarning, "failed to call stretchRect, hr:0x%08lx", hrValue(hr));
                return false;
            }
        }
        device->endScene();
    }
    gpu::HResult hr = device->presentEx(nullptr, nullptr, nullptr, nullptr, 0);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogWarning, "failed to call presenteEx, hr:0x%08lx", hrValue(hr));
        return false;
    }
    return true;
}

uint32_t D3d9Device::scanLine() {
    const char* fn = names_.nextVsyncTime;
    int64_t t0 = nowUs();
    gpu::RasterStatus status;
    // Without a device the read counts as an invalid call, so scanLine can be used before setup or
    // after release and yields 0.
    gpu::HResult hr = device ? device->getRasterStatus(0, &status) : gpu::kD3dInvalidCall;
    bool read = gpu::succeeded(hr);
    if (!read) {
        ORVANE_LOG_AS(fn, kLogWarning, "failed to get Raster Status, hr:0x%08lx", hrValue(hr));
    }
    int64_t t1 = nowUs();
    // A read of 5000 microseconds or more counts as slow; one of 7200 is logged as 7 ms. The
    // summary is tested only on a slow read and appears at most once per 30 seconds, with a count
    // that includes the current read and then restarts from 0.
    if (t1 - t0 >= 5000) {
        ORVANE_LOG_AS(fn, kLogWarning, "GetRasterStatus exception:%lld ms",
                      static_cast<long long>((t1 - t0) / 1000));
        ++rasterExceptions;
        if (t1 - lastRasterReport >= 30000000) {
            ORVANE_LOG_AS(fn, kLogInfo, "raster exception count :%zu", static_cast<size_t>(rasterExceptions));
            lastRasterReport = t1;
            rasterExceptions = 0;
        }
    }
    // A failed read fills nothing: it counts as the top of the screen.
    if (!read || status.inVBlank) {
        return 0;
    }
    return status.scanLine;
}

// Runs repeatedly for one object, from uninit, the renderer's destructor and the destructor here,
// so it must stay harmless to repeat. The Direct3D object goes last, after everything obtained
// through it.
void D3d9Device::release() {
    gpu::safeRelease(device);
    gpu::safeRelease(backBuffer);
    gpu::safeRelease(videoProcessor);
    gpu::safeRelease(videoProcessorService);
    gpu::safeRelease(d3d);
}

}  // namespace orvane
