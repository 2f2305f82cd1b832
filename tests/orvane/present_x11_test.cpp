#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/windows.h"
#include "display/x11.h"
#include "gpu/swap_chain.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "orvane_test_support.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d9_render.h"
#include "x11_test_window.h"

namespace {

using namespace orvane_test;

// Presenting into a real X11 window: what XGetImage reads back is what the registry window shows
// for the same picture.
class X11Present : public ::testing::Test {
protected:
    void SetUp() override {
        display::x11::overrideDisplayForTest(std::nullopt);
        if (!std::getenv("DISPLAY") || !display::x11::available()) {
            GTEST_SKIP() << "needs an X display";
        }
    }
    void TearDown() override {
        gpu::clearWindowSurfaces();
        display::x11::setShmEnabledForTest(true);
    }

    static orvane::RenderConfiguration config(WindowHandle window) {
        orvane::RenderConfiguration c;
        c.window = window;
        c.width = 64;
        c.height = 36;
        c.codec = 1;
        c.videoWidth = 64;
        c.videoHeight = 36;
        return c;
    }

    // Renders the gradient through the Direct3D 11 renderer; false when the render failed.
    static bool renderD3d11(WindowHandle window) {
        orvane::D3d11Render render;
        if (!render.init(config(window))) {
            return false;
        }
        gpu::Texture2D* texture =
            makeNv12Array(static_cast<gpu::Device11*>(render.device()), 64, 48, 1, 64, 36, gradient);
        render.initShaderResourceViews({texture});
        texture->release();
        return render.render(nullptr, 0, 0, 0);
    }

    static bool renderD3d9(WindowHandle window) {
        orvane::D3d9Render render;
        if (!render.init(config(window))) {
            return false;
        }
        gpu::Surface9* surface = nullptr;
        static_cast<gpu::Device9*>(render.device())
            ->createOffscreenPlainSurface(64, 36, gpu::Format::nv12, gpu::Pool9::defaultPool, &surface,
                                          nullptr);
        fillNv12(surface->luma(), surface->chroma(), 64, 36, gradient);
        bool ok = render.render(surface, 64, 36, 0);
        surface->release();
        return ok;
    }

    static void expectSameImage(const X11TestWindow& window, const std::vector<uint8_t>& registry) {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint32_t> shown = window.pixels(&width, &height);
        ASSERT_EQ(width, 64u);
        ASSERT_EQ(height, 36u);
        for (uint32_t i = 0; i < width * height; ++i) {
            uint32_t expected = registry[i * 4] | (registry[i * 4 + 1] << 8) | (registry[i * 4 + 2] << 16);
            ASSERT_EQ(shown[i], expected) << "pixel " << i % width << "," << i / width;
        }
    }

    LogCapture log_;
};

TEST_F(X11Present, BothRenderersShowTheRegistryImageInARealWindow) {
    using RenderInto = bool (*)(WindowHandle);
    for (RenderInto renderInto : {&X11Present::renderD3d11, &X11Present::renderD3d9}) {
        for (bool shm : {true, false}) {
            SCOPED_TRACE(shm ? "shared memory" : "XPutImage");
            display::x11::setShmEnabledForTest(shm);
            gpu::clearWindowSurfaces();  // the server may hand out a closed window's id again
            WindowHandle registry = display::createHiddenWindow(64, 36);
            ASSERT_TRUE(renderInto(registry));
            X11TestWindow window(0, 0, 64, 36);
            ASSERT_TRUE(window.ok());
            WindowHandle real = display::windowHandleFromId(window.id());
            ASSERT_TRUE(renderInto(real));
            expectSameImage(window, gpu::windowSurface(registry)->bgra);
            EXPECT_EQ(gpu::windowSurface(real)->presents, 1u);
            EXPECT_TRUE(gpu::windowSurface(real)->bgra.empty()) << "the image lives in the X server";
            EXPECT_EQ(gpu::windowSurface(real)->sharedBackBuffer, shm) << "the back buffer itself was put";
            display::destroyWindow(registry);
        }
    }
}

// A window of another size than the back buffer gets the picture scaled, as a registry window of that
// size does, through shared memory or not.
TEST_F(X11Present, TheImageIsScaledToTheWindowsCurrentSize) {
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shared memory" : "XPutImage");
        display::x11::setShmEnabledForTest(shm);
        gpu::clearWindowSurfaces();
        WindowHandle registry = display::createHiddenWindow(128, 72);
        ASSERT_TRUE(renderD3d11(registry));
        X11TestWindow window(0, 0, 64, 36);
        WindowHandle real = display::windowHandleFromId(window.id());
        window.resize(128, 72);
        ASSERT_TRUE(renderD3d11(real));
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint32_t> shown = window.pixels(&width, &height);
        ASSERT_EQ(width, 128u);
        ASSERT_EQ(height, 72u);
        EXPECT_EQ(gpu::windowSurface(real)->width, 128u);
        EXPECT_FALSE(gpu::windowSurface(real)->sharedBackBuffer) << "the scaled picture is another image";
        const std::vector<uint8_t> expected = gpu::windowSurface(registry)->bgra;
        for (uint32_t i = 0; i < width * height; ++i) {
            ASSERT_EQ(shown[i], expected[i * 4] | (expected[i * 4 + 1] << 8) | (expected[i * 4 + 2] << 16))
                << "pixel " << i % width << "," << i / width;
        }
        display::destroyWindow(registry);
    }
}

