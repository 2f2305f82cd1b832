/*
 * Feeds H.264 and H.265 access units to four decoders, the DXVA2 and D3D11VA ones and a deprecated
 * form of both, and checks pictures, serial numbers and log lines. A test builds a DecoderRig,
 * which brings up the renderer and window, then calls init and passes one access unit to decode at
 * a time. Decode answers with the picture's serial, or −1, and that serial is the key for
 * frontFrame, popFrame and mapToMemory. Streams carry a frame number in their pixels, so a test
 * can tell which frame really landed in a slot. The FFmpeg log callback, hardware list, adapter
 * table and faults are shared by the process: the adapter table is set before the rig is built,
 * and device faults after it.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoder_test_support.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/hw_config.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "media.h"
#include "video/presenter/decoder/decoder_core.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"

namespace {

using namespace orvane_test;
using nodesim::media::Codec;
using orvane::VideoDecoderConfiguration;

// Lines of FFmpeg's that reach our log, with the level it gave them.
void logAtLevel(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Goes to whichever callback is installed, with no context object. Filtering by level is left
    // to that callback, so a test can probe it with any level.
    av_vlog(nullptr, level, format, args);
    va_end(args);
}

// One key frame of a flat picture in 4:4:4, from libx264 through libavcodec.
std::vector<uint8_t> encode444(int width, int height) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        // An empty result stands for any failure, here and further down, so the caller has to
        // check for it before using the stream.
        return {};
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV444P;
    context->time_base = AVRational{1, 30};
    context->thread_count = 1;
    std::vector<uint8_t> unit;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // If opening fails, the code drops through to the common clean-up and returns the empty unit,
    // so the three objects are freed on each path.
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = AV_PIX_FMT_YUV444P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) == 0) {
            // In 4:4:4 all three planes have the full width and height. Luma is 90 and chroma 128,
            // a flat grey. Rows are stepped by linesize, because FFmpeg may pad them beyond the
            // width.
            for (int plane = 0; plane < 3; ++plane) {
                for (int y = 0; y < height; ++y) {
                    std::memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : 90, width);
                }
            }
            frame->pts = 0;
            avcodec_send_frame(context, frame);
            // The null frame starts the flush. The encoder may hold the picture back for its
            // lookahead, and without the flush the loop below could end with no packet.
            avcodec_send_frame(context, nullptr);
            while (avcodec_receive_packet(context, packet) == 0) {
                unit.insert(unit.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return unit;
}

// A fixed packet of bytes that are neither a start code nor anything FFmpeg can read.
std::vector<uint8_t> garbage() {
    std::vector<uint8_t> bytes(300);
    // A fixed seed and unsigned arithmetic that wraps give the same bytes on each run.
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The remainder is 0 to 254, so the bytes are 1 to 255. With no zero byte among them, no
        // start code can appear.
        b = static_cast<uint8_t>(1 + (state >> 16) % 255);
    }
    return bytes;
}

// Gives the tests a display state, a clock driven by hand and a captured log, and puts the FFmpeg
// state shared by the process back around each test. Rigs are locals of the test bodies, so their
// decoders are gone before TearDown runs.
class DecoderTest : public ::testing::Test {
protected:
    // A decoder's init installs its own callback. Starting from FFmpeg's printer lets a test prove
    // that a refused init did not.
    void SetUp() override { av_log_set_callback(av_log_default_callback); }
    void TearDown() override {
        // No value brings back the regular hardware list, which is different from an empty list:
        // that one means no hardware support at all.
        gpu::setHwConfigsForTest(std::nullopt);
        av_log_set_callback(av_log_default_callback);
    }

    // The records of the decoder's own functions that are errors of a failed decode.
    size_t decodeFailures(const DecoderRig& rig) const {
        size_t n = 0;
        for (const LogCapture::Record& r : log_.records()) {
            // The second prefix stops before the comma because the decoders go on differently,
            // some with a space after it and some without.
            bool line = r.message.rfind("avcodec fail to send packet, err: ", 0) == 0 ||
                        r.message.rfind("avcodec fail to recv packet", 0) == 0;
            // The record must also be an error and come from the decode function of this rig's
            // class, which keeps out FFmpeg's own lines and those of other decoder classes.
            n += line && r.type == 3 && r.function == rig.className() + "::decode" ? 1 : 0;
        }
        return n;
    }

    LayerState layers_;
    ManualTime time_;
    LogCapture log_;
};

// Runs a test once for each of the four decoders, for behaviour they have in common. Where they
// differ, the tests branch on rig.d3d11().
class EveryDecoder : public DecoderTest, public ::testing::WithParamInterface<DecoderKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, EveryDecoder,
                         ::testing::Values(DecoderKind::dxva, DecoderKind::d3d11va,
                                           DecoderKind::deprecatedDxva, DecoderKind::deprecatedD3d11va),
                         [](const auto& info) { return kindName(info.param); });

TEST_P(EveryDecoder, CodecZeroOrThreeFailsBeforeAnythingIsMade) {
    // The rig itself is made for codec 1, so the renderer is sound and only the configuration
    // given to init is bad.
    DecoderRig rig(GetParam(), 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    for (uint8_t codec : {uint8_t{0}, uint8_t{3}}) {
        EXPECT_FALSE(rig.init(VideoDecoderConfiguration{codec, 320, 180}));
    }
    // Init writes this line when it takes over FFmpeg's log. Its absence shows that the codec was
    // turned down before that step.
    EXPECT_FALSE(log_.has("ffmpeg av_log current level"));
    // FFmpeg's records still go to its own printer: no callback was installed.
    logAtLevel(AV_LOG_WARNING, "still ffmpeg's own printer\n");
    EXPECT_FALSE(log_.has("still ffmpeg's own printer"));
    // Decoding without a successful init is an ordinary failure rather than a crash. The −22 is
    // FFmpeg's code for an invalid argument.
    EXPECT_EQ(rig.decode(garbage()), -1);
    EXPECT_EQ(log_.count("avcodec fail to send packet, err: -22", 3), 1u);
    // Nothing was left half made: the same decoder still initialises.
    EXPECT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
}

TEST_P(EveryDecoder, AnEmptyHardwareListFailsDxva2WithItsLineAndD3d11VaSilently) {
    DecoderRig rig(GetParam(), 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    // Set after the rig is up and before init, which is where the list is consulted.
    gpu::setHwConfigsForTest(std::vector<AVCodecHWConfig>{});
    log_.clear();
    EXPECT_FALSE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    std::vector<LogCapture::Record> own;
    for (const LogCapture::Record& r : log_.records()) {
        // Keeps records written by the decoder's own class and leaves out the lines about FFmpeg's
        // log level, which init writes before it looks at the hardware list.
        if (r.function.rfind(rig.className(), 0) == 0 && r.message.rfind("ffmpeg av_log", 0) != 0) {
            own.push_back(r);
        }
    }
    if (rig.d3d11()) {
        EXPECT_TRUE(own.empty()) << own.front().message;
    } else {
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].message, "can not get any hw config");
        // An information record, not an error, although init has failed.
        EXPECT_EQ(own[0].type, 1);
        EXPECT_EQ(own[0].function, rig.className() + "::init");
    }
}

TEST_P(EveryDecoder, FfmpegLevelsMapOntoLogTypes) {
    DecoderRig rig(GetParam(), 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    // Init reports FFmpeg's level but must leave it as it was, since the level is shared by the
    // process.
    int level = av_log_get_level();
    ASSERT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    EXPECT_EQ(av_log_get_level(), level);
    EXPECT_EQ(log_.count("ffmpeg av_log current level: " + std::to_string(level), 1), 1u);

    struct Case {
        int level;
        int type;  // -1: dropped
    };
    // Levels up to error become type 3, warning 2 and information 1, and those more detailed than
    // information are dropped. AV_LOG_QUIET is negative, below the panic level, yet it comes out
    // as type 1 and not as an error.
    const Case cases[] = {{AV_LOG_PANIC, 3},   {AV_LOG_FATAL, 3},  {AV_LOG_ERROR, 3},
                          {AV_LOG_WARNING, 2}, {AV_LOG_INFO, 1},   {AV_LOG_VERBOSE, -1},
                          {AV_LOG_DEBUG, -1},  {AV_LOG_TRACE, -1}, {AV_LOG_QUIET, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        log_.clear();
        logAtLevel(c.level, "probe at %d", c.level);
        std::vector<LogCapture::Record> records = log_.matching("probe at");
        if (c.type < 0) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].type, c.type);
        // The numeric level goes in front of the text, so a warning reads "ffmpeg[24] probe at
        // 24".
        EXPECT_EQ(records[0].message,
                  "ffmpeg[" + std::to_string(c.level) + "] probe at " + std::to_string(c.level));
        EXPECT_EQ(records[0].function, rig.className() + "::avLogCallback");
    }
    log_.clear();
    // Longer than the callback's text limit: 1023 characters are kept and the rest is cut off. The
    // prefix comes on top of those 1023.
    logAtLevel(AV_LOG_ERROR, "%s", std::string(3000, 'x').c_str());
    ASSERT_EQ(log_.records().size(), 1u);
    EXPECT_EQ(log_.records()[0].message, "ffmpeg[16] " + std::string(1023, 'x'));
}

// Follows the ring of picture slots through filling, reuse, a failed decode and popping. With n =
// 8, pictures 1 to 8 fill it, 9 replaces 1, garbage empties the slot of 2, and 10 goes into that
// empty slot. Popping to 5 then leaves 6 to 10.
TEST_P(EveryDecoder, SerialsAndSlots) {
    DecoderRig rig(GetParam(), 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    const uint64_t n = rig.frameCapacity();
    EXPECT_EQ(n, rig.d3d11() ? 8u : 20u);
    // Two frames more than there are slots: one to reuse the oldest slot and one to follow the
    // failed decode.
    Stream stream = encodeStream(Codec::H264, 320, 180, static_cast<int>(n) + 2);

    std::set<void*> surfaces;
    std::set<uint64_t> slices;
    for (uint64_t i = 0; i < n; ++i) {
        ASSERT_EQ(rig.decode(stream.frames[i]), static_cast<int64_t>(i + 1));
    }
    // No picture was popped while the ring filled, so all n serials have to be found, each with
    // the frame of its own number.
    for (int64_t serial = 1; serial <= static_cast<int64_t>(n); ++serial) {
        SCOPED_TRACE(serial);
        orvane::DecodedPicture* picture = rig.frontFrame(serial);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->serial, serial);
        EXPECT_EQ(picture->width, 320u);
        EXPECT_EQ(picture->height, 180u);
        EXPECT_EQ(frameNumberOf(*picture, rig.d3d11()), static_cast<uint32_t>(serial));
        surfaces.insert(picture->surface);
        slices.insert(picture->slice);
    }
    // Every slot has a surface (DXVA2) or an array slice (D3D11VA) of its own.
    EXPECT_EQ(rig.d3d11() ? slices.size() : surfaces.size(), n);
    // The other half of the address is the same throughout: D3D11VA uses a single texture, and the
    // DXVA2 pictures share one slice value.
    EXPECT_EQ(rig.d3d11() ? surfaces.size() : slices.size(), 1u);

    // Serial 1 lasted through n − 1 more decodes; the n-th takes its slot, popped or not.
    ASSERT_EQ(rig.decode(stream.frames[n]), static_cast<int64_t>(n + 1));
    EXPECT_EQ(rig.frontFrame(1), nullptr);
    EXPECT_NE(rig.frontFrame(2), nullptr);

    // A failure takes no serial but empties the oldest slot, which the next picture then uses.
    EXPECT_EQ(rig.decode(garbage()), -1);
    EXPECT_EQ(rig.frontFrame(2), nullptr);
    EXPECT_NE(rig.frontFrame(3), nullptr);
    ASSERT_EQ(rig.decode(stream.frames[n + 1]), static_cast<int64_t>(n + 2));
    // Had the failure not left an empty slot behind, this decode would have pushed out picture 3.
    EXPECT_NE(rig.frontFrame(3), nullptr);
    ASSERT_NE(rig.frontFrame(n + 2), nullptr);
    EXPECT_EQ(frameNumberOf(*rig.frontFrame(n + 2), rig.d3d11()), static_cast<uint32_t>(n + 2));

    // Popping drops the given serial and everything older, not just the one picture.
    rig.popFrame(5);
    for (int64_t serial : {3, 4, 5}) {
        EXPECT_EQ(rig.frontFrame(serial), nullptr) << serial;
    }
    EXPECT_NE(rig.frontFrame(6), nullptr);
    rig.popFrame(2);  // below the first picture left: nothing goes
    for (int64_t serial = 6; serial <= static_cast<int64_t>(n + 2); ++serial) {
        EXPECT_NE(rig.frontFrame(serial), nullptr) << serial;
    }
    // Several slots are empty by now, and neither 0 nor decode's failure value of −1 may match one
    // of them.
    EXPECT_EQ(rig.frontFrame(0), nullptr);
    EXPECT_EQ(rig.frontFrame(-1), nullptr);
}

TEST_P(EveryDecoder, BadPacketsFailWithTheirLineAndTheNextKeyFrameDecodes) {
    for (Codec codec : {Codec::H264, Codec::H265}) {
        SCOPED_TRACE(nodesim::media::codecName(codec));
        DecoderRig rig(GetParam(), static_cast<uint8_t>(codec), 320, 180, time_);
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig.init(VideoDecoderConfiguration{static_cast<uint8_t>(codec), 320, 180}));
        // The list holds the frames, counted from 1, that are forced to be key frames, so frame 4
        // decodes without the ones before it.
        Stream stream = encodeStream(codec, 320, 180, 4, {4});
        ASSERT_EQ(rig.decode(stream.frames[0]), 1);
        // Clears the log so that the failure counts below start from zero.
        log_.clear();

        // Three ways to be bad: a cut access unit that starts properly, bytes with no structure at
        // all, and a packet of no bytes.
        const std::vector<uint8_t> bad[] = {
            nodesim::media::cutAccessUnit(stream.frames[1], codec), garbage(), {}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.decode(bad[i]), -1) << i;
            // The count grows by exactly one with each packet, so a failed decode writes one error
            // line, neither none nor two.
            EXPECT_EQ(decodeFailures(rig), i + 1) << i;
        }
        EXPECT_EQ(log_.count("avcodec fail to send packet, err: -22", 3), 1u);  // the empty packet
        // Whether FFmpeg turns a bad packet down when it is sent or when the picture is fetched is
        // its own affair, so the wording is checked only if such a line was written.
        if (log_.has("avcodec fail to recv packet")) {
            const char* text =
                rig.d3d11() ? "avcodec fail to recv packet, err: " : "avcodec fail to recv packet,err: ";
            for (const LogCapture::Record& r : log_.matching("avcodec fail to recv packet")) {
                EXPECT_EQ(r.message.rfind(text, 0), 0u) << r.message;
            }
        }
        // Frame 3 is left out because it may depend on the broken frame 2. The serial is 2
        // although four packets went before, since failures use up no number.
        ASSERT_EQ(rig.decode(stream.frames[3]), 2);
        ASSERT_NE(rig.frontFrame(2), nullptr);
        // The serial and the frame number part here: picture 2 shows frame 4.
        EXPECT_EQ(frameNumberOf(*rig.frontFrame(2), rig.d3d11()), 4u);
    }
}

// The picture slices of an access unit (H.264 types 1 and 5, H.265 VCL types below 32).
std::vector<nodesim::media::NalUnit> slicesOf(const std::vector<uint8_t>& unit, Codec codec) {
    std::vector<nodesim::media::NalUnit> slices;
    // Offsets and sizes refer to the whole access unit, so the caller can use them to change bytes
    // in a copy of it.
    for (const nodesim::media::NalUnit& nal : nodesim::media::nalUnits(unit.data(), unit.size(), codec)) {
        if (codec == Codec::H264 ? (nal.type == 1 || nal.type == 5) : nal.type < 32) {
            slices.push_back(nal);
        }
    }
    return slices;
}

TEST_F(DecoderTest, ADamagedSliceIsConcealedAndTheNextKeyFrameDecodesCleanly) {
    // Frames 1 and 5 are IDRs; frame 3 has bytes flipped inside one slice (H.264 has 4, H.265 one in
    // wavefront rows). The decoder runs slice threads; a clean decoder of the same stream gives the
    // pictures to match.
    ASSERT_GT(orvane::decoder::decodeThreads(), 1) << "slice threads need more than one core";
    for (Codec codec : {Codec::H264, Codec::H265}) {
        SCOPED_TRACE(nodesim::media::codecName(codec));
        const auto c = static_cast<uint8_t>(codec);
        Stream stream = encodeStream(codec, 320, 180, 6, {5});
        const std::vector<nodesim::media::NalUnit> slices = slicesOf(stream.frames[2], codec);
        ASSERT_FALSE(slices.empty());
        std::vector<uint8_t> damaged = stream.frames[2];
        // The middle slice: index 2 of H.264's four, and index 0 when there is just one.
        const nodesim::media::NalUnit slice = slices[slices.size() / 2];
        // Starting a third of the way in leaves the slice header alone and damages the coded
        // picture data. The exclusive-or with a value other than zero changes each of the 12
        // bytes.
        for (size_t i = slice.offset + slice.size / 3; i < slice.offset + slice.size / 3 + 12; ++i) {
            damaged[i] = static_cast<uint8_t>(damaged[i] ^ 0xA5);
        }
        // Both rigs are of the same kind, so any difference in their pictures comes from the
        // damaged bytes alone.
        DecoderRig rig(DecoderKind::d3d11va, c, 320, 180, time_);
        DecoderRig clean(DecoderKind::d3d11va, c, 320, 180, time_);
        ASSERT_TRUE(rig.ok() && clean.ok());
        ASSERT_TRUE(rig.init(VideoDecoderConfiguration{c, 320, 180}));
        ASSERT_TRUE(clean.init(VideoDecoderConfiguration{c, 320, 180}));
        std::vector<int64_t> serials;
        for (size_t n = 0; n < stream.frames.size(); ++n) {
            log_.clear();
            // Only frame 3 differs between the two decoders; the frames after it are whole, though
            // frame 4 may still build on the concealed picture.
            serials.push_back(rig.decode(n == 2 ? damaged : stream.frames[n]));
            ASSERT_GT(clean.decode(stream.frames[n]), 0) << n;
            // FFmpeg conceals the damaged slice and, with the output-corrupt flag, gives the picture:
            // not a failed decode, so nothing is counted as one.
            EXPECT_EQ(serials.back(), static_cast<int64_t>(n + 1)) << n;
            // Both rigs share a class name, so this count would also include failures of the clean
            // decoder.
            EXPECT_EQ(decodeFailures(rig), 0u) << n;
        }
        // Frames 5 and 6, the second key frame and the one that follows it. Frames 3 and 4 are not
        // compared, because concealment may leave them different from the clean pictures.
        for (size_t n : {size_t{4}, size_t{5}}) {
            SCOPED_TRACE(n + 1);
            ASSERT_GT(serials[n], 0);
            std::vector<uint8_t> got;
            std::vector<uint8_t> want;
            ASSERT_TRUE(rig.newer()->mapToMemory(serials[n], got));
            ASSERT_TRUE(clean.newer()->mapToMemory(static_cast<int64_t>(n + 1), want));
            EXPECT_TRUE(got == want) << "the pictures from the key frame on are the clean ones";
            EXPECT_EQ(frameNumberOf(*rig.frontFrame(serials[n]), true), n + 1);
        }
    }
}

// A packet whose vector holds other bytes past its end, in storage it owns.
std::vector<uint8_t> withSpareBytes(const std::vector<uint8_t>& bytes, size_t length, uint8_t spare) {
    std::vector<uint8_t> packet;
    // The length must not exceed the size of the source. The 256 spare bytes are reserved first,
    // so that nothing below moves the storage.
    packet.reserve(length + 256);
    packet.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    packet.resize(length + 256, spare);
    // Shrinking keeps the storage and the byte values in it. The vector now ends at the packet's
    // length, with the chosen filler directly behind it.
    packet.resize(length);
    return packet;
}

TEST_F(DecoderTest, PacketsAreReadOnlyInsideTheirPaddedCopies) {
    // FFmpeg's bit readers run past the end of a cut slice. Two decoders get the same cut packets,
    // one with zeros and one with other bytes behind them in the vector's storage: the pictures
    // agree only if nothing past the packet's end is read. Under AddressSanitizer the packets are
    // also vectors whose storage ends with their last byte.
    for (Codec codec : {Codec::H264, Codec::H265}) {
        SCOPED_TRACE(nodesim::media::codecName(codec));
        auto c = static_cast<uint8_t>(codec);
        // Two decoders that get the same packets throughout, so they also share their history and
        // serial numbers. What differs is the filler behind the packets.
        DecoderRig zeros(DecoderKind::dxva, c, 320, 180, time_);
        DecoderRig junk(DecoderKind::dxva, c, 320, 180, time_);
        ASSERT_TRUE(zeros.ok() && junk.ok());
        ASSERT_TRUE(zeros.init(VideoDecoderConfiguration{c, 320, 180}));
        ASSERT_TRUE(junk.init(VideoDecoderConfiguration{c, 320, 180}));
        Stream stream = encodeStream(codec, 320, 180, 2, {2});
        const std::vector<uint8_t>& key = stream.frames[0];
        size_t pictures = 0;
        // Starts at half the key frame and grows by a sixtieth of it, about 31 lengths. The
        // minimum step of 1 keeps the loop moving if the frame has fewer than 60 bytes.
        for (size_t length = key.size() / 2; length <= key.size();
             length += std::max<size_t>(1, key.size() / 60)) {
            SCOPED_TRACE(length);
            int64_t serial = zeros.decode(withSpareBytes(key, length, 0x00));
            ASSERT_EQ(junk.decode(withSpareBytes(key, length, 0xFF)), serial);
            std::vector<uint8_t> exact(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
            // The check under AddressSanitizer means something only if the storage ends with the
            // last byte. With spare capacity, a read past the end could go unnoticed.
            ASSERT_EQ(exact.capacity(), exact.size());
            // Both decoders get the exact copy as well, so their states stay alike for the next
            // length.
            zeros.decode(exact);
            junk.decode(exact);
            // Some cut packets give no picture, and both decoders then agree on −1. The picture
            // asked for here is at most one decode old, so it is still in its slot.
            if (serial > 0) {
                ++pictures;
                std::vector<uint8_t> a;
                std::vector<uint8_t> b;
                ASSERT_TRUE(zeros.newer()->mapToMemory(serial, a));
                ASSERT_TRUE(junk.newer()->mapToMemory(serial, b));
                ASSERT_TRUE(a == b);
            }
        }
        // Keeps the test from passing on failures alone: the comparison above has to have run more
        // than ten times.
        EXPECT_GT(pictures, 10u);  // cut pictures come out, corrupt as they are
        // Frame 2 is a key frame too, so the cut packets before it leave no trace in the picture.
        int64_t serial = zeros.decode(stream.frames[1]);
        ASSERT_GT(serial, 0);
        EXPECT_EQ(frameNumberOf(*zeros.frontFrame(serial), false), 2u);
    }
}

TEST_F(DecoderTest, PicturesThatAreNotEightBitFourTwoZeroOfTheSurfaceSizeFailTheDecode) {
    DecoderRig rig(DecoderKind::d3d11va, 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    // A stream larger than the decoder was set up for would not fit its surfaces.
    Stream large = encodeStream(Codec::H264, 640, 360, 2);
    EXPECT_EQ(rig.decode(large.frames[0]), -1);
    EXPECT_EQ(log_.count("unsupported decoded frame, format: 0, 640 * 360, surface: 320 * 192", 3), 1u);
    EXPECT_EQ(rig.decode(large.frames[1]), -1);
    // 4:4:4 is refused when FFmpeg offers its format, and nothing is taken for a picture.
    std::vector<uint8_t> full = encode444(320, 180);
    ASSERT_FALSE(full.empty());
    // Clears the two failures of the large stream, so that the count below is of the 4:4:4 packet
    // alone.
    log_.clear();
    EXPECT_EQ(rig.decode(full), -1);
    EXPECT_EQ(decodeFailures(rig), 1u);
    // The stream it was set up for still decodes, numbered from 1.
    Stream fitting = encodeStream(Codec::H264, 320, 180, 1);
    // Three failed packets went before, and none of them used up a serial.
    EXPECT_EQ(rig.decode(fitting.frames[0]), 1);
}

// The D3D11VA decoder's copy into its surface is queued on the device: while earlier work holds the
// queue, later packets decode into FFmpeg buffers that the waiting copies must not lose.
TEST_F(DecoderTest, PicturesDecodedWhileTheDeviceIsBusyEachLandInTheirOwnSlice) {
    DecoderRig rig(DecoderKind::d3d11va, 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    Stream stream = encodeStream(Codec::H264, 320, 180, 3);
    auto* context = static_cast<gpu::Context11*>(rig.render()->deviceContext());
    // A gate for the device queue: the work submitted below waits until the test sets the promise,
    // so copies queued behind it cannot run yet.
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    context->submit([open] { open.wait(); });
    // The decodes have to return while the queue is blocked, so the decoder does not wait for its
    // own copies.
    for (int64_t i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.decode(stream.frames[static_cast<size_t>(i)]), i + 1);
    }
    // Only now can the three copies run, after FFmpeg has moved on to later frames. A source
    // buffer that had been reused would show up as a wrong frame number below.
    opened.set_value();
    for (int64_t serial = 1; serial <= 3; ++serial) {
        ASSERT_NE(rig.frontFrame(serial), nullptr);
        EXPECT_EQ(frameNumberOf(*rig.frontFrame(serial), true), static_cast<uint32_t>(serial));
    }
}

// Covers the two current decoders, for tests that also need mapToMemory, reached through
// rig.newer(), or that present the decoded pictures.
class NewerDecoder : public DecoderTest, public ::testing::WithParamInterface<DecoderKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, NewerDecoder, ::testing::Values(DecoderKind::dxva, DecoderKind::d3d11va),
                         [](const auto& info) { return kindName(info.param); });

TEST_P(NewerDecoder, DecodedPicturesArePresentedByTheirRenderer) {
    DecoderRig rig(GetParam(), 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    Stream stream = encodeStream(Codec::H264, 320, 180, 3);
    for (int64_t serial = 1; serial <= 3; ++serial) {
        ASSERT_EQ(rig.decode(stream.frames[static_cast<size_t>(serial - 1)]), serial);
        orvane::DecodedPicture* picture = rig.frontFrame(serial);
        ASSERT_NE(picture, nullptr);
        time_.advanceUs(gpu::VsyncClock::periodUs());  // the frame before is shown
        // The slice goes along with the surface because D3D11VA pictures share one texture: the
        // surface alone does not say which picture is meant.
        ASSERT_TRUE(rig.render()->render(picture->surface, picture->width, picture->height, picture->slice));
        std::optional<gpu::WindowSurface> shown = gpu::windowSurface(rig.window());
        ASSERT_TRUE(shown);
        // The view points into the pixels of the local copy, which therefore has to live until the
        // number has been read. Rows are width × 4 bytes with no padding.
        nodesim::media::BgrxView view{shown->bgra.data(), static_cast<int>(shown->width) * 4,
                                      static_cast<int>(shown->width), static_cast<int>(shown->height)};
        EXPECT_EQ(nodesim::media::readFrameNumber(view, 320, 180), static_cast<uint32_t>(serial));
    }
}

TEST_P(NewerDecoder, MapToMemoryGivesThePictureOfTheConfiguredSize) {
    struct Case {
        Codec codec;
        uint32_t width;
        uint32_t height;
        uint32_t surfaceWidth;
        uint32_t surfaceHeight;
    };
    // H.265 surfaces are rounded up to multiples of 128: 1600 becomes 13 × 128 = 1664 and 900
    // becomes 8 × 128 = 1024. H.264 uses multiples of 16, so 1080 becomes 1088 while 1920 stays as
    // it is. In the last row there is nothing to cut off.
    const Case cases[] = {
        {Codec::H265, 1600, 900, 1664, 1024},
        {Codec::H264, 1920, 1080, 1920, 1088},
        {Codec::H264, 320, 192, 320, 192},  // the surface is the picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto codec = static_cast<uint8_t>(c.codec);
        DecoderRig rig(GetParam(), codec, c.width, c.height, time_);
        ASSERT_TRUE(rig.ok());
        ASSERT_TRUE(rig.init(VideoDecoderConfiguration{codec, c.width, c.height}));
        Stream stream = encodeStream(c.codec, static_cast<int>(c.width), static_cast<int>(c.height), 2);
        // The same stream decoded in software is the reference, so the comparison below is byte
        // for byte.
        std::vector<std::vector<uint8_t>> expected = softwareNv12(stream);
        for (int64_t serial = 1; serial <= 2; ++serial) {
            ASSERT_EQ(rig.decode(stream.frames[static_cast<size_t>(serial - 1)]), serial);
        }
        orvane::DecodedPicture* picture = rig.frontFrame(2);
        ASSERT_NE(picture, nullptr);
        uint32_t surfaceWidth = 0;
        uint32_t surfaceHeight = 0;
        // The picture carries an untyped surface: a texture with D3D11VA and a Direct3D 9 surface
        // with DXVA2. The cast has to match the kind of decoder.
        if (rig.d3d11()) {
            const gpu::Texture2DDesc& desc = static_cast<gpu::Texture2D*>(picture->surface)->desc();
            surfaceWidth = desc.width;
            surfaceHeight = desc.height;
        } else {
            gpu::Surface9::Desc desc;
            static_cast<gpu::Surface9*>(picture->surface)->getDesc(&desc);
            surfaceWidth = desc.width;
            surfaceHeight = desc.height;
        }
        EXPECT_EQ(surfaceWidth, c.surfaceWidth);
        EXPECT_EQ(surfaceHeight, c.surfaceHeight);
        for (int64_t serial = 1; serial <= 2; ++serial) {
            std::vector<uint8_t> out;
            ASSERT_TRUE(rig.newer()->mapToMemory(serial, out));
            // Tightly packed NV12 of the configured size: 1600 × 900 × 3 / 2 is 2160000 bytes.
            // None of the surface's padding may be in it.
            ASSERT_EQ(out.size(), static_cast<size_t>(c.width) * c.height * 3 / 2);
            EXPECT_TRUE(out == expected[static_cast<size_t>(serial - 1)]) << "serial " << serial;
        }
    }
}

TEST_P(NewerDecoder, MapToMemoryFailures) {
    DecoderRig rig(GetParam(), 1, 320, 180, time_);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.init(VideoDecoderConfiguration{1, 320, 180}));
    Stream stream = encodeStream(Codec::H264, 320, 180, 1);
    ASSERT_EQ(rig.decode(stream.frames[0]), 1);
    // Contents that no mapping would give, so a failure that cleared or resized the output would
    // be noticed.
    const std::vector<uint8_t> untouched{1, 2, 3};
    std::vector<uint8_t> out = untouched;
    EXPECT_FALSE(rig.newer()->mapToMemory(99, out));
    EXPECT_EQ(out, untouched);
    std::vector<LogCapture::Record> lines = log_.matching("can not find frame, 99", 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, rig.className() + "::mapToMemory");

    struct Case {
        uint64_t fault;
        const char* line;  // null: no line
    };
    // D3D11VA maps through a texture the processor can read and so has two steps that can fail,
    // each with its error line. DXVA2 locks the surface directly and logs no error when that
    // fails.
    const std::vector<Case> cases =
        rig.d3d11() ? std::vector<Case>{{gpu::fault::texture, "fail to create texture(cpu)"},
                                        {gpu::fault::map, "fail to map texture"}}
                    : std::vector<Case>{{gpu::fault::lockRect, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        log_.clear();
        // Set after the picture was decoded, so that just the mapping meets the fault.
        gpu::setAdapterFaults(0, c.fault);
        EXPECT_FALSE(rig.newer()->mapToMemory(1, out));
        EXPECT_EQ(out, untouched);
        if (c.line) {
            EXPECT_EQ(log_.count(c.line, 3), 1u);
        } else {
            EXPECT_TRUE(log_.matching("", 3).empty());
        }
        gpu::setAdapterFaults(0, 0);
    }
    // The failed attempts did not use up the picture: with the faults gone, the same serial still
    // maps, to 320 × 180 × 3 / 2 = 86400 bytes.
    EXPECT_TRUE(rig.newer()->mapToMemory(1, out));
    EXPECT_EQ(out.size(), 320u * 180 * 3 / 2);
}

TEST_F(DecoderTest, TheDxva2ModeAndConfigurationChoice) {
    // A configuration that asks for an encrypted bitstream, which the decoder has to pass over.
    gpu::DecoderConfig encrypted;
    encrypted.bitstreamEncryption = gpu::kModeMpeg2Vld;
    gpu::DecoderConfig raw0;
    raw0.configBitstreamRaw = 0;
    gpu::DecoderConfig raw2;
    raw2.configBitstreamRaw = 2;
    gpu::DecoderConfig raw3;
    raw3.configBitstreamRaw = 3;
    const gpu::Guid unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    struct Case {
        const char* name;
        std::vector<gpu::Guid> guids;
        // Without a value, the adapter offers its own configurations, and the one chosen then has
        // a raw value of 1.
        std::optional<std::vector<gpu::DecoderConfig>> configs;
        uint8_t codec;
        bool ok;
        gpu::Guid chosen;
        uint64_t workaround;
        uint32_t raw;
    };
    // The adapter's order decides: the first mode accepted for the codec wins, so the MPEG-2 mode
    // is skipped and H264F beats H264E. HEVC Main10 is passed over even when it stands before
    // Main. Among configurations the first fitting one wins: for H.264 a raw value of 2 is
    // accepted, while 0 and 3 are not.
    const Case cases[] = {
        {"driver order",
         {gpu::kModeMpeg2Vld, gpu::kModeH264F, gpu::kModeH264E},
         std::nullopt,
         1,
         true,
         gpu::kModeH264F,
         0,
         1},
        {"vendor mode",
         {unknown, gpu::kModeH264IntelClearVideo, gpu::kModeH264E},
         std::nullopt,
         1,
         true,
         gpu::kModeH264IntelClearVideo,
         2,
         1},
        {"hevc main",
         {gpu::kModeH264E, gpu::kModeHevcMain10, gpu::kModeHevcMain},
         std::nullopt,
         2,
         true,
         gpu::kModeHevcMain,
         0,
         1},
        {"h264 modes only for h264",
         {gpu::kModeHevcMain, gpu::kModeHevcMain10},
         std::nullopt,
         1,
         false,
         {},
         0,
         0},
        {"no accepted mode",
         {gpu::kModeMpeg2Vld, gpu::kModeHevcMain10, unknown},
         std::nullopt,
         2,
         false,
         {},
         0,
         0},
        {"no modes", {}, std::nullopt, 1, false, {}, 0, 0},
        {"first fitting configuration",
         {gpu::kModeH264E},
         std::vector<gpu::DecoderConfig>{encrypted, raw0, raw2},
         1,
         true,
         gpu::kModeH264E,
         0,
         2},
        {"no fitting configuration",
         {gpu::kModeH264E},
         std::vector<gpu::DecoderConfig>{encrypted, raw0, raw3},
         1,
         false,
         {},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::Adapter adapter;
        adapter.decoderGuids = c.guids;
        adapter.decoderConfigs = c.configs;
        // The table has to be in place before the rig, because the rig's renderer is created on
        // this adapter.
        gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter});
        log_.clear();
        DecoderRig rig(DecoderKind::dxva, c.codec, 320, 180, time_);
        ASSERT_TRUE(rig.ok());
        auto* decoder = static_cast<orvane::HardDecoderDxva*>(rig.newer());
        EXPECT_EQ(rig.init(VideoDecoderConfiguration{c.codec, 320, 180}), c.ok);
        const orvane::decoder::DxvaContext& dxva = decoder->dxvaContext();
        if (!c.ok) {
            // Each reason for refusal ends in the same information line, whether no mode or no
            // configuration was found, and no decoder object is left in the context.
            EXPECT_EQ(log_.count("can not get any hw config", 1), 1u);
            EXPECT_EQ(dxva.decoder, nullptr);
            continue;
        }
        EXPECT_TRUE(decoder->decoderGuid() == c.chosen);
        ASSERT_NE(dxva.decoder, nullptr);
        EXPECT_TRUE(dxva.decoder->guid() == c.chosen);
        EXPECT_EQ(dxva.workaround, c.workaround);
        ASSERT_NE(dxva.cfg, nullptr);
        EXPECT_EQ(dxva.cfg->configBitstreamRaw, c.raw);
        EXPECT_EQ(dxva.surfaceCount, 20u);
        // A set drops duplicates, so a size of 20 proves that the surfaces handed to FFmpeg are
        // all different.
        std::set<gpu::Surface9*> surfaces(dxva.surface, dxva.surface + dxva.surfaceCount);
        EXPECT_EQ(surfaces.size(), 20u);
        EXPECT_EQ(surfaces.count(nullptr), 0u);
        EXPECT_EQ(dxva.decoder->surfaces().size(), 20u);
        const gpu::VideoDesc& desc = decoder->videoDescription();
        // The description carries the rounded size. For H.264, 320 × 180 becomes 320 × 192; for
        // H.265, with multiples of 128, it becomes 384 × 256.
        EXPECT_EQ(desc.sampleWidth, c.codec == 1 ? 320u : 384u);
        EXPECT_EQ(desc.sampleHeight, c.codec == 1 ? 192u : 256u);
        EXPECT_EQ(desc.sampleFormat.value, 0x28809502u);
        EXPECT_EQ(desc.format, gpu::Format::nv12);
        EXPECT_EQ(
            log_.count("dxva video decoder initialized, 320 * 180, codec:" + std::to_string(c.codec), 1), 1u);
    }
}

TEST_F(DecoderTest, DeviceFailuresEndInitWithTheirLine) {
    struct Case {
        DecoderKind kind;
        uint8_t codec;
        // A bit mask of what the adapter can decode: 1 is H.264, 2 is H.265 and 3 is both.
        uint8_t codecsD3d11;
        uint64_t fault;  // set once the renderer is up
        const char* line;
        int type;
        const char* function;
    };
    // The rows without a fault fail because the adapter lacks the codec, and these give an
    // information record instead of an error. The surface error is printed in decimal: 2147942414
    // is 0x8007000E, out of memory.
    const Case cases[] = {
        {DecoderKind::dxva, 1, 3, gpu::fault::decoderSurfaces, "create d3d9 surface failed,error:2147942414",
         3, "create_dxva_decoder"},
        {DecoderKind::dxva, 1, 3, gpu::fault::decoderService,
         "fail to create dxva2 decoder service, hr:0x80004002", 3, "create_dxva_decoder"},
        {DecoderKind::d3d11va, 1, 3, gpu::fault::videoDevice,
         "fail to get d3d11 video device from d3d11 device, hr:0x80004002", 3, "init"},
        {DecoderKind::d3d11va, 2, 1, 0, "not support h265 nv12", 1, "init"},
        {DecoderKind::deprecatedD3d11va, 1, 2, 0, "not support h264 nv12", 1, "init"},
        {DecoderKind::d3d11va, 1, 3, gpu::fault::texture, "fail to initialize hw frame ctx: ", 3,
         "initDeviceContext"},
        // A decoder whose pictures its renderer could not read is no decoder.
        {DecoderKind::d3d11va, 1, 3, gpu::fault::shaderResourceView,
         "fail to create shader resource views of 8 slices", 3, "initDeviceContext"},
        {DecoderKind::deprecatedD3d11va, 1, 3, gpu::fault::shaderResourceView,
         "fail to create shader resource views of 8 slices", 3, "initDeviceContext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        gpu::Adapter adapter;
        adapter.codecsD3d11 = c.codecsD3d11;
        gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter});
        DecoderRig rig(c.kind, c.codec, 320, 180, time_);
        ASSERT_TRUE(rig.ok());
        // Set only once the rig is up, since a fault such as the texture one could otherwise stop
        // the renderer and not the decoder.
        gpu::setAdapterFaults(0, c.fault);
        log_.clear();
        EXPECT_FALSE(rig.init(VideoDecoderConfiguration{c.codec, 320, 180}));
        std::vector<LogCapture::Record> lines = log_.matching(c.line, c.type);
        ASSERT_EQ(lines.size(), 1u);
        // The function name shows which step gave up: creating the DXVA2 decoder, setting up the
        // device context, or init itself.
        EXPECT_EQ(lines[0].function, rig.className() + "::" + c.function);
        EXPECT_FALSE(log_.has("video decoder initialized"));
        // Cleared before the next row, whose renderer has to come up without a fault.
        gpu::setAdapterFaults(0, 0);
    }
}

}  // namespace
