#pragma once

#include <cstdint>
#include <vector>

#include "gpu/d3d11.h"
#include "gpu/duplication.h"

namespace orvane {

// The duplication of one output: acquiring and releasing frames, and renewing a lost duplication
// a bounded number of times while the output's mode stays as it was. Statuses: 0 success, 2 failure.
class DUPLICATIONMANAGER {
public:
    DUPLICATIONMANAGER();
    ~DUPLICATIONMANAGER();
    DUPLICATIONMANAGER(const DUPLICATIONMANAGER&) = delete;
    DUPLICATIONMANAGER& operator=(const DUPLICATIONMANAGER&) = delete;

    int InitDupl(gpu::Device11* device, gpu::Context11* context, unsigned screen);
    // newImage: acquiredTexture holds an image that arrived with this frame.
    int GetFrame(unsigned timeOutMs, bool* timedOut, bool* newImage);
    int DoneWithFrame();
    void WaitForVBlank();
    gpu::Texture2D* acquiredTexture() const { return acquiredTexture_; }

private:
    struct PointerRecord {
        gpu::Point position;
        bool visible = false;
        uint32_t whoUpdatedPositionLast = 0;
        int64_t lastTimeStamp = 0;
    };
    struct Mode {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t refreshRate = 0;
    };

    int InitDuplIndex(unsigned screen);
    int duplicate(gpu::Output* output, const char* function);
    int ResetDuplicator();
    bool IsResolutionChanged();
    Mode readMode() const;
    void updatePointer(const gpu::OutduplFrameInfo& info);

    uint32_t resetLimit_ = 30;
    gpu::OutputDuplication* duplication_ = nullptr;
    gpu::Output* output_ = nullptr;
    uint32_t outputNumber_ = 0;
    gpu::OutputDesc outputDesc_;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* context_ = nullptr;
    PointerRecord pointer_;
    gpu::Texture2D* acquiredTexture_ = nullptr;
    uint32_t resetCount_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t refreshRate_ = 0;
    gpu::DxgiAdapter* chosenAdapter_ = nullptr;
    gpu::Output* chosenOutput_ = nullptr;
    int lastResult_ = 0;
    bool frameHeld_ = false;
};

}  // namespace orvane
