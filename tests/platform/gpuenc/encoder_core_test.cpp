// The stand-in runtimes' coding: the BT.709 conversion, one access unit a picture, IDRs on request,
// the reported QP and SATD, rate changes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "gpu/compute_pool.h"
#include "gpuenc/encoder_core.h"

namespace {

using gpuenc::Codec;
using gpuenc::CodedPicture;
using gpuenc::CoreEncoder;
using gpuenc::CoreSettings;

// Both sides are multiples of 16 and of 32, so the block grids used further down fit without a
// partial block: 10 × 6 or 5 × 3.
constexpr uint32_t kW = 160;
constexpr uint32_t kH = 96;

// BGRA with a gradient and a moving square, so that pictures differ.
std::vector<uint8_t> picture(int n) {
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* p = &bgra[(size_t(y) * kW + x) * 4];
            // The square is 32 pixels wide and moves 4 to the right with each picture: columns 10
            // to 41 in picture 0, 30 to 61 in picture 5.
            const bool square = x >= uint32_t(10 + 4 * n) && x < uint32_t(42 + 4 * n) && y >= 20 && y < 52;
            // The gradients stay within a byte at this size, at most 159, 190 and 127, so they
            // never wrap into a hard edge.
            p[0] = square ? 240 : uint8_t(x);
            p[1] = square ? 30 : uint8_t(y * 2);
            p[2] = uint8_t((x + y) / 2);
            p[3] = 255;
        }
    }
    return bgra;
}

CoreSettings settings(Codec codec) {
    CoreSettings s;
    s.codec = codec;
    s.width = kW;
    s.height = kH;
    s.fpsNum = 30;
    s.bitrate = 150000;  // tight enough that the rate control works above QP 0
    return s;
}

