/*
 * Duplicates one desktop output and hands its frames out one at a time. InitDupl must succeed
 * first: it picks the output, creates the duplication and records the output's mode. The caller
 * then alternates GetFrame with DoneWithFrame, since an acquired frame has to be released before
 * the next can be acquired. When access is lost, GetFrame renews the duplication itself, provided
 * the mode still matches the recorded one and the reset budget is not used up; otherwise it
 * returns 2.
 */
#include "video/capture/dxgi/duplication_manager.h"

#include <string>

#include "display/monitors.h"
#include "log.h"

namespace orvane {

DUPLICATIONMANAGER::DUPLICATIONMANAGER() = default;

DUPLICATIONMANAGER::~DUPLICATIONMANAGER() {
    gpu::safeRelease(acquiredTexture_);
    gpu::safeRelease(duplication_);
    gpu::safeRelease(output_);
    // After InitDuplIndex this can be the same object as output_, but it holds a reference of its
    // own, so both releases are due.
    gpu::safeRelease(chosenOutput_);
    gpu::safeRelease(chosenAdapter_);
    gpu::safeRelease(context_);
    gpu::safeRelease(device_);
}

// Looks up the current mode by the device name in outputDesc_, so that description must have been
// filled first. The name is narrowed character by character, which suits plain ASCII names. A
// failed lookup gives 0 x 0 at 0, which differs from any real recorded mode.
DUPLICATIONMANAGER::Mode DUPLICATIONMANAGER::readMode() const {
    std::string name;
    for (const wchar_t* c = outputDesc_.deviceName; *c; ++c) {
        name.push_back(static_cast<char>(*c));
    }
    std::optional<display::DisplayMode> mode = display::displayMode(name);
    if (!mode) {
        return Mode{};
    }
    // An unreported rate counts as 60 both at start and at a reset, so 1920 x 1080 at 0 Hz reads
    // as (1920, 1080, 60) each time and is not taken for a change.
    return Mode{mode->width, mode->height, mode->refreshHz ? mode->refreshHz : 60};
}

// Takes its own references on device and context, which the destructor gives back, so the caller
// keeps its own. The mode is recorded only on success.
int DUPLICATIONMANAGER::InitDupl(gpu::Device11* device, gpu::Context11* context, unsigned screen) {
    device->addRef();
    context->addRef();
    device_ = device;
    context_ = context;
    outputNumber_ = 0;
    int status = 2;
    const int32_t monitors = display::monitorCount();
    // Only screen 2 or higher on a machine with several monitors leads to a search. Screens 0 and
    // 1, or any number with a single monitor, use the adapter's output 0.
    if (monitors > 1 && screen > 1) {
        ORVANE_LOG(kLogInfo, "screen count = %d", monitors);
        status = InitDuplIndex(screen);
    } else {
        gpu::DxgiAdapter* adapter = nullptr;
        gpu::HResult hr = device_->getAdapter(&adapter);
        if (gpu::failed(hr)) {
            ORVANE_LOG(kLogError, "Failed to get parent DXGI Adapter, HRESULT：%08lx.", hrValue(hr));
            return 2;
        }
        gpu::Output* output = nullptr;
        hr = adapter->enumOutputs(outputNumber_, &output);
        adapter->release();
        if (gpu::failed(hr)) {
            ORVANE_LOG(kLogError, "Failed to get specified output in DUPLICATIONMANAGER, HRESULT：%08lx.",
                       hrValue(hr));
            return 2;
        }
        status = duplicate(output, "orvane::DUPLICATIONMANAGER::InitDupl");
    }
    if (status == 0) {
        // The duplicated output's own mode, which a reset compares against.
        const Mode mode = readMode();
        width_ = mode.width;
        height_ = mode.height;
        refreshRate_ = mode.refreshRate;
    }
    return status;
}

// Walks the adapter's outputs until DXGI reports no more. Screen 2 takes the first output that is
// not the primary one; a number above 2 matches nothing and ends in status 2.
int DUPLICATIONMANAGER::InitDuplIndex(unsigned screen) {
    gpu::DxgiAdapter* adapter = nullptr;
    gpu::HResult hr = device_->getAdapter(&adapter);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "Failed to get parent DXGI Adapter, HRESULT：%08lx.", hrValue(hr));
        return 2;
    }
    gpu::safeRelease(chosenAdapter_);
    chosenAdapter_ = adapter;
    const display::Rect desktop = display::desktopWindowRect();
    gpu::Output* chosen = nullptr;
    for (uint32_t i = 0;; ++i) {
        gpu::Output* output = nullptr;
        hr = adapter->enumOutputs(i, &output);
        if (hr == gpu::kDxgiNotFound) {
            break;
        }
        if (gpu::failed(hr)) {
            return 2;
        }
        gpu::OutputDesc desc;
        hr = output->getDesc(&desc);
        if (gpu::failed(hr)) {
            output->release();
            return 2;
        }
        const gpu::Rect& r = desc.desktopCoordinates;
        // The primary output is the one whose rectangle equals the desktop window's. With a
        // desktop of (0, 0, 1920, 1080), an output at (1920, 0, 3840, 1080) is not primary, so
        // screen 2 selects it.
        const bool primary = r.left == desktop.left && r.top == desktop.top && r.right == desktop.right &&
                             r.bottom == desktop.bottom;
        if ((screen == 1 && primary) || (screen == 2 && !primary)) {
            chosen = output;
            break;
        }
        output->release();
    }
    if (!chosen) {
        return 2;
    }
    gpu::safeRelease(chosenOutput_);
    // duplicate() takes over the reference that came from the enumeration, so chosenOutput_ needs
    // a second one.
    chosen->addRef();
    chosenOutput_ = chosen;
    return duplicate(chosen, "orvane::DUPLICATIONMANAGER::InitDuplIndex");
}

