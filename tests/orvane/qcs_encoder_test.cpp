// The QCS encoders over the runtime stand-in: loading the runtime, the encode-parameter record
// and the regions, parameter updates, the shared-handle path through a private copy, and the
// failures of every step with what they release and whether a key-frame request survives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "gpu/adapters.h"
#include "gpuenc/qcs_api.h"
#include "gpuenc/seam.h"
#include "log.h"
#include "media.h"
#include "orvane_test_support.h"
#include "system/library.h"
#include "temp_dir.h"
#include "video/encoder/qcs_h264_encoder.h"
#include "video/encoder/qcs_h265_encoder.h"

namespace orvane {
// Has to live in RoiRect's own namespace: the vector comparisons inside the EXPECT_EQ templates
// find it by argument-dependent lookup, which would not look into the unnamed namespace below.
bool operator==(const RoiRect& a, const RoiRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height && a.qpDelta == b.qpDelta;
}
}  // namespace orvane

namespace {

using namespace encoder_test;
using orvane::IVideoEncoder;
using orvane::VideoCodingFormat;
using orvane_test::LogCapture;
namespace seam = gpuenc::seam;
namespace media = nodesim::media;
using qcsrt::readU16;
using qcsrt::readU32;
using qcsrt::readU64;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

IVideoEncoder::Configuration configuration(VideoCodingFormat codec, uint32_t width = kWidth,
                                           uint32_t height = kHeight) {
    IVideoEncoder::Configuration c;
    c.width = width;
    c.height = height;
    c.frameRate = 60;
    // The record holds this as 6000000 >> 10 = 5859.
    c.bitrate = 6000000;
    c.codec = codec;
    return c;
}

std::unique_ptr<orvane::QcsEncoderBase> makeEncoder(VideoCodingFormat codec, gpu::Device11* device,
                                                    orvane::IVideoEncodedFrameHandler* handler) {
    if (codec == VideoCodingFormat::H264) {
        return std::make_unique<orvane::QcsH264EncoderWrapper>(device, handler);
    }
    return std::make_unique<orvane::QcsH265EncoderWrapper>(device, handler);
}

// Turns the regions the runtime received into the encoder's own type, so one expected list checks
// both what the encoder computed and what it passed on.
std::vector<orvane::RoiRect> asRects(const std::vector<seam::QcsRegion>& regions) {
    std::vector<orvane::RoiRect> out;
    for (const seam::QcsRegion& r : regions) {
        out.push_back({int32_t(r.left), int32_t(r.top), int32_t(r.width), int32_t(r.height), r.qpDelta});
    }
    return out;
}

// Runs each TEST_P once per codec. The rig and handler are members and the encoders are locals of
// the test body, so an encoder is destroyed before the device and handler it was given.
class QcsTest : public ::testing::TestWithParam<VideoCodingFormat> {
protected:
    bool h264() const { return GetParam() == VideoCodingFormat::H264; }
    std::string tag() const { return h264() ? "[QCS H264 Encoder]" : "[QCS H265 Encoder]"; }
    std::unique_ptr<orvane::QcsEncoderBase> make() { return makeEncoder(GetParam(), rig_.device(), &handler_); }
    std::unique_ptr<orvane::QcsEncoderBase> ready(uint32_t width = kWidth, uint32_t height = kHeight) {
        auto encoder = make();
        // The configuration lives just for this call. The check below is an EXPECT because an
        // ASSERT cannot stand in a function that returns a value.
        const IVideoEncoder::Configuration c = configuration(GetParam(), width, height);
        EXPECT_TRUE(encoder->init(&c));
        return encoder;
    }
    orvane::RawVideoFrame byHandle(const Producer& producer) {
        orvane::RawVideoFrame in;
        in.width = kWidth;
        in.height = kHeight;
        in.sharedHandle = producer.handle();
        return in;
    }
    // The test body's locals are gone by now, so a count above zero means a runtime object that
    // was never released.
    void TearDown() override { EXPECT_EQ(seam::liveQcsObjects(), 0) << "every runtime object released"; }

