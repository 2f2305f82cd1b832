// The AMF encoders over the runtime stand-in: pictures by shared handle, by name and by texture
// come back through orvane's own decoder; the component's properties and rate tiers; failures of
// the runtime and of the keyed mutex.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/locale.h"
#include "encoder_test_support.h"
#include "gpuenc/seam.h"
#include "log.h"
#include "media.h"
#include "orvane_test_support.h"
#include "system/library.h"
#include "temp_dir.h"
#include "video/encoder/amf_factory_helper.h"
#include "video/encoder/amf_h264_encoder.h"
#include "video/encoder/amf_h265_encoder.h"

namespace {

using namespace encoder_test;
using orvane::IVideoEncoder;
using orvane_test::LogCapture;
namespace media = nodesim::media;
namespace seam = gpuenc::seam;

// Encoder, producers and checker share this size. The expected property strings below spell out
// 1280x720, so a change here must be made there as well.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// The defaults are the rates whose exact properties are checked below; a test passes only what it
// wants to vary.
IVideoEncoder::Configuration configuration(orvane::VideoCodingFormat codec, uint32_t bitrate = 8000000,
                                           uint32_t fps = 60, uint32_t profile = 0) {
    IVideoEncoder::Configuration c;
    c.width = kWidth;
    c.height = kHeight;
    c.frameRate = fps;
    c.bitrate = bitrate;
    c.codec = codec;
    c.bitrateProfile = profile;
    return c;
}

// A codec other than H264 gives the H.265 wrapper. The base type lets one test body serve both; QP
// getters that differ by codec need a cast back.
std::unique_ptr<orvane::AmfEncoderBase> makeEncoder(orvane::VideoCodingFormat codec, gpu::Device11* device,
                                                    orvane::IVideoEncodedFrameHandler* handler) {
    if (codec == orvane::VideoCodingFormat::H264) {
        return std::make_unique<orvane::AmfH264EncoderWrapper>(device, handler);
    }
    return std::make_unique<orvane::AmfH265EncoderWrapper>(device, handler);
}

// Texts come in call order and cover whatever the record holds, so a test that wants the calls of
// a single step empties it with clearCalls first.
std::vector<std::string> details(const std::string& function) {
    std::vector<std::string> out;
    for (const seam::Call& call : seam::callsOf("amf", function)) {
        out.push_back(call.detail);
    }
    return out;
}

// Tests of this fixture run once per codec. Encoders are locals of the test bodies, so they are
// gone before the device and the handler whose addresses they were given.
class AmfEncoderTest : public ::testing::TestWithParam<orvane::VideoCodingFormat> {
protected:
    bool h264() const { return GetParam() == orvane::VideoCodingFormat::H264; }
    // The checker takes the codec as a number, which must agree with the codec the encoder was
    // made for.
    uint8_t codecNumber() const { return h264() ? 1 : 2; }
    std::unique_ptr<orvane::AmfEncoderBase> make() { return makeEncoder(GetParam(), rig_.device(), &handler_); }
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed init the test therefore goes on and reports more failures.
    std::unique_ptr<orvane::AmfEncoderBase> ready() {
        auto encoder = make();
        const IVideoEncoder::Configuration c = configuration(GetParam());
        EXPECT_TRUE(encoder->init(&c));
        return encoder;
    }

