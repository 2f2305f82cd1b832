/*
 * Wraps a shared DUPLICATIONMANAGER so that callers see plain true or false: its status codes and
 * exceptions both become false here. init makes the manager, and while there is none the frame
 * calls return false and waitForVblank returns at once.
 */
#include "video/capture/dxgi/dxgi_capture.h"

#include "log.h"
#include "video/capture/dxgi/duplication_manager.h"

namespace orvane {

DxgiCapturer::DxgiCapturer() = default;
DxgiCapturer::DxgiCapturer(const DxgiCapturer& other) = default;
DxgiCapturer& DxgiCapturer::operator=(const DxgiCapturer& other) = default;
DxgiCapturer::~DxgiCapturer() = default;

bool DxgiCapturer::init(gpu::Device11* device, gpu::Context11* context, unsigned screen) {
    if (!device || !context) {
        ORVANE_LOG(kLogError, "parameter error");
        return false;
    }
    try {
        manager_ = std::make_shared<DUPLICATIONMANAGER>();
        if (manager_->InitDupl(device, context, screen) != 0) {
            manager_.reset();  // nothing stays duplicated
            ORVANE_LOG(kLogError, "InitDupl fail");
            return false;
        }
    } catch (...) {
        manager_.reset();
        ORVANE_LOG(kLogError, "InitDupl fail");
        return false;
    }
    return true;
}

void DxgiCapturer::uninit() {
    manager_.reset();
}

bool DxgiCapturer::getNextFrame(unsigned timeOutMs, FrameInfo& info) {
    if (!manager_) {
        return false;
    }
    bool timedOut = false;
    bool newImage = false;
    // Starts as a failure, so a GetFrame that throws is handled like one that returns non-zero.
    int status = 2;
    try {
        status = manager_->GetFrame(timeOutMs, &timedOut, &newImage);
    } catch (...) {
        status = 2;
    }
    if (status != 0) {
        ORVANE_LOG(kLogInfo, "get frame fail");
        return false;
    }
    // Without a new image info.texture is left alone: a reused FrameInfo still names the earlier
    // texture, a fresh one stays null.
    if (newImage) {
        info.texture = manager_->acquiredTexture();
    }
    info.timedOut = timedOut;
    return true;
}

bool DxgiCapturer::doneNextFrame() {
    return manager_ && manager_->DoneWithFrame() == 0;
}

void DxgiCapturer::waitForVblank() {
    if (manager_) {
        manager_->WaitForVBlank();
    }
}

}  // namespace orvane
