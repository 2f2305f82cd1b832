/*
 * Finds a renderer and hardware decoder that both initialise for a given codec and window. init
 * asks the GPU capability checker for adapters, tries them in the order given, and keeps the first
 * pair that works, Direct3D 11 or Direct3D 9 as the adapter says. render and decoder then share
 * that pair with the caller; they return null before a successful init and after a failed one.
 */
#include "video/presenter/win32_graphics_checker.h"

#include <vector>

#include "log.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"
#include "video/presenter/decoder_capabilities_checker.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d9_render.h"

namespace orvane {

IWin32DefaultGraphicsCapbility::~IWin32DefaultGraphicsCapbility() = default;

std::shared_ptr<IWin32DefaultGraphicsCapbility> IWin32DefaultGraphicsCapbility::create() {
    return std::make_shared<Win32GraphicsCheckerImpl>();
}

Win32GraphicsCheckerImpl::~Win32GraphicsCheckerImpl() {
    drop();
}

// The decoder goes first because it was built on the renderer or its device. Callers that still
// hold a pointer from render or decoder keep that object alive past this call.
void Win32GraphicsCheckerImpl::drop() {
    decoder_.reset();
    render_.reset();
}

int Win32GraphicsCheckerImpl::init(const GraphicsCheckConfiguration& configuration) {
    GpuCapabilitiesChecker* checker = GpuCapabilitiesChecker::instance();
    std::vector<AvailableAdapter> adapters;
    checker->availableAdapter(configuration.codec, adapters);
    // The old pair goes first: its device may hold the window, and an init that finds nothing
    // must not leave a pair behind that it no longer vouches for.
    drop();
    if (adapters.empty()) {
        return static_cast<int>(checker->error());
    }
    const VideoDecoderConfiguration decoding{configuration.codec, configuration.videoWidth,
                                             configuration.videoHeight};
    // A failure at one adapter only moves on to the next, so a Direct3D 9 entry can still be
    // chosen after a Direct3D 11 one has failed.
    for (const AvailableAdapter& adapter : adapters) {
        const char* description = adapter.description.c_str();
        ORVANE_LOG(kLogInfo, "try %s", description);
        RenderConfiguration rendering;
        rendering.window = configuration.window;
        rendering.fullScreen = false;
        rendering.width = configuration.renderWidth;
        rendering.height = configuration.renderHeight;
        rendering.codec = configuration.codec;
        rendering.videoWidth = configuration.videoWidth;
        rendering.videoHeight = configuration.videoHeight;
        rendering.pos = adapter.pos;
        rendering.luid = adapter.luid;
        if (adapter.isD3d11) {
            auto render = std::make_shared<D3d11Render>();
            if (!render->init(rendering)) {
                ORVANE_LOG(kLogWarning, "fail to initialize d3d11 render at %s", description);
                continue;
            }
            // The decoder gets a plain pointer, which does not keep the renderer alive, so the two
            // must be kept and dropped as a pair.
            auto decoder = std::make_shared<HardDecoderD3d11Va>(render.get());
            if (!decoder->init(decoding)) {
                ORVANE_LOG(kLogWarning, "fail to initialize d3d11va decoder at %s", description);
                // Leaving the loop body destroys the locals in reverse order, so here too the
                // decoder goes before its renderer.
                continue;
            }
            // The members are set only once both parts are ready, so a half-working adapter leaves
            // no trace in them.
            render_ = render;
            decoder_ = decoder;
            ORVANE_LOG(kLogInfo, "d3d11 render selected");
            break;
        }
        auto render = std::make_shared<D3d9Render>();
        if (!render->init(rendering)) {
            ORVANE_LOG(kLogWarning, "fail to initialize d3d9 render at %s", description);
            continue;
        }
        // The cast relies on this renderer's device being a Direct3D 9 one, which holds because
        // the renderer was made as D3d9Render just above.
        auto decoder = std::make_shared<HardDecoderDxva>(static_cast<gpu::Device9*>(render->device()));
        if (!decoder->init(decoding)) {
            ORVANE_LOG(kLogWarning, "fail to initialize dxva decoder at %s", description);
            continue;
        }
        render_ = render;
        decoder_ = decoder;
        ORVANE_LOG(kLogInfo, "d3d9 render selected");
        break;
    }
    // 1 means that adapters were offered but none gave a working pair.
    return render_ && decoder_ ? 0 : 1;
}

std::shared_ptr<D3dRender> Win32GraphicsCheckerImpl::render() {
    return render_;
}

std::shared_ptr<VideoDecoder> Win32GraphicsCheckerImpl::decoder() {
    return decoder_;
}

}  // namespace orvane
