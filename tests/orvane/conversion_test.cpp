/*
 * Checks that four ways of turning an NV12 picture into window pixels give the colours of the
 * written formula, and that the fast and the reference conversion agree. A Path holds the sizes,
 * the colour matrix and a function that builds a renderer, fills a surface, renders it and reads
 * the window back. The fixture creates a window of the output size, selects the conversion and
 * then calls that function, so each image comes from a new renderer. Flat areas must match
 * exactly, scaled gradients within a small error.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>

#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/convert.h"
#include "gpu/window_surfaces.h"
#include "orvane_test_support.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d11_render_deprecated.h"
#include "video/presenter/renderer/d3d9_render.h"

namespace {

using namespace orvane_test;

// One conversion path: a picture of videoWidth × videoHeight shown at outputWidth × outputHeight.
struct Path {
    // Also the suffix of the test's name, once characters other than letters and digits have been
    // replaced, so two paths may not differ in those characters alone.
    const char* name;
    uint32_t videoWidth;
    uint32_t videoHeight;
    uint32_t outputWidth;
    uint32_t outputHeight;
    // The matrix and offsets belong to the path, not to the picture: the Direct3D 9 ways use
    // full-range BT.709, the simple shader limited BT.601 and the older pixel shader limited
    // BT.709.
    const float (*matrix)[3][3];
    const float (*offsets)[3];
    // Renders the picture into the window and returns what the window shows.
    std::function<std::vector<uint8_t>(WindowHandle, const Picture&)> show;
};

std::vector<uint8_t> shownIn(WindowHandle window) {
    return gpu::windowSurface(window)->bgra;
}

// Shows the picture through Direct3D 9. With failBlit the blit is made to fail, and the renderer
// has to reach the window by StretchRect instead while render still reports success.
std::vector<uint8_t> throughD3d9(WindowHandle window, const Picture& picture, bool failBlit) {
    orvane::RenderConfiguration c;
    c.window = window;
    c.width = 96;
    c.height = 48;
    c.codec = 1;
    orvane::D3d9Render render;
    EXPECT_TRUE(render.init(c));
    // Set after init so that the renderer is created normally and the fault meets the drawing
    // alone.
    gpu::setAdapterFaults(0, failBlit ? gpu::fault::blt : 0);
    gpu::Surface9* surface = nullptr;
    static_cast<gpu::Device9*>(render.device())
        ->createOffscreenPlainSurface(64, 32, gpu::Format::nv12, gpu::Pool9::defaultPool, &surface, nullptr);
    fillNv12(surface->luma(), surface->chroma(), 64, 32, picture);
    EXPECT_TRUE(render.render(surface, 64, 32, 0));
    // The faults stay with the adapter, not with this renderer, so they are cleared before the
    // next one is made on it.
    gpu::setAdapterFaults(0, 0);
    surface->release();
    return shownIn(window);
}

// 64×36 shown at 96×54 is a scale of 1.5 on both axes, the same as 64×32 at 96×48 on the Direct3D
// 9 side.
orvane::RenderConfiguration d3d11Config(WindowHandle window) {
    orvane::RenderConfiguration c;
    c.window = window;
    c.width = 96;
    c.height = 54;
    c.codec = 1;
    c.videoWidth = 64;
    c.videoHeight = 36;
    return c;
}

template <typename Render>
std::vector<uint8_t> throughD3d11(WindowHandle window, const Picture& picture) {
    Render render;
    EXPECT_TRUE(render.init(d3d11Config(window)));
    // The aligned rows below the picture carry its continuation, as decoded surfaces do: the
    // shaders' samples at the last row reach half a texel into them.
    gpu::Texture2D* texture =
        makeNv12Array(static_cast<gpu::Device11*>(render.device()), 64, 48, 1, 64, 48, picture);
    EXPECT_TRUE(render.initShaderResourceViews({texture}));
    // The test gives up its own reference before drawing; the views made above have to keep the
    // texture alive.
    texture->release();
    // No surface and no size are passed: these renderers draw from the views, and the last
    // argument picks slice 0.
    EXPECT_TRUE(render.render(nullptr, 0, 0, 0));
    return shownIn(window);
}

const Path kPaths[] = {
    {"blit", 64, 32, 96, 48, &kBt709Full, &kFullOffsets,
     [](WindowHandle w, const Picture& p) { return throughD3d9(w, p, false); }},
    {"StretchRect", 64, 32, 96, 48, &kBt709Full, &kFullOffsets,
     [](WindowHandle w, const Picture& p) { return throughD3d9(w, p, true); }},
    {"simple shader", 64, 36, 96, 54, &kBt601Limited, &kLimitedOffsets,
     [](WindowHandle w, const Picture& p) { return throughD3d11<orvane::D3d11Render>(w, p); }},
    {"older pixel shader", 64, 36, 96, 54, &kBt709Limited, &kLimitedOffsets,
     [](WindowHandle w, const Picture& p) { return throughD3d11<orvane::DeprecatedD3d11Render>(w, p); }},
};

class ConversionTest : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        const Path& path = GetParam();
        window_ = display::createHiddenWindow(path.outputWidth, path.outputHeight);
    }
    void TearDown() override { display::destroyWindow(window_); }

    // The conversion is chosen before the renderer exists, so that its creation and its drawing
    // both run under the same choice.
    std::vector<uint8_t> show(const Picture& picture, gpu::ConversionPath conversion) {
        gpu::setConversionPath(conversion);
        return GetParam().show(window_, picture);  // a new renderer each time
    }

    LayerState layers_;
    LogCapture log_;
    WindowHandle window_ = nullptr;
};

TEST_P(ConversionTest, FlatPatchesAreTheFormulaOnBothPaths) {
    const Path& path = GetParam();
    Picture patches = [&](uint32_t x, uint32_t) { return flatPatches(x, path.videoWidth); };
    std::vector<uint8_t> fast = show(patches, gpu::ConversionPath::fast);
    std::vector<uint8_t> reference = show(patches, gpu::ConversionPath::reference);
    ASSERT_EQ(fast.size(), reference.size());
    double scale = static_cast<double>(path.outputWidth) / path.videoWidth;
    uint32_t patchWidth = path.videoWidth / 4;
    for (uint32_t k = 0; k < 4; ++k) {
        Yuv yuv = flatPatches(k * patchWidth, path.videoWidth);
        Rgb expected = formula(*path.matrix, *path.offsets, yuv);
        // Leaves out three pixels at each side of a patch, where scaling blends neighbouring
        // colours. For patch 1 of a 64-pixel picture shown at 96, the patch covers 24 to 48, first
        // is 27 and last is 45, so columns 27 to 44 are compared.
        auto first = static_cast<uint32_t>(std::ceil(k * patchWidth * scale)) + 3;
        auto last = static_cast<uint32_t>(std::floor((k + 1) * patchWidth * scale)) - 3;
        for (uint32_t y = 0; y < path.outputHeight; ++y) {
            for (uint32_t x = first; x < last; ++x) {
                Rgb f = pixelAt(fast, path.outputWidth, x, y);
                Rgb r = pixelAt(reference, path.outputWidth, x, y);
                // The reference is held to the formula and the fast path to the reference, with no
                // tolerance, so a failure tells which of the two is off.
                ASSERT_EQ(r.r, expected.r) << "patch " << k << " at " << x << "," << y;
                ASSERT_EQ(r.g, expected.g) << "patch " << k << " at " << x << "," << y;
                ASSERT_EQ(r.b, expected.b) << "patch " << k << " at " << x << "," << y;
                ASSERT_EQ(f.r, r.r) << "patch " << k << " at " << x << "," << y;
                ASSERT_EQ(f.g, r.g) << "patch " << k << " at " << x << "," << y;
                ASSERT_EQ(f.b, r.b) << "patch " << k << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(ConversionTest, AScaledGradientStaysWithinThreeOfTheReference) {
    std::vector<uint8_t> fast = show(gradient, gpu::ConversionPath::fast);
    std::vector<uint8_t> reference = show(gradient, gpu::ConversionPath::reference);
    ASSERT_EQ(fast.size(), reference.size());
    int worst = 0;
    // Steps over whole pixels of four bytes; the inner loop compares the three colour bytes and
    // leaves alpha out.
    for (size_t i = 0; i < fast.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int{fast[i + c]} - int{reference[i + c]}));
        }
    }
    // Puts the largest difference into the test report, so a drift from 1 to 3 can be noticed
    // while the test still passes.
    RecordProperty("worst", worst);
    EXPECT_LE(worst, 3);
    // Two images of zero bytes would agree perfectly, so the comparison means something only if
    // the window was written to.
    EXPECT_NE(fast, std::vector<uint8_t>(fast.size(), 0)) << "something was drawn";
}

INSTANTIATE_TEST_SUITE_P(Paths, ConversionTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so "older pixel shader" becomes "older_pixel_shader".
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
