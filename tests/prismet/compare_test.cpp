// The picture comparison over libyuv: identical pictures, failures, buffers that are too short.
#include <gtest/gtest.h>

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <vector>

#include "prismet/log.h"
#include "prismet/ssim.h"
#include "prismet_test_support.h"

namespace {

using diagnose::GraphicsCompare;
using prismet_test::LogCapture;

// A small picture with structure in every 8 × 8 window.
std::vector<uint8_t> texturedPicture(uint32_t width, uint32_t height) {
    // Four bytes per pixel with no padding between rows. The cast to size_t comes first so that
    // the product isn't computed in 32 bits.
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
            // Each channel follows its own pattern and wraps at 256: the pixel x = 7, y = 0 gets
            // 259 & 0xFF = 3 here, 35 in the next byte and 63 in the third.
            p[0] = uint8_t((x * 37 + y * 11) & 0xFF);
            p[1] = uint8_t((x * 5 + y * 23) & 0xFF);
            p[2] = uint8_t((x ^ y) * 9 & 0xFF);
            p[3] = 255;
        }
    }
    return bgra;
}

// NV12 made from the picture's own I420, so both sides of the comparison are the same I420.
std::vector<uint8_t> ownFrame(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    const size_t n = size_t(width) * height;
    // Chroma has half the size in both directions, rounded up so that an odd last column or row
    // keeps a sample: 33 × 17 gives 17 × 9.
    const uint32_t cw = (width + 1) / 2;
    const uint32_t ch = (height + 1) / 2;
    std::vector<uint8_t> y(n), u(size_t(cw) * ch), v(size_t(cw) * ch);
    // libyuv names ARGB after the little-endian word, which in memory is the byte order B, G, R, A
    // of the picture.
    libyuv::ARGBToI420(bgra.data(), int(width) * 4, y.data(), int(width), u.data(), int(cw), v.data(), int(cw),
                       int(width), int(height));
    // The luma plane is followed by interleaved U and V pairs: for 33 × 17 that is 561 + 17 * 9 *
    // 2 = 867 bytes.
    std::vector<uint8_t> nv12(n + size_t(cw) * ch * 2);
    // The stride of the interleaved plane is cw * 2, which is 34 for a width of 33, so the luma
    // width can't be used for it.
    libyuv::I420ToNV12(y.data(), int(width), u.data(), int(cw), v.data(), int(cw), nv12.data(), int(width),
                       nv12.data() + n, int(cw) * 2, int(width), int(height));
    return nv12;
}

TEST(GraphicsCompare, AFrameMadeFromThePicturesOwnI420IsIdentical) {
    // The second size is odd in both directions and tests the rounding of the chroma planes.
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{64, 32}, {33, 17}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const std::vector<uint8_t> picture = texturedPicture(width, height);
        const std::vector<uint8_t> frame = ownFrame(picture, width, height);
        // With no error at all PSNR would be infinite; 128 is the finite value given for identical
        // pictures.
        EXPECT_DOUBLE_EQ(GraphicsCompare::getPSNR(picture, frame, width, height), 128.0);
        // Exact comparison works because both sides come from the same conversion, which leaves no
        // rounding difference.
        EXPECT_EQ(GraphicsCompare::getMSSIM(picture, frame, width, height), (std::vector<double>{1.0, 1.0, 1.0}));
    }
}

TEST(GraphicsCompare, APictureOtherThanTheFramesScoresLowerWithThreeEqualValues) {
    const std::vector<uint8_t> picture = texturedPicture(64, 32);
    // A flat grey frame has no structure to share with the textured picture, so the similarity
    // must fall well below 1.
    const std::vector<uint8_t> frame = prismet_test::toNv12(prismet_test::flatPicture(64, 32, 90, 90, 90), 64, 32);
    const std::vector<double> s = GraphicsCompare::getMSSIM(picture, frame, 64, 32);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_LT(s[0], 0.5);
    // The three values are one score repeated, not a score for each channel.
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[1], s[2]);
    const double psnr = GraphicsCompare::getPSNR(picture, frame, 64, 32);
    // Above zero matters, since 0.0 is also the value for a failed conversion.
    EXPECT_GT(psnr, 0.0);
    EXPECT_LT(psnr, 20.0);
}

TEST(GraphicsCompare, AFailedConversionGivesTheFailureValueAndItsLine) {
    const uint32_t w = 64;
    const uint32_t h = 32;
    const std::vector<uint8_t> picture = texturedPicture(w, h);
    const std::vector<uint8_t> frame = ownFrame(picture, w, h);
    struct Case {
        const char* name;
        std::vector<uint8_t> picture;
        std::vector<uint8_t> frame;
        uint32_t width;
        uint32_t height;
        const char* line;
    };
    // The picture is converted before the frame, so sizes that fit neither buffer are reported
    // with the bgra line: 128 × 64 would need 32768 bytes and the picture has 8192. One missing
    // byte is enough to fail, so lengths are checked before libyuv reads.
    const Case cases[] = {
        {"empty picture", {}, frame, w, h, "bgra to i420 failed"},
        {"empty frame", picture, {}, w, h, "nv12 to i420 failed"},
        {"picture a byte short", std::vector<uint8_t>(picture.begin(), picture.end() - 1), frame, w, h,
         "bgra to i420 failed"},
        {"frame a byte short", picture, std::vector<uint8_t>(frame.begin(), frame.end() - 1), w, h,
         "nv12 to i420 failed"},
        {"no width", picture, frame, 0, h, "bgra to i420 failed"},
        {"no height", picture, frame, w, 0, "bgra to i420 failed"},
        {"a size past the buffers", picture, frame, w * 2, h * 2, "bgra to i420 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each call gets its own capture, so the single expected record can't come from the
            // other function.
            LogCapture log;
            EXPECT_EQ(GraphicsCompare::getPSNR(c.picture, c.frame, c.width, c.height), 0.0);
            ASSERT_EQ(log.records().size(), 1u);
            EXPECT_EQ(log.records()[0].message, c.line);
            EXPECT_EQ(log.records()[0].type, diagnose::kLogError);
            EXPECT_EQ(log.records()[0].function, "diagnose::GraphicsCompare::getPSNR");
            EXPECT_EQ(log.records()[0].file, "ssim.cpp");
        }
        {
            LogCapture log;
            // A failure still gives three values, so a caller may index the result without
            // checking its size.
            EXPECT_EQ(GraphicsCompare::getMSSIM(c.picture, c.frame, c.width, c.height),
                      (std::vector<double>{0.0, 0.0, 0.0}));
            ASSERT_EQ(log.records().size(), 1u);
            EXPECT_EQ(log.records()[0].message, c.line);
            // The same message is written by both functions; only the function name tells which
            // comparison failed.
            EXPECT_EQ(log.records()[0].function, "diagnose::GraphicsCompare::getMSSIM");
        }
    }
}

}  // namespace