// Takes the output's reference; logs as the function given.
int DUPLICATIONMANAGER::duplicate(gpu::Output* output, const char* function) {
    gpu::safeRelease(output_);
    output_ = output;
    // The description is kept in the member because readMode() finds the display by its device
    // name.
    gpu::HResult hr = output_->getDesc(&outputDesc_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(function, kLogError,
                      "Failed to get specified output in DUPLICATIONMANAGER, HRESULT：%08lx.", hrValue(hr));
        return 2;
    }
    gpu::Output1* output1 = nullptr;
    hr = output_->queryOutput1(&output1);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(function, kLogError,
                      "Failed to QI for DxgiOutput1 in DUPLICATIONMANAGER, HRESULT：%08lx.", hrValue(hr));
        return 2;
    }
    hr = output1->duplicateOutput(device_, &duplication_);
    output1->release();
    if (gpu::failed(hr)) {
        if (hr == gpu::kDxgiNotCurrentlyAvailable) {
            ORVANE_LOG_AS(function, kLogError,
                          "There is already the maximum number of applications using the Desktop Duplication "
                          "API running, please close one of those applications and then try again.");
        } else {
            ORVANE_LOG_AS(function, kLogError,
                          "Failed to get duplicate output in DUPLICATIONMANAGER, HRESULT：%08lx.",
                          hrValue(hr));
        }
        return 2;
    }
    return 0;
}

// A status of 0 does not by itself mean an image: a timeout, a renewed duplication and a frame
// with only pointer news also return 0, with newImage false. A timeout leaves no frame to release.
int DUPLICATIONMANAGER::GetFrame(unsigned timeOutMs, bool* timedOut, bool* newImage) {
    *newImage = false;
    if (!duplication_) {
        *timedOut = false;
        return ResetDuplicator();  // an earlier reset lost it
    }
    gpu::OutduplFrameInfo info;
    gpu::DxgiResource* resource = nullptr;
    gpu::HResult hr = duplication_->acquireNextFrame(timeOutMs, &info, &resource);
    if (hr == gpu::kDxgiWaitTimeout) {
        *timedOut = true;
        return 0;
    }
    *timedOut = false;
    if (hr == gpu::kDxgiAccessLost) {
        ORVANE_LOG(
            kLogError,
            "Failed to acquire next frame in DUPLICATIONMANAGER, HRESULT：DXGI_ERROR_ACCESS_LOST. Reset "
            "Duplicator.");
        // A successful reset returns 0 without an image; the renewed duplication is first asked
        // for a frame in a later call.
        return ResetDuplicator();
    }
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "Failed to acquire next frame in DUPLICATIONMANAGER, HRESULT：%08lx.",
                   hrValue(hr));
        return 2;
    }
    // Dropped only once a new frame has arrived, so a timeout leaves acquiredTexture() as it was.
    gpu::safeRelease(acquiredTexture_);
    updatePointer(info);
    // No metadata means no moved or changed regions, as when only the pointer moved. The frame is
    // still held then and needs DoneWithFrame().
    if (info.totalMetadataBufferSize != 0) {
        hr = resource->queryTexture2D(&acquiredTexture_);
        if (gpu::failed(hr)) {
            ORVANE_LOG(kLogError,
                       "Failed to QI for ID3D11Texture2D from acquired IDXGIResource in DUPLICATIONMANAGER, "
                       "HRESULT：%08lx.",
                       hrValue(hr));
            resource->release();
            duplication_->releaseFrame();  // a frame left acquired would fail every later acquire
            return 2;
        }
        *newImage = true;
    }
    resource->release();
    return 0;
}

