// The first picture in a real X11 window: what XGetImage reads back from the game window shows the
// bars and the frame numbers, and the last picture is kept under build/test-artifacts.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/x11.h"
#include "e2e_fixture.h"
#include "gpu/window_surfaces.h"
#include "media.h"
#include "x11_test_window.h"

namespace e2e {
namespace {

namespace media = nodesim::media;

// The picture as a PNG file, through FFmpeg's PNG encoder.
bool writePng(const std::string& path, const std::vector<uint32_t>& bgrx, int width, int height) {
    // Each step depends on the one before through `ok`, so a failure skips the rest and still
    // reaches the frees at the end. Only a missing encoder or context returns early, when nothing
    // else has been allocated.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        return false;
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    context->time_base = AVRational{1, 1};
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // The two allocations are checked here together with the open; FFmpeg's free functions accept
    // a null pointer, so a half-finished setup needs no cleanup path of its own.
    bool ok = avcodec_open2(context, codec, nullptr) == 0 && frame && packet;
    if (ok) {
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) == 0;
    }
    if (ok) {
        for (int y = 0; y < height; ++y) {
            // FFmpeg may pad each row for alignment, so rows are stepped by linesize and not by
            // width * 3.
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                const uint32_t pixel = bgrx[size_t(y) * width + x];
                // The word holds red in bits 16 to 23 and blue in the lowest byte: 0x00112233 is
                // written as 0x11, 0x22, 0x33.
                row[x * 3] = uint8_t(pixel >> 16);
                row[x * 3 + 1] = uint8_t(pixel >> 8);
                row[x * 3 + 2] = uint8_t(pixel);
            }
        }
        ok = avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0;
    }
    if (ok) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ok = file && std::fwrite(packet->data, 1, size_t(packet->size), file) == size_t(packet->size);
        if (file) {
            // The close comes first in the condition so that it runs even after a short write. Its
            // result counts too, since buffered bytes may fail to reach the disk only then.
            ok = std::fclose(file) == 0 && ok;
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return ok;
}

// The name becomes part of the test's name and of the PNG's file name, so it must be letters and
// digits and differ between cases, or one codec's picture would overwrite the other's.
struct CodecCase {
    nodesim::CodecOption option;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and prints the codec's name instead of the
// struct's raw bytes.
void PrintTo(const CodecCase& c, std::ostream* out) {
    *out << c.name;
}

class PresenterRoadX11Test : public SessionRoadTest, public ::testing::WithParamInterface<CodecCase> {
protected:
    void SetUp() override {
        // The layer's query connection stays open from here on: Xvfb resets when its last client
        // leaves, and a connection opened during the reset is refused.
        if (!std::getenv("DISPLAY") || !display::x11::available()) {
            // The skip leaves SetUp before the base fixture is set up and before a window exists,
            // but GoogleTest still calls TearDown, which therefore runs with a null window_.
            GTEST_SKIP() << "needs an X display";
        }
        SessionRoadTest::SetUp();
        // Twice the node's 320 by 180 in both directions, so the picture is scaled without
        // changing its shape.
        window_ = std::make_unique<X11TestWindow>(0, 0, 640, 360);
        ASSERT_TRUE(window_->ok());
        gameWindow_ = display::windowHandleFromId(window_->id());
    }
    void TearDown() override {
        releaseCore();  // before its window goes
        window_.reset();
        SessionRoadTest::TearDown();
    }

    std::unique_ptr<X11TestWindow> window_;
};

TEST_P(PresenterRoadX11Test, TheRealWindowShowsTheBarsAndTheFrameNumbers) {
    startNode([](nodesim::Options& options) { options.codec = GetParam().option; });
    ASSERT_TRUE(createCore());
    startAccepted();
    uint64_t presents = 0;
    std::vector<uint32_t> numbers;
    std::vector<uint32_t> last;
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(stepClockUntil([&] {
        std::optional<gpu::WindowSurface> surface = gpu::windowSurface(window());
        // Most steps of the clock bring no new present; comparing the counter first avoids reading
        // the whole window back for a picture already seen.
        if (!surface || surface->presents == presents) {
            return false;
        }
        presents = surface->presents;
        // Kept outside the lambda for two reasons: the view below only points into these pixels,
        // and the last ones read are written to the PNG after the wait.
        last = window_->pixels(&width, &height);
        media::BgrxView view{reinterpret_cast<const uint8_t*>(last.data()), int(width) * 4, int(width),
                             int(height)};
        // The view has the window's size, while 320 and 180 are the size the node drew at; the
        // reader needs both to find the number in the scaled picture.
        std::optional<uint32_t> number = media::readFrameNumber(view, 320, 180);
        EXPECT_TRUE(number) << "an unreadable picture";
        EXPECT_LE(media::barError(media::sampleBars(view, 320, 180), media::ColourMatrix::Bt601Limited), 16);
        // The server may show a present a moment late: a number read twice is one picture.
        if (number && (numbers.empty() || *number != numbers.back())) {
            numbers.push_back(*number);
        }
        return numbers.size() >= 6;
    }));
    // Equal neighbours were dropped while collecting, so reads of 4, 5, 5, 7 arrive here as 4, 5,
    // 7 and pass, while a step back to an older picture fails.
    for (size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_GT(numbers[i], numbers[i - 1]);
    }
    EXPECT_EQ(width, 640u) << "scaled to the window";
    const std::filesystem::path folder = std::filesystem::path(NIMBRA_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    const std::string path =
        (folder / (std::string("e2e-first-picture-") + GetParam().name + ".png")).string();
    EXPECT_TRUE(writePng(path, last, int(width), int(height))) << path;
}

INSTANTIATE_TEST_SUITE_P(Codecs, PresenterRoadX11Test,
                         ::testing::Values(CodecCase{nodesim::CodecOption::H264, "H264"},
                                           CodecCase{nodesim::CodecOption::H265, "H265"}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
