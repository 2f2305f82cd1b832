// The desktop captured from a real X server of the test's own: a window showing the node's test
// picture, read back through desktop duplication, and the texture through the NVENC H.264 encoder
// and the engine's decoder.
#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "OwnXvfb.h"
#include "display/monitors.h"
#include "display/x11.h"
#include "encoder_test_support.h"
#include "gpu/duplication.h"
#include "gpu/vsync.h"
#include "media.h"
#include "orvane_test_support.h"
#include "video/capture/dxgi/dxgi_capture.h"
#include "video/encoder/video_encoder.h"
#include "x11_test_window.h"

namespace {

namespace media = nodesim::media;
using orvane::DxgiCapturer;

// One capturer is taken through a fixed run of screen states: picture 7, no change, a pointer move
// alone, then picture 8, whose texture goes on to the encoder and decoder. The fixture points the
// X11 layer at its private server, the rig supplies the device, and the views read the texture's
// pixels in place. FrameInfo is reused from call to call, so each step is judged against what the
// one before left in it. Frames that did not time out are closed with doneNextFrame before the
// capturer is asked for another.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

void writePng(const std::filesystem::path& path, const uint8_t* bgra, uint32_t width, uint32_t height) {
    std::filesystem::create_directories(path.parent_path());
    png_image image;
    // libpng's simplified API wants the struct zeroed and the version set before the first call.
    // The row stride of 0 passed below means tightly packed rows.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, bgra, 0, nullptr), 0) << path;
}

// The view borrows the texture's memory, so it must not outlive the texture or be read after the
// pixels change.
media::BgrxView viewOf(gpu::Texture2D* texture) {
    return media::BgrxView{texture->sliceData(0), int(texture->rowPitch()), int(texture->desc().width),
                           int(texture->desc().height)};
}

// getNextFrame with the manual clock moved one vsync period each time the duplication falls asleep.
bool nextFrame(DxgiCapturer& capturer, unsigned ms, DxgiCapturer::FrameInfo& info,
               orvane_test::ManualTime& time) {
    // Read before the call starts, so that a wait begun at once already counts as a new one.
    uint64_t seen = gpu::duplicationWaitsForTest();
    // The call blocks on the manual clock, so it needs its own thread while this one moves time.
    // Without launch::async the task could be deferred, wait_for would never report ready and the
    // loop would not end.
    auto result = std::async(std::launch::async, [&] { return capturer.getNextFrame(ms, info); });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // The clock moves only when the count has grown, so looking twice at one wait does not add
        // a second period.
        if (gpu::duplicationWaitsForTest() > seen) {
            seen = gpu::duplicationWaitsForTest();
            time.advanceUs(gpu::VsyncClock::periodUs());
        } else {
            std::this_thread::yield();
        }
    }
    return result.get();
}

// The server is a member, so it starts before SetUp and stops after TearDown: the display override
// is in place only while the server exists.
class DesktopCaptureX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.name().empty()) << "Xvfb did not start";
        display::setMonitorsForTest(std::nullopt);
        display::x11::overrideDisplayForTest(xvfb_.name());
        gpu::resetDuplicationForTest();
    }
    void TearDown() override {
        // Repeated here because a failed ASSERT in the block without shared memory leaves the test
        // before its own restore.
        display::x11::setShmEnabledForTest(true);
        display::x11::overrideDisplayForTest(std::nullopt);
    }

    // Its own server, so that no other test's window is on its screen.
    TestSupport::OwnXvfb xvfb_{"1280x720x24"};
};