// Decodes one unit alone with FFmpeg's own decoder; the luma plane, or empty.
class Decoder {
public:
    explicit Decoder(Codec codec) {
        const AVCodec* found = avcodec_find_decoder(codec == Codec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        context_ = avcodec_alloc_context3(found);
        // Asks the decoder to give out a picture without holding it back for reordering, as
        // decode() expects one picture for each unit.
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(context_, found, nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~Decoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // Returns true when this unit gives a picture without any later input. A decoder that still
    // wants more data reports an error code from the receive call, which counts as false here. The
    // state carries over between calls, so units that refer to earlier ones must come in order.
    bool decode(const std::vector<uint8_t>& unit) {
        // Allocates the data with the zeroed padding FFmpeg's readers need past the end, which the
        // vector's own memory does not have.
        av_new_packet(packet_, int(unit.size()));
        std::copy(unit.begin(), unit.end(), packet_->data);
        const int sent = avcodec_send_packet(context_, packet_);
        // The decoder keeps its own reference to the data, so the packet can be emptied at once
        // and used for the next unit.
        av_packet_unref(packet_);
        return sent >= 0 && avcodec_receive_frame(context_, frame_) >= 0;
    }
    // The picture stays valid until the next decode() call, which reuses the same frame.
    const AVFrame* frame() const { return frame_; }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

TEST(EncoderCore, TheConversionIsBt709LimitedRange) {
    struct Case {
        uint8_t r, g, b;
    };
    const Case colours[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 120, 40}};
    gpu::ComputePool pool;
    for (const Case& c : colours) {
        std::vector<uint8_t> bgra(16 * 4 * 4);
        for (size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i] = c.b;
            bgra[i + 1] = c.g;
            bgra[i + 2] = c.r;
            bgra[i + 3] = 255;
        }
        // One flat colour over 16 × 4 pixels: 64 luma samples, and 8 × 2 = 16 samples in each
        // chroma plane. Averaging over a flat area changes nothing, so the first sample is enough
        // to check.
        std::vector<uint8_t> y(64), u(16), v(16);
        gpuenc::bgraToI420Bt709(&pool, bgra.data(), 64, 16, 4, y.data(), u.data(), v.data());
        // Luma covers 16 to 235 and chroma 16 to 240 around 128. The chroma divisors are 2 × (1 -
        // 0.0722) and 2 × (1 - 0.2126). Pure red gives Y = 62.6, U = 102.3 and V = 240; the
        // tolerance of 1 leaves room for integer arithmetic.
        const double ey = 16 + 219 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255;
        const double eu = 128 + 224 * (c.b - (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b)) / 1.8556 / 255;
        const double ev = 128 + 224 * (c.r - (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b)) / 1.5748 / 255;
        EXPECT_NEAR(y[0], ey, 1.0) << int(c.r) << " " << int(c.g) << " " << int(c.b);
        EXPECT_NEAR(u[0], eu, 1.0);
        EXPECT_NEAR(v[0], ev, 1.0);
    }
}

TEST(EncoderCore, EachPictureIsOneDecodableUnitWithIdrsOnRequest) {
    for (Codec codec : {Codec::h264, Codec::h265}) {
        SCOPED_TRACE(codec == Codec::h264 ? "h264" : "h265");
        std::string error;
        std::unique_ptr<CoreEncoder> encoder = CoreEncoder::create(settings(codec), &error);
        ASSERT_TRUE(encoder) << error;
        // One decoder takes the whole sequence, because the pictures between the IDRs refer back
        // to earlier ones.
        Decoder decoder(codec);
        std::vector<bool> idr;
        for (int n = 0; n < 6; ++n) {
            CodedPicture coded;
            const std::vector<uint8_t> bgra = picture(n);
            ASSERT_TRUE(encoder->encode(bgra.data(), kW * 4, n == 4, nullptr, 0, 0, &coded, &error)) << error;
            ASSERT_FALSE(coded.bytes.empty());
            EXPECT_TRUE(decoder.decode(coded.bytes)) << "picture " << n << " alone";
            EXPECT_GE(coded.averageQp, 1u);
            EXPECT_LE(coded.averageQp, 51u);
            EXPECT_GT(coded.satd, 0u);
            idr.push_back(coded.idr);
        }
        // Picture 0 is an IDR without being asked for, picture 4 because it was requested, and no
        // others appear by themselves.
        EXPECT_EQ(idr, (std::vector<bool>{true, false, false, false, true, false}));
        // The decoder learns both values from the stream, so this checks that the encoder writes
        // its colour description there. FFmpeg's name for limited range is MPEG.
        EXPECT_EQ(decoder.frame()->colorspace, AVCOL_SPC_BT709);
        EXPECT_EQ(decoder.frame()->color_range, AVCOL_RANGE_MPEG);

        // The same picture again: nothing changed since the last one.
        CodedPicture still;
        // Equals the last picture of the loop, n = 5, so the reported SATD has to be 0.
        const std::vector<uint8_t> last = picture(5);
        ASSERT_TRUE(encoder->encode(last.data(), kW * 4, false, nullptr, 0, 0, &still, &error));
        EXPECT_EQ(still.satd, 0u);
    }
}

TEST(EncoderCore, ARateChangeKeepsTheH264EncoderAndRestartsTheH265One) {
    for (Codec codec : {Codec::h264, Codec::h265}) {
        std::string error;
        std::unique_ptr<CoreEncoder> encoder = CoreEncoder::create(settings(codec), &error);
        ASSERT_TRUE(encoder);
        CodedPicture coded;
        const std::vector<uint8_t> bgra = picture(0);
        ASSERT_TRUE(encoder->encode(bgra.data(), kW * 4, false, nullptr, 0, 0, &coded, &error));
        CoreSettings faster = settings(codec);
        faster.bitrate = 2000000;
        ASSERT_TRUE(encoder->reconfigure(faster, &error));
        ASSERT_TRUE(encoder->encode(bgra.data(), kW * 4, false, nullptr, 0, 0, &coded, &error));
        // No IDR was requested, so one here comes from a restarted encoder: H.265 restarts for a
        // new bitrate, H.264 goes on with its references.
        EXPECT_EQ(coded.idr, codec == Codec::h265);
        CoreSettings slower = faster;
        slower.fpsNum = 15;
        ASSERT_TRUE(encoder->reconfigure(slower, &error));
        ASSERT_TRUE(encoder->encode(bgra.data(), kW * 4, false, nullptr, 0, 0, &coded, &error));
        EXPECT_TRUE(coded.idr) << "a new frame rate starts a new encoder";
        CoreSettings bad = slower;
        bad.minQp = 40;
        bad.maxQp = 20;
        EXPECT_FALSE(encoder->reconfigure(bad, &error));
        EXPECT_EQ(encoder->settings().fpsNum, 15u) << "the running settings stay";
    }
}

// The luma PSNR of columns [from, to) of a decoded picture against the source's own I420.
double lumaPsnr(const AVFrame* frame, const std::vector<uint8_t>& luma, uint32_t from, uint32_t to) {
    double sse = 0;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = from; x < to; ++x) {
            // The decoder's rows may be longer than the picture, so they are stepped by linesize,
            // while the source luma is packed at the picture width.
            const double d = double(frame->data[0][size_t(frame->linesize[0]) * y + x]) - luma[size_t(y) * kW + x];
            sse += d * d;
        }
    }
    const double mse = sse / (double(kH) * (to - from));
    // Equal planes would divide by zero, so they count as 100 dB. A mean squared error of 1 gives
    // about 48.1 dB.
    return mse == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(EncoderCore, QpOffsetsCodeTheirBlocksCoarser) {
    for (Codec codec : {Codec::h264, Codec::h265}) {
        SCOPED_TRACE(codec == Codec::h264 ? "h264" : "h265");
        CoreSettings s = settings(codec);
        s.qpOffsets = true;
        s.bitrate = 400000;
        // The offset map has one entry for each 16 × 16 block in H.264 and each 32 × 32 block in
        // H.265, row by row, rounded up at the edges.
        const uint32_t block = codec == Codec::h264 ? 16 : 32;
        const uint32_t cols = (kW + block - 1) / block;
        const uint32_t rows = (kH + block - 1) / block;
        // The left half of the blocks 12 QP steps coarser, the right half as it is.
        std::vector<int8_t> offsets(size_t(cols) * rows, 0);
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < cols / 2; ++x) {
                offsets[size_t(y) * cols + x] = 12;
            }
        }
        const std::vector<uint8_t> bgra = picture(0);
        std::vector<uint8_t> luma(size_t(kW) * kH), u(size_t(kW) * kH / 4), v(size_t(kW) * kH / 4);
        // The reference luma comes from the same conversion, so the PSNR measures what the coding
        // lost and not the colour conversion.
        gpuenc::bgraToI420Bt709(nullptr, bgra.data(), kW * 4, kW, kH, luma.data(), u.data(), v.data());
        // The pixel column where the offsets end: 5 × 16 = 80 for H.264. With 5 columns in H.265
        // the left part is 2 × 32 = 64 wide and the right part 96.
        const uint32_t middle = cols / 2 * block;
        double gap[2] = {};  // right half's PSNR minus the left half's, without and with offsets
        for (int withOffsets = 0; withOffsets < 2; ++withOffsets) {
            std::string error;
            // A new encoder for each run, so both code the same first picture from the same state
            // and differ in the offsets alone.
            std::unique_ptr<CoreEncoder> encoder = CoreEncoder::create(s, &error);
            ASSERT_TRUE(encoder) << error;
            CodedPicture coded;
            ASSERT_TRUE(encoder->encode(bgra.data(), kW * 4, false, withOffsets ? offsets.data() : nullptr, cols, rows,
                                        &coded, &error));
            Decoder decoder(codec);
            ASSERT_TRUE(decoder.decode(coded.bytes));
            gap[withOffsets] = lumaPsnr(decoder.frame(), luma, middle, kW) - lumaPsnr(decoder.frame(), luma, 0, middle);
        }
        // The halves differ in content, so their PSNR differs even without offsets. Comparing the
        // two gaps cancels that out and leaves the effect of the offsets, which must exceed 2 dB.
        EXPECT_GT(gap[1], gap[0] + 2.0) << gap[0] << " " << gap[1];
    }
}

TEST(EncoderCore, SettingsOutOfRangeAreRefused) {
    struct Case {
        const char* name;
        uint32_t width, height, fps, minQp, maxQp;
    };
    // Each case breaks one rule and keeps the other values acceptable, so a refusal points at the
    // rule named in the first column.
    const Case cases[] = {{"odd width", 161, 96, 30, 0, 0}, {"too small", 8, 8, 30, 0, 0},
                          {"no frame rate", 160, 96, 0, 0, 0}, {"limits crossed", 160, 96, 30, 30, 20},
                          {"QP past 51", 160, 96, 30, 0, 60}};
    for (const Case& c : cases) {
        CoreSettings s = settings(Codec::h264);
        s.width = c.width;
        s.height = c.height;
        s.fpsNum = c.fps;
        s.minQp = c.minQp;
        s.maxQp = c.maxQp;
        std::string error;
        EXPECT_FALSE(CoreEncoder::create(s, &error)) << c.name;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
