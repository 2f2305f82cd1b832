/*
 * Checks that a generated test picture, with its frame number and colour bars, survives drawing,
 * scaling, colour conversion, encoding and storage in an Annex-B file. The encoding tests take
 * numbered frames from a source, feed them to a decoder in order, and read the number and bars
 * back from the decoded picture. Order matters there: a decoder has to begin at a key frame, and
 * the frames after it build on that one. The uncoded tests cover the picture's layout and its
 * readers first, so a failure there explains failures further down. Fixtures that take a codec run
 * the same checks for H.264 and H.265.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "TestDecoder.h"
#include "media.h"

using namespace nodesim::media;
using nodesim::test::TestDecoder;

namespace {

// Both sizes have to be even, since validPictureSize refuses odd ones such as 321x180.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
// Largest channel error of a decoded bar against its known colour.
constexpr int kDecodedBarTolerance = 12;
// The wider bound, for images that were resized or turned into BGRX, and for the moving picture
// after coding.
constexpr int kConvertedBarTolerance = 16;

// The settings most tests start from. Fields not set here keep the defaults of EncoderSettings,
// and a test overwrites just the ones it is about.
EncoderSettings smallStream(Codec codec) {
    EncoderSettings settings;
    settings.codec = codec;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = kFps;
    settings.bitrateKbps = 1000;
    settings.threads = 2;
    return settings;
}

// Failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller may therefore get null and has to check the pointer before using it.
std::unique_ptr<PatternSource> makeSource(const EncoderSettings& settings) {
    Error error;
    std::unique_ptr<PatternSource> source = PatternSource::create(settings, error);
    EXPECT_TRUE(source) << error.text;
    return source;
}

// The result has count entries even when next() fails, and the failure is then recorded without
// stopping the test. The source keeps its state between calls, so a second call goes on with the
// following frame numbers.
std::vector<EncodedFrame> takeFrames(FrameSource& source, int count) {
    std::vector<EncodedFrame> frames(count);
    for (EncodedFrame& frame : frames) {
        Error error;
        EXPECT_TRUE(source.next(frame, error)) << error.text;
    }
    return frames;
}

// The process id keeps test processes that run at the same time from sharing a file. Within one
// process the same name gives the same path.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("node_sim_media_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// Decodes each frame and checks that it shows the number it carries and the bars.
void expectDecodesToPattern(TestDecoder& decoder, const std::vector<EncodedFrame>& frames) {
    // The frames must be in coding order, and the first must be one the decoder can take in its
    // present state. Each must give its picture at once, so a codec delay of even one frame would
    // fail here. An ASSERT leaves only this helper; the calling test runs on, marked as failed.
    for (const EncodedFrame& frame : frames) {
        ASSERT_EQ(decoder.decode(frame.data), TestDecoder::Result::Picture) << "frame " << frame.number;
        const I420View picture = decoder.picture();
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        EXPECT_EQ(readFrameNumber(picture, kWidth, kHeight), std::optional<uint32_t>(frame.number));
        EXPECT_LE(barError(sampleBars(picture, kWidth, kHeight)), kDecodedBarTolerance)
            << "frame " << frame.number;
    }
}

// Gives the type of each NAL unit in the frame, so parameter sets and SEI units are included along
// with slices. Callers pick out the slices by number.
std::vector<int> sliceTypes(const EncodedFrame& frame, Codec codec) {
    std::vector<int> types;
    for (const NalUnit& nal : nalUnits(frame.data.data(), frame.data.size(), codec))
        types.push_back(nal.type);
    return types;
}

// IDR slices have type 5 in H.264 and types 19 and 20 in H.265. The numbers overlap between the
// codecs with other meanings, so the codec has to be chosen first.
bool holdsIdr(const EncodedFrame& frame, Codec codec) {
    for (int type : sliceTypes(frame, codec)) {
        if (codec == Codec::H264 ? type == 5 : type == 19 || type == 20)
            return true;
    }
    return false;
}

// Averages over the half-open range from..to, so 5, 20 covers indexes 5 to 19. Key frames are left
// out because their size would hide the rate of the frames between them. A range with nothing else
// in it gives 0.
double meanSize(const std::vector<EncodedFrame>& frames, size_t from, size_t to) {
    double total = 0;
    int count = 0;
    for (size_t i = from; i < to; ++i) {
        if (frames[i].keyFrame)
            continue;
        total += frames[i].data.size();
        ++count;
    }
    return count ? total / count : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The test picture and its readers, without coding

struct PictureCase {
    int width, height;
    // The value patternLayout is expected to choose for this size.
    int blocksPerRow;
};

class PatternPicture : public ::testing::TestWithParam<PictureCase> {};

// Without coding or scaling the result must be exact, hence a bar error of 0. The numbers try the
// lowest bits, the top bit and all 32 bits. The last one needs more than 32 bits, and only the low
// part is shown: 0x500000007 reads back as 7.
TEST_P(PatternPicture, ShowsTheFrameNumberAndTheBars) {
    const PictureCase c = GetParam();
    I420Image image(c.width, c.height);
    EXPECT_EQ(patternLayout(c.width, c.height).blocksPerRow, c.blocksPerRow);
    for (uint64_t number :
         {uint64_t{1}, uint64_t{2}, uint64_t{0x80000001}, uint64_t{0xffffffff}, uint64_t{0x500000007}}) {
        drawPattern(image, number);
        EXPECT_EQ(readFrameNumber(image.view(), c.width, c.height),
                  std::optional<uint32_t>(uint32_t(number)));
        EXPECT_EQ(barError(sampleBars(image.view(), c.width, c.height)), 0);
    }
}

TEST_P(PatternPicture, TheMovingPictureKeepsItsStripAndBarsAndChangesItsFieldEveryFrame) {
    const PictureCase c = GetParam();
    const PatternLayout layout = patternLayout(c.width, c.height, PatternMode::moving);
    const PatternLayout still = patternLayout(c.width, c.height);
    // The moving mode takes its field out of the height the bars have in the still mode. The bars
    // start at the same row, and bars and field together fill the old height, so nothing else in
    // the layout shifts.
    EXPECT_EQ(layout.bars.y, still.bars.y);
    EXPECT_EQ(layout.bars.height + layout.field.height, still.bars.height);
    EXPECT_GT(layout.field.height, 0);
    I420Image previous(c.width, c.height);
    I420Image image(c.width, c.height);
    // Number 41 gives the first checked frame, 42, something to be compared with. Afterwards each
    // image is compared with the one drawn before it in the loop, so the last is compared with 43.
    drawPattern(previous, 41, PatternMode::moving);
    for (uint64_t number : {uint64_t{42}, uint64_t{43}, uint64_t{0x80000001}}) {
        drawPattern(image, number, PatternMode::moving);
        EXPECT_EQ(readFrameNumber(image.view(), c.width, c.height),
                  std::optional<uint32_t>(uint32_t(number)));
        EXPECT_EQ(barError(sampleBars(image.view(), c.width, c.height, PatternMode::moving)), 0);
        // Most of the field's luma differs from the frame before, in the noise block and outside it.
        const Rect noise = layout.noiseBlock(number);
        int changed[2] = {0, 0}, total[2] = {0, 0};
        for (int y = layout.field.y; y < layout.field.y + layout.field.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Indexing by width relies on the luma rows of an I420Image lying next to each
                // other without padding.
                const size_t i = static_cast<size_t>(y) * c.width + x;
                // Only the column is tested, so the noise block is taken to reach over the full
                // height of the field. The result, 0 or 1, also serves as the index into both
                // counters.
                const int inside = x >= noise.x && x < noise.x + noise.width ? 1 : 0;
                changed[inside] += image.y()[i] != previous.y()[i] ? 1 : 0;
                ++total[inside];
            }
        }
        for (int inside : {0, 1}) {
            // More than 70 percent must have changed, written without division: of 1000 pixels at
            // least 701. As the comparison is strict, a region with no pixels fails too, so the
            // block may neither be empty nor fill the whole field.
            EXPECT_GT(changed[inside] * 10, total[inside] * 7)
                << "noise block " << inside << ", frame " << number;
        }
        // Makes this image the predecessor of the next one; the older buffer is drawn over in the
        // next round.
        std::swap(previous, image);
    }
}

TEST_P(PatternPicture, TheBoxMovesEightPixelsAFrame) {
    const PictureCase c = GetParam();
    I420Image image(c.width, c.height);
    const PatternLayout layout = patternLayout(c.width, c.height);
    const int row = layout.band.y + layout.band.height / 2;
    // Draws the frame into the shared image and finds the box in the middle row of its band by its
    // luma of 235. The count must equal the box size, which shows that nothing else in that row
    // has this luma and that the box is not cut off.
    auto boxLeft = [&](uint64_t number) {
        drawPattern(image, number);
        const uint8_t* y = image.y() + static_cast<size_t>(row) * c.width;
        int first = -1, count = 0;
        for (int x = 0; x < c.width; ++x) {
            if (y[x] == 235) {
                first = first < 0 ? x : first;
                ++count;
            }
        }
        EXPECT_EQ(count, kBoxSize);
        return first;
    };
    EXPECT_EQ(boxLeft(4) - boxLeft(3), kBoxStep);
    EXPECT_EQ(boxLeft(11) - boxLeft(10), kBoxStep);
    // It wraps before leaving the picture.
    const uint64_t last = (c.width - kBoxSize) / kBoxStep - 1;
    // The left edge is the number times the step until the wrap. The last position is therefore
    // one step short of the right edge, and the number after it is back at 0. This equality holds
    // only for widths where width minus box size is a multiple of the step.
    EXPECT_EQ(boxLeft(last), c.width - kBoxSize - kBoxStep);
    EXPECT_EQ(boxLeft(last + 1), 0);
}

// The smallest size allowed is among them, as the layout has the least room there. The larger two
// use 32 blocks in a row where the smaller ones use 16.
INSTANTIATE_TEST_SUITE_P(Sizes, PatternPicture,
                         ::testing::Values(PictureCase{320, 180, 16}, PictureCase{kMinWidth, kMinHeight, 16},
                                           PictureCase{1280, 720, 32}, PictureCase{1920, 1080, 32}));

struct ScaleCase {
    int pictureWidth, pictureHeight;
    int imageWidth, imageHeight;
};

class ScaledReading : public ::testing::TestWithParam<ScaleCase> {};

// A presenter shows the picture scaled to its window: the readers find it at any size.
TEST_P(ScaledReading, ReadsTheNumberAndBarsOfAScaledImage) {
    const ScaleCase c = GetParam();
    I420Image image(c.pictureWidth, c.pictureHeight);
    // The bits of this number mix single alternating bits, pairs and longer runs, so a reader that
    // is off by one block is likely to get another number.
    drawPattern(image, 0xA5C3F00F);

    // The readers are told the size of the original picture, while the size of the scaled image
    // comes with its view. They need both to work out where a block or bar has ended up.
    const nodesim::test::BgrxImage window = nodesim::test::toBgrx(image.view(), c.imageWidth, c.imageHeight);
    EXPECT_EQ(readFrameNumber(window.view, c.pictureWidth, c.pictureHeight),
              std::optional<uint32_t>(0xA5C3F00F));
    // The matrix must be the one the conversion used, because the expected colours are computed
    // from it.
    EXPECT_LE(barError(sampleBars(window.view, c.pictureWidth, c.pictureHeight), ColourMatrix::Bt601Limited),
              kConvertedBarTolerance);

    // This path stays in I420, so it tests scaling alone, with no colour matrix involved.
    const I420Image resized = nodesim::test::scaled(image.view(), c.imageWidth, c.imageHeight);
    EXPECT_EQ(readFrameNumber(resized.view(), c.pictureWidth, c.pictureHeight),
              std::optional<uint32_t>(0xA5C3F00F));
    EXPECT_LE(barError(sampleBars(resized.view(), c.pictureWidth, c.pictureHeight)), kConvertedBarTolerance);
}

// Covers the unscaled case, enlarging and shrinking. The 1000x800 window also changes the shape:
// 320x180 grows by 3.125 across and by about 4.44 down, so a reader using one factor for both
// would miss.
INSTANTIATE_TEST_SUITE_P(Windows, ScaledReading,
                         ::testing::Values(ScaleCase{320, 180, 320, 180}, ScaleCase{320, 180, 1280, 720},
                                           ScaleCase{320, 180, 1000, 800}, ScaleCase{1280, 720, 640, 360},
                                           ScaleCase{1920, 1080, 960, 540}, ScaleCase{640, 360, 1920, 1080}));

TEST(PatternReaders, AnImageWithoutThePictureReadsNoNumber) {
    // Four bytes a pixel at medium grey, which is neither dark nor light enough to count as a bit,
    // so the reader must give no number instead of guessing.
    std::vector<uint8_t> grey(static_cast<size_t>(kWidth) * kHeight * 4, 128);
    EXPECT_EQ(readFrameNumber(BgrxView{grey.data(), kWidth * 4, kWidth, kHeight}, kWidth, kHeight),
              std::nullopt);

    std::vector<uint8_t> black(grey.size(), 0);
    EXPECT_EQ(readFrameNumber(BgrxView{black.data(), kWidth * 4, kWidth, kHeight}, kWidth, kHeight),
              std::optional<uint32_t>(0));  // numbers start at 1, so 0 means no picture

    I420Image image(kWidth, kHeight);
    drawPattern(image, 77);
    EXPECT_EQ(readFrameNumber(image.view(), 641, 360), std::nullopt);  // not a picture size
    EXPECT_EQ(readFrameNumber(I420View{}, kWidth, kHeight), std::nullopt);
    // The buffer itself is large enough and reads as 0 with its proper stride of 1280 bytes. Only
    // the stride of 640 can be the cause of the refusal.
    EXPECT_EQ(readFrameNumber(BgrxView{black.data(), kWidth * 2, kWidth, kHeight}, kWidth, kHeight),
              std::nullopt);  // stride shorter than a row
}

TEST(PatternReaders, RgbOfTheBarsFollowsTheMatrix) {
    // White and black at both ranges; a colour bar differs between the matrices.
    const Rgb white601 = toRgb(kBarColours[0], ColourMatrix::Bt601Limited);
    const Rgb black709 = toRgb(kBarColours[7], ColourMatrix::Bt709Limited);
    const Rgb whiteFull = toRgb(kBarColours[0], ColourMatrix::Bt709Full);
    // White has a luma of 235. Limited range stretches it to (235 - 16) * 255 / 219 = 255, while
    // full range leaves it at 235. The casts to int make a failure print numbers, not characters.
    EXPECT_EQ(int(white601.r), 255);
    EXPECT_EQ(int(black709.g), 0);
    EXPECT_EQ(int(whiteFull.b), 235);
    // These tests rely on the order of kBarColours: white at 0, red at 5 and black at 7.
    const Rgb red601 = toRgb(kBarColours[5], ColourMatrix::Bt601Limited);
    const Rgb red709 = toRgb(kBarColours[5], ColourMatrix::Bt709Limited);
    EXPECT_GE(red601.r, 250);
    EXPECT_LE(red601.g, 5);
    EXPECT_LE(red601.b, 5);
    // Red must differ clearly between the matrices, or comparing bars against the wrong one would
    // go unnoticed.
    EXPECT_GT(std::abs(red601.g - red709.g) + std::abs(red601.b - red709.b), 20);
}

TEST(PatternReaders, PictureSizesAreBounded) {
    struct Size {
        int width, height;
        bool valid;
    };
    // The sizes just outside the limits are off by 2, not 1. They stay even, so only the bound can
    // refuse them and not the rule against odd sizes.
    for (const Size& s : {Size{320, 180, true}, Size{kMinWidth, kMinHeight, true},
                          Size{kMaxWidth, kMaxHeight, true}, Size{321, 180, false}, Size{320, 181, false},
                          Size{kMinWidth - 2, 180, false}, Size{320, kMinHeight - 2, false},
                          Size{kMaxWidth + 2, 720, false}, Size{0, 0, false}, Size{-320, 180, false}}) {
        // A new Error for each size, because a valid size is expected to leave the code at None
        // and an earlier refusal would still show.
        Error error;
        EXPECT_EQ(validPictureSize(s.width, s.height, &error), s.valid) << s.width << "x" << s.height;
        EXPECT_EQ(error.code, s.valid ? ErrorCode::None : ErrorCode::InvalidArgument);
    }
}

TEST(FrameClock, NumbersFromOneAndTimestampsThatKeepGrowing) {
    FrameClock clock(30);
    uint64_t number = 0;
    int64_t timestamp = 0;
    for (uint64_t n = 1; n <= 3; ++n) {
        clock.advance(number, timestamp);
        EXPECT_EQ(number, n);
        // Computed from the frame count, not by adding up rounded steps: 33333, 66666, 100000.
        // Adding 33333 three times would give 99999.
        EXPECT_EQ(timestamp, static_cast<int64_t>(n * 1000000 / 30));
    }
    clock.setFrameRate(60);  // from 100000 µs on, 16666 µs a frame
    clock.advance(number, timestamp);
    EXPECT_EQ(number, 4u);
    EXPECT_EQ(timestamp, 100000 + 16666);
    clock.advance(number, timestamp);
    // The second frame at the new rate is 2 * 1000000 / 60 = 33333 after the change, where two
    // rounded steps would give 33332.
    EXPECT_EQ(timestamp, 100000 + 33333);
    // A rate change counts on from the last timestamp handed out, here 133333. Time therefore
    // neither jumps nor goes back, and the frame number just continues.
    clock.setFrameRate(10);
    clock.advance(number, timestamp);
    EXPECT_EQ(number, 6u);
    EXPECT_EQ(timestamp, 133333 + 100000);
}

// ---------------------------------------------------------------------------------------------------
// Encoding, for both codecs

class Encoding : public ::testing::TestWithParam<Codec> {
protected:
    static void SetUpTestSuite() { quietCodecLogs(); }
};

TEST_P(Encoding, FramesDecodeToTheTestPictureWithIncreasingNumbers) {
    const Codec codec = GetParam();
    auto source = makeSource(smallStream(codec));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->codec(), codec);
    EXPECT_EQ(source->width(), kWidth);
    EXPECT_EQ(source->height(), kHeight);
    const std::vector<EncodedFrame> frames = takeFrames(*source, 30);

    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, i + 1);
        // The first frame is stamped one frame time after zero, 33333 at 30 frames a second.
        EXPECT_EQ(frames[i].timestampUs, static_cast<int64_t>((i + 1) * 1000000 / kFps));
        // Only the first is a key frame (600-frame GOP), and it carries the parameter sets.
        const bool first = i == 0;
        EXPECT_EQ(frames[i].keyFrame, first) << "frame " << frames[i].number;
        // The flag set by the encoder and what the bytes themselves hold are checked separately,
        // so the two cannot drift apart.
        EXPECT_EQ(isKeyFrame(frames[i].data.data(), frames[i].data.size(), codec), first);
        EXPECT_EQ(hasParameterSets(frames[i].data.data(), frames[i].data.size(), codec), first);
        // Each frame is one access unit.
        EXPECT_EQ(splitAccessUnits(frames[i].data.data(), frames[i].data.size(), codec).size(), 1u);
    }
    EXPECT_TRUE(holdsIdr(frames[0], codec));
    EXPECT_EQ(detectCodec(frames[0].data.data(), frames[0].data.size()), std::optional<Codec>(codec));

    TestDecoder decoder(codec);
    ASSERT_TRUE(decoder.opened());
    expectDecodesToPattern(decoder, frames);
}

TEST_P(Encoding, TheMovingPictureSpendsTheBitrateAskedFor) {
    // 640×360, so that x264 has rows enough for its 4 slices.
    const Codec codec = GetParam();
    EncoderSettings settings = smallStream(codec);
    settings.width = 640;
    settings.height = 360;
    settings.bitrateKbps = 1500;
    Error error;
    auto source = PatternSource::create(settings, error, PatternMode::moving);
    ASSERT_TRUE(source) << error.text;
    // Two seconds of video, so that the large key frame at the start weighs less in the average.
    const std::vector<EncodedFrame> frames = takeFrames(*source, 2 * kFps);
    size_t bytes = 0;
    int keyFrames = 0;
    for (const EncodedFrame& frame : frames) {
        bytes += frame.data.size();
        keyFrames += frame.keyFrame ? 1 : 0;
        int slices = 0;
        // Counts picture slices only: types 1 and 5 in H.264, and the types below 32 in H.265,
        // where the higher ones are parameter sets, SEI and the like.
        for (int type : sliceTypes(frame, codec))
            slices += (codec == Codec::H264 ? type == 1 || type == 5 : type < 32) ? 1 : 0;
        EXPECT_EQ(slices, codec == Codec::H264 ? 4 : 1) << "frame " << frame.number;
    }
    EXPECT_EQ(keyFrames, 1) << "one IDR, then P-frames only";
    // Bits per frame times frames per second. At exactly 1500 kbit/s the 60 frames hold 375000
    // bytes: 375000 * 8 * 30 / 60 / 1000 = 1500. The bound below then allows 1275 to 1725.
    const double kbps = double(bytes) * 8 * kFps / double(frames.size()) / 1000;
    RecordProperty("kbps", std::to_string(kbps));
    EXPECT_NEAR(kbps, settings.bitrateKbps, 0.15 * settings.bitrateKbps);
    // Its strip and bars still read after coding.
    TestDecoder decoder(codec);
    // Each frame is decoded although only the last picture is checked, since a P-frame needs the
    // frames before it.
    for (const EncodedFrame& frame : frames) {
        ASSERT_EQ(decoder.decode(frame.data), TestDecoder::Result::Picture) << "frame " << frame.number;
    }
    EXPECT_EQ(readFrameNumber(decoder.picture(), settings.width, settings.height),
              std::optional<uint32_t>(frames.back().number));
    EXPECT_LE(barError(sampleBars(decoder.picture(), settings.width, settings.height, PatternMode::moving)),
              kConvertedBarTolerance);
}

TEST_P(Encoding, AKeyFrameRequestMakesTheNextFrameAnIdrADecoderCanStartAt) {
    const Codec codec = GetParam();
    auto source = makeSource(smallStream(codec));
    ASSERT_TRUE(source);
    std::vector<EncodedFrame> frames = takeFrames(*source, 8);
    // The request holds for one frame. Eight frames are out already, so it falls on number 9, and
    // the two after it must be ordinary frames again.
    source->requestKeyFrame();
    const std::vector<EncodedFrame> after = takeFrames(*source, 3);

    const EncodedFrame& requested = after[0];
    EXPECT_EQ(requested.number, 9u);
    EXPECT_TRUE(requested.keyFrame);
    EXPECT_TRUE(holdsIdr(requested, codec));
    EXPECT_TRUE(hasParameterSets(requested.data.data(), requested.data.size(), codec));
    EXPECT_FALSE(after[1].keyFrame);
    EXPECT_FALSE(after[2].keyFrame);

    // A decoder that joins at the requested frame shows it and those after it.
    TestDecoder joining(codec);
    // This decoder has seen none of the first eight frames, so it works only if the requested
    // frame brings its own parameter sets and refers to nothing earlier.
    expectDecodesToPattern(joining, after);
}

// The test picture is too plain to need many bits at any rate, so the rate is shown on noise.
TEST_P(Encoding, ABitrateChangeTakesEffectAtTheNextPicture) {
    const Codec codec = GetParam();
    EncoderSettings settings = smallStream(codec);
    settings.bitrateKbps = 200;
    Error error;
    auto encoder = Encoder::create(settings, error);
    ASSERT_TRUE(encoder) << error.text;

    I420Image noise(kWidth, kHeight);
    uint32_t seed = 12345;
    std::vector<EncodedFrame> frames(40);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == 20)
            encoder->setBitrate(8000);
        // Writes all three planes through the luma pointer, which relies on them lying one after
        // the other in memory: 320 * 180 * 3 / 2 = 86400 bytes.
        for (size_t p = 0; p < size_t{kWidth} * kHeight * 3 / 2; ++p) {
            // A linear congruential generator with a fixed start, so each run codes the same
            // noise. The top byte is used because the low bits of such a generator repeat quickly.
            // The seed runs on from frame to frame, so no frame can be predicted from the last.
            seed = seed * 1664525u + 1013904223u;
            noise.y()[p] = static_cast<uint8_t>(seed >> 24);
        }
        ASSERT_TRUE(encoder->encode(noise, frames[i].data, frames[i].keyFrame, error)) << error.text;
    }
    EXPECT_EQ(encoder->settings().bitrateKbps, 8000);
    // Both ranges start some frames after the beginning or the change, to give the rate control
    // time to settle. The bitrate rises 40 times, but only a factor of 3 is asked for, which
    // leaves room for the codec's limits.
    const double low = meanSize(frames, 5, 20);
    const double high = meanSize(frames, 30, 40);
    EXPECT_GT(high, 3 * low) << "low " << low << " high " << high;
    // libx264 changes its rate as it runs; libx265 starts anew with an IDR.
    EXPECT_EQ(frames[20].keyFrame, codec == Codec::H265);
    for (size_t i = 21; i < frames.size(); ++i)
        EXPECT_FALSE(frames[i].keyFrame) << i;

    // A rate that is too low is raised to the minimum, not refused. The settings are read after
    // another encode because the change is applied with the next picture. Reusing frames[0] does
    // no harm, as the sizes were evaluated above.
    encoder->setBitrate(1);
    ASSERT_TRUE(encoder->encode(noise, frames[0].data, frames[0].keyFrame, error)) << error.text;
    EXPECT_EQ(encoder->settings().bitrateKbps, kMinBitrateKbps);
}

TEST_P(Encoding, AFrameRateChangeKeepsNumbersAndTimestampsGoing) {
    const Codec codec = GetParam();
    auto source = makeSource(smallStream(codec));
    ASSERT_TRUE(source);
    std::vector<EncodedFrame> frames = takeFrames(*source, 6);
    source->setFrameRate(60);
    EXPECT_EQ(source->frameRate(), 60);
    const std::vector<EncodedFrame> later = takeFrames(*source, 6);
    frames.insert(frames.end(), later.begin(), later.end());

    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, frames[i - 1].number + 1);
        const int64_t step = frames[i].timestampUs - frames[i - 1].timestampUs;
        // Index 6 is the first frame at the new rate. The tolerance of 1 covers truncation: from
        // 200000 the stamps go to 216666 and 233333, which are steps of 16666 and 16667.
        EXPECT_NEAR(step, i < 6 ? 33333 : 16667, 1) << "frame " << frames[i].number;
    }
    TestDecoder decoder(codec);
    // One decoder takes the frames from before and after the change, so the stream must stay
    // decodable across it.
    expectDecodesToPattern(decoder, frames);
}

TEST_P(Encoding, AMissingEncoderIsReportedByName) {
    EncoderSettings settings = smallStream(GetParam());
    settings.encoder = "libx26x-not-built";
    Error error;
    EXPECT_FALSE(PatternSource::create(settings, error));
    EXPECT_EQ(error.code, ErrorCode::EncoderMissing);
    EXPECT_EQ(error.encoder, "libx26x-not-built");
    EXPECT_NE(error.text.find("libx26x-not-built"), std::string::npos) << error.text;
}

TEST_P(Encoding, BadSettingsAndPicturesAreRefused) {
    const Codec codec = GetParam();
    struct Bad {
        int width, height, fps, kbps;
    };
    // Each entry spoils one value and leaves the others as smallStream has them, so the refusal
    // can be traced to that value.
    for (const Bad& bad : {Bad{321, 180, 30, 1000}, Bad{320, 180, 0, 1000}, Bad{320, 180, kMaxFps + 1, 1000},
                           Bad{320, 180, 30, 0}, Bad{8192, 180, 30, 1000}}) {
        EncoderSettings settings = smallStream(codec);
        settings.width = bad.width;
        settings.height = bad.height;
        settings.fps = bad.fps;
        settings.bitrateKbps = bad.kbps;
        Error error;
        EXPECT_FALSE(Encoder::create(settings, error));
        EXPECT_EQ(error.code, ErrorCode::InvalidArgument) << error.text;
    }

    Error error;
    auto encoder = Encoder::create(smallStream(codec), error);
    ASSERT_TRUE(encoder) << error.text;
    // A valid picture size in itself, refused only because it differs from the size the encoder
    // was created with.
    I420Image wrongSize(640, 360);
    drawPattern(wrongSize, 1);
    std::vector<uint8_t> unit;
    bool key = false;
    EXPECT_FALSE(encoder->encode(wrongSize, unit, key, error));
    EXPECT_EQ(error.code, ErrorCode::InvalidArgument);
}

// The codec's name becomes part of the test name, so codecName may return only letters, digits and
// underscores, and a different name for each codec.
INSTANTIATE_TEST_SUITE_P(Codecs, Encoding, ::testing::Values(Codec::H264, Codec::H265),
                         [](const auto& info) { return std::string(codecName(info.param)); });

// ---------------------------------------------------------------------------------------------------
// Annex-B streams

class AnnexB : public ::testing::TestWithParam<Codec> {
protected:
    static void SetUpTestSuite() { quietCodecLogs(); }
    void TearDown() override { std::filesystem::remove(path); }
    // GetParam() can be used here because the parameter is set before the fixture is built. The
    // tests of one codec share this path, one after the other, and TearDown clears it in between.
    std::string path = tempPath(std::string(codecName(GetParam())) + ".annexb");
};

TEST_P(AnnexB, TheReaderGivesBackEachWrittenAccessUnit) {
    const Codec codec = GetParam();
    EncoderSettings settings = smallStream(codec);
    settings.threads = 4;  // several slices a picture for H.264
    auto source = makeSource(settings);
    ASSERT_TRUE(source);
    std::vector<EncodedFrame> frames = takeFrames(*source, 10);
    source->requestKeyFrame();
    const std::vector<EncodedFrame> later = takeFrames(*source, 10);
    frames.insert(frames.end(), later.begin(), later.end());
    if (codec == Codec::H264) {
        const std::vector<int> types = sliceTypes(frames[3], codec);
        // Type 1 is a slice of an ordinary H.264 picture. More than one of them makes sure that
        // the reader is tested on frames it could wrongly split between slices.
        EXPECT_GT(std::count(types.begin(), types.end(), 1), 1) << "expected several slices";
    }

    std::vector<std::vector<uint8_t>> units;
    for (const EncodedFrame& frame : frames)
        units.push_back(frame.data);
    Error error;
    ASSERT_TRUE(writeAnnexBFile(path, units, error)) << error.text;

    AnnexBReader reader;
    ASSERT_TRUE(reader.open(path, error)) << error.text;
    EXPECT_EQ(reader.codec(), codec);
    ASSERT_EQ(reader.count(), units.size());
    std::vector<uint8_t> unit;
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(reader.next(unit));
        // The bytes must be equal, start codes included. This also shows that the parameter sets
        // in the middle of the file went to the key frame after them and not to the frame before.
        EXPECT_EQ(unit, units[i]) << "access unit " << i;
    }
    EXPECT_FALSE(reader.next(unit));
    reader.rewind();
    ASSERT_TRUE(reader.next(unit));
    EXPECT_EQ(unit, units[0]);
}

TEST_P(AnnexB, AFileSourcePlaysTheFileOverAndOverWithItsOwnSize) {
    const Codec codec = GetParam();
    auto source = makeSource(smallStream(codec));
    ASSERT_TRUE(source);
    const std::vector<EncodedFrame> frames = takeFrames(*source, 5);
    std::vector<std::vector<uint8_t>> units;
    for (const EncodedFrame& frame : frames)
        units.push_back(frame.data);
    Error error;
    ASSERT_TRUE(writeAnnexBFile(path, units, error)) << error.text;

    // The rate is given by the caller, while codec and size have to be found in the stream.
    auto file = FileSource::open(path, 25, error);
    ASSERT_TRUE(file) << error.text;
    EXPECT_EQ(file->codec(), codec);
    EXPECT_EQ(file->width(), kWidth);
    EXPECT_EQ(file->height(), kHeight);
    // Twelve frames from a file of five: two full rounds and two frames more, with key frames at
    // indexes 0, 5 and 10. Number and timestamp go on growing across the rounds even though the
    // bytes repeat.
    const std::vector<EncodedFrame> played = takeFrames(*file, 12);
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i].number, i + 1);
        EXPECT_EQ(played[i].timestampUs, static_cast<int64_t>((i + 1) * 1000000 / 25));
        EXPECT_EQ(played[i].data, units[i % units.size()]);
        EXPECT_EQ(played[i].keyFrame, i % units.size() == 0);
    }
}

TEST_P(AnnexB, ACutFrameGivesNoPictureAndTheNextKeyFrameRecovers) {
    const Codec codec = GetParam();
    auto source = makeSource(smallStream(codec));
    ASSERT_TRUE(source);
    std::vector<EncodedFrame> frames = takeFrames(*source, 6);
    source->requestKeyFrame();
    const std::vector<EncodedFrame> later = takeFrames(*source, 3);

    TestDecoder decoder(codec);
    // Leaves out the sixth frame, which follows in its cut form, so the decoder is in step up to
    // the damage.
    expectDecodesToPattern(decoder, {frames.begin(), frames.begin() + 5});
    const std::vector<uint8_t> cut = cutAccessUnit(frames[5].data, codec);
    EXPECT_LT(cut.size(), frames[5].data.size());
    // Any result but a picture will do, be it an error or no output. The frames after it start
    // with the requested key frame, so they must decode without a new decoder.
    EXPECT_NE(decoder.decode(cut), TestDecoder::Result::Picture);
    expectDecodesToPattern(decoder, later);

    // A cut key frame keeps its parameter sets but gives no picture either.
    const std::vector<uint8_t> cutKey = cutAccessUnit(frames[0].data, codec);
    EXPECT_TRUE(hasParameterSets(cutKey.data(), cutKey.size(), codec));
    TestDecoder fresh(codec);
    EXPECT_NE(fresh.decode(cutKey), TestDecoder::Result::Picture);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AnnexB, ::testing::Values(Codec::H264, Codec::H265),
                         [](const auto& info) { return std::string(codecName(info.param)); });

TEST(AnnexBFiles, UnreadableFilesAreRefused) {
    const std::string garbage = tempPath("garbage.annexb");
    const std::string empty = tempPath("empty.annexb");
    {
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete on disk before a reader opens them.
        std::ofstream(garbage, std::ios::binary) << std::string(1000, '\x5a');
        std::ofstream(empty, std::ios::binary);
    }
    struct Case {
        std::string path;
        ErrorCode code;
    };
    // A path that cannot be read as a file is told apart from a file whose content is no stream.
    // An empty file belongs to the second kind.
    for (const Case& c : {Case{tempPath("missing.annexb"), ErrorCode::FileError},
                          Case{std::filesystem::temp_directory_path().string(), ErrorCode::FileError},
                          Case{garbage, ErrorCode::InvalidStream}, Case{empty, ErrorCode::InvalidStream}}) {
        AnnexBReader reader;
        Error error;
        EXPECT_FALSE(reader.open(c.path, error)) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path << ": " << error.text;
        EXPECT_NE(error.text.find(c.path), std::string::npos) << error.text;
        Error sourceError;
        EXPECT_FALSE(FileSource::open(c.path, 30, sourceError));
        EXPECT_EQ(sourceError.code, c.code);
    }
    std::filesystem::remove(garbage);
    std::filesystem::remove(empty);
}

TEST(AnnexBFiles, AccessUnitsSplitAtNewPicturesAndLeadingUnits) {
    // H.264: SPS, PPS, IDR slice (first_mb 0), a second slice of it, then a P slice of the next picture,
    // then an SEI and a P slice of a third picture.
    const std::vector<uint8_t> stream = {
        0, 0, 0, 1,    0x67, 0x42, 0x00, 0x1e,  // SPS
        0, 0, 0, 1,    0x68, 0xce, 0x38, 0x80,  // PPS
        0, 0, 0, 1,    0x65, 0x88, 0x84, 0x21,  // IDR, first_mb 0
        0, 0, 1, 0x65, 0x44, 0x21, 0x10,        // IDR, a later slice (first bit 0)
        0, 0, 0, 1,    0x41, 0x9a, 0x02,        // P, new picture
        0, 0, 0, 1,    0x06, 0x05, 0x01, 0x80,  // SEI
        0, 0, 0, 1,    0x41, 0x9a, 0x04,        // P, new picture
    };
    // In H.264 a slice whose first bit after the NAL header is 1 has first_mb 0 and starts a
    // picture: 0x88 and 0x9a do, 0x44 does not. The first unit is thus 8 + 8 + 8 + 7 = 31 bytes
    // long.
    const std::vector<Span> spans = splitAccessUnits(stream.data(), stream.size(), Codec::H264);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].offset, 0u);
    EXPECT_EQ(spans[0].size, 31u);
    EXPECT_EQ(spans[1].offset, 31u);
    EXPECT_EQ(spans[1].size, 7u);
    // The third unit starts at the SEI, not at the slice behind it, because an SEI that follows a
    // slice belongs to the next picture.
    EXPECT_EQ(spans[2].offset, 38u);
    EXPECT_EQ(spans[2].offset + spans[2].size, stream.size());
    EXPECT_EQ(detectCodec(stream.data(), stream.size()), std::optional<Codec>(Codec::H264));
    const std::vector<NalUnit> nals = nalUnits(stream.data(), stream.size(), Codec::H264);
    ASSERT_EQ(nals.size(), 7u);
    EXPECT_EQ(nals[3].type, 5);
    // A NAL unit's offset points behind its start code, while a span includes it. The second IDR
    // slice has its three-byte start code at 24, so the unit itself begins at 27.
    EXPECT_EQ(nals[3].offset, 27u);
    EXPECT_EQ(nals[3].size, 4u);
}
