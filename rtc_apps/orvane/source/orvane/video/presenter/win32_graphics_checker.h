#pragma once

#include <cstdint>
#include <memory>

#include "display/window_handle.h"
#include "orvane_export.h"
#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

// What the graphics checker is set up with: the caller's window, the renderer's size, the decoded
// video size and the codec (1 H.264, 2 H.265).
struct GraphicsCheckConfiguration {
    WindowHandle window = nullptr;
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    uint32_t videoWidth = 0;
    uint32_t videoHeight = 0;
    uint8_t codec = 0;
};

// A ready renderer and hardware decoder pair for one codec on the caller's window, chosen over the
// adapters the GPU capability checker offers, as a presenter chooses. One thread at a time.
class ORVANE_API IWin32DefaultGraphicsCapbility {
public:
    using Configuration = GraphicsCheckConfiguration;

    IWin32DefaultGraphicsCapbility() = default;
    IWin32DefaultGraphicsCapbility(const IWin32DefaultGraphicsCapbility&) = default;
    IWin32DefaultGraphicsCapbility& operator=(const IWin32DefaultGraphicsCapbility&) { return *this; }
    virtual ~IWin32DefaultGraphicsCapbility();

    // 0 when a pair is ready; else 1, or the checker's error (2, 3) when it offers no adapter. An
    // init that finds no pair leaves none.
    virtual int init(const GraphicsCheckConfiguration& configuration) = 0;
    virtual std::shared_ptr<D3dRender> render() = 0;
    virtual std::shared_ptr<VideoDecoder> decoder() = 0;

    // Never null.
    static std::shared_ptr<IWin32DefaultGraphicsCapbility> create();
};

class Win32GraphicsCheckerImpl : public IWin32DefaultGraphicsCapbility {
public:
    ~Win32GraphicsCheckerImpl() override;

    int init(const GraphicsCheckConfiguration& configuration) override;
    std::shared_ptr<D3dRender> render() override;
    std::shared_ptr<VideoDecoder> decoder() override;

private:
    void drop();

    std::shared_ptr<D3dRender> render_;
    std::shared_ptr<VideoDecoder> decoder_;
};

}  // namespace orvane
