#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/d3d11.h"
#include "gpu/gpu_export.h"
#include "gpu/object.h"
#include "gpu/result.h"
#include "gpu/texture.h"

// Desktop duplication over the X11 screen: a frame is the output's rectangle of the root window,
// read on a display connection of the duplication's own. Without a display the screen is the image
// a test sets (black when none is set).
namespace gpu {

constexpr HResult kDxgiNotCurrentlyAvailable = static_cast<HResult>(0x887A0022);
constexpr HResult kDxgiAccessLost = static_cast<HResult>(0x887A0026);
constexpr HResult kDxgiWaitTimeout = static_cast<HResult>(0x887A0027);

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// DXGI_OUTDUPL_FRAME_INFO. Times are in 100 ns units of the time source; 0 when that part did not
// change.
struct OutduplFrameInfo {
    int64_t lastPresentTime = 0;
    int64_t lastMouseUpdateTime = 0;
    uint32_t accumulatedFrames = 0;
    bool rectsCoalesced = false;
    bool protectedContentMaskedOut = false;
    Point pointerPosition;
    bool pointerVisible = false;
    uint32_t totalMetadataBufferSize = 0;  // not 0 when the image changed
    uint32_t pointerShapeBufferSize = 0;   // the pointer's shape is never reported here
};

// IDXGIResource of an acquired frame: the desktop image.
class PLATFORM_GPU_API DxgiResource : public Object {
public:
    // QueryInterface for ID3D11Texture2D; a new reference.
    HResult queryTexture2D(Texture2D** out);

private:
    friend class OutputDuplication;
    explicit DxgiResource(Texture2D* texture);
    ~DxgiResource() override;
    Texture2D* texture_;
};

struct OutputState;

// IDXGIOutputDuplication.
class PLATFORM_GPU_API OutputDuplication : public Object {
public:
    // Waits up to timeoutMs (checking at the vsync rate on the time source) for an image that
    // differs from the last one acquired, or a moved pointer. kDxgiWaitTimeout when nothing came,
    // kDxgiAccessLost after a mode change of the output (for good), kDxgiInvalidCall while a frame
    // is held.
    HResult acquireNextFrame(uint32_t timeoutMs, OutduplFrameInfo* info, DxgiResource** resource);
    HResult releaseFrame();

private:
    friend class Output1;
    explicit OutputDuplication(std::unique_ptr<OutputState> state);
    ~OutputDuplication() override;
    std::unique_ptr<OutputState> state_;
};

// IDXGIOutput1.
class PLATFORM_GPU_API Output1 : public Object {
public:
    HResult getDesc(OutputDesc* desc) const { return output_->getDesc(desc); }
    HResult waitForVBlank() { return output_->waitForVBlank(); }
    // kDxgiNotCurrentlyAvailable past the duplication limit.
    HResult duplicateOutput(Device11* device, OutputDuplication** out);

private:
    friend class Output;
    explicit Output1(Output* output);
    ~Output1() override;
    Output* output_;
};

// The screen without a display: B, G, R, A rows of width × 4 bytes in desktop coordinates, and the
// pointer.
struct DesktopImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;
    Point pointer;
    bool pointerVisible = true;
};

// Replaces the screen (also with a display) until called with no value.
PLATFORM_GPU_API void setDesktopForTest(std::optional<DesktopImage> desktop);
// At most this many duplications live at once; no value lifts the limit.
PLATFORM_GPU_API void setDuplicationLimitForTest(std::optional<uint32_t> limit);
// The next `times` acquisitions, of any duplication, answer kDxgiAccessLost.
PLATFORM_GPU_API void loseDuplicationAccessForTest(uint32_t times);
// The next `times` texture queries of acquired resources answer kNoInterface.
PLATFORM_GPU_API void failResourceQueriesForTest(uint32_t times);
// Undoes the three above and the desktop.
PLATFORM_GPU_API void resetDuplicationForTest();
PLATFORM_GPU_API uint32_t liveDuplicationsForTest();
// How many times an acquisition went to sleep until the next vertical blank (or its time-out), and
// a wait until that many have (so a test knows an acquisition is asleep before it moves the clock).
PLATFORM_GPU_API uint64_t duplicationWaitsForTest();
PLATFORM_GPU_API void awaitDuplicationWaitsForTest(uint64_t count);

}  // namespace gpu
