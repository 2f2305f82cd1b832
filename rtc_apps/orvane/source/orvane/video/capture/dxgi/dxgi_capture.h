#pragma once

#include <cstdint>
#include <memory>

#include "orvane_export.h"

namespace gpu {
class Context11;
class Device11;
class Texture2D;
}  // namespace gpu

namespace orvane {

class DUPLICATIONMANAGER;

// One monitor's desktop through desktop duplication on the host's device. Used from one thread;
// copies share one duplication and must not be used at the same time.
class ORVANE_API DxgiCapturer {
public:
    struct FrameInfo {
        // The newest desktop image, owned by the capturer: valid until the next getNextFrame.
        gpu::Texture2D* texture = nullptr;
        uint64_t reserved = 0;  // never written
        bool timedOut = false;
    };

    DxgiCapturer();
    DxgiCapturer(const DxgiCapturer& other);
    DxgiCapturer& operator=(const DxgiCapturer& other);
    ~DxgiCapturer();

    // screen: 0 or 1 the primary output, 2 the first other output of the device's adapter.
    bool init(gpu::Device11* device, gpu::Context11* context, unsigned screen);
    void uninit();
    // After a true with timedOut false, doneNextFrame comes before the next call.
    bool getNextFrame(unsigned timeOutMs, FrameInfo& info);
    bool doneNextFrame();
    void waitForVblank();

private:
    std::shared_ptr<DUPLICATIONMANAGER> manager_;
};

}  // namespace orvane
