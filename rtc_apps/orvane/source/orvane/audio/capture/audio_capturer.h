#pragma once

#include <cstdint>

#include "orvane_export.h"

namespace orvane {

// One block of captured audio: 32-bit float, stereo, 48 kHz.
struct CapturedAudioFrame {
    uint32_t bitsPerSample = 32;
    uint32_t channels = 2;
    uint32_t sampleRate = 48000;
    const uint8_t* data = nullptr;  // valid only during the callback
    int64_t size = 0;
};

class ORVANE_API IAudioCaptureEventHandler {
public:
    virtual ~IAudioCaptureEventHandler();
    virtual void onCapturedAudioFrame(const CapturedAudioFrame& frame) = 0;
};

}  // namespace orvane