    // Declared first and so destroyed last: the clock outlives the rig and the handler.
    orvane_test::ManualTime time_;
    LogCapture log_;
    EncoderRig rig_{0x1002};
    orvane::IVideoEncodedFrameHandler handler_;
};

// One encoder and one checker serve the three ways in, so switching between them must not break
// the stream the decoder follows.
TEST_P(AmfEncoderTest, PicturesByHandleByNameAndByTextureComeBackThroughTheDecoder) {
    auto encoder = ready();
    Checker checker(codecNumber(), kWidth, kHeight);
    // The process id keeps test programs running at the same time from opening each other's
    // texture. The frame carries the same name in narrow characters, and the two must match.
    const std::wstring name = L"nimbra-amf-test-" + std::to_wstring(getpid());
    Producer producer(rig_.device(), kWidth, kHeight, name);
    struct Path {
        const char* name;
        int frames;
    };
    // Runs on over the three paths, 0 to 49 for the 30 + 10 + 10 pictures, while n and the tags
    // start again with each path.
    uint64_t index = 0;
    for (const Path path : {Path{"handle", 30}, Path{"name", 10}, Path{"texture", 10}}) {
        SCOPED_TRACE(path.name);
        for (int n = 1; n <= path.frames; ++n) {
            orvane::RawVideoFrame in;
            in.width = kWidth;
            in.height = kHeight;
            in.tag = 1000 + uint64_t(n);
            gpu::Texture2D* own = nullptr;
            if (std::string(path.name) == "texture") {
                // The producer draws nothing on this path. An encoder that preferred the handle
                // would miss picture 1 here, and the number check would show it.
                own = pictureTexture(rig_.device(), uint64_t(n), kWidth, kHeight);
                in.texture = own;
                in.sharedHandle = producer.handle();  // the texture comes first
            } else {
                producer.draw(uint64_t(n));
                if (std::string(path.name) == "handle") {
                    in.sharedHandle = producer.handle();
                } else {
                    in.sharedName = "nimbra-amf-test-" + std::to_string(getpid());
                }
            }
            orvane::EncodedVideoFrame out;
            ASSERT_EQ(encoder->encodeFrame(in, out), 0) << n;
            // The test's own reference is dropped as soon as encodeFrame is back; from then on
            // only the encoded bytes are used. On the other two paths it is the producer that must
            // get its texture back.
            if (own) {
                own->release();
            } else {
                EXPECT_TRUE(producer.takeBack()) << "key 0 is back at once";
            }
            EXPECT_EQ(out.index, index++);
            EXPECT_EQ(out.tag, 1000 + uint64_t(n));
            EXPECT_EQ(out.width, kWidth);
            // Pictures must reach the checker in the order they were encoded, since later ones may
            // build on earlier ones.
            const Checker::Picture picture = checker.check(out.data, uint64_t(n));
            ASSERT_TRUE(picture.decoded) << n;
            // 35 dB leaves room for lossy coding. The number read back from the picture catches a
            // repeated or swapped one that a similar image would hide.
            EXPECT_GE(picture.psnr, 35.0) << n;
            EXPECT_EQ(picture.number, uint32_t(n));
        }
    }
}

// Both requests fall between pictures 2 and 3, so they must merge into one key frame at picture 3
// and be used up by it.
TEST_P(AmfEncoderTest, TwoKeyFrameRequestsGiveOneIdr) {
    auto encoder = ready();
    Producer producer(rig_.device(), kWidth, kHeight);
    std::vector<bool> keys;
    for (int n = 1; n <= 4; ++n) {
        if (n == 3) {
            encoder->forceKeyFrame();
            encoder->forceKeyFrame();
        }
        producer.draw(uint64_t(n));
        orvane::RawVideoFrame in;
        in.width = kWidth;
        in.height = kHeight;
        in.sharedHandle = producer.handle();
        orvane::EncodedVideoFrame out;
        ASSERT_EQ(encoder->encodeFrame(in, out), 0);
        ASSERT_TRUE(producer.takeBack());
        // Judged from the encoded bytes and not from what the encoder reports.
        keys.push_back(media::isKeyFrame(out.data.data(), out.data.size(),
                                         h264() ? media::Codec::H264 : media::Codec::H265));
    }
    EXPECT_EQ(keys, (std::vector<bool>{true, false, true, false})) << "the first picture, then the one asked for";
    // Both requests are logged although only one key frame results.
    EXPECT_EQ(log_.count("request key frame", orvane::kLogInfo), 2u);
    // Traced by picture: 4, 4, then 2 with the headers, then 4 again. The first picture is a key
    // frame although its property is 4, so only a requested one shows 2. H.264 asks for its two
    // headers separately, H.265 with one property.
    const std::vector<std::string> expected =
        h264() ? std::vector<std::string>{"ForcePictureType=4", "ForcePictureType=4", "ForcePictureType=2",
                                          "InsertSPS=true", "InsertPPS=true", "ForcePictureType=4"}
               : std::vector<std::string>{"HevcForcePictureType=4", "HevcForcePictureType=4", "HevcForcePictureType=2",
                                          "HevcInsertHeader=true", "HevcForcePictureType=4"};
    EXPECT_EQ(details("Surface.SetProperty"), expected);
}

TEST_P(AmfEncoderTest, InitSetsTheComponentsPropertiesInOrder) {
    auto encoder = make();
    const IVideoEncoder::Configuration c = configuration(GetParam(), 8000000, 60);
    // The peak is 103 percent of S, 19200000 * 103 / 100 = 19776000, and the buffer is S over the
    // frame rate, 19200000 / 60 = 320000.
    ASSERT_TRUE(encoder->init(&c));
    // 8000000 bit/s, profile 0: m 2.4 in both tables, so S = 19200000.
    const std::vector<std::string> expected =
        h264() ? std::vector<std::string>{"Usage=1", "RateControlMethod=3", "IDRPeriod=0", "FrameSize=1280x720",
                                          "QueryTimeout=16", "BPicturesPattern=0", "TargetBitrate=8000000",
                                          "PeakBitrate=19776000", "FrameRate=60/1", "VBVBufferSize=320000",
                                          "InitialVBVBufferFullness=64", "MaxQP=41", "MinQP=16"}
               : std::vector<std::string>{"HevcUsage=1", "HevcRateControlMethod=1", "HevcGOPSize=0",
                                          "HevcGOPSPerIDR=0", "HevcFrameSize=1280x720", "HevcQueryTimeout=16",
                                          "HevcTargetBitrate=8000000", "HevcPeakBitrate=19776000",
                                          "HevcFrameRate=60/1", "HevcVBVBufferSize=320000",
                                          "HevcInitialVBVBufferFullness=64", "HevcMinQP_I=25", "HevcMaxQP_I=42",
                                          "HevcMinQP_P=17", "HevcMaxQP_P=42"};
    // The whole list is compared, so a property added, left out or moved fails here, even when its
    // value is right.
    EXPECT_EQ(details("SetProperty"), expected);
    EXPECT_EQ(details("CreateComponent"),
              std::vector<std::string>{h264() ? "AMFVideoEncoderVCE_AVC" : "AMFVideoEncoderHW_HEVC"});
    EXPECT_EQ(details("InitDX11"), std::vector<std::string>{"110"});
    EXPECT_EQ(details("Init"), std::vector<std::string>{"5 1280x720"});
}

// A component is made on a context, so it has to end before that context does, and both before the
// new pair is made.
TEST_P(AmfEncoderTest, ASecondInitEndsTheFirstComponentAndContextFirst) {
    auto encoder = ready();
    // Drops the calls of the first init, so the order below starts with the second.
    seam::clearCalls();
    const IVideoEncoder::Configuration c = configuration(GetParam());
    ASSERT_TRUE(encoder->init(&c));
    std::vector<std::string> order;
    // An empty function name selects the calls of the whole runtime. Property calls are left out
    // because their order has its own test.
    for (const seam::Call& call : seam::callsOf("amf", "")) {
        if (call.function != "SetProperty") {
            order.push_back(call.function);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Terminate", "Context.Terminate", "CreateContext", "InitDX11",
                                                "CreateComponent", "Init"}));
    // Four would mean that the first pair was still alive.
    EXPECT_EQ(seam::liveRuntimeObjects(), 2) << "one context, one component";
}