    orvane_test::ManualTime time_;
    LogCapture log_;
    EncoderRig rig_{0x8086};
    orvane::IVideoEncodedFrameHandler handler_;
};

TEST_P(QcsTest, TheRecordAndRegionsFollowTheConfigurationAndARestartReplacesThem) {
    auto encoder = ready(1920, 1080);
    EXPECT_EQ(log_.count("QCS Encoder Init Success", orvane::kLogInfo), 1u);
    EXPECT_EQ(log_.count("Init ROI model success", orvane::kLogInfo), 1u);
    const std::vector<uint8_t> r = seam::lastQcsRecord();
    // Fields sit at unaligned offsets, such as a 32-bit one at 30, so they are read by byte
    // offset.
    ASSERT_EQ(r.size(), 292u);
    EXPECT_EQ(readU32(r.data(), 0), h264() ? 1u : 2u);
    EXPECT_EQ(readU32(r.data(), 4), 6000000u >> 10);
    EXPECT_EQ(readU32(r.data(), 30), 60u);
    EXPECT_EQ(std::string(r.begin() + 58, r.begin() + 62), "BGR4");
    EXPECT_EQ(readU32(r.data(), 62), 1920u);
    // 1080 is no multiple of 16, so this height goes up to 1088 (68 × 16), while the fields at 82
    // and 258 keep the true 1080. The 720 after the restart is 45 × 16 and stays as it is.
    EXPECT_EQ(readU32(r.data(), 66), 1088u);
    EXPECT_EQ(readU32(r.data(), 78), 1920u);
    EXPECT_EQ(readU32(r.data(), 82), 1080u);
    EXPECT_EQ(readU32(r.data(), 86), h264() ? 77u : 54u);
    EXPECT_EQ(readU64(r.data(), 110), uint64_t(uintptr_t(rig_.device())));
    EXPECT_NE(readU64(r.data(), 226), 0u) << "the Core object";
    EXPECT_EQ(std::string(r.begin() + 234, r.begin() + 238), "BGR4");
    EXPECT_EQ(readU32(r.data(), 238), 1920u);
    EXPECT_EQ(readU32(r.data(), 242), 1088u);
    EXPECT_EQ(readU32(r.data(), 254), 1920u);
    EXPECT_EQ(readU32(r.data(), 258), 1080u);
    EXPECT_EQ(readU16(r.data(), 290), h264() ? 0u : 16u);
    const std::vector<orvane::RoiRect> full = {
        {0, 0, 320, 255, -1}, {1599, 191, 320, 447, -1}, {639, 191, 639, 704, -3}};
    EXPECT_EQ(encoder->roiRects(), full);
    EXPECT_EQ(asRects(seam::lastQcsRegions()), full);
    EXPECT_EQ(seam::liveQcsObjects(), 2) << "Core and Encode";

    const IVideoEncoder::Configuration smaller = configuration(GetParam(), 1280, 720);
    ASSERT_EQ(encoder->restartEncoder(&smaller), 0);
    // The rectangles scale with the picture and are cut to whole pixels: 1280 / 1920 is two
    // thirds, so 320 becomes 213, 255 becomes 170 and 704 becomes 469. The QP deltas do not scale.
    const std::vector<orvane::RoiRect> small = {
        {0, 0, 213, 170, -1}, {1066, 127, 213, 298, -1}, {426, 127, 426, 469, -3}};
    EXPECT_EQ(encoder->roiRects(), small);
    EXPECT_EQ(asRects(seam::lastQcsRegions()), small) << "the new encoder has only these";
    EXPECT_EQ(readU32(seam::lastQcsRecord().data(), 66), 720u);
    // Still two, not four: the restart has released the first pair.
    EXPECT_EQ(seam::liveQcsObjects(), 2);
}

TEST_P(QcsTest, ParameterUpdatesWriteTheirFieldsAndKeepTheRest) {
    // This encoder was never initialised and is destroyed at the end of the statement, so it plays
    // no part in what follows.
    EXPECT_EQ(make()->setBitrate(5000000), -1) << "no encoder yet";
    auto encoder = ready();
    seam::clearCalls();
    EXPECT_EQ(encoder->setBitrate(0), 0);
    EXPECT_TRUE(seam::callsOf("qcs", "DynamicChange").empty()) << "a rate of 0 changes nothing";

    struct Case {
        const char* name;
        std::function<int(orvane::QcsEncoderBase&)> update;
        // The setters take the QPs in another order than the record stores them: setMaxQp(40, 45,
        // 38) puts its third value at 13, its first at 15 and its second at 17, and setMinQp does
        // the same at 12, 14 and 16. Values are limited to 0 to 51 before they become a byte; 300
        // merely cut to a byte would be 44. The rate is 5000000 >> 10 = 4882.
        std::vector<std::pair<size_t, uint32_t>> bytes;  // offset, value (offset 4 and 30: uint32)
    };
    const Case cases[] = {
        {"rate", [](auto& e) { return e.setBitrate(5000000); }, {{4, 4882}}},
        {"frame rate", [](auto& e) { return e.setFrameRate(30); }, {{30, 30}}},
        {"max qp", [](auto& e) { return e.setMaxQp(40, 45, 38); }, {{13, 38}, {15, 40}, {17, 45}}},
        {"min qp", [](auto& e) { return e.setMinQp(14, 16, 12); }, {{12, 12}, {14, 14}, {16, 16}}},
        {"clamped high", [](auto& e) { return e.setMaxQp(300, 300, 300); }, {{13, 51}, {15, 51}, {17, 51}}},
        {"clamped low", [](auto& e) { return e.setMinQp(-4, -300, -1); }, {{12, 0}, {14, 0}, {16, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases build on one another with one encoder. Starting from the record as last sent
        // and changing just the listed bytes shows that an update also leaves the earlier cases'
        // values alone.
        std::vector<uint8_t> expected = seam::lastQcsRecord();
        ASSERT_EQ(c.update(*encoder), 0);
        for (const auto& [offset, value] : c.bytes) {
            if (offset == 4 || offset == 30) {
                qcsrt::writeU32(expected.data(), offset, value);
            } else {
                expected[offset] = uint8_t(value);
            }
        }
        EXPECT_EQ(seam::lastQcsRecord(), expected);
    }

    seam::failCall("qcs:GetEncodeParams", 3);
    EXPECT_EQ(encoder->setFrameRate(25), -1);
    EXPECT_EQ(log_.count("GetEncodeParams Failed, status: 3", orvane::kLogError), 1u);
    // Lifting the first fault leaves DynamicChange as the one cause of the next −1.
    seam::failCall("qcs:GetEncodeParams", 0);
    seam::failCall("qcs:DynamicChange", 4);
    EXPECT_EQ(encoder->setBitrate(7000000), -1);
    EXPECT_EQ(log_.count("DynamicChange Failed, status: 4", orvane::kLogError), 1u);
}

TEST_P(QcsTest, OnlyAHandleIsEncodedAndABusyOneIsRefusedAtOnce) {
    auto encoder = ready();
    orvane::EncodedVideoFrame out;
    gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
    orvane::RawVideoFrame in;
    in.texture = texture;
    EXPECT_EQ(encoder->encodeFrame(in, out), -1);
    in = orvane::RawVideoFrame();
    in.sharedName = "nimbra-qcs-name";
    EXPECT_EQ(encoder->encodeFrame(in, out), -1);
    EXPECT_EQ(encoder->dropFrameBySharedHandle(in), -1);
    const std::string cls = h264() ? "orvane::QcsH264EncoderWrapper::" : "orvane::QcsH265EncoderWrapper::";
    // The function names show that each refusal came from the codec's own method, in the order of
    // the three calls above.
    std::vector<std::string> where;
    for (const auto& record : log_.matching("Not implemented", orvane::kLogError)) {
        where.push_back(record.function);
    }
    EXPECT_EQ(where, (std::vector<std::string>{cls + "encodeTexture", cls + "encodeSharedHandleByName",
                                                cls + "dropFrameBySharedName"}));
    // An empty frame is an error to encode, but dropping it succeeds, as there is nothing to give
    // back.
    EXPECT_EQ(encoder->encodeFrame(orvane::RawVideoFrame(), out), -1);
    EXPECT_EQ(log_.count("invalid input frame, ignore", orvane::kLogError), 1u);
    EXPECT_EQ(encoder->dropFrameBySharedHandle(orvane::RawVideoFrame()), 0);
    texture->release();

    Producer producer(rig_.device(), kWidth, kHeight);
    // The producer keeps the texture's mutex, so neither the encode nor the drop can get it; each
    // logs one warning, two in all.
    producer.drawAndHold(1);
    const uint64_t misuses = gpu::keyedMutexMisusesForTest();
    seam::clearCalls();
    EXPECT_EQ(encoder->encodeFrame(byHandle(producer), out), -1);
    EXPECT_EQ(encoder->dropFrameBySharedHandle(byHandle(producer)), -1);
    EXPECT_EQ(log_.count(tag() + " failed to get mutex synced, hr:0x102", orvane::kLogWarning), 2u);
    EXPECT_EQ(gpu::keyedMutexMisusesForTest(), misuses) << "nothing given back that was not taken";
    EXPECT_TRUE(seam::callsOf("qcs", "WrapTexture").empty());
    // Once the producer has let go, the drop takes the mutex and gives it back, which takeBack()
    // confirms.
    producer.draw(2);
    EXPECT_EQ(encoder->dropFrameBySharedHandle(byHandle(producer)), 0);
    EXPECT_TRUE(producer.takeBack());
}

TEST_P(QcsTest, TwoRequestsGiveOneForcedIdr) {
    auto encoder = ready();
    Producer producer(rig_.device(), kWidth, kHeight);
    std::vector<bool> keys;
    for (int n = 1; n <= 4; ++n) {
        // Both requests fall before frame 3, so they merge into one. Frame 1 is a key frame
        // without being asked for and is not counted among the forced ones, which is why
        // qcsForcedIdrs() is 1 while keys holds two.
        if (n == 3) {
            encoder->forceKeyFrame();
            encoder->forceKeyFrame();
        }
        producer.draw(uint64_t(n));
        orvane::EncodedVideoFrame out;
        ASSERT_EQ(encoder->encodeFrame(byHandle(producer), out), 0);
        ASSERT_TRUE(producer.takeBack()) << "given back before the encode";
        keys.push_back(media::isKeyFrame(out.data.data(), out.data.size(),
                                         h264() ? media::Codec::H264 : media::Codec::H265));
    }
    EXPECT_EQ(keys, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(seam::qcsForcedIdrs(), 1);
    // The count includes the call made during init, as the calls are not cleared after ready().
    // The 193 below is 0xC1 in decimal.
    EXPECT_EQ(seam::callsOf("qcs", "SetUINT16").size(), 2u) << "the region container, then 0xC1 once";
    EXPECT_EQ(seam::callsOf("qcs", "SetUINT16").back().detail, "frame 193");
    EXPECT_EQ(log_.count("generate key frame", orvane::kLogInfo), 1u);
}

TEST_P(QcsTest, EveryFailingStepReleasesWhatItHeldAndKeepsTheRequestUntilTheTypeIsSet) {
    auto encoder = ready();
    Producer producer(rig_.device(), kWidth, kHeight);
    struct Case {
        const char* failing;  // "texture": the private copy cannot be made
        const char* line;
        bool requestKept;
    };
    // SetUINT16 is the turning point: it puts the key-frame type on the frame, so a failure up to
    // and including it keeps the request for the next frame, while a later failure loses the
    // request together with the frame.
    const Case cases[] = {
        {"texture", "CreateTexture2D Failed, hr: 0x8007000e", true},
        {"qcs:WrapTexture", "WrapTexture Failed, status: 5", true},
        {"qcs:QueryInterface", "QueryInterface Failed, status: 5", true},
        {"qcs:SetUINT16", "SetUINT16 Failed, status: 5", true},
        {"qcs:EncodeFrameExt", "EncodeFrameExt Failed, status: 5", false},
        {"qcs:GetBitstream", "GetBitstream Failed, status: 5", false},
        {"qcs:ReadBitstream", "ReadBitstream Failed, status: 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        log_.clear();
        encoder->forceKeyFrame();
        producer.draw(1);
        const bool texture = std::string(c.failing) == "texture";
        if (texture) {
            gpu::setAdapterFaults(0, gpu::fault::texture);
        } else {
            seam::failCall(c.failing, 5);
        }
        // A failed encode must not use up an output index.
        const uint64_t index = encoder->outputIndex();
        orvane::EncodedVideoFrame out;
        EXPECT_EQ(encoder->encodeFrame(byHandle(producer), out), -1);
        gpu::setAdapterFaults(0, 0);
        seam::failCall(c.failing, 0);
        EXPECT_EQ(log_.count(c.line, orvane::kLogError), 1u);
        EXPECT_TRUE(producer.takeBack()) << "the texture came back";
        EXPECT_EQ(seam::liveQcsObjects(), 2) << "only Core and Encode remain";
        EXPECT_EQ(encoder->outputIndex(), index);
        EXPECT_TRUE(out.data.empty());

        // The retry shows whether the request survived: the forced count grows by 1 if it did.
        // Either way no request is left over for the next case.
        const int idrs = seam::qcsForcedIdrs();
        producer.draw(2);
        ASSERT_EQ(encoder->encodeFrame(byHandle(producer), out), 0);
        EXPECT_TRUE(producer.takeBack());
        EXPECT_EQ(seam::qcsForcedIdrs() - idrs, c.requestKept ? 1 : 0);
    }
}

// The last argument makes the test names end in H264 or H265 instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Codecs, QcsTest, ::testing::Values(VideoCodingFormat::H264, VideoCodingFormat::H265),
                         [](const auto& info) { return info.param == VideoCodingFormat::H264 ? "H264" : "H265"; });

TEST(QcsRuntime, OnlyVersionZeroFiftyFourIsTakenAndAMissingRuntimeFailsInit) {
    orvane_test::ManualTime time;
    EncoderRig rig{0x8086};
    orvane::IVideoEncodedFrameHandler handler;
    CoreTestSupport::TempDir empty;
    struct Case {
        const char* name;
        bool missing;
        uint32_t major;
        uint16_t minor, patch;
        // Answers of qcsGetVersion, one a call. {0, 6} lets the check during loading pass and
        // fails the query after it, so the runtime stays loaded and just the version line is
        // missing.
        std::vector<int> versionScript;
        std::vector<std::string> lines;  // of the construction
        bool loaded;
    };
    // The patch number does not matter to the check, so 0.54.7 is taken, while another major or
    // minor gives −30. With nothing loaded the version query reports −9, whether the runtime was
    // missing or refused.
    const Case cases[] = {
        {"no runtime", true, 0, 54, 0, {}, {"loadQCS Failed, status: -9", "GetVersion Failed, status: -9"}, false},
        {"0.53", false, 0, 53, 0, {}, {"loadQCS Failed, status: -30", "GetVersion Failed, status: -9"}, false},
        {"1.54", false, 1, 54, 0, {}, {"loadQCS Failed, status: -30", "GetVersion Failed, status: -9"}, false},
        {"0.54.7", false, 0, 54, 7, {}, {"QCS Version: 0.54.7"}, true},
        {"asked again, failing", false, 0, 54, 0, {0, 6}, {"GetVersion Failed, status: 6"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        seam::setQcsVersion(c.major, c.minor, c.patch);
        seam::scriptResults("qcs:qcsGetVersion", c.versionScript);
        sys::setLibraryFolderForTest(c.missing ? empty.path().string() : std::string());
        // The counters run on from case to case, so each case looks at the difference.
        const int loads = seam::loads("qcs");
        const int frees = seam::frees("qcs");
        {
            // The encoder has a scope of its own, so that its destructor has run before the frees
            // are checked below. The log is read straight after construction, before init can add
            // lines.
            orvane::QcsH264EncoderWrapper encoder(rig.device(), &handler);
            std::vector<std::string> lines;
            for (const auto& record : log.records()) {
                lines.push_back(record.message);
            }
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(encoder.runtime().module != nullptr, c.loaded);
            if (!c.missing && !c.loaded) {
                // The encoder is still alive here; the total of 1 after the scope then shows that
                // its destructor does not free the runtime again.
                EXPECT_EQ(seam::frees("qcs") - frees, 1) << "a refused runtime is freed at once";
            }
            const IVideoEncoder::Configuration config = configuration(VideoCodingFormat::H264);
            EXPECT_EQ(encoder.init(&config), c.loaded);
            if (!c.loaded) {
                EXPECT_EQ(log.count("CreateInstance Failed, status: -9", orvane::kLogError), 1u);
            }
        }
        sys::setLibraryFolderForTest(std::string());
        EXPECT_EQ(seam::loads("qcs") - loads, c.missing ? 0 : 1);
        EXPECT_EQ(seam::frees("qcs") - frees, c.missing ? 0 : 1);
        EXPECT_EQ(seam::liveQcsObjects(), 0);
    }
}

TEST(QcsRuntime, ARefusedRegionStepStopsTheRegionsButNotTheEncoder) {
    orvane_test::ManualTime time;
    EncoderRig rig{0x8086};
    orvane::IVideoEncodedFrameHandler handler;
    struct Case {
        const char* failing;
        std::vector<int> script;  // answers of the failing entry, one a call
        const char* line;
        size_t regions;  // regions the runtime holds afterwards
    };
    // The script picks which call fails: CreateNewItem {0, 5} lets the first region through and
    // refuses the second, leaving one. With the first SetINT16 refused, one region is still
    // counted. A refusal of the first GetItem or SetUINT16 comes before any region exists, so the
    // count is 0.
    const Case cases[] = {
        {"qcs:GetItem", {5}, "GetItem Failed, status: 5", 0},
        {"qcs:SetUINT16", {5}, "SetUINT16 Failed, status: 5", 0},
        {"qcs:CreateNewItem", {0, 5}, "CreateNewItem Failed, status: 5", 1},
        {"qcs:GetItem", {0, 0, 5}, "GetItem Failed, status: 5", 2},
        {"qcs:SetUINT32", {0, 5}, "SetUINT32 Failed, status: 5", 1},
        {"qcs:SetINT16", {5}, "SetINT16 Failed, status: 5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " " + c.line);
        LogCapture log;
        seam::scriptResults(c.failing, c.script);
        {
            orvane::QcsH265EncoderWrapper encoder(rig.device(), &handler);
            const IVideoEncoder::Configuration config = configuration(VideoCodingFormat::H265);
            // init reports success in spite of the logged failure, as the encoder can do without
            // its regions.
            EXPECT_TRUE(encoder.init(&config));
            EXPECT_EQ(log.count(c.line, orvane::kLogError), 1u);
            EXPECT_EQ(seam::lastQcsRegions().size(), c.regions);
        }
        seam::scriptResults(c.failing, {});
        EXPECT_EQ(seam::liveQcsObjects(), 0) << "every item released";
    }
    LogCapture log;
    seam::failCall("qcs:EncodeFrameInit", 8);
    orvane::QcsH264EncoderWrapper encoder(rig.device(), &handler);
    const IVideoEncoder::Configuration config = configuration(VideoCodingFormat::H264);
    EXPECT_FALSE(encoder.init(&config));
    EXPECT_EQ(log.count("EncodeFrameInit Failed, status: 8", orvane::kLogError), 1u);
    // The same encoder is tried again after a failed init, now with another step failing, so init
    // has to cope with being repeated.
    seam::failCall("qcs:EncodeFrameInit", 0);
    seam::failCall("qcs:QueryInterface", 9);
    EXPECT_FALSE(encoder.init(&config));
    EXPECT_EQ(log.count("QueryInterface Failed, status: 9", orvane::kLogError), 1u);
    seam::failCall("qcs:QueryInterface", 0);
}

}  // namespace