// A zero update time means the pointer has not changed since the last frame, so the record stays.
// A hidden pointer is accepted only from the output that last reported it; outputNumber_ and the
// record's owner both start at 0, so that holds from the first frame.
void DUPLICATIONMANAGER::updatePointer(const gpu::OutduplFrameInfo& info) {
    if (info.lastMouseUpdateTime == 0) {
        return;
    }
    if (info.pointerVisible || pointer_.whoUpdatedPositionLast == outputNumber_) {
        pointer_.position = info.pointerPosition;
        pointer_.visible = info.pointerVisible;
        pointer_.whoUpdatedPositionLast = outputNumber_;
        pointer_.lastTimeStamp = info.lastMouseUpdateTime;
    }
}

int DUPLICATIONMANAGER::DoneWithFrame() {
    // With the duplication gone after a failed reset there is nothing to release, and the call
    // reports 2 like any failed release.
    const gpu::HResult hr = duplication_ ? duplication_->releaseFrame() : gpu::kDxgiInvalidCall;
    lastResult_ = hr;
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "Failed to release frame in DUPLICATIONMANAGER, HRESULT：%08lx.", hrValue(hr));
        return 2;
    }
    return 0;
}

// Compares the live mode with the one InitDupl recorded. A new refresh rate alone counts, so going
// from 60 to 144 Hz at the same size is a change, and so is a failed lookup after a good start.
bool DUPLICATIONMANAGER::IsResolutionChanged() {
    const Mode mode = readMode();
    if (mode.width != width_ || mode.height != height_ || mode.refreshRate != refreshRate_) {
        ORVANE_LOG(kLogInfo, "resolution change:(%d,%d,%d)->(%u,%u,%u)", int(width_), int(height_),
                   int(refreshRate_), mode.width, mode.height, mode.refreshRate);
        return true;
    }
    return false;
}

// Both refusals come before the old duplication is released, so they leave it in place. After a
// mode change the recorded size no longer fits, and the reset is refused rather than adapted.
int DUPLICATIONMANAGER::ResetDuplicator() {
    if (IsResolutionChanged()) {
        return 2;
    }
    // Only successful resets are counted, and the count is never set back. With a limit of 30,
    // counts 0 to 30 pass, so 31 resets succeed and the next one is refused.
    if (resetCount_ > resetLimit_) {
        ORVANE_LOG(kLogError, "Reset duplicator count:%u reach the upper limit.", resetCount_);
        return 2;
    }
    // The lost duplication must go before the output is duplicated again. If a later step fails,
    // duplication_ stays null and the next GetFrame tries another reset.
    gpu::safeRelease(duplication_);
    output_->getDesc(&outputDesc_);
    gpu::Output1* output1 = nullptr;
    gpu::HResult hr = output_->queryOutput1(&output1);
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "Failed to QI for DxgiOutput1 in DUPLICATIONMANAGER, HRESULT：%08lx.",
                   hrValue(hr));
        return 2;
    }
    hr = output1->duplicateOutput(device_, &duplication_);
    output1->release();
    if (gpu::failed(hr)) {
        ORVANE_LOG(kLogError, "Failed to get duplicate output in DUPLICATIONMANAGER, HRESULT：%08lx.",
                   hrValue(hr));
        return 2;
    }
    ++resetCount_;
    return 0;
}

// Blocks until the output's next vertical blank, but returns at once when no output has been
// taken, so it does not pace a caller's loop then.
void DUPLICATIONMANAGER::WaitForVBlank() {
    if (output_) {
        output_->waitForVBlank();
    }
}

}  // namespace orvane