TEST_P(AmfEncoderTest, RateChangesSetTheirPropertiesAndOnlyOnAStartedComponent) {
    // Made but never initialised, so there is no component to set anything on. Only the bitrate of
    // 0 succeeds, which means that it is handled before the check for a component.
    auto unstarted = make();
    EXPECT_EQ(unstarted->setBitrate(5000000), -1);
    EXPECT_EQ(unstarted->setFrameRate(30), -1);
    EXPECT_EQ(unstarted->setMaxQp(40, 40, 45), -1);
    EXPECT_EQ(unstarted->setMinQp(20, 20, 25), -1);
    EXPECT_EQ(unstarted->setBitrate(0), 0) << "a rate of 0 changes nothing, started or not";
    IVideoEncoder::Configuration still = configuration(GetParam());
    still.frameRate = 0;
    EXPECT_FALSE(unstarted->init(&still)) << "no buffer size without a frame rate";

    auto encoder = ready();
    seam::clearCalls();
    EXPECT_EQ(encoder->setBitrate(0), 0);
    EXPECT_TRUE(details("SetProperty").empty());
    // The log line counts 1024 bits to the kilobit: 6000000 / 1024 = 5859.4, cut to 5859.
    EXPECT_EQ(encoder->setBitrate(6000000), 0);
    const std::string codec = h264() ? "H264" : "H265";
    EXPECT_EQ(log_.count("AMD " + codec + " Encoder sets bitrate to 6000000 (5859 kbps)", orvane::kLogInfo), 1u);
    // Only the names matter here, as the values are covered by the tier table. A new bitrate can
    // land in another tier, so the QP limits are sent again along with the peak and the buffer.
    std::vector<std::string> names;
    for (const std::string& detail : details("SetProperty")) {
        names.push_back(detail.substr(0, detail.find('=')));
    }
    const std::vector<std::string> rateNames =
        h264() ? std::vector<std::string>{"TargetBitrate", "PeakBitrate", "VBVBufferSize", "MaxQP", "MinQP"}
               : std::vector<std::string>{"HevcTargetBitrate", "HevcPeakBitrate", "HevcVBVBufferSize", "HevcMinQP_I",
                                          "HevcMaxQP_I", "HevcMinQP_P", "HevcMaxQP_P"};
    EXPECT_EQ(names, rateNames);
    seam::clearCalls();
    EXPECT_EQ(encoder->setFrameRate(30), 0);
    // Only the first property is pinned; what else a new frame rate sends is left open.
    EXPECT_EQ(details("SetProperty").front(), h264() ? "FrameRate=30/1" : "HevcFrameRate=30/1");
    // Unlike a bitrate of 0, which is ignored, a frame rate of 0 is refused.
    EXPECT_EQ(encoder->setFrameRate(0), -1);
    seam::clearCalls();
    // Three different values show where each argument goes. H.265 uses the first for P and the
    // third for I, H.264 uses the first alone, and the middle one reaches no property of either
    // codec.
    EXPECT_EQ(encoder->setMaxQp(35, 36, 37), 0);
    EXPECT_EQ(encoder->setMinQp(21, 22, 23), 0);
    const std::vector<std::string> limits =
        h264() ? std::vector<std::string>{"MaxQP=35", "MinQP=21"}
               : std::vector<std::string>{"HevcMaxQP_I=37", "HevcMaxQP_P=35", "HevcMinQP_I=23", "HevcMinQP_P=21"};
    EXPECT_EQ(details("SetProperty"), limits);

    // Only the minimum QP is made to fail. setBitrate sends it too and so fails as well, while
    // setMaxQp does not touch it and still succeeds.
    seam::failCall(h264() ? "SetProperty:MinQP" : "SetProperty:HevcMinQP_P", 11);
    EXPECT_EQ(encoder->setMinQp(20, 20, 20), -1) << "the component refused it";
    EXPECT_EQ(encoder->setBitrate(4000000), -1);
    EXPECT_EQ(encoder->setMaxQp(40, 40, 40), 0);
}

