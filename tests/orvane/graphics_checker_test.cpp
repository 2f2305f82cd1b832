/*
 * These tests check which renderer and decoder pair init picks, and what is left when it can pick
 * none. A normal run probes the hardware with initHardwareEnv, creates the capability object,
 * calls init and then asks for render() and decoder(). The probe result, the block list and the
 * super resolution switch are global and outlive the object, so the fixture resets the checker and
 * the switch around each test. Log lines serve as evidence of which adapters and APIs were tried.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder_test_support.h"
#include "display/windows.h"
#include "gpu/adapters.h"
#include "gpu/os_version.h"
#include "orvane.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"
#include "video/presenter/decoder_capabilities_checker.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d9_render.h"
#include "video/presenter/win32_graphics_checker.h"

namespace {

using namespace orvane_test;
using nodesim::media::Codec;
using orvane::IWin32DefaultGraphicsCapbility;

class GraphicsCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops the probe result of earlier tests; the test that calls init before any probe
        // depends on this.
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
        window_ = display::createHiddenWindow(320, 180);
    }
    void TearDown() override {
        display::destroyWindow(window_);
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
        // The selection test ends with the switch off, so it is turned on again for whatever runs
        // next.
        orvane::enableSuperResolution(true);
    }

    // Render and video sizes are equal, and both match the 320x180 window and the streams encoded
    // below.
    IWin32DefaultGraphicsCapbility::Configuration configuration(uint8_t codec = 1) const {
        IWin32DefaultGraphicsCapbility::Configuration c;
        c.window = window_;
        c.renderWidth = 320;
        c.renderHeight = 180;
        c.videoWidth = 320;
        c.videoHeight = 180;
        c.codec = codec;
        return c;
    }

    // The pair decodes the test picture and gives it back through mapToMemory.
    static void decodesThroughThePair(IWin32DefaultGraphicsCapbility& checker, Codec codec) {
        // A failed ASSERT in this helper ends only the helper; the calling test carries on.
        std::shared_ptr<orvane::VideoDecoder> decoder = checker.decoder();
        ASSERT_TRUE(decoder);
        Stream stream = encodeStream(codec, 320, 180, 2);
        // decode returns the picture's running number, counted from 1 in a new decoder, and
        // mapToMemory takes that same number to fetch the picture.
        ASSERT_EQ(decoder->decode(stream.frames[0]), 1);
        ASSERT_EQ(decoder->decode(stream.frames[1]), 2);
        std::vector<uint8_t> nv12;
        ASSERT_TRUE(decoder->mapToMemory(2, nv12));
        // Full-size luma plus half as much chroma: 320 * 180 * 3 / 2 = 86400 bytes.
        ASSERT_EQ(nv12.size(), 320u * 180 * 3 / 2);
        EXPECT_EQ(frameNumberOf(nv12.data(), 320, 320, 180), 2u);
    }

    LayerState layers_;
    ManualTime time_;
    LogCapture log_;
    WindowHandle window_ = nullptr;
};

TEST_F(GraphicsCheckerTest, TheSwitchChoosesDirect3d11FirstAndDirect3d9Otherwise) {
    ASSERT_TRUE(orvane::initHardwareEnv());
    std::shared_ptr<IWin32DefaultGraphicsCapbility> checker = IWin32DefaultGraphicsCapbility::create();
    ASSERT_TRUE(checker);
    EXPECT_FALSE(checker->render());
    EXPECT_FALSE(checker->decoder());

    // The same object is initialised four times, twice for each codec, so every round also shows
    // that a new init replaces the earlier pair.
    for (uint8_t codec : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(static_cast<int>(codec));
        // Cleared before each init, so that the counts of exactly one belong to that call alone.
        log_.clear();
        orvane::enableSuperResolution(true);
        ASSERT_EQ(checker->init(configuration(codec)), 0);
        EXPECT_NE(dynamic_cast<orvane::D3d11Render*>(checker->render().get()), nullptr);
        EXPECT_NE(dynamic_cast<orvane::HardDecoderD3d11Va*>(checker->decoder().get()), nullptr);
        // A single try means that Direct3D 11 worked straight away, with no fall back to the other
        // API.
        EXPECT_EQ(log_.count("try Software Video Adapter", 1), 1u);
        EXPECT_EQ(log_.count("d3d11 render selected", 1), 1u);
        decodesThroughThePair(*checker, static_cast<Codec>(codec));

        log_.clear();
        orvane::enableSuperResolution(false);
        ASSERT_EQ(checker->init(configuration(codec)), 0);
        EXPECT_NE(dynamic_cast<orvane::D3d9Render*>(checker->render().get()), nullptr);
        EXPECT_NE(dynamic_cast<orvane::HardDecoderDxva*>(checker->decoder().get()), nullptr);
        EXPECT_EQ(log_.count("d3d9 render selected", 1), 1u);
        decodesThroughThePair(*checker, static_cast<Codec>(codec));
    }
}

TEST_F(GraphicsCheckerTest, BeforeTheProbeNothingIsOffered) {
    std::shared_ptr<IWin32DefaultGraphicsCapbility> checker = IWin32DefaultGraphicsCapbility::create();
    // Without a probe there is no adapter to go through, so init returns 1 and logs no attempt at
    // all.
    EXPECT_EQ(checker->init(configuration()), 1);
    EXPECT_FALSE(checker->render());
    EXPECT_FALSE(checker->decoder());
    EXPECT_FALSE(log_.has("try "));
}

TEST_F(GraphicsCheckerTest, WhenEveryOfferedAdapterFailsThereIsNoPair) {
    ASSERT_TRUE(orvane::initHardwareEnv());
    struct Case {
        uint64_t faults;
        const char* d3d11Line;
        const char* d3d9Line;
    };
    // Each case breaks both APIs at the same stage, so that falling back from one to the other
    // cannot help. The first stops the renderers; the second lets the renderers through and stops
    // the decoders.
    const Case cases[] = {
        {gpu::fault::device9 | gpu::fault::device11,
         "fail to initialize d3d11 render at Software Video Adapter",
         "fail to initialize d3d9 render at Software Video Adapter"},
        {gpu::fault::videoDevice | gpu::fault::decoderService,
         "fail to initialize d3d11va decoder at Software Video Adapter",
         "fail to initialize dxva decoder at Software Video Adapter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d3d11Line);
        // Set after the probe, so the adapter is still on offer and fails only when init uses it.
        // The second call must replace the first case's faults, or the decoder stage would not be
        // reached.
        gpu::setAdapterFaults(0, c.faults);
        log_.clear();
        std::shared_ptr<IWin32DefaultGraphicsCapbility> checker = IWin32DefaultGraphicsCapbility::create();
        EXPECT_EQ(checker->init(configuration()), 1);
        EXPECT_FALSE(checker->render());
        EXPECT_FALSE(checker->decoder());
        EXPECT_EQ(log_.count(c.d3d11Line, 2), 1u);
        EXPECT_EQ(log_.count(c.d3d9Line, 2), 1u);
        // One attempt for each API on the only adapter.
        EXPECT_EQ(log_.count("try Software Video Adapter", 1), 2u);
    }
}

TEST_F(GraphicsCheckerTest, ABlockListThatRemovesTheCodecGivesTheCheckersError) {
    struct Case {
        const char* name;
        gpu::Adapter adapter;
        int result;
    };
    // The basic driver is given both APIs and the codecs, so that H.264 is missing only because of
    // the block list and not because the adapter lacked it. The same list then gives a different
    // result, 2 where the vendor adapter gives 1.
    gpu::Adapter basic = gpu::basicRenderAdapter();
    basic.apis = gpu::kApiD3d9 | gpu::kApiD3d11;
    basic.codecsD3d9 = 3;
    basic.codecsD3d11 = 3;
    const Case cases[] = {{"a vendor adapter", gpu::Adapter{}, 1}, {"the basic render driver", basic, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the old result is dropped, the new table is put in, the probe reads
        // it, and only then does the block list cut codecs from what was found.
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
        gpu::setAdapterTable(std::vector<gpu::Adapter>{c.adapter});
        ASSERT_TRUE(orvane::initHardwareEnv());
        orvane::applyGpuBlackList({{0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}});
        log_.clear();
        std::shared_ptr<IWin32DefaultGraphicsCapbility> checker = IWin32DefaultGraphicsCapbility::create();
        EXPECT_EQ(checker->init(configuration(1)), c.result);
        EXPECT_FALSE(checker->render());
        // H.264 is turned down before any adapter is tried, unlike the device faults above, which
        // leave attempts in the log.
        EXPECT_FALSE(log_.has("try "));
        // H.265 was left alone.
        EXPECT_EQ(checker->init(configuration(2)), 0);
    }
}

TEST_F(GraphicsCheckerTest, ALaterFailingInitLeavesNoPair) {
    ASSERT_TRUE(orvane::initHardwareEnv());
    std::shared_ptr<IWin32DefaultGraphicsCapbility> checker = IWin32DefaultGraphicsCapbility::create();
    ASSERT_EQ(checker->init(configuration()), 0);
    // These copies share ownership with the checker, so the failing init below can drop its own
    // references without destroying the objects.
    std::shared_ptr<orvane::D3dRender> render = checker->render();
    std::shared_ptr<orvane::VideoDecoder> decoder = checker->decoder();

    gpu::setAdapterFaults(0, gpu::fault::device9 | gpu::fault::device11);
    // The failed call must also clear the pair from the first init, so that no caller picks up a
    // renderer from an older configuration.
    EXPECT_EQ(checker->init(configuration()), 1);
    EXPECT_FALSE(checker->render());
    EXPECT_FALSE(checker->decoder());

    // References taken before keep the old pair alive and working.
    gpu::setAdapterFaults(0, 0);
    // The old decoder has not decoded anything yet, so its first picture is number 1, and
    // frontFrame is asked for that number.
    Stream stream = encodeStream(Codec::H264, 320, 180, 1);
    EXPECT_EQ(decoder->decode(stream.frames[0]), 1);
    ASSERT_NE(decoder->frontFrame(1), nullptr);
    EXPECT_NE(render->device(), nullptr);
}

}  // namespace