// The swap chain's back buffer is the window's shared image: what is written into it is shown by the
// present, and a back buffer held past its swap chain keeps its memory.
TEST_F(X11Present, TheBackBufferIsTheWindowsSharedImage) {
    X11TestWindow window(0, 0, 32, 16);
    WindowHandle real = display::windowHandleFromId(window.id());
    orvane::D3d11Render render;
    ASSERT_TRUE(render.init(config(real)));
    gpu::DxgiFactory* factory = nullptr;
    ASSERT_EQ(gpu::DxgiFactory::create(&factory), gpu::kOk);
    gpu::SwapChainDesc1 desc;
    desc.width = 32;
    desc.height = 16;
    desc.format = gpu::Format::r8g8b8a8Unorm;
    desc.bufferUsage = gpu::kDxgiUsageRenderTargetOutput;
    desc.bufferCount = 2;
    desc.swapEffect = gpu::SwapEffect::flipSequential;
    gpu::SwapChain* chain = nullptr;
    ASSERT_EQ(factory->createSwapChainForHwnd(static_cast<gpu::Device11*>(render.device()), real, &desc,
                                              nullptr, nullptr, &chain),
              gpu::kOk);
    gpu::Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->getBuffer(0, &buffer), gpu::kOk);
    gpu::Plane plane;
    ASSERT_TRUE(buffer->plane(gpu::Format::unknown, 0, &plane));
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t bgrx = (x < 16 ? 0x2050A0u : 0xC08010u) | 0xFF000000u;
            std::memcpy(plane.row(y) + x * 4, &bgrx, 4);
        }
    }
    ASSERT_EQ(chain->present(0, 0), gpu::kOk);
    EXPECT_TRUE(gpu::windowSurface(real)->sharedBackBuffer);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> shown = window.pixels(&width, &height);
    ASSERT_EQ(shown.size(), 32u * 16u);
    EXPECT_EQ(shown[0], 0x2050A0u);
    EXPECT_EQ(shown[15 * 32 + 31], 0xC08010u);

    chain->release();  // its connection closes; the buffer's memory stays
    factory->release();
    std::memset(plane.row(15), 0x7F, 32 * 4);
    EXPECT_EQ(plane.row(15)[31 * 4], 0x7F);
    buffer->release();
}

// A window closed under a renderer fails its present; the process goes on and so do others.
TEST_F(X11Present, AClosedWindowFailsThePresentOnly) {
    auto doomed = std::make_unique<X11TestWindow>(0, 0, 64, 36);
    WindowHandle handle = display::windowHandleFromId(doomed->id());
    orvane::D3d11Render render;
    ASSERT_TRUE(render.init(config(handle)));
    gpu::Texture2D* texture =
        makeNv12Array(static_cast<gpu::Device11*>(render.device()), 64, 48, 1, 64, 36, gradient);
    render.initShaderResourceViews({texture});
    texture->release();
    ASSERT_TRUE(render.render(nullptr, 0, 0, 0));
    auto* context = static_cast<gpu::Context11*>(render.deviceContext());
    context->finish();  // the first picture is put while the window stands
    doomed.reset();
    auto waitForTheQueuedFrame = [&render] {
        while (!render.readyToPresent()) {
            gpu::VsyncClock::waitForVBlank();
        }
    };
    // The put runs behind the present, so the present that queues it still succeeds; the one after
    // the failed put fails, and the failure is the window's.
    waitForTheQueuedFrame();
    EXPECT_TRUE(render.render(nullptr, 0, 0, 0));
    context->finish();
    waitForTheQueuedFrame();
    EXPECT_FALSE(render.render(nullptr, 0, 0, 0));
    EXPECT_EQ(log_.count("failed to present, hr: 0x887a0001", 2), 1u);

    X11TestWindow other(0, 0, 64, 36);
    EXPECT_TRUE(renderD3d11(display::windowHandleFromId(other.id())));
}

}  // namespace