// A texture given by handle is tried once without waiting, unlike a named one, which gets three
// seconds.
TEST_P(AmfEncoderTest, AProducerStillHoldingItsTextureIsRefusedAtOnce) {
    auto encoder = ready();
    Producer producer(rig_.device(), kWidth, kHeight);
    producer.drawAndHold(1);
    // Compared after each refusal: an encoder that released a mutex it never acquired would raise
    // this count.
    const uint64_t misuses = gpu::keyedMutexMisusesForTest();
    seam::clearCalls();
    orvane::RawVideoFrame in;
    in.sharedHandle = producer.handle();
    orvane::EncodedVideoFrame out;
    EXPECT_EQ(encoder->encodeFrame(in, out), -1);
    const std::string tag = h264() ? "[amf_h264_encoder]" : "[amf_h265_encoder]";
    EXPECT_EQ(log_.count(tag + " failed to get mutex synced, hr:0x102", orvane::kLogWarning), 1u);
    EXPECT_TRUE(details("SubmitInput").empty()) << "nothing submitted";
    EXPECT_EQ(gpu::keyedMutexMisusesForTest(), misuses) << "nothing given back that was not taken";
    // Dropping needs the mutex as well, so it fails the same way, but logs an error where encoding
    // logs a warning.
    EXPECT_EQ(encoder->dropFrameBySharedHandle(in), -1);
    EXPECT_EQ(log_.count(std::string(h264() ? "AmfH264EncoderWrapper" : "AmfH265EncoderWrapper") +
                             "::unlockFrame failed to get mutex synced, hr:0x102",
                         orvane::kLogError),
              1u);
    EXPECT_EQ(gpu::keyedMutexMisusesForTest(), misuses);

    // Handed over, a dropped picture comes back unencoded.
    producer.release();
    Producer second(rig_.device(), kWidth, kHeight);
    second.draw(2);
    in.sharedHandle = second.handle();
    // Dropping takes the mutex and returns it without submitting anything, so the producer can
    // draw again.
    EXPECT_EQ(encoder->dropFrameBySharedHandle(in), 0);
    EXPECT_TRUE(second.takeBack());
    EXPECT_TRUE(details("SubmitInput").empty());
    // A frame without a picture is fine to drop, whereas encodeFrame refuses it with -1.
    EXPECT_EQ(encoder->dropFrameBySharedHandle(orvane::RawVideoFrame()), 0) << "nothing to drop";
}

