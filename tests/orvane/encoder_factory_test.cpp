// The encoder factory: the wrapper each vendor and codec get, the refusals, and pictures of each
// vendor's encoders through orvane's own decoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/locale.h"
#include "encoder_test_support.h"
#include "gpuenc/seam.h"
#include "log.h"
#include "orvane_test_support.h"
#include "system/library.h"
#include "temp_dir.h"
#include "video/encoder/amf_h264_encoder.h"
#include "video/encoder/amf_h265_encoder.h"
#include "video/encoder/nv_h264_encoder.h"
#include "video/encoder/nv_h265_encoder.h"
#include "video/encoder/qcs_h264_encoder.h"
#include "video/encoder/qcs_h265_encoder.h"
#include "video/encoder/roi_model.h"

namespace {

using namespace encoder_test;
using orvane::IVideoEncoder;
using orvane::VideoEncoderFactory;
using orvane_test::LogCapture;
namespace seam = gpuenc::seam;

// The tests ask the factory for encoders through the IVideoEncoder interface and use dynamic_cast
// to tell which wrapper came back. One test walks a table of vendor ids and codec numbers and
// compares the wrapper kind and the factory's log lines. Another makes initialisation fail and
// watches the device's reference count. The parameterised one sends 30 shared pictures through
// each vendor and codec pair and decodes them again. The rig swaps process-wide state such as the
// adapter table, so encoders have to be released before their rig goes.
std::string kindOf(IVideoEncoder* encoder) {
    if (!encoder) {
        return "null";
    }
    if (dynamic_cast<orvane::NvH264EncoderWrapper*>(encoder)) {
        return "NvH264";
    }
    if (dynamic_cast<orvane::NvH265EncoderWrapper*>(encoder)) {
        return "NvH265";
    }
    if (dynamic_cast<orvane::AmfH264EncoderWrapper*>(encoder)) {
        return "AmfH264";
    }
    if (dynamic_cast<orvane::AmfH265EncoderWrapper*>(encoder)) {
        return "AmfH265";
    }
    if (dynamic_cast<orvane::QcsH264EncoderWrapper*>(encoder)) {
        return "QcsH264";
    }
    if (dynamic_cast<orvane::QcsH265EncoderWrapper*>(encoder)) {
        return "QcsH265";
    }
    return "other";
}

// The codec comes as a plain number and is cast unchecked, which lets a test ask for values such
// as 0 or 4 that the factory has to refuse.
IVideoEncoder::Configuration configuration(uint8_t codec, uint32_t width, uint32_t height) {
    IVideoEncoder::Configuration c;
    c.width = width;
    c.height = height;
    c.frameRate = 60;
    c.bitrate = 8000000;
    c.codec = orvane::VideoCodingFormat(codec);
    return c;
}

// release returns the count that is left, so the pair reads the count without changing it: with 3
// references, addRef makes 4 and release returns 3.
uint32_t references(gpu::Device11* device) {
    device->addRef();
    return device->release();
}

TEST(VideoEncoderFactory, EachVendorAndCodecGetsItsWrapperOrARefusal) {
    struct Vendor {
        uint32_t id;
        const char* detected;  // the detection line's start
        const char* name;      // in the wrapper kinds and the create line
        const char* createName;
    };
    // Several ids lead to one wrapper family, as 0x1002 and 0x1022 both do to Amf. The last row's
    // empty name marks a vendor for which no wrapper is expected.
    const Vendor vendors[] = {
        {0x10DE, "NVIDIA GPU Detected", "Nv", "NVIDIA"},   {0x1002, "AMD GPU Detected", "Amf", "AMD"},
        {0x1022, "AMD GPU Detected", "Amf", "AMD"},        {0x8086, "Intel GPU Detected", "Qcs", "Intel"},
        {0x8087, "Intel GPU Detected", "Qcs", "Intel"},    {0x163C, "Intel GPU Detected", "Qcs", "Intel"},
        {0x1AF4, "Unknown GPU Detected", "", ""},
    };
    orvane_test::ManualTime time;
    orvane::IVideoEncodedFrameHandler handler;
    for (const Vendor& vendor : vendors) {
        // A new rig for each vendor, because its constructor installs the adapter table. Its
        // destructor checks for leftover objects, so each encoder below is released within the
        // loop.
        EncoderRig rig{vendor.id};
        for (const uint8_t codec : {1, 2, 3, 0, 4}) {
            char id[16];
            // The log prints the id in lower case, so 0x10DE is expected as 0x10de.
            std::snprintf(id, sizeof id, "0x%x", vendor.id);
            SCOPED_TRACE(std::string(id) + " codec " + std::to_string(codec));
            // Made anew for each codec, so that the captured lines belong to a single create call.
            LogCapture log;
            const IVideoEncoder::Configuration c = configuration(codec, 320, 240);
            IVideoEncoder* encoder = VideoEncoderFactory::createVideoEncoder(&c, rig.device(), &handler);
            const bool known = vendor.name[0] != 0;
            const bool coded = codec == 1 || codec == 2;
            const std::string codecText = codec == 1 ? "H264" : "H265";
            // For vendor 0x10DE and codec 2 this joins Nv and H265 into NvH265; an unknown vendor
            // or a codec other than 1 and 2 must give null.
            EXPECT_EQ(kindOf(encoder), known && coded ? vendor.name + codecText : "null");
            std::vector<std::string> lines;
            for (const auto& record : log.records()) {
                // rfind from position 0 is a starts-with test. It keeps the factory's own messages
                // and drops what the encoders and other layers log during the same call.
                if (record.function.rfind("orvane::VideoEncoderFactory::", 0) == 0) {
                    lines.push_back(record.message);
                }
            }
            std::vector<std::string> expected{std::string(vendor.detected) + ", Vendor ID: " + id +
                                              ", Device ID: 0x1050"};
            // The codec is refused before the vendor is considered: 0x1AF4 with codec 3 gives the
            // AV1 line, and only with codec 1 or 2 does it reach the unsupported framework line.
            if (codec == 3) {
                expected.push_back("We don't support AV1 encoding yet");
            } else if (!coded) {
                expected.push_back("Unknown video coding format: " + std::to_string(codec));
            } else if (known) {
                expected.push_back("Create Encoder: " + std::string(vendor.createName) + " " + codecText);
            } else {
                expected.push_back("Unsupported video encoding framework: 0");
            }
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(VideoEncoderFactory::releaseVideoEncoder(encoder), 0);
        }
    }
}

TEST(VideoEncoderFactory, AFailedInitGivesNullAndKeepsNoReference) {
    orvane_test::ManualTime time;
    EncoderRig rig{0x10DE};
    orvane::IVideoEncodedFrameHandler handler;
    const IVideoEncoder::Configuration c = configuration(1, 320, 240);
    const uint32_t before = references(rig.device());
    CoreTestSupport::TempDir empty;
    // An empty folder leaves the encoder's runtime library nowhere to be found, so creation gets
    // as far as initialisation and fails there.
    sys::setLibraryFolderForTest(empty.path().string());
    LogCapture log;
    EXPECT_EQ(VideoEncoderFactory::createVideoEncoder(&c, rig.device(), &handler), nullptr);
    // Put back before the null-argument calls, so that those are refused for their arguments and
    // not for the missing library.
    sys::setLibraryFolderForTest(std::string());
    EXPECT_EQ(log.count("Initialize video encoder, failed", orvane::kLogError), 1u);
    // A reference kept by the half-built encoder would show here as a higher count.
    EXPECT_EQ(references(rig.device()), before);

    EXPECT_EQ(VideoEncoderFactory::createVideoEncoder(nullptr, rig.device(), &handler), nullptr);
    EXPECT_EQ(VideoEncoderFactory::createVideoEncoder(&c, nullptr, &handler), nullptr);
    EXPECT_EQ(VideoEncoderFactory::releaseVideoEncoder(nullptr), 0);
    EXPECT_EQ(references(rig.device()), before);
}

using RoundTrip = std::tuple<uint32_t, uint8_t>;

class FactoryRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    uint32_t vendor() const { return std::get<0>(GetParam()); }
    uint8_t codec() const { return std::get<1>(GetParam()); }
};

