/*
 * Takes the Direct3D 11 renderer through its life on simulated adapters: choosing an adapter,
 * reading the refresh rate, failing at each creation step, drawing, presenting and tearing down,
 * then super resolution with its watermark. The order is init, initShaderResourceViews, then
 * render with a slice index. A second present needs a vertical blank after the first, so tests
 * that draw repeatedly with one renderer move a manual clock in between. Results are read from the
 * window's pixels and from the log, where the type tells information (1), warning (2) and error
 * (3) apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/convert.h"
#include "gpu/dwm.h"
#include "gpu/window_surfaces.h"
#include "orvane_test_support.h"
#include "video/presenter/renderer/d3d11_render.h"

namespace {

using namespace orvane_test;
using orvane::D3d11Render;
using orvane::RenderConfiguration;

// Faults given here are in place before init; setAdapterFaults is used instead where a renderer
// has to be created first and then fail.
gpu::Adapter adapter(const char* description, uint64_t luid, uint64_t faults = 0) {
    gpu::Adapter a;
    a.description = description;
    a.luid = luid;
    a.faults = faults;
    return a;
}

class D3d11RenderTest : public ::testing::Test {
protected:
    void SetUp() override { window_ = display::createHiddenWindow(64, 36); }
    void TearDown() override { display::destroyWindow(window_); }

    // A LUID of 0 means that the adapter is chosen by its position, so the defaults pick the first
    // one in the table.
    RenderConfiguration config(uint64_t pos = 0, uint64_t luid = 0) const {
        RenderConfiguration c;
        c.window = window_;
        c.width = 64;
        c.height = 36;
        c.codec = 1;
        c.videoWidth = 64;
        c.videoHeight = 36;
        c.pos = pos;
        c.luid = luid;
        return c;
    }

    // A texture array of `slices` slices of the picture, with views made by the renderer.
    static bool giveViews(D3d11Render& render, const Picture& picture, uint32_t slices, uint32_t width = 64,
                          uint32_t height = 36, uint8_t codec = 1) {
        auto* device = static_cast<gpu::Device11*>(render.device());
        // Decoded surfaces are larger than the picture when its size is not a multiple of the
        // codec's alignment: 64×36 in H.264 gets a 64×48 texture.
        gpu::Texture2D* texture =
            makeNv12Array(device, orvane::alignedVideoSize(width, codec),
                          orvane::alignedVideoSize(height, codec), slices, width, height, picture);
        // One entry per slice, all pointing to the same array; the renderer tells the slices apart
        // by their place in the list.
        bool ok = render.initShaderResourceViews(std::vector<gpu::Texture2D*>(slices, texture));
        // Released whether or not the views could be made, hence the result kept in ok.
        texture->release();
        return ok;
    }

    std::vector<uint8_t> shown() const { return gpu::windowSurface(window_)->bgra; }

    LayerState layers_;
    LogCapture log_;
    WindowHandle window_ = nullptr;
};

TEST_F(D3d11RenderTest, TheAdapterComesByLuidOrByPosition) {
    // The third LUID has a bit above the lower 32, so a search that cut LUIDs short would not find
    // it.
    gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter("first", 0x100), adapter("second", 0x200),
                                                   adapter("third", (uint64_t{1} << 32) | 0x300)});
    struct Case {
        uint64_t pos;
        uint64_t luid;
        bool ok;
        const char* device;
        const char* line;
        int type;
    };
    // A LUID wins over the position: position 0 with the third LUID opens adapter 2 and warns with
    // [2:0], found against asked. If both agree there is no warning. An unknown LUID fails
    // although position 0 exists, and position 5 lies past the three adapters.
    const Case cases[] = {
        {1, 0, true, "second", "luid equal to 0, choose adapter 1", 1},
        {0, (uint64_t{1} << 32) | 0x300, true, "third", "adapter index not match[2:0]", 2},
        {1, 0x200, true, "second", nullptr, 0},
        {0, 0x999, false, nullptr, "can not find target adapter[0, 0x00000999]", 2},
        {5, 0, false, nullptr, "can not find target adapter[5, 0x00000000]", 2},
    };
    for (const Case& c : cases) {
        // The case without a log line has a device name, so one of the two is present to label the
        // round.
        SCOPED_TRACE(c.line ? c.line : c.device);
        log_.clear();
        D3d11Render render;
        EXPECT_EQ(render.init(config(c.pos, c.luid)), c.ok);
        if (c.device) {
            // rfind with position 0 can match at the start alone, which makes this a prefix test;
            // the device id and driver follow the name.
            EXPECT_EQ(render.deviceInfo().rfind(c.device, 0), 0u) << render.deviceInfo();
        }
        if (c.line) {
            EXPECT_EQ(log_.count(c.line, c.type), 1u);
        } else {
            EXPECT_FALSE(log_.has("adapter index not match"));
        }
        if (!c.ok) {
            // 0x887a0002 is DXGI_ERROR_NOT_FOUND, which DXGI returns when the enumeration runs
            // past the last adapter.
            EXPECT_EQ(log_.count("failed to enumadapters1, hr:0x887a0002", 3), 1u);
        }
    }
}

TEST_F(D3d11RenderTest, DeviceInfoNamesTheAdapterDeviceAndDriver) {
    gpu::Adapter a = adapter("Ünïcode GPU", 0x100);
    a.deviceId = 0x1234;
    // Four 16-bit fields, the highest first: 31, 0, 101 and 2109, printed below as 31.0.101.2109.
    a.driverVersion = (uint64_t{31} << 48) | (uint64_t{0} << 32) | (uint64_t{101} << 16) | 2109;
    gpu::Adapter noVersion = adapter("plain", 0x200);
    noVersion.driverVersion = 0;
    gpu::setAdapterTable(std::vector<gpu::Adapter>{a, noVersion});
    D3d11Render render;
    ASSERT_TRUE(render.init(config()));
    EXPECT_EQ(render.deviceInfo(), "Ünïcode GPU, d3d11 device id: 0x00001234, driver:31.0.101.2109");
    EXPECT_TRUE(log_.has("init d3d11 on Ünïcode GPU, d3d11 device id: 0x00001234, driver:31.0.101.2109", 1));
    D3d11Render other;
    ASSERT_TRUE(other.init(config(1)));
    // A version of 0 is printed as two fields, "0.0", instead of four. This adapter was given no
    // device id by the test, so the default one appears.
    EXPECT_EQ(other.deviceInfo(), "plain, d3d11 device id: 0x00001050, driver:0.0");
}

TEST_F(D3d11RenderTest, DeviceFailuresOnTheBasicRenderDriverAreWarnings) {
    gpu::Adapter basic = gpu::basicRenderAdapter();
    basic.faults = gpu::fault::device11;
    // The second adapter has the same fault as the basic one, so the type of the log line is the
    // one thing that differs between them. The third fails with its own fault, which is reported
    // as information and without the general failure line.
    gpu::setAdapterTable(std::vector<gpu::Adapter>{basic, adapter("vendor", 0x200, gpu::fault::device11),
                                                   adapter("absent", 0x300, gpu::fault::device11NotFound)});
    D3d11Render onBasic;
    EXPECT_FALSE(onBasic.init(config(0)));
    EXPECT_EQ(log_.count("fail to create d3d11 device, hr:0x80004005", 2), 1u);
    log_.clear();
    D3d11Render onVendor;
    EXPECT_FALSE(onVendor.init(config(1)));
    EXPECT_EQ(log_.count("fail to create d3d11 device, hr:0x80004005", 3), 1u);
    log_.clear();
    D3d11Render onAbsent;
    EXPECT_FALSE(onAbsent.init(config(2)));
    EXPECT_EQ(log_.count("fail to create device on target adapter[2]", 1), 1u);
    // This failure has its own line naming the adapter, and the general one must not appear beside
    // it.
    EXPECT_FALSE(log_.has("fail to create d3d11 device"));
}

TEST_F(D3d11RenderTest, TheRefreshRateComesFromDwm) {
    struct Case {
        // Result, numerator and denominator of the rate; no value leaves DWM unset, and the
        // monitor's own rate is used.
        std::optional<gpu::DwmTiming> timing;
        int fps;
        const char* line;
        int type;
    };
    // A denominator of 0 or a failed call falls back to 60 with a warning. 600 and 0 Hz are
    // implausible and fall back with an information line. 60000/1001 is 59.94 and is cut to 59,
    // not rounded to 60.
    const Case cases[] = {
        {gpu::DwmTiming{gpu::kOk, 60, 0}, 60, "failed to call DwmGetCompositionTimingInfo, set fps to 60", 2},
        {gpu::DwmTiming{gpu::kOk, 600, 1}, 60,
         "something wrong with DwmGetCompositionTimingInfo[600:1] API, set fps to 60", 1},
        {gpu::DwmTiming{gpu::kOk, 0, 1}, 60,
         "something wrong with DwmGetCompositionTimingInfo[0:1] API, set fps to 60", 1},
        {gpu::DwmTiming{gpu::kOk, 144, 1}, 144, nullptr, 0},
        {gpu::DwmTiming{gpu::kOk, 60000, 1001}, 59, nullptr, 0},
        {gpu::DwmTiming{gpu::kFail, 144, 1}, 60, "failed to call DwmGetCompositionTimingInfo, set fps to 60",
         2},
        {std::nullopt, 60, nullptr, 0},  // the monitor's own 60 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        log_.clear();
        // Set before init, which is where the rate is read and logged.
        gpu::setDwmTiming(c.timing);
        D3d11Render render;
        ASSERT_TRUE(render.init(config()));
        EXPECT_EQ(log_.count("display 0 fps: " + std::to_string(c.fps), 1), 1u);
        if (c.line) {
            EXPECT_EQ(log_.count(c.line, c.type), 1u);
        } else {
            EXPECT_FALSE(log_.has("set fps to 60"));
        }
    }
}

TEST_F(D3d11RenderTest, UvStretchIsTheVisibleShareOfTheAlignedPicture) {
    RenderConfiguration c;
    c.videoWidth = 1920;
    c.videoHeight = 1080;
    c.codec = 2;
    // 1920 is 15 × 128, so the full width is visible.
    EXPECT_EQ(D3d11Render::uvStretch(c)[0], 1.0f);
    // 1080 is aligned up to 1152 for H.265, and 1080 / 1152 is 0.9375. That is 15/16, which a
    // float holds exactly, so plain equality will do.
    EXPECT_EQ(D3d11Render::uvStretch(c)[1], 0.9375f);
    c.codec = 1;
    EXPECT_EQ(D3d11Render::uvStretch(c)[0], 1.0f);
    // H.264 aligns to 16, which turns 1080 into 1088. The quotient has no exact float, hence the
    // comparison with a tolerance.
    EXPECT_FLOAT_EQ(D3d11Render::uvStretch(c)[1], 1080.0f / 1088.0f);
    c.codec = 3;  // anything but H.264 is aligned to 128
    EXPECT_EQ(D3d11Render::uvStretch(c)[1], 0.9375f);
}

// The aligned luma rows below the picture never reach the window, on either conversion path.
TEST_F(D3d11RenderTest, ThePaddingBelowThePictureIsNotShown) {
    for (gpu::ConversionPath path : {gpu::ConversionPath::fast, gpu::ConversionPath::reference}) {
        gpu::setConversionPath(path);
        D3d11Render render;
        ASSERT_TRUE(render.init(config()));
        auto* device = static_cast<gpu::Device11*>(render.device());
        // The picture size is given as the full 64×48, so the function also fills the rows below
        // 36: grey inside the visible part, white in the padding.
        gpu::Texture2D* texture = makeNv12Array(device, 64, 48, 1, 64, 48, [](uint32_t, uint32_t y) {
            return y < 36 ? Yuv{126, 128, 128} : Yuv{235, 128, 128};
        });
        ASSERT_TRUE(render.initShaderResourceViews({texture}));
        texture->release();
        ASSERT_TRUE(render.render(nullptr, 0, 0, 0));
        std::vector<uint8_t> image = shown();
        // With U and V at 128 there is no colour, and luma 126 gives a mid grey; any trace of the
        // white padding would make it brighter.
        Rgb grey = formula(kBt601Limited, kLimitedOffsets, {126, 128, 128});
        // Steps of 9 run from column 0 to 63, so both edges are looked at.
        for (uint32_t x = 0; x < 64; x += 9) {
            // Row 35 is the last visible one and the first to suffer if sampling reached into the
            // padding.
            Rgb bottom = pixelAt(image, 64, x, 35);
            EXPECT_EQ(bottom.r, grey.r);
            EXPECT_EQ(bottom.g, grey.g);
            EXPECT_EQ(bottom.b, grey.b);
        }
    }
}

TEST_F(D3d11RenderTest, InitFaultsFailWithTheirOwnLineAndAnotherAdapterStillWorks) {
    ManualTime time;
    struct Case {
        uint64_t fault;
        const char* line;
        int type;
    };
    const Case cases[] = {
        {gpu::fault::device11NotFound, "fail to create device on target adapter[0]", 1},
        {gpu::fault::device11, "fail to create d3d11 device, hr:0x80004005", 3},
        {gpu::fault::swapChain, "failed to create swap chain, hr:0x887a0001", 3},
        {gpu::fault::swapChain2, "failed to create dxgi swap chain, hr:0x80004002", 3},
        {gpu::fault::frameLatency, "failed to set maximum frame latency, hr:0x887a0001", 3},
        {gpu::fault::waitable, "failed to get frame waitable object", 3},
        {gpu::fault::pass1Shader, "failed to create ostrel2x pass 1 compute shader, hr:0x80004005", 3},
        {gpu::fault::pass2Shader, "failed to create ostrel2x pass 2 compute shader, hr:0x80004005", 3},
        {gpu::fault::simpleShader, "failed to create simple compute shader, hr:0x80004005", 3},
        {gpu::fault::samplerState, "failed to create sampler state, hr:0x80004005", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The fault belongs to adapter 0, so the renderer on adapter 1 has to work in the same
        // window.
        gpu::setAdapterTable(
            std::vector<gpu::Adapter>{adapter("faulty", 0x100, c.fault), adapter("good", 0x200)});
        log_.clear();
        auto failing = std::make_shared<D3d11Render>();
        EXPECT_FALSE(failing->init(config(0)));
        EXPECT_EQ(log_.count(c.line, c.type), 1u);
        EXPECT_EQ(log_.count("", 3), c.type == 3 ? 1u : 0u) << "one error line";

        // Created while the failed renderer still exists, so that its later destruction can be
        // seen not to disturb this one.
        auto working = std::make_shared<D3d11Render>();
        ASSERT_TRUE(working->init(config(1)));
        ASSERT_TRUE(giveViews(
            *working, [](uint32_t x, uint32_t) { return flatPatches(x, 64); }, 1));
        EXPECT_TRUE(working->render(nullptr, 0, 0, 0));
        failing.reset();
        // 20000 µs is longer than one 60 Hz period of 16666, so a blank has passed and the second
        // present is accepted.
        time.advanceUs(20000);
        EXPECT_TRUE(working->render(nullptr, 0, 0, 0))
            << "the failed renderer's teardown leaves this one alone";
    }
    // Without a factory no adapter can be listed, so init ends before it comes to choosing one.
    gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter("system", 0x100, gpu::fault::factoryCreate)});
    log_.clear();
    D3d11Render noFactory;
    EXPECT_FALSE(noFactory.init(config()));
    EXPECT_EQ(log_.count("fail to create dxgi factory1,hr:0x80004005", 3), 1u);
}

TEST_F(D3d11RenderTest, RenderNeedsTheSliceViews) {
    D3d11Render render;
    ASSERT_TRUE(render.init(config()));
    // The size passed here does not help: drawing needs the views, and init does not make them.
    EXPECT_FALSE(render.render(nullptr, 64, 36, 0)) << "no decoder made the views yet";
    EXPECT_EQ(log_.count("no shader resource views for slice 0 of 0", 2), 1u);
    ASSERT_TRUE(giveViews(render, gradient, 2));
    EXPECT_TRUE(render.render(nullptr, 0, 0, 1));
    EXPECT_FALSE(render.render(nullptr, 0, 0, 2));
    EXPECT_EQ(log_.count("no shader resource views for slice 2 of 2", 2), 1u);
    // An empty list is refused, since no slice could be drawn from it.
    EXPECT_FALSE(render.initShaderResourceViews({}));
}

TEST_F(D3d11RenderTest, ViewFailuresStopInitShaderResourceViews) {
    D3d11Render render;
    ASSERT_TRUE(render.init(config()));
    struct Case {
        uint64_t fault;
        const char* line;
    };
    // Each fault hits a different object that initShaderResourceViews creates: the slice views,
    // the upscaled luminance texture and its access view, the constant buffer, the back buffer and
    // its target view.
    const Case cases[] = {
        {gpu::fault::shaderResourceView, "fail to create shader resource(R8 UNORM), idx: 0,hr: 0x8007000e"},
        {gpu::fault::texture, "fail to create upscaled luminance texture, hr: 0x8007000e"},
        {gpu::fault::unorderedAccessView, "fail to create upscaled luminance uav, hr: 0x8007000e"},
        {gpu::fault::buffer, "fail to create constant buffer, hr: 0x8007000e"},
        {gpu::fault::getBuffer, "fail to get buffer, hr:0x887a0001"},
        {gpu::fault::renderTargetView, "fail to create render target view, hr: 0x8007000e"},
    };
    auto* device = static_cast<gpu::Device11*>(render.device());
    // The test keeps its reference until the end, because the same texture is offered again in
    // every round.
    gpu::Texture2D* texture = makeNv12Array(device, 64, 48, 2, 64, 36, gradient);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log_.clear();
        // Set after init, so the device exists and the failure falls into the making of the views.
        gpu::setAdapterFaults(0, c.fault);
        EXPECT_FALSE(render.initShaderResourceViews({texture, texture}));
        EXPECT_EQ(log_.count(c.line, 3), 1u);
    }
    gpu::setAdapterFaults(0, 0);
    // The same renderer went through all the failures before this; a failed attempt must not keep
    // a later one from succeeding.
    EXPECT_TRUE(render.initShaderResourceViews({texture, texture}));
    EXPECT_TRUE(render.render(nullptr, 0, 0, 1));
    texture->release();
}

// Frame latency 1: after a present the waitable stays unsignalled until the next vertical blank,
// and a present in between is refused with the still-drawing result instead of waiting.
TEST_F(D3d11RenderTest, APresentWhileTheWaitableIsUnsignalledFails) {
    ManualTime time;
    // Starts right on a vertical blank, so the next one is 16666 µs away, which is one period at
    // 60 Hz.
    time.alignTo(16666);
    D3d11Render render;
    ASSERT_TRUE(render.init(config()));
    ASSERT_TRUE(giveViews(render, gradient, 1));
    EXPECT_TRUE(render.readyToPresent());
    EXPECT_TRUE(render.render(nullptr, 0, 0, 0));
    // Counts the frames that reached the window; a refused present must leave it as it is.
    EXPECT_EQ(gpu::windowSurface(window_)->presents, 1u);
    EXPECT_FALSE(render.readyToPresent());
    time.advanceUs(16000);
    // 16000 of the 16666 µs have passed, so the blank is still 666 away.
    EXPECT_FALSE(render.readyToPresent());
    EXPECT_FALSE(render.render(nullptr, 0, 0, 0));
    // 0x887a000a is DXGI_ERROR_WAS_STILL_DRAWING. It is logged as a warning, since the renderer
    // can go on after the next blank.
    EXPECT_EQ(log_.count("failed to present, hr: 0x887a000a", 2), 1u);
    EXPECT_EQ(gpu::windowSurface(window_)->presents, 1u) << "nothing reached the window";
    // Completes the period, 16000 + 666 = 16666, and the waitable is signalled again.
    time.advanceUs(666);
    EXPECT_TRUE(render.readyToPresent());
    EXPECT_TRUE(render.render(nullptr, 0, 0, 0));
    EXPECT_EQ(gpu::windowSurface(window_)->presents, 2u);
}

TEST_F(D3d11RenderTest, APresentIntoAGoneWindowFails) {
    ManualTime time;
    D3d11Render render;
    ASSERT_TRUE(render.init(config()));
    ASSERT_TRUE(giveViews(render, gradient, 1));
    ASSERT_TRUE(render.render(nullptr, 0, 0, 0));
    display::destroyWindow(window_);
    // Lets a blank pass first, so that the failure below comes from the missing window and not
    // from a present made too early.
    time.advanceUs(20000);
    EXPECT_FALSE(render.render(nullptr, 0, 0, 0));
    // 0x887a0001 is DXGI_ERROR_INVALID_CALL, unlike the still-drawing result of a present that is
    // merely early.
    EXPECT_EQ(log_.count("failed to present, hr: 0x887a0001", 2), 1u);
}

TEST_F(D3d11RenderTest, UninitReleasesEverythingAndLogsItsName) {
    auto render = std::make_unique<D3d11Render>();
    ASSERT_TRUE(render->init(config()));
    ASSERT_TRUE(giveViews(*render, gradient, 3));
    // Called directly while the object lives on, so its state after uninit can be examined.
    render->uninit();
    EXPECT_EQ(render->device(), nullptr);
    EXPECT_EQ(render->deviceContext(), nullptr);
    // The views are gone together with the device, so drawing has to report failure instead of
    // using them.
    EXPECT_FALSE(render->render(nullptr, 0, 0, 0));
    auto uninitLines = log_.matching("orvane::D3d11Render::uninit", 1);
    // Checked before the renderer is destroyed, so the one line comes from the explicit call.
    ASSERT_EQ(uninitLines.size(), 1u);
    EXPECT_EQ(uninitLines[0].function, "orvane::D3d11Render::uninit");
    EXPECT_FALSE(render->fullScreen());
}

// Super resolution: the placeholder network reduces to the BT.601 conversion of the nearest grid
// point, and the watermark adds w.rgb × w.a, repeated over the picture.
class SuperResolutionTest : public D3d11RenderTest {
protected:
    // Replaces the base SetUp without calling it, because the window has another size here; the
    // base TearDown still destroys it.
    void SetUp() override {
        window_ = display::createHiddenWindow(64, 32);
        // config() copies window_, so the window has to exist by now.
        configuration_ = config();
        configuration_.width = 64;
        configuration_.height = 32;
        configuration_.videoWidth = 32;  // shown at twice its size: the grid the network is made for
        configuration_.videoHeight = 16;
        ASSERT_TRUE(render_.init(configuration_));
        // 32×16 is already a multiple of 16, so the texture has no padding to account for.
        ASSERT_TRUE(giveViews(render_, picture, 1, 32, 16));
        render_.setSuperResolution(true);
    }

    // Luma grows with x and V with y, so a sample taken from the wrong column or row shows up as a
    // wrong colour. The values stay at 60 to 91 and 130 to 145, within the byte range.
    static Yuv picture(uint32_t x, uint32_t y) {
        return Yuv{static_cast<uint8_t>(60 + x), 120, static_cast<uint8_t>(130 + y)};
    }

    std::vector<uint8_t> frame() {
        time_.advanceUs(20000);  // a new vertical blank interval for every present
        EXPECT_TRUE(render_.render(nullptr, 0, 0, 0));
        return shown();
    }

    ManualTime time_;
    RenderConfiguration configuration_;
    // Declared last and so destroyed first, while the manual clock still exists.
    D3d11Render render_;
};

TEST_F(SuperResolutionTest, WithoutAWatermarkEveryPixelIsTheNearestInputConverted) {
    std::vector<uint8_t> image = frame();
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Each input pixel covers 2×2 output pixels, and NV12 has one chroma sample for 2×2
            // input pixels, so chroma changes every four. Output (5, 3) takes luma from (2, 1) but
            // U and V from (2, 0).
            Yuv nearest = picture(x / 2, y / 2);
            nearest.u = picture(x / 4 * 2, y / 4 * 2).u;
            nearest.v = picture(x / 4 * 2, y / 4 * 2).v;
            Rgb expected = formula(kBt601Limited, kLimitedOffsets, nearest);
            Rgb got = pixelAt(image, 64, x, y);
            // One step of tolerance allows for rounding in the shaders' arithmetic.
            ASSERT_NEAR(got.r, expected.r, 1) << x << "," << y;
            ASSERT_NEAR(got.g, expected.g, 1) << x << "," << y;
            ASSERT_NEAR(got.b, expected.b, 1) << x << "," << y;
        }
    }
}

TEST_F(SuperResolutionTest, TheWatermarkIsTiledAndCanBeRemoved) {
    // The same picture without a mark is the base to which the expected values below are added.
    std::vector<uint8_t> plain = frame();
    // B, G, R, A: red at (0, 0), nothing at (1, 0), half-strength white at (0, 1), green at (1, 1).
    const unsigned char mark[16] = {0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 255, 128, 0, 255, 0, 255};
    render_.setWatermark(2, 2, mark);
    std::vector<uint8_t> marked = frame();
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Finds the mark's pixel for this place: (3, 1) gives (1 × 2 + 1) × 4 = 12, the green
            // one. Its bytes are in B, G, R, A order, so red is w[2].
            const unsigned char* w = mark + ((y % 2) * 2 + (x % 2)) * 4;
            double alpha = w[3] / 255.0;
            Rgb base = pixelAt(plain, 64, x, y);
            Rgb got = pixelAt(marked, 64, x, y);
            // The mark is added on top and the picture is not dimmed as in ordinary blending, so
            // the sum is cut off at 255. White with alpha 128 adds about 128 to each channel.
            ASSERT_NEAR(got.r, std::min(255.0, base.r + w[2] * alpha), 1.5) << x << "," << y;
            ASSERT_NEAR(got.g, std::min(255.0, base.g + w[1] * alpha), 1.5) << x << "," << y;
            ASSERT_NEAR(got.b, std::min(255.0, base.b + w[0] * alpha), 1.5) << x << "," << y;
        }
    }
    // A width of 0 is enough to remove the mark, even with a height and pixels given.
    render_.setWatermark(0, 10, mark);
    EXPECT_EQ(frame(), plain) << "removed";
    render_.setWatermark(2, 2, mark);
    // The mark is set again before the switch goes off, so the next frame would show it if the
    // simple shader drew it.
    render_.setSuperResolution(false);
    std::vector<uint8_t> simple = frame();
    render_.setWatermark(0, 0, nullptr);
    EXPECT_EQ(frame(), simple) << "the simple shader shows no watermark";
}

}  // namespace