// Time stands still unless the test moves it, so the three seconds are measured exactly and cost
// no real waiting.
TEST_P(AmfEncoderTest, ANamedTextureNeverReleasedFailsAfterThreeSeconds) {
    auto encoder = ready();
    const std::string name = "nimbra-amf-held-" + std::to_string(getpid());
    Producer producer(rig_.device(), kWidth, kHeight, common::locale::utf8ToWideChar(name));
    producer.drawAndHold(1);
    orvane::RawVideoFrame in;
    in.sharedName = name;
    orvane::EncodedVideoFrame out;
    // The call blocks until the clock moves, so it runs on a thread of its own while this one
    // drives the time.
    std::future<int> result = std::async(std::launch::async, [&] { return encoder->encodeFrame(in, out); });
    // The clock may move only once the encoder is waiting. Moved earlier, the wait would start
    // from the later time and the steps below would not reach its end.
    while (gpu::keyedMutexWaitersForTest() == 0) {
        std::this_thread::yield();
    }
    // 2.999 s in, the encoder must still be waiting; the 20 ms are real time that would let a
    // result show up. The last 1000 microseconds complete the 3000000.
    time_.advanceUs(2999000);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    time_.advanceUs(1000);
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(log_.count("AcquireSync fail 0x00000102", orvane::kLogError), 1u);

    // A name nobody created fails on opening, before there is a mutex to wait for, so the clock
    // need not move.
    in.sharedName = "nimbra-amf-never-made";
    EXPECT_EQ(encoder->encodeFrame(in, out), -1);
    EXPECT_EQ(log_.count("fail to open shared resource nimbra-amf-never-made, ret: 0x80070057"), 1u);
    EXPECT_EQ(encoder->dropFrameBySharedHandle(in), -1);

    in.sharedName = name;
    // Runs on the test's own thread with the clock at rest. If dropping waited the way encoding
    // does, this call would hang.
    EXPECT_EQ(encoder->dropFrameBySharedHandle(in), -1);
    // The tags are matched as text and differ by codec, so they must agree with the encoders'
    // strings letter for letter.
    EXPECT_EQ(log_.count(std::string(h264() ? "[amf264_encoder]" : "[anmf_h264_encoder]") +
                             " failed to get mutex synced, hr:0x102",
                         orvane::kLogWarning),
              1u);

    // Neither texture, handle nor name is set, so there is nothing to encode.
    EXPECT_EQ(encoder->encodeFrame(orvane::RawVideoFrame(), out), -1);
    EXPECT_EQ(log_.count("invalid input frame,ignore", orvane::kLogError), 1u);
}

