// The NVENC H.264 and H.265 encoders over the runtime stand-in: the settings the session is
// initialised with, the rate tiers, the input paths with their keyed mutexes, key frames, and the
// region-of-interest QP map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/locale.h"
#include "encoder_test_support.h"
#include "gpuenc/seam.h"
#include "log.h"
#include "orvane_test_support.h"
#include "system/library.h"
#include "temp_dir.h"
#include "video/encoder/nv_h264_encoder.h"
#include "video/encoder/nv_h265_encoder.h"
#include "video/encoder/roi_model.h"

namespace {

using namespace encoder_test;
using namespace nvenc;
using orvane::IVideoEncoder;
using orvane::VideoCodingFormat;
using orvane_test::LogCapture;
namespace seam = gpuenc::seam;

// 360 is a multiple of neither 16 nor 32, so the block rows of the QP map have to round up: 23
// rows of 16, or 12 rows of 32.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

// Chroma format and rate control mode keep the defaults of the struct, which both codecs accept;
// the test of refused formats overrides them.
IVideoEncoder::Configuration configuration(VideoCodingFormat codec, uint32_t bitrate = 6000000, uint32_t profile = 0) {
    IVideoEncoder::Configuration c;
    c.width = kWidth;
    c.height = kHeight;
    c.frameRate = 60;
    c.bitrate = bitrate;
    c.codec = codec;
    c.bitrateProfile = profile;
    return c;
}

// A null device is allowed at this point: construction succeeds and the failure shows only in
// init.
std::unique_ptr<orvane::NvEncoderWrapperBase> makeEncoder(VideoCodingFormat codec, gpu::Device11* device,
                                                          orvane::IVideoEncodedFrameHandler* handler) {
    if (codec == VideoCodingFormat::H264) {
        return std::make_unique<orvane::NvH264EncoderWrapper>(device, handler);
    }
    return std::make_unique<orvane::NvH265EncoderWrapper>(device, handler);
}

// Gives one entry for each encode call that reached the session since the last clearCalls, in call
// order. An encode refused before the session leaves no entry, which is how the tests tell the two
// kinds of failure apart.
std::vector<std::string> pictureFlags() {
    std::vector<std::string> out;
    for (const seam::Call& call : seam::callsOf("nvenc", "nvEncEncodePicture")) {
        out.push_back(call.detail);
    }
    return out;
}

// A block is judged by its centre in picture fractions. With 6 by 4 blocks, column 2 of row 1 has
// its centre at (2.5 / 6, 1.5 / 4), about (0.417, 0.375), and takes -3.
TEST(RoiModel, BlocksTakeTheFirstRegionHoldingTheirCentre) {
    std::vector<int8_t> map(24);
    orvane::buildQpDeltaMap(orvane::kRoiModel, map.data(), 6, 4);
    EXPECT_EQ(map, (std::vector<int8_t>{-1, 1, 1, 1, 1, 1,   //
                                        1, 1, -3, -3, 1, -1,  //
                                        1, 1, -3, -3, 1, 1,   //
                                        1, 1, 1, 1, 1, 1}));

    struct Case {
        const char* name;
        orvane::RoiModel model;
        uint32_t cols, rows;
        std::vector<int8_t> expected;
    };
    const Case cases[] = {
        {"no regions: the default only", {{}, 5}, 3, 1, {5, 5, 5}},
        // Centres at 0.25 and 0.75: the first lies on the region's right edge.
        {"a centre on an edge belongs", {{{0.0f, 0.0f, 0.25f, 1.0f, -2}}, 0}, 2, 1, {-2, 0}},
        {"the first region in list order wins",
         {{{0.0f, 0.0f, 1.0f, 1.0f, -4}, {0.0f, 0.0f, 1.0f, 1.0f, -9}}, 1},
         2,
         1,
         {-4, -4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 is a value no case expects, so a block left unwritten shows up. The buffer is sized
        // from the expected list, which therefore has to hold cols × rows values.
        std::vector<int8_t> out(c.expected.size(), 99);
        orvane::buildQpDeltaMap(c.model, out.data(), c.cols, c.rows);
        EXPECT_EQ(out, c.expected);
    }
}

// Runs each test once per codec. The clock and the log capture are declared before the rig, so
// they are in place while it is built and outlive it. Encoders are locals of the tests and so are
// gone before the device and handler they were given.
class NvWrapperTest : public ::testing::TestWithParam<VideoCodingFormat> {
protected:
    bool h264() const { return GetParam() == VideoCodingFormat::H264; }
    std::string tag() const { return h264() ? "[nv_h264_encoder]" : "[nv_h265_encoder]"; }
    // The encoder has no session yet; the tests of calls made before init start from this.
    std::unique_ptr<orvane::NvEncoderWrapperBase> make() { return makeEncoder(GetParam(), rig_.device(), &handler_); }
    std::unique_ptr<orvane::NvEncoderWrapperBase> ready(uint32_t bitrate = 6000000, uint32_t profile = 0) {
        auto encoder = make();
        const IVideoEncoder::Configuration c = configuration(GetParam(), bitrate, profile);
        // A failed init is recorded but does not stop the test, and the encoder is returned all
        // the same.
        EXPECT_TRUE(encoder->init(&c));
        return encoder;
    }
    // Only the shared handle is set, with no texture and no name, so encodeFrame takes the
    // keyed-mutex path by handle.
    orvane::RawVideoFrame byHandle(const Producer& producer, uint64_t tag = 0) {
        orvane::RawVideoFrame in;
        in.width = kWidth;
        in.height = kHeight;
        in.sharedHandle = producer.handle();
        in.tag = tag;
        return in;
    }

    orvane_test::ManualTime time_;
    LogCapture log_;
    EncoderRig rig_{0x10DE};
    orvane::IVideoEncodedFrameHandler handler_;
};

TEST_P(NvWrapperTest, InitGivesTheSessionTheLowLatencySettings) {
    auto encoder = ready(6000000);
    NV_ENC_INITIALIZE_PARAMS params;
    NV_ENC_CONFIG config;
    ASSERT_TRUE(seam::lastNvencSettings(&params, &config));
    EXPECT_EQ(params.encodeGUID, h264() ? NV_ENC_CODEC_H264_GUID : NV_ENC_CODEC_HEVC_GUID);
    EXPECT_EQ(params.presetGUID, NV_ENC_PRESET_P4_GUID);
    EXPECT_EQ(params.tuningInfo, NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY);
    EXPECT_EQ(params.frameRateNum, 60u);
    EXPECT_EQ(config.profileGUID, h264() ? NV_ENC_H264_PROFILE_BASELINE_GUID : NV_ENC_HEVC_PROFILE_MAIN_GUID);
    EXPECT_EQ(config.gopLength, NVENC_INFINITE_GOPLENGTH);
    EXPECT_EQ(config.frameIntervalP, 1);
    // These are the values init sets by itself, not those of a rate tier: the same 6000000 given
    // to setBitrate yields a buffer of 228099 and P-frame QP limits of 18 and 43.
    const NV_ENC_RC_PARAMS& rc = config.rcParams;
    EXPECT_EQ(rc.rateControlMode, NV_ENC_PARAMS_RC_VBR);
    EXPECT_EQ(rc.averageBitRate, 6000000u);
    EXPECT_EQ(rc.vbvBufferSize, 200000u) << "(2 × bitrate) / 60";
    EXPECT_EQ(rc.minQP.qpInterP, 13u);
    EXPECT_EQ(rc.minQP.qpInterB, 13u);
    EXPECT_EQ(rc.minQP.qpIntra, 20u);
    EXPECT_EQ(rc.maxQP.qpInterP, 40u);
    EXPECT_EQ(rc.maxQP.qpInterB, 40u);
    EXPECT_EQ(rc.maxQP.qpIntra, 48u);
    EXPECT_EQ(rc.qpMapMode, NV_ENC_QP_MAP_DELTA);
    EXPECT_EQ(rc.multiPass, NV_ENC_TWO_PASS_QUARTER_RESOLUTION);
    EXPECT_EQ(rc.enableAQ, h264() ? 0u : 1u);
    EXPECT_EQ(rc.enableTemporalAQ, h264() ? 0u : 1u);
    // The two codec configurations share a union, so only the member of the codec under test may
    // be read. Both references can be bound, but each check below picks one.
    const NV_ENC_CONFIG_H264& a = config.encodeCodecConfig.h264Config;
    const NV_ENC_CONFIG_HEVC& b = config.encodeCodecConfig.hevcConfig;
    EXPECT_EQ(h264() ? a.maxNumRefFrames : b.maxNumRefFramesInDPB, 1u);
    // In slice mode 3 the data field is the number of slices per picture, so 1 keeps the whole
    // picture in a single slice.
    EXPECT_EQ(h264() ? a.sliceMode : b.sliceMode, 3u);
    EXPECT_EQ(h264() ? a.sliceModeData : b.sliceModeData, 1u);
    EXPECT_EQ(h264() ? a.chromaFormatIDC : b.chromaFormatIDC, 1u);
    const NV_ENC_VUI_PARAMETERS& vui = h264() ? a.h264VUIParameters : b.hevcVUIParameters;
    EXPECT_EQ(vui.videoSignalTypePresentFlag, 1u);
    EXPECT_EQ(vui.videoFormat, 5u);
    EXPECT_EQ(vui.videoFullRangeFlag, 0u) << "limited range";
    EXPECT_EQ(vui.colourDescriptionPresentFlag, 1u);
    // Code point 1 in these three fields means BT.709 in both standards. A decoder picks its
    // conversion to RGB from them, so a change here shifts the colours on the receiving side.
    EXPECT_EQ(vui.colourPrimaries, 1u);
    EXPECT_EQ(vui.transferCharacteristics, 1u);
    EXPECT_EQ(vui.colourMatrix, 1u);
    EXPECT_EQ(vui.chromaSampleLocationFlag, 1u);
    EXPECT_EQ(vui.chromaSampleLocationTop, 1u);
    EXPECT_EQ(vui.chromaSampleLocationBot, 1u);
}

// The peak is the rate times 1.03 in profile 0 and times 1.2 in profile 1, cut to an integer:
// 3145728 × 1.03 = 3240099.84 gives 3240099. Profile 2 has a peak equal to the rate. The buffer is
// a tier factor times the rate over the frame rate plus 0.5: 2.3 × 6000000 / 60.5 = 228099.
TEST_P(NvWrapperTest, SetBitrateTakesTheTierOfTheRateAndProfile) {
    struct Case {
        uint32_t profile;
        uint32_t bitrate;
        uint32_t peak;
        uint32_t buffer;  // 0: not checked
        uint32_t minP, minIntra, maxP, maxIntra;
    };
    // Among these cases this is the one limit that differs between the codecs.
    const uint32_t lowestIntra = h264() ? 28 : 27;
    // The rates sit on or just beside tier edges: 3145728 is 3 × 2^20 and 25165824 is 24 × 2^20,
    // while 3145729 and 15728641 are one above 3 × 2^20 and 15 × 2^20. One bit per second more
    // than 3145728 moves the buffer factor from 2.0 to 2.1 and changes all four QP limits.
    const Case cases[] = {
        {0, 3145728, 3240099, 103991, 21, 28, 47, 46},  // a threshold falls into the row below
        {0, 3145729, 3240100, 109190, 19, 27, 44, 43},
        {0, 6000000, 6180000, 228099, 18, 26, 43, 42},
        {0, 15728641, 16200500, 0, 13, 23, 38, 39},
        {1, 40000000, 48000000, 1520661, 11, 17, 27, 27},
        {1, 25165824, 30198988, 0, 13, 20, 29, 29},
        {1, 3000000, 3600000, 0, 20, lowestIntra, 40, 40},
        {2, 5000000, 5000000, 0, 13, 20, 40, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.profile) + " " + std::to_string(c.bitrate));
        // The profile is fixed at init and only the rate goes through setBitrate, so each case
        // needs an encoder of its own.
        auto encoder = ready(6000000, c.profile);
        ASSERT_EQ(encoder->setBitrate(c.bitrate), 0);
        NV_ENC_INITIALIZE_PARAMS params;
        NV_ENC_CONFIG config;
        ASSERT_TRUE(seam::lastNvencSettings(&params, &config));
        const NV_ENC_RC_PARAMS& rc = config.rcParams;
        EXPECT_EQ(rc.averageBitRate, c.bitrate);
        EXPECT_EQ(rc.maxBitRate, c.peak);
        if (c.buffer != 0) {
            EXPECT_EQ(rc.vbvBufferSize, c.buffer);
        }
        // Checked for the rows without a listed buffer size too: the initial delay follows the
        // size whatever the tier.
        EXPECT_EQ(rc.vbvInitialDelay, rc.vbvBufferSize);
        EXPECT_EQ(rc.minQP.qpInterP, c.minP);
        EXPECT_EQ(rc.minQP.qpInterB, c.minP);
        EXPECT_EQ(rc.minQP.qpIntra, c.minIntra);
        EXPECT_EQ(rc.maxQP.qpInterP, c.maxP);
        EXPECT_EQ(rc.maxQP.qpInterB, c.maxP);
        EXPECT_EQ(rc.maxQP.qpIntra, c.maxIntra);
    }
}

TEST_P(NvWrapperTest, SettersNeedASessionAndReportARefusedReconfiguration) {
    auto unstarted = make();
    EXPECT_EQ(unstarted->setBitrate(5000000), -1);
    EXPECT_EQ(unstarted->setFrameRate(30), -1);
    EXPECT_EQ(unstarted->setMaxQp(40, 40, 45), -1);
    EXPECT_EQ(unstarted->setMinQp(20, 20, 25), -1);

    auto encoder = ready();
    // Drops the calls made by init, so the emptiness check below speaks for setBitrate(0) alone.
    seam::clearCalls();
    EXPECT_EQ(encoder->setBitrate(0), 0);
    EXPECT_TRUE(seam::callsOf("nvenc", "nvEncReconfigureEncoder").empty()) << "a rate of 0 changes nothing";

    EXPECT_EQ(encoder->setFrameRate(30), 0);
    // The arguments go in the order P, B, intra; three different values would expose a swap. The
    // settings are read only after all the setters, which also shows that a later one keeps what
    // an earlier one set.
    EXPECT_EQ(encoder->setMaxQp(35, 36, 37), 0);
    EXPECT_EQ(encoder->setMinQp(21, 22, 23), 0);
    NV_ENC_INITIALIZE_PARAMS params;
    NV_ENC_CONFIG config;
    seam::lastNvencSettings(&params, &config);
    EXPECT_EQ(params.frameRateNum, 30u);
    EXPECT_EQ(config.rcParams.maxQP.qpInterP, 35u);
    EXPECT_EQ(config.rcParams.maxQP.qpInterB, 36u);
    EXPECT_EQ(config.rcParams.maxQP.qpIntra, 37u);
    EXPECT_EQ(config.rcParams.minQP.qpInterP, 21u);
    EXPECT_EQ(config.rcParams.minQP.qpInterB, 22u);
    EXPECT_EQ(config.rcParams.minQP.qpIntra, 23u);
    // Has to come after the QP checks, because setBitrate writes the QP limits of its tier.
    ASSERT_EQ(encoder->setBitrate(5000000), 0);
    seam::lastNvencSettings(&params, &config);
    EXPECT_EQ(config.rcParams.vbvBufferSize, 377049u) << "the new frame rate counts: 2.3 × 5000000 over 30.5";

    // The refusal stays armed for all four setters below. The first repeats the rate already in
    // force, so an unchanged rate must still go to the session and report its answer.
    seam::failCall("nvEncReconfigureEncoder", NV_ENC_ERR_INVALID_PARAM);
    EXPECT_EQ(encoder->setBitrate(5000000), -1) << "a refusal is not a success";
    EXPECT_EQ(log_.count("set bitrate to 5000000 failed", orvane::kLogError), 1u);
    EXPECT_EQ(encoder->setFrameRate(25), -1);
    EXPECT_EQ(log_.count("set frame_rate to 25 failed", orvane::kLogError), 1u);
    EXPECT_EQ(encoder->setMaxQp(1, 2, 3), -1);
    EXPECT_EQ(log_.count("set max qp to 1 2 3 failed", orvane::kLogError), 1u);
    EXPECT_EQ(encoder->setMinQp(4, 5, 6), -1);
    EXPECT_EQ(log_.count("set min qp to 4 5 6 failed", orvane::kLogError), 1u);
}

TEST_P(NvWrapperTest, TwoRequestsGiveOneIdrAndARequestOutlivesACallThatFailedFirst) {
    auto encoder = ready();
    Producer producer(rig_.device(), kWidth, kHeight);
    // The misuse counter is not tied to this encoder, so the test compares it with its value at
    // the start instead of with zero.
    const uint64_t misuses = gpu::keyedMutexMisusesForTest();
    std::vector<orvane::VideoFrameType> types;
    // takeBack succeeds only if the encoder has released the keyed mutex to the producer, so each
    // good encode also proves the hand-over.
    auto encodeOne = [&](uint64_t n) {
        producer.draw(n);
        orvane::EncodedVideoFrame out;
        EXPECT_EQ(encoder->encodeFrame(byHandle(producer, n), out), 0);
        EXPECT_TRUE(producer.takeBack());
        types.push_back(out.frameType);
    };
    encodeOne(1);
    encodeOne(2);
    // Two requests before one frame fold into a single IDR: frame 3 is the key frame and frame 4
    // is a P frame again.
    encoder->forceKeyFrame();
    encoder->forceKeyFrame();
    encodeOne(3);
    encodeOne(4);
    EXPECT_EQ(log_.count("request key frame", orvane::kLogInfo), 2u);
    // Frame 1 was an IDR as well, but as the start of the stream; the line is logged only for a
    // requested one, hence 1 and not 2.
    EXPECT_EQ(log_.count("generate key frame", orvane::kLogInfo), 1u);

    // A busy texture: refused before the session saw it, with nothing released and no map kept.
    encoder->forceKeyFrame();
    // The producer keeps the mutex, so the encoder cannot take it. The manual clock does not move
    // in this test, so the handle path has to give up without the three-second wait of the named
    // path.
    producer.drawAndHold(5);
    // The flags compared at the end of the test are counted from this point.
    seam::clearCalls();
    orvane::EncodedVideoFrame untouched;
    untouched.tag = 77;
    EXPECT_EQ(encoder->encodeFrame(byHandle(producer, 5), untouched), -1);
    EXPECT_EQ(log_.count(tag() + " failed to get mutex synced, hr:0x102", orvane::kLogWarning), 1u);
    EXPECT_TRUE(pictureFlags().empty());
    EXPECT_EQ(gpu::keyedMutexMisusesForTest(), misuses) << "no release of a mutex not taken";
    EXPECT_EQ(untouched.tag, 77u);

    // A session failure keeps the request too.
    seam::failCall("nvEncEncodePicture", NV_ENC_ERR_GENERIC);
    producer.draw(6);  // hands the held texture over at last
    EXPECT_EQ(encoder->encodeFrame(byHandle(producer, 6), untouched), -1);
    EXPECT_EQ(log_.count("failed to call encode api, error code: 20", orvane::kLogError), 1u);
    EXPECT_TRUE(producer.takeBack()) << "given back after the failed encode";
    seam::failCall("nvEncEncodePicture", 0);
    encodeOne(7);
    encodeOne(8);
    // These are frames 1, 2, 3, 4, 7 and 8. The request made before frame 5 survives both failures
    // and is spent on frame 7.
    EXPECT_EQ(types, (std::vector<orvane::VideoFrameType>{
                         orvane::VideoFrameType::Idr, orvane::VideoFrameType::P, orvane::VideoFrameType::Idr,
                         orvane::VideoFrameType::P, orvane::VideoFrameType::Idr, orvane::VideoFrameType::P}));
    EXPECT_EQ(pictureFlags(), (std::vector<std::string>{"6", "6", "0"})) << "the failed call, then 7 and 8";
    EXPECT_EQ(encoder->outputIndex(), 6u) << "failed calls count nothing";
}

TEST_P(NvWrapperTest, TheHandlePathPassesTheRegionMapAndTheOthersNone) {
    auto encoder = ready();
    // The map has one entry per block of 16 pixels for H.264 and of 32 for H.265, giving 40 by 23
    // and 20 by 12 entries.
    const uint32_t block = h264() ? 16 : 32;
    const uint32_t cols = (kWidth + block - 1) / block;
    const uint32_t rows = (kHeight + block - 1) / block;
    std::vector<int8_t> expected(size_t(cols) * rows);
    orvane::buildQpDeltaMap(orvane::kRoiModel, expected.data(), cols, rows);

    // The process id keeps test processes running side by side from opening each other's named
    // textures.
    const std::string name = "nimbra-nv-map-" + std::to_string(getpid());
    Producer producer(rig_.device(), kWidth, kHeight, common::locale::utf8ToWideChar(name));
    producer.draw(1);
    orvane::EncodedVideoFrame out;
    ASSERT_EQ(encoder->encodeFrame(byHandle(producer), out), 0);
    const seam::QpMap map = seam::lastNvencQpMap();
    EXPECT_EQ(map.cols, cols);
    EXPECT_EQ(map.rows, rows);
    EXPECT_EQ(map.offsets, expected);

    ASSERT_TRUE(producer.takeBack());
    producer.release();
    Producer named(rig_.device(), kWidth, kHeight, common::locale::utf8ToWideChar(name + "-b"));
    named.draw(2);
    orvane::RawVideoFrame in;
    in.width = kWidth;
    in.height = kHeight;
    // With a name and no handle the frame goes down the named path, which must clear the map of
    // the previous frame and not send it again.
    in.sharedName = name + "-b";
    ASSERT_EQ(encoder->encodeFrame(in, out), 0);
    EXPECT_TRUE(seam::lastNvencQpMap().offsets.empty());
    EXPECT_TRUE(named.takeBack());

    gpu::Texture2D* texture = pictureTexture(rig_.device(), 3, kWidth, kHeight);
    in = orvane::RawVideoFrame();
    in.width = kWidth;
    in.height = kHeight;
    in.texture = texture;
    // If the handle won, the map would be filled as in the first encode; the empty map below shows
    // that the texture was used.
    in.sharedHandle = named.handle();  // the texture comes first
    ASSERT_EQ(encoder->encodeFrame(in, out), 0);
    EXPECT_TRUE(seam::lastNvencQpMap().offsets.empty());
    orvane::RawVideoFrame textureOnly;
    textureOnly.texture = texture;
    EXPECT_EQ(encoder->dropFrameBySharedHandle(textureOnly), 0) << "a texture alone: nothing to give back";
    texture->release();
}

TEST_P(NvWrapperTest, ANamedTextureHeldThreeSecondsFailsAndOthersAreDroppedOrRefused) {
    auto encoder = ready();
    const std::string name = "nimbra-nv-held-" + std::to_string(getpid());
    Producer producer(rig_.device(), kWidth, kHeight, common::locale::utf8ToWideChar(name));
    producer.drawAndHold(1);
    orvane::RawVideoFrame in;
    in.sharedName = name;
    orvane::EncodedVideoFrame out;
    out.tag = 55;
    // encodeFrame blocks until the manual clock moves, so it needs a thread of its own. It uses
    // the frame and the output by reference; neither may be touched before get() returns.
    std::future<int> result = std::async(std::launch::async, [&] { return encoder->encodeFrame(in, out); });
    // The clock may move only once the encoder is really waiting. Time advanced earlier would not
    // count towards its three seconds, and get() would then block for good.
    while (gpu::keyedMutexWaitersForTest() == 0) {
        std::this_thread::yield();
    }
    // 2999000 µs is 1 ms short of the limit, and the next 1000 µs reach it exactly. The 20 ms
    // between them are real time, in which an early wake-up would show.
    time_.advanceUs(2999000);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    time_.advanceUs(1000);
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(log_.count("AcquireSync fail 0x00000102", orvane::kLogError), 1u);
    EXPECT_EQ(out.tag, 55u) << "untouched";

    EXPECT_EQ(encoder->dropFrameBySharedHandle(in), -1) << "still held";
    EXPECT_EQ(log_.count(tag() + " failed to get mutex synced, hr:0x102", orvane::kLogWarning), 1u);
    in.sharedName = "nimbra-nv-never-made";
    EXPECT_EQ(encoder->encodeFrame(in, out), -1);
    EXPECT_EQ(log_.count("fail to open shared resource nimbra-nv-never-made, ret: 0x80070057"), 1u);

    // An unheld texture can be dropped: the encoder takes the mutex and releases it again, so the
    // producer gets its turn without an encode.
    Producer free(rig_.device(), kWidth, kHeight);
    free.draw(2);
    EXPECT_EQ(encoder->dropFrameBySharedHandle(byHandle(free)), 0);
    EXPECT_TRUE(free.takeBack()) << "handed back unencoded";
    // A frame with neither texture, handle nor name has no source to read from.
    EXPECT_EQ(encoder->encodeFrame(orvane::RawVideoFrame(), out), -1);
    EXPECT_EQ(log_.count("invalid input frame,ignore", orvane::kLogError), 1u);
}

// The hardware encoder initialises, then one of its buffers cannot be made: the session is left not
// initialised, so its encodes fail with their line instead of reaching for the buffer.
TEST_P(NvWrapperTest, AnInitWhoseBuffersCannotBeMadeLeavesEncodesFailingUntilAnInitSucceeds) {
    struct Case {
        const char* name;
        const char* failing;  // the runtime call refused after the encoder's own initialisation
        bool restart;         // through restartEncoder, else a second init
    };
    const Case cases[] = {
        {"output buffer, restart", "nvEncCreateBitstreamBuffer", true},
        {"output buffer, second init", "nvEncCreateBitstreamBuffer", false},
        {"input registration, restart", "nvEncRegisterResource", true},
    };
    gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
    orvane::RawVideoFrame in;
    in.width = kWidth;
    in.height = kHeight;
    in.texture = texture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first session must be complete and have encoded one frame before the failure is
        // armed; the index checks below count on from that 1.
        auto encoder = ready();
        orvane::EncodedVideoFrame out;
        ASSERT_EQ(encoder->encodeFrame(in, out), 0);
        const IVideoEncoder::Configuration config = configuration(GetParam());
        log_.clear();
        seam::clearCalls();
        seam::failCall(c.failing, NV_ENC_ERR_OUT_OF_MEMORY);
        if (c.restart) {
            EXPECT_EQ(encoder->restartEncoder(&config), -1);
        } else {
            EXPECT_FALSE(encoder->init(&config));
        }
        // Lifted before the encode, so that its failure can come only from the state the session
        // was left in.
        seam::failCall(c.failing, 0);
        EXPECT_EQ(log_.count("create encoder failed, err:NvEncoder::", orvane::kLogError), 1u);
        EXPECT_EQ(seam::callsOf("nvenc", "nvEncInitializeEncoder").size(), 1u) << "the encoder itself initialised";

        out = orvane::EncodedVideoFrame();
        out.tag = 91;
        EXPECT_EQ(encoder->encodeFrame(in, out), -1);
        EXPECT_EQ(log_.count("failed to call encode api, error code: 1, error string: NvEncoder::EncodeFrameExt : "
                             "Encoder device not found",
                             orvane::kLogError),
                  1u);
        EXPECT_EQ(out.tag, 91u) << "untouched";
        // The failed init and the failed encode leave the index alone, and the restart does not
        // reset it: the next good frame makes it 2.
        EXPECT_EQ(encoder->outputIndex(), 1u);

        ASSERT_EQ(encoder->restartEncoder(&config), 0);
        EXPECT_EQ(encoder->encodeFrame(in, out), 0);
        EXPECT_EQ(out.frameType, orvane::VideoFrameType::Idr) << "the new session starts its stream";
        EXPECT_EQ(encoder->outputIndex(), 2u);
    }
    texture->release();
    // Every encoder of the loop is destroyed by now, so this also covers what the half-made
    // sessions had created.
    EXPECT_EQ(seam::liveRuntimeObjects(), 0);
}

// The name generator makes the tests end in /H264 and /H265 instead of an index.
INSTANTIATE_TEST_SUITE_P(Codecs, NvWrapperTest, ::testing::Values(VideoCodingFormat::H264, VideoCodingFormat::H265),
                         [](const auto& info) { return info.param == VideoCodingFormat::H264 ? "H264" : "H265"; });

TEST(NvWrapperInit, RefusedFormatsAndModesFailWithTheirLine) {
    struct Case {
        VideoCodingFormat codec;
        uint8_t chroma;
        uint8_t rateMode;
        bool ok;
        std::vector<std::string> lines;
    };
    // The colour mode is checked first: H.265 with 0 and 0 reports only the colour line, although
    // rate mode 0 is refused as well. Chroma format 0 is refused for H.265 but accepted for H.264.
    const Case cases[] = {
        {VideoCodingFormat::H265, 0, 0, false, {"unsupported color mode"}},
        {VideoCodingFormat::H265, 1, 0, false, {"unsupported rate control mode"}},
        {VideoCodingFormat::H264, 1, 0, false, {"unsupported rate control mode"}},
        {VideoCodingFormat::H264, 0, 1, true, {}},
        {VideoCodingFormat::H265, 2, 3, true, {}},
        {VideoCodingFormat::H265, 3, 2, false, {"unsupported color mode"}},
    };
    orvane_test::ManualTime time;
    EncoderRig rig{0x10DE};
    orvane::IVideoEncodedFrameHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.codec)) + " " + std::to_string(c.chroma) + " " + std::to_string(c.rateMode));
        // A capture per case starts with no records, and the previous one is destroyed before the
        // next is built, as the logger holds a single hook.
        LogCapture log;
        auto encoder = makeEncoder(c.codec, rig.device(), &handler);
        IVideoEncoder::Configuration config = configuration(c.codec);
        config.chromaFormat = orvane::ChromaFormat(c.chroma);
        config.rateControlMode = orvane::RateControlMode(c.rateMode);
        EXPECT_EQ(encoder->init(&config), c.ok);
        std::vector<std::string> errors;
        for (const auto& record : log.records()) {
            if (record.type == orvane::kLogError) {
                errors.push_back(record.message);
            }
        }
        EXPECT_EQ(errors, c.lines);
    }
    auto encoder = makeEncoder(VideoCodingFormat::H264, rig.device(), &handler);
    EXPECT_FALSE(encoder->init(nullptr));
    EXPECT_FALSE(encoder->hasSession());
    // Construction without a device works; init is what refuses it.
    auto deviceless = makeEncoder(VideoCodingFormat::H264, nullptr, &handler);
    const IVideoEncoder::Configuration config = configuration(VideoCodingFormat::H264);
    EXPECT_FALSE(deviceless->init(&config));

    // Twice a rate above 2^31 does not wrap.
    IVideoEncoder::Configuration fast = configuration(VideoCodingFormat::H264, 3000000000u);
    // 2 × 3000000000 / 60 is 100000000. In 32 bits the doubled rate would wrap to 1705032704 and
    // the buffer would come out near 28 million.
    EXPECT_TRUE(encoder->init(&fast));
    NV_ENC_CONFIG recorded;
    seam::lastNvencSettings(nullptr, &recorded);
    EXPECT_EQ(recorded.rcParams.vbvBufferSize, 100000000u);

    // Without the runtime the session cannot be made; the earlier one stays.
    CoreTestSupport::TempDir empty;
    sys::setLibraryFolderForTest(empty.path().string());
    LogCapture log;
    // This failure comes before the old session is replaced, so that session stays usable. When a
    // buffer fails after the new encoder has initialised, as in the test above, the session is
    // lost.
    EXPECT_FALSE(encoder->init(&config));
    sys::setLibraryFolderForTest(std::string());
    EXPECT_EQ(log.count("create encoder failed, err:NvEncoder::", orvane::kLogError), 1u);
    EXPECT_TRUE(encoder->hasSession());
    EXPECT_EQ(encoder->setBitrate(4000000), 0) << "the earlier session still answers";
}

}  // namespace