TEST_F(DesktopCaptureX11, AWindowsPictureIsCapturedAndSurvivesTheEncoder) {
    orvane_test::ManualTime time;
    encoder_test::EncoderRig rig{0x10DE};
    const std::vector<display::MonitorInfo> monitors = display::monitors();
    ASSERT_EQ(monitors.size(), 1u);
    ASSERT_EQ(monitors.front().rect.width(), int(kWidth));
    ASSERT_EQ(monitors.front().rect.height(), int(kHeight));

    // The window covers the whole 1280x720 screen from its origin, so the captured desktop is the
    // test picture and nothing else.
    X11TestWindow window(0, 0, kWidth, kHeight, xvfb_.name().c_str());
    ASSERT_TRUE(window.ok());
    std::unique_ptr<display::x11::Connection> connection = display::x11::Connection::open();
    ASSERT_TRUE(connection);
    // A failed ASSERT in here leaves only the lambda; the test goes on and fails later at the
    // frame number.
    const auto draw = [&](uint64_t n) {
        const std::vector<uint8_t> bgra = encoder_test::testPicture(n, kWidth, kHeight);
        ASSERT_TRUE(connection->putImage(window.id(), bgra.data(), kWidth, kHeight, kWidth * 4));
    };
    draw(7);

    DxgiCapturer capturer;
    ASSERT_TRUE(capturer.init(rig.device(), rig.context(), 0));
    DxgiCapturer::FrameInfo info;
    // Called directly, with no second thread moving the clock, because the first frame is expected
    // without a wait.
    ASSERT_TRUE(capturer.getNextFrame(500, info));
    EXPECT_FALSE(info.timedOut);
    ASSERT_NE(info.texture, nullptr);
    gpu::Texture2DDesc desc;
    info.texture->getDesc(&desc);
    EXPECT_EQ(desc.width, kWidth);
    EXPECT_EQ(desc.height, kHeight);
    EXPECT_EQ(media::readFrameNumber(viewOf(info.texture), kWidth, kHeight), std::optional<uint32_t>(7));
    // testPicture converts with the BT.709 limited-range matrix, so the bars are compared under
    // the same one.
    EXPECT_LE(media::barError(media::sampleBars(viewOf(info.texture), kWidth, kHeight),
                              media::ColourMatrix::Bt709Limited),
              6);
    writePng(std::filesystem::path(NIMBRA_BINARY_DIR) / "test-artifacts" / "desktop-capture-frame-7.png",
             info.texture->sliceData(0), kWidth, kHeight);
    // A copy, 1280 * 720 * 4 = 3686400 bytes, so that the later comparison does not depend on what
    // the texture holds by then.
    const std::vector<uint8_t> shmPixels(info.texture->sliceData(0),
                                         info.texture->sliceData(0) + size_t(kWidth) * kHeight * 4);
    EXPECT_TRUE(capturer.doneNextFrame());

    gpu::Texture2D* seven = info.texture;
    ASSERT_TRUE(nextFrame(capturer, 500, info, time)) << "an unchanged screen";
    // A timeout hands out no frame, so no doneNextFrame follows; the info still points at the
    // earlier texture.
    EXPECT_TRUE(info.timedOut);
    EXPECT_EQ(info.texture, seven);

    window.warpPointer(100, 200);
    ASSERT_TRUE(nextFrame(capturer, 500, info, time)) << "the pointer alone moved";
    EXPECT_FALSE(info.timedOut);
    EXPECT_EQ(info.texture, seven) << "no new texture";
    EXPECT_TRUE(capturer.doneNextFrame());

    {
        display::x11::setShmEnabledForTest(false);  // XGetImage on this one's connection
        DxgiCapturer plain;
        ASSERT_TRUE(plain.init(rig.device(), rig.context(), 0));
        DxgiCapturer::FrameInfo plainInfo;
        ASSERT_TRUE(plain.getNextFrame(500, plainInfo));
        ASSERT_NE(plainInfo.texture, nullptr);
        // The pointer has moved since shmPixels was taken, so equality also shows that the pointer
        // is not drawn into the pixels.
        EXPECT_TRUE(std::memcmp(plainInfo.texture->sliceData(0), shmPixels.data(), shmPixels.size()) == 0)
            << "the same pixels without shared memory";
        EXPECT_TRUE(plain.doneNextFrame());
        display::x11::setShmEnabledForTest(true);
    }

    draw(8);
    ASSERT_TRUE(nextFrame(capturer, 500, info, time));
    EXPECT_FALSE(info.timedOut);
    ASSERT_NE(info.texture, nullptr);
    EXPECT_EQ(media::readFrameNumber(viewOf(info.texture), kWidth, kHeight), std::optional<uint32_t>(8));

    orvane::IVideoEncodedFrameHandler handler;
    orvane::IVideoEncoder::Configuration c;
    c.width = kWidth;
    c.height = kHeight;
    c.frameRate = 60;
    c.bitrate = 8000000;
    c.codec = orvane::VideoCodingFormat::H264;
    orvane::IVideoEncoder* encoder =
        orvane::VideoEncoderFactory::createVideoEncoder(&c, rig.device(), &handler);
    ASSERT_NE(encoder, nullptr);
    orvane::RawVideoFrame in;
    in.width = kWidth;
    in.height = kHeight;
    in.texture = info.texture;
    orvane::EncodedVideoFrame out;
    ASSERT_EQ(encoder->encodeFrame(in, out), 0);
    EXPECT_EQ(out.frameType, orvane::VideoFrameType::Idr);
    encoder_test::Checker checker(1, kWidth, kHeight);
    const encoder_test::Checker::Picture picture = checker.check(out.data, 8);
    ASSERT_TRUE(picture.decoded);
    EXPECT_GE(picture.psnr, 35.0);
    EXPECT_EQ(picture.number, std::optional<uint32_t>(8));
    // The frame is given back only after encoding, since the encoder was handed the capturer's own
    // texture and not a copy.
    EXPECT_TRUE(capturer.doneNextFrame());
    EXPECT_EQ(orvane::VideoEncoderFactory::releaseVideoEncoder(encoder), 0);
    capturer.uninit();
}

}  // namespace