TEST_P(AmfEncoderTest, AComponentThatStaysBusyFailsTheEncodeAfterItsRetries) {
    AutoClock clock;
    auto encoder = ready();
    gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
    orvane::RawVideoFrame in;
    in.texture = texture;
    struct Case {
        const char* function;
        // Results handed out one per call, in order. {25, 35, 0} is two busy answers followed by
        // success, three calls in total.
        std::vector<int> script;
        // The result the function gives on each call until it is cleared.
        int forever;  // 0: none
        int result;
        const char* line;
    };
    // SubmitInput is repeated on 25 and 35 and QueryOutput on 24; the rows with 4 and 7 must fail
    // on the first call.
    const Case cases[] = {
        {"SubmitInput", {25, 35, 0}, 0, 0, ""},
        {"QueryOutput", {24, 24, 0}, 0, 0, ""},
        {"SubmitInput", {}, 25, -1, "Failed to SubmitInput 25"},
        {"SubmitInput", {}, 35, -1, "Failed to SubmitInput 35"},
        {"QueryOutput", {}, 24, -1, "Failed to QueryOutput 24"},
        {"SubmitInput", {}, 4, -1, "Failed to SubmitInput 4"},
        {"QueryOutput", {}, 7, -1, "Failed to QueryOutput 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.line);
        // A fresh component: one whose output was never fetched takes no more input.
        const IVideoEncoder::Configuration fresh = configuration(GetParam());
        ASSERT_TRUE(encoder->init(&fresh));
        seam::clearCalls();
        log_.clear();
        seam::scriptResults(c.function, c.script);
        seam::failCall(c.function, c.forever);
        // Read after init, so the comparisons below measure this one picture only.
        const uint64_t index = encoder->outputIndex();
        const size_t samples = encoder->bitrateMeter().samples();
        orvane::EncodedVideoFrame out;
        EXPECT_EQ(encoder->encodeFrame(in, out), c.result);
        // Cleared before the checks, so that the failure cannot reach the next row.
        seam::failCall(c.function, 0);
        if (c.result == 0) {
            // One call per scripted result: the encoder stops repeating at the first success.
            EXPECT_EQ(seam::callsOf("amf", c.function).size(), c.script.size());
            EXPECT_FALSE(out.data.empty());
            EXPECT_EQ(encoder->outputIndex(), index + 1);
            continue;
        }
        EXPECT_EQ(log_.count(c.line, orvane::kLogError), 1u);
        EXPECT_EQ(log_.count("Failed to encode", orvane::kLogError), 1u);
        // The codes worth repeating. A busy row with another code has to be added here, or a
        // single call is expected of it.
        const bool busy = c.forever == 25 || c.forever == 35 || c.forever == 24;
        // The first attempt and 1000 repeats make 1001.
        EXPECT_EQ(seam::callsOf("amf", c.function).size(), busy ? 1001u : 1u);
        EXPECT_EQ(encoder->outputIndex(), index) << "a failed picture counts nothing";
        EXPECT_EQ(encoder->bitrateMeter().samples(), samples);
        EXPECT_TRUE(out.data.empty());
    }
    // One texture serves all the rows, so it is released only after the loop.
    texture->release();
}

TEST_P(AmfEncoderTest, ASurfaceThatCannotBeMadeOrAnOutputWithoutBufferGiveNoPicture) {
    auto encoder = ready();
    Producer producer(rig_.device(), kWidth, kHeight);
    producer.draw(1);
    orvane::RawVideoFrame in;
    in.sharedHandle = producer.handle();
    // Asked for before the picture that fails. No picture property is recorded for that one, so
    // the first recorded must belong to the second picture and carry the 2 of a key frame.
    encoder->forceKeyFrame();
    seam::failCall("CreateSurfaceFromDX11Native", 1);
    orvane::EncodedVideoFrame out;
    EXPECT_EQ(encoder->encodeFrame(in, out), -1);
    EXPECT_EQ(log_.count("Failed to CreateSurfaceFromDX11Native 1", orvane::kLogError), 1u);
    EXPECT_TRUE(producer.takeBack()) << "the mutex was given back";
    // Cleared so that the next picture gets its surface and reaches the output step.
    seam::failCall("CreateSurfaceFromDX11Native", 0);

    producer.draw(2);
    seam::setOutputWithoutData(true);
    // A recognisable value put in beforehand, since an untouched tag could not be told from a
    // cleared one otherwise.
    out.tag = 77;
    // Success does not mean that there is a picture: the result is 0 with empty data, so a caller
    // has to look at the data as well.
    EXPECT_EQ(encoder->encodeFrame(in, out), 0);
    EXPECT_EQ(out.tag, 77u) << "untouched";
    EXPECT_TRUE(out.data.empty());
    // Neither the failed picture nor the one without data used up an index.
    EXPECT_EQ(encoder->outputIndex(), 0u);
    EXPECT_TRUE(producer.takeBack());
    // The key-frame request, kept through the failed surface, went to that picture.
    EXPECT_EQ(details("Surface.SetProperty").front(), h264() ? "ForcePictureType=2" : "HevcForcePictureType=2");
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmfEncoderTest,
                         ::testing::Values(orvane::VideoCodingFormat::H264, orvane::VideoCodingFormat::H265),
                         [](const auto& info) {
                             // Names the runs by codec; without it they would be numbered. Only
                             // letters, digits and underscores may be used.
                             return info.param == orvane::VideoCodingFormat::H264 ? "H264" : "H265";
                         });

// The rate tiers, at and beside each threshold.
TEST(AmfRates, EachTierGivesItsPeakBufferAndQpLimits) {
    struct Case {
        bool h265;
        uint32_t profile;
        uint32_t bitrate;
        float multiplier;
        int64_t minQp, maxQp;  // H.265: the P pair
        int64_t minQpI, maxQpI;
    };
    // Which side a threshold belongs to differs. In H.264 profile 0, 9500000 opens the higher tier
    // and 9499999 stays below. In profile 1, 3145728 still belongs to the lower tier and 3145729
    // opens the next, while 18874368 opens its own. Turning a comparison from "greater" to "at
    // least" therefore breaks a row.
    const Case cases[] = {
        {false, 0, 4000000, 2.1f, 18, 43, 0, 0},  {false, 0, 3500000, 2.0f, 20, 46, 0, 0},
        {false, 0, 9500000, 2.6f, 15, 40, 0, 0},  {false, 0, 9499999, 2.4f, 16, 41, 0, 0},
        {false, 0, 11500000, 2.7f, 14, 39, 0, 0}, {false, 0, 11499999, 2.6f, 15, 40, 0, 0},
        {false, 1, 3145728, 2.0f, 20, 40, 0, 0},  {false, 1, 3145729, 2.0f, 18, 38, 0, 0},
        {false, 1, 12582912, 2.1f, 16, 34, 0, 0}, {false, 1, 12582913, 2.2f, 14, 32, 0, 0},
        {false, 1, 18874368, 2.2f, 13, 29, 0, 0}, {false, 1, 18874367, 2.2f, 14, 32, 0, 0},
        {false, 1, 25165824, 2.3f, 11, 27, 0, 0}, {false, 1, 25165823, 2.2f, 13, 29, 0, 0},
        {true, 0, 3145728, 2.0f, 21, 47, 28, 46}, {true, 0, 3145729, 2.1f, 19, 44, 27, 43},
        {true, 0, 12582912, 2.6f, 15, 40, 24, 41}, {true, 0, 12582913, 2.7f, 14, 39, 24, 39},
        {true, 1, 12582912, 2.2f, 16, 34, 25, 34}, {true, 1, 12582913, 2.2f, 15, 32, 23, 32},
        {true, 1, 18874368, 2.2f, 13, 29, 20, 29}, {true, 1, 25165824, 2.3f, 11, 27, 17, 27},
        {true, 1, 3145728, 2.0f, 20, 40, 28, 40},
    };
    EncoderRig rig(0x1002);
    orvane::IVideoEncodedFrameHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.h265 ? "h265 " : "h264 ") << c.profile << " " << c.bitrate);
        auto encoder = makeEncoder(c.h265 ? orvane::VideoCodingFormat::H265 : orvane::VideoCodingFormat::H264,
                                   rig.device(), &handler);
        const IVideoEncoder::Configuration config =
            configuration(c.h265 ? orvane::VideoCodingFormat::H265 : orvane::VideoCodingFormat::H264, c.bitrate, 60,
                          c.profile);
        ASSERT_TRUE(encoder->init(&config));
        // Multiplied as float and only then widened, because the results are compared exactly.
        // Near 57.9 million, the S of 25165824 * 2.3, floats lie 4 apart, so a product worked out
        // in double could differ.
        const auto s = int64_t(double(float(c.bitrate) * c.multiplier) + 0.5);
        // 20 percent above S for profile 1 and 3 percent for profile 0. Multiplying before
        // dividing keeps the integer arithmetic from losing the fraction.
        EXPECT_EQ(encoder->peakBitrate(), s * (c.profile ? 120 : 103) / 100);
        // One frame's share of S at the 60 fps configured above, rounded to the nearest.
        EXPECT_EQ(encoder->vbvBufferSize(), int64_t(double(s) / 60 + 0.5));
        // Profile 0 sends the fixed 64, profile 1 a completely full buffer.
        EXPECT_EQ(encoder->initialVbvFullness(), c.profile ? encoder->vbvBufferSize() : 64);
        if (c.h265) {
            // The cast holds because makeEncoder chose the class from the same flag.
            auto* h265 = static_cast<orvane::AmfH265EncoderWrapper*>(encoder.get());
            EXPECT_EQ(h265->minQpP(), c.minQp);
            EXPECT_EQ(h265->maxQpP(), c.maxQp);
            EXPECT_EQ(h265->minQpI(), c.minQpI);
            EXPECT_EQ(h265->maxQpI(), c.maxQpI);
        } else {
            auto* h264 = static_cast<orvane::AmfH264EncoderWrapper*>(encoder.get());
            EXPECT_EQ(h264->minQp(), c.minQp);
            EXPECT_EQ(h264->maxQp(), c.maxQp);
        }
    }
    // The example of the tables: H.264, profile 0, 4,000,000 bit/s at 60 fps.
    auto encoder = makeEncoder(orvane::VideoCodingFormat::H264, rig.device(), &handler);
    const IVideoEncoder::Configuration example = configuration(orvane::VideoCodingFormat::H264, 4000000, 60, 0);
    ASSERT_TRUE(encoder->init(&example));
    // Multiplier 2.1 gives S = 8400000, the peak is 8400000 * 103 / 100 = 8652000, and the buffer
    // 8400000 / 60 = 140000.
    EXPECT_EQ(encoder->peakBitrate(), 8652000);
    EXPECT_EQ(encoder->vbvBufferSize(), 140000);
    // Profile 1 sends the buffer size as the initial fullness.
    seam::clearCalls();
    // Same bitrate, other table: multiplier 2.0 gives S = 8000000 and a buffer of 8000000 / 60 =
    // 133333, which is then also the fullness sent.
    const IVideoEncoder::Configuration alternate = configuration(orvane::VideoCodingFormat::H264, 4000000, 60, 1);
    ASSERT_TRUE(encoder->init(&alternate));
    const std::vector<std::string> sent = details("SetProperty");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "InitialVBVBufferFullness=" + std::to_string(encoder->vbvBufferSize())),
              sent.end());
}

