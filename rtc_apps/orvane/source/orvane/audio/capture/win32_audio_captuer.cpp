/*
 * Forwards loopback audio to the handler: each block from the capture's reader thread goes out as
 * one frame, labelled with the format the wrapper reports. Start and stop calls pass straight to
 * the wrapper, and its status comes back unchanged.
 */
#include "audio/capture/win32_audio_captuer.h"

#include "audio/capture/win32/audio_capture.h"
#include "log.h"

namespace orvane {

Win32AudioCapturer::Win32AudioCapturer(IAudioCaptureEventHandler* handler) : handler_(handler) {
    audio_ = std::make_shared<CAudioWrapper>([this](const uint8_t* data, int length) {
        if (!handler_) {
            return;
        }
        // Asked for again with every block, because a later start may have changed the format.
        const CWndAudioCapture::BlockFormat format = audio_->blockFormat();
        CapturedAudioFrame frame;
        frame.bitsPerSample = format.bitsPerSample;
        frame.channels = format.channels;
        frame.sampleRate = format.sampleRate;
        frame.data = data;
        frame.size = length;
        handler_->onCapturedAudioFrame(frame);
    });
}

Win32AudioCapturer::~Win32AudioCapturer() {
    // The reader thread reads audio_ in its calls: it ends before the wrapper goes.
    if (audio_->isRunning()) {
        audio_->StopCapture();
    }
}

int Win32AudioCapturer::startCapture() {
    ORVANE_LOG(kLogInfo, "start audio recording");
    return audio_->StartCapture();
}

int Win32AudioCapturer::stopCapture() {
    ORVANE_LOG(kLogInfo, "stop audio recording");
    return audio_->StopCapture();
}

}  // namespace orvane
