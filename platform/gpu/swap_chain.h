#pragma once

#include <cstdint>
#include <memory>

#include "display/window_handle.h"
#include "gpu/gpu_export.h"
#include "gpu/object.h"
#include "gpu/result.h"
#include "gpu/texture.h"

// The DXGI swap chain: back buffers presented into the window by its handle (the registry, or the
// X11 window through the swap chain's own connection), and the frame-latency waitable.
namespace gpu {

class Context11;
class Device11;

constexpr uint32_t kDxgiUsageShaderInput = 0x10;
constexpr uint32_t kDxgiUsageRenderTargetOutput = 0x20;
constexpr uint32_t kDxgiUsageUnorderedAccess = 0x400;

enum class Scaling : uint32_t { stretch = 0, none = 1 };
enum class SwapEffect : uint32_t { discard = 0, sequential = 1, flipSequential = 3, flipDiscard = 4 };
enum class AlphaMode : uint32_t { unspecified = 0, premultiplied = 1, straight = 2, ignore = 3 };

constexpr uint32_t kSwapChainFlagFrameLatencyWaitableObject = 64;
constexpr uint32_t kPresentDoNotWait = 0x8;

struct SwapChainDesc1 {
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::unknown;
    bool stereo = false;
    SampleDesc sampleDesc;
    uint32_t bufferUsage = 0;
    uint32_t bufferCount = 0;
    Scaling scaling = Scaling::stretch;
    SwapEffect swapEffect = SwapEffect::discard;
    AlphaMode alphaMode = AlphaMode::unspecified;
    uint32_t flags = 0;
};

// A HANDLE that waits: signalled while the swap chain can queue another frame.
class PLATFORM_GPU_API Waitable : public Object {
public:
    bool signalled() const;

private:
    friend class SwapChain;
    struct Queue;
    explicit Waitable(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<Queue> queue_;
};

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// WaitForSingleObject on a waitable, on the time source.
PLATFORM_GPU_API uint32_t waitForSingleObject(Waitable* handle, uint32_t milliseconds);
// CloseHandle.
PLATFORM_GPU_API bool closeHandle(Waitable* handle);

// IDXGISwapChain1 and IDXGISwapChain2 in one.
//
// Frames presented with a sync interval queue until the vsync clock's next tick after the frame
// before them; while maximum-latency frames are queued, the waitable is unsignalled and a present
// waits, or with kPresentDoNotWait fails with kDxgiWasStillDrawing. Sync interval 0 shows the frame
// at once and queues nothing. The picture itself is put to the window, scaled to its size, behind
// the work drawn before the present, on a queue of the swap chain's own that the context's finish
// waits for too; a put that finds the window gone fails the next present. bufferCount back buffers
// (up to three) rotate: buffer 0 is always the one to draw into, and the work queued after a present
// waits until that buffer's last put is done.
class PLATFORM_GPU_API SwapChain : public Object {
public:
    // QueryInterface for IDXGISwapChain2.
    HResult querySwapChain2(SwapChain** out);
    HResult getDesc1(SwapChainDesc1* desc) const;
    HResult getBuffer(uint32_t index, Texture2D** out);
    HResult present(uint32_t syncInterval, uint32_t flags);
    HResult setMaximumFrameLatency(uint32_t latency);
    // A new handle, or null when the swap chain was made without the waitable flag.
    Waitable* getFrameLatencyWaitableObject();

private:
    friend class DxgiFactory;
    // Keeps a reference to the context, whose queue the puts run on.
    SwapChain(size_t adapter, Context11* context, WindowHandle window, const SwapChainDesc1& desc);
    ~SwapChain() override;
    struct State;
    size_t adapter_;
    Context11* context_;
    std::unique_ptr<State> state_;
};

}  // namespace gpu