// A failing runtime must show up as false from init with one log line that names the step.
TEST(AmfRuntime, FailuresOfTheRuntimeFailInitWithTheirLine) {
    EncoderRig rig(0x1002);
    orvane::IVideoEncodedFrameHandler handler;
    LogCapture log;
    const IVideoEncoder::Configuration c = configuration(orvane::VideoCodingFormat::H264);
    {
        // An empty folder holds no runtime to load. The constructor already logs this and init
        // then returns false. The block ends the encoder before the references are counted.
        CoreTestSupport::TempDir empty;
        sys::setLibraryFolderForTest(empty.path().string());
        orvane::AmfH264EncoderWrapper encoder(rig.device(), &handler);
        EXPECT_EQ(log.count("Failed to initialize AMFFactory 1", orvane::kLogError), 1u);
        EXPECT_FALSE(encoder.init(&c));
        // Set back because the cases below need the runtime to load and fail only later.
        sys::setLibraryFolderForTest(std::string());
    }
    EXPECT_EQ(orvane::AmfFactoryHelper::instance().references(), 0) << "a failed start holds nothing";
    struct Case {
        const char* function;
        const char* line;
    };
    // Listed in the order init makes these calls, so in each case the steps before the failing one
    // have succeeded.
    for (const Case failure : {Case{"CreateContext", "Failed to CreateContext 1"}, Case{"InitDX11", "Failed to InitDX11 1"},
                               Case{"CreateComponent", "Failed to CreateComponent 1"},
                               Case{"Init", "Failed to Init encoder_ 1"}}) {
        SCOPED_TRACE(failure.function);
        seam::failCall(failure.function, 1);
        orvane::AmfH264EncoderWrapper encoder(rig.device(), &handler);
        EXPECT_FALSE(encoder.init(&c));
        EXPECT_EQ(log.count(failure.line, orvane::kLogError), 1u);
        const auto lines = log.matching(failure.line);
        ASSERT_FALSE(lines.empty());
        // The line must carry init's own name, not that of a helper it calls.
        EXPECT_EQ(lines[0].function, "orvane::AmfH264EncoderWrapper::init");
        // Left in place, it would stop the next case at this step and not at its own.
        seam::failCall(failure.function, 0);
    }
}