TEST_P(FactoryRoundTrip, PicturesByHandleDecodeWithTheirNumbers) {
    constexpr uint32_t kWidth = 1280;
    constexpr uint32_t kHeight = 720;
    // Written into the output fields before each call to tell values the encoder sets from values
    // it leaves alone. As a QP it would also fail the limit of 51.
    constexpr uint32_t kUnset = 0xFFFFFFFF;
    orvane_test::ManualTime time;
    EncoderRig rig{vendor()};
    orvane::IVideoEncodedFrameHandler handler;
    const IVideoEncoder::Configuration c = configuration(codec(), kWidth, kHeight);
    IVideoEncoder* encoder = VideoEncoderFactory::createVideoEncoder(&c, rig.device(), &handler);
    ASSERT_NE(encoder, nullptr);
    const bool nvenc = vendor() == 0x10DE;
    const bool qcs = vendor() == 0x8086;
    Checker checker(codec(), kWidth, kHeight);
    // The process id keeps the shared texture's name apart from that of another run at the same
    // time.
    const std::string name = "nimbra-factory-" + std::to_string(getpid());
    Producer producer(rig.device(), kWidth, kHeight, common::locale::utf8ToWideChar(name));
    // In each round the producer hands the texture over with key 1, the encoder opens it by
    // handle, and takeBack succeeds only if the encoder returned it with key 0. The producer then
    // holds the mutex into the next draw.
    for (int n = 1; n <= 30; ++n) {
        producer.draw(uint64_t(n));
        orvane::RawVideoFrame in;
        in.width = kWidth;
        in.height = kHeight;
        in.sharedHandle = producer.handle();
        // The tag is the caller's and must come back unchanged, while the index is the encoder's
        // own count from 0: picture 1 has tag 501 and index 0.
        in.tag = 500 + uint64_t(n);
        orvane::EncodedVideoFrame out;
        out.averageQp = kUnset;
        out.satd = kUnset;
        out.frameType = orvane::VideoFrameType::Bi;
        ASSERT_EQ(encoder->encodeFrame(in, out), 0) << n;
        ASSERT_TRUE(producer.takeBack()) << n;
        EXPECT_EQ(out.index, uint64_t(n - 1));
        EXPECT_EQ(out.tag, 500 + uint64_t(n));
        // One checker serves the whole stream, because P frames decode only against the pictures
        // before them.
        const Checker::Picture picture = checker.check(out.data, uint64_t(n));
        ASSERT_TRUE(picture.decoded) << n;
        EXPECT_GE(picture.psnr, 35.0) << n;
        EXPECT_EQ(picture.number, uint32_t(n));
        if (nvenc) {
            EXPECT_EQ(out.frameType, n == 1 ? orvane::VideoFrameType::Idr : orvane::VideoFrameType::P) << n;
            EXPECT_LE(out.averageQp, 51u) << "written by the runtime";
            EXPECT_NE(out.satd, kUnset);
        } else if (qcs) {
            EXPECT_EQ(out.frameType, orvane::VideoFrameType::Bi) << "left as the caller set it";
            EXPECT_EQ(out.averageQp, kUnset);
            EXPECT_EQ(out.satd, kUnset);
        }
    }
    if (nvenc) {
        // The map has one entry per block, with partial blocks rounded up. At 1280x720, H.264
        // gives 80 x 45 = 3600 entries and H.265 gives 40 x 23 = 920, since (720 + 31) / 32 is 23.
        const uint32_t block = codec() == 1 ? 16 : 32;
        const uint32_t cols = (kWidth + block - 1) / block;
        const uint32_t rows = (kHeight + block - 1) / block;
        std::vector<int8_t> expected(size_t(cols) * rows);
        orvane::buildQpDeltaMap(orvane::kRoiModel, expected.data(), cols, rows);
        EXPECT_EQ(seam::lastNvencQpMap().offsets, expected);
    }
    if (qcs) {
        EXPECT_EQ(seam::lastQcsRegions().size(), 3u) << "the regions reached the runtime";
    }
    EXPECT_EQ(VideoEncoderFactory::releaseVideoEncoder(encoder), 0);
    // Counted after the release, which is what has to bring it to zero.
    EXPECT_EQ(seam::liveQcsObjects(), 0);
}

// Three vendors times two codecs make six tests. The generator gives names such as NvidiaH264, as
// gtest does not accept spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P(Vendors, FactoryRoundTrip,
                         ::testing::Combine(::testing::Values(0x10DEu, 0x1002u, 0x8086u),
                                            ::testing::Values(uint8_t(1), uint8_t(2))),
                         [](const auto& info) {
                             const uint32_t v = std::get<0>(info.param);
                             const std::string vendor = v == 0x10DE ? "Nvidia" : v == 0x1002 ? "Amd" : "Intel";
                             return vendor + (std::get<1>(info.param) == 1 ? "H264" : "H265");
                         });

}  // namespace