// The encoders share one loaded runtime, counted by reference from construction on; init is not
// needed for it.
TEST(AmfRuntime, TheLastEncoderFreesTheRuntimeOnce) {
    EncoderRig rig(0x1002);
    orvane::IVideoEncodedFrameHandler handler;
    // The counts run on through the whole test program, so only the differences from here are
    // meaningful.
    const int loads = seam::loads("amf");
    const int frees = seam::frees("amf");
    auto first = std::make_unique<orvane::AmfH264EncoderWrapper>(rig.device(), &handler);
    auto second = std::make_unique<orvane::AmfH265EncoderWrapper>(rig.device(), &handler);
    EXPECT_EQ(seam::loads("amf"), loads + 1);
    EXPECT_EQ(orvane::AmfFactoryHelper::instance().references(), 2);
    first.reset();
    // The second encoder still holds its reference, so nothing may be freed yet.
    EXPECT_EQ(seam::frees("amf"), frees);
    second.reset();
    EXPECT_EQ(seam::frees("amf"), frees + 1);
    EXPECT_EQ(orvane::AmfFactoryHelper::instance().references(), 0);
    EXPECT_EQ(seam::liveRuntimeObjects(), 0);
    // After the count has fallen to 0 the shared helper must be able to start over, so a new
    // encoder loads the runtime a second time.
    auto again = std::make_unique<orvane::AmfH264EncoderWrapper>(rig.device(), &handler);
    EXPECT_EQ(seam::loads("amf"), loads + 2) << "loaded again";
}

}  // namespace
