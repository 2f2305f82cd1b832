// The NVENC encode session over the runtime stand-in: loading and version checks, the encoder's
// parameter checks, encoding caller textures one registration at a time, reconfiguration,
// pictures that never complete, and the teardown.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "gpuenc/seam.h"
#include "log.h"
#include "media.h"
#include "orvane_test_support.h"
#include "system/library.h"
#include "temp_dir.h"
#include "video/encoder/nvenc/nv_encoder_d3d11.h"

namespace {

using namespace encoder_test;
using namespace nvenc;
using orvane_test::LogCapture;
namespace seam = gpuenc::seam;
namespace media = nodesim::media;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

// Catches the session's exception: its code and text, or 0.
template <typename F>
std::pair<int, std::string> thrown(F&& f) {
    // Only the session's own exception type is caught; another type passes through and fails the
    // test. The text is copied because the exception ends with the handler.
    try {
        f();
    } catch (const NVENCException& e) {
        return {int(e.errorCode()), e.what()};
    }
    return {0, std::string()};
}

// Names in the order of the calls, so a test can compare a whole sequence. Tests interested in one
// step call seam::clearCalls() right before it.
std::vector<std::string> functions() {
    std::vector<std::string> out;
    for (const seam::Call& call : seam::callsOf("nvenc", "")) {
        out.push_back(call.function);
    }
    return out;
}

// The base session with a format of the test's choosing and no input textures of its own.
class BareSession : public NvEncoder {
public:
    BareSession(gpu::Device11* device, NV_ENC_BUFFER_FORMAT format)
        : NvEncoder(NV_ENC_DEVICE_TYPE_DIRECTX, device, kWidth, kHeight, format, 0, false) {}

protected:
    // Both overrides are empty, so a session can be opened in formats such as YUV444 or 10-bit
    // without having to make textures for them.
    void AllocateInputBuffers(int32_t) override {}
    void ReleaseInputBuffers() override {}
};

// Sessions are locals of the tests and end before the rig's device. params_ and config_ belong to
// the fixture, so the pointer between them stays valid as long as a session may use it.
class NvEncoderTest : public ::testing::Test {
protected:
    // Opens the session only. Until CreateEncoder has run it cannot encode, which the teardown
    // test makes use of.
    std::unique_ptr<NvEncoderD3D11> open() {
        return std::make_unique<NvEncoderD3D11>(rig_.device(), rig_.context(), kWidth, kHeight,
                                                NV_ENC_BUFFER_FORMAT_ARGB, 0);
    }
    // A session initialised as the wrappers do it, for the codec.
    std::unique_ptr<NvEncoderD3D11> ready(const Guid& codec = NV_ENC_CODEC_H264_GUID) {
        auto session = open();
        // Must be set before the defaults are requested, as they are written to the configuration
        // through this pointer.
        params_.encodeConfig = &config_;
        session->CreateDefaultEncoderParams(&params_, codec, NV_ENC_PRESET_P4_GUID);
        // The changes come after the defaults, which would overwrite them; the frame rate, for
        // one, would return to 30. The reconfigure test expects to read 60 and 4000000 back.
        params_.frameRateNum = 60;
        config_.rcParams.averageBitRate = 4000000;
        // An interval of 1 means no B-frames, so no picture waits for a later one and a call can
        // return its own packet.
        config_.frameIntervalP = 1;
        session->CreateEncoder(&params_);
        return session;
    }

    orvane_test::ManualTime time_;
    LogCapture log_;
    EncoderRig rig_{0x10DE};
    NV_ENC_INITIALIZE_PARAMS params_;
    NV_ENC_CONFIG config_;
};

TEST_F(NvEncoderTest, TheRuntimeMustBeThereAndNewEnough) {
    struct Case {
        const char* name;
        // Major version times 16 plus minor: 11.0 is 176, 11.1 is 177 and 12.0 is 192. The table
        // puts the limit between 176 and 177.
        uint32_t maxVersion;
        const char* folder;  // "" beside the test, "empty", "variant"
        // Zero means that no exception is expected, matching what thrown() returns in that case.
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"11.0", 176, "", 15, "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver"},
        {"11.1", 177, "", 0, ""},
        {"12.0", 192, "", 0, ""},
        {"no runtime", 177, "empty", 1, "NVENC library file is not found. Please ensure NV driver is installed"},
        {"no version entry", 177, "variant", 1, "Cannot find NvEncodeAPIGetMaxSupportedVersion() entry in NVENC library"},
    };
    CoreTestSupport::TempDir empty;
    // The counters also include loads from before this test, so the end compares differences.
    const int loads = seam::loads("nvenc");
    const int frees = seam::frees("nvenc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        seam::setNvencMaxVersion(c.maxVersion);
        const std::string folder = std::string(c.folder) == "empty"     ? empty.path().string()
                                   : std::string(c.folder) == "variant" ? NVENC_VARIANT_DIR
                                                                        : std::string();
        sys::setLibraryFolderForTest(folder);
        // The session is a temporary that dies inside the lambda, so a successful case unloads its
        // library here as well.
        const auto [code, text] = thrown([&] { open(); });
        // Put back before the checks, so that a failing one cannot leave the folder changed for
        // the next case.
        sys::setLibraryFolderForTest(std::string());
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            // A result of 0 from rfind with start 0 means the text begins with this prefix.
            EXPECT_EQ(text.rfind("NvEncoder::", 0), 0u) << text;
            EXPECT_EQ(log_.count("[nvenc] throws error code: " + std::to_string(c.code) + ", error string: " + c.message,
                                 orvane::kLogError),
                      1u);
        }
        EXPECT_EQ(seam::liveRuntimeObjects(), 0);
    }
    // Every library loaded (all but the missing one) was freed again, failures included.
    EXPECT_EQ(seam::loads("nvenc") - loads, 4);
    EXPECT_EQ(seam::frees("nvenc") - frees, 4);
}

TEST_F(NvEncoderTest, CreateEncoderChecksItsParametersBeforeAnyRuntimeCall) {
    struct Case {
        const char* name;
        NV_ENC_BUFFER_FORMAT format;
        // Applied to valid defaults, so the one change, together with the format, is what
        // CreateEncoder has to object to.
        std::function<void(NV_ENC_INITIALIZE_PARAMS&, NV_ENC_CONFIG&)> change;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"zero height", NV_ENC_BUFFER_FORMAT_ARGB, [](auto& p, auto&) { p.encodeHeight = 0; }, 8,
         "Invalid encoder width and height"},
        {"a codec of its own", NV_ENC_BUFFER_FORMAT_ARGB, [](auto& p, auto&) { p.encodeGUID = NV_ENC_PRESET_P4_GUID; },
         8, "Invalid codec guid"},
        {"10-bit H.264", NV_ENC_BUFFER_FORMAT_YUV420_10BIT, [](auto&, auto&) {}, 8,
         "10-bit format isn't supported by H264 encoder"},
        {"4:4:4 H.264 in 4:2:0", NV_ENC_BUFFER_FORMAT_YUV444,
         [](auto&, auto& c) { c.encodeCodecConfig.h264Config.chromaFormatIDC = 1; }, 8, "Invalid ChromaFormatIDC"},
        {"10-bit H.265 in 8 bits", NV_ENC_BUFFER_FORMAT_YUV420_10BIT,
         [](auto& p, auto& c) {
             // The defaults are made for H.264, so the codec has to be switched for the H.265
             // settings to be the ones checked.
             p.encodeGUID = NV_ENC_CODEC_HEVC_GUID;
             // Zero stands for 8 bits, which contradicts the 10-bit buffer format of this case.
             c.encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 = 0;
         },
         8, "Invalid PixelBitdepth"},
        {"4:4:4 H.265 in 4:2:0", NV_ENC_BUFFER_FORMAT_YUV444,
         [](auto& p, auto& c) {
             p.encodeGUID = NV_ENC_CODEC_HEVC_GUID;
             // 1 is 4:2:0, while the buffer is 4:4:4, for which the value would be 3.
             c.encodeCodecConfig.hevcConfig.chromaFormatIDC = 1;
         },
         8, "Invalid ChromaFormatIDC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareSession session(rig_.device(), c.format);
        NV_ENC_INITIALIZE_PARAMS params;
        NV_ENC_CONFIG config;
        params.encodeConfig = &config;
        session.CreateDefaultEncoderParams(&params, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P4_GUID);
        c.change(params, config);
        // Opening the session and fetching the defaults make runtime calls of their own. Clearing
        // them leaves just those of CreateEncoder, of which there must be none.
        seam::clearCalls();
        const auto [code, text] = thrown([&] { session.CreateEncoder(&params); });
        EXPECT_EQ(code, c.code);
        // The comparison stops after the file name and colon, so the line number that follows may
        // change freely.
        EXPECT_EQ(text.rfind(std::string("NvEncoder::CreateEncoder : ") + c.message + " at nv_encoder.cpp:", 0), 0u)
            << text;
        EXPECT_TRUE(functions().empty()) << "no runtime call";
        EXPECT_FALSE(session.IsHWEncoderInitialized());
    }
    BareSession session(rig_.device(), NV_ENC_BUFFER_FORMAT_ARGB);
    // A null pointer has its own code, 6, apart from the 8 used for bad values above.
    EXPECT_EQ(thrown([&] { session.CreateEncoder(nullptr); }).first, 6);
    EXPECT_EQ(thrown([&] { session.CreateDefaultEncoderParams(nullptr, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P4_GUID); })
                  .first,
              6);
}

TEST_F(NvEncoderTest, TheDefaultsAreThePresetsWithUltraLowLatency) {
    auto session = open();
    params_.encodeConfig = &config_;
    session->CreateDefaultEncoderParams(&params_, NV_ENC_CODEC_HEVC_GUID, NV_ENC_PRESET_P4_GUID);
    EXPECT_EQ(params_.version, NV_ENC_INITIALIZE_PARAMS_VER);
    EXPECT_EQ(config_.version, NV_ENC_CONFIG_VER);
    EXPECT_EQ(params_.encodeWidth, kWidth);
    EXPECT_EQ(params_.darHeight, kHeight);
    EXPECT_EQ(params_.frameRateNum, 30u);
    EXPECT_EQ(params_.frameRateDen, 1u);
    EXPECT_EQ(params_.enablePTD, 1u);
    EXPECT_EQ(params_.enableEncodeAsync, 1u) << "as the driver reports it";
    EXPECT_EQ(params_.tuningInfo, NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY);
    EXPECT_EQ(params_.encodeConfig, &config_);
    // The IDR period has to follow the GOP length.
    EXPECT_EQ(config_.encodeCodecConfig.hevcConfig.idrPeriod, config_.gopLength);
    // Nothing was cleared beforehand, so the list covers opening the session as well as fetching
    // the defaults, in exactly this order.
    EXPECT_EQ(functions(), (std::vector<std::string>{"NvEncodeAPIGetMaxSupportedVersion", "NvEncodeAPICreateInstance",
                                                      "nvEncOpenEncodeSessionEx", "nvEncGetEncodeCaps",
                                                      "nvEncGetEncodePresetConfigEx"}));
}

TEST_F(NvEncoderTest, EachTextureIsRegisteredMappedEncodedAndLetGoWithinItsCall) {
    auto session = ready();
    ASSERT_TRUE(session->IsHWEncoderInitialized());
    // One checker for both rounds: the second picture is predicted from the first, so the decoder
    // has to keep its state.
    Checker checker(1, kWidth, kHeight);
    for (uint64_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        gpu::Texture2D* texture = pictureTexture(rig_.device(), n, kWidth, kHeight);
        seam::clearCalls();
        std::vector<NvEncPacket> packets;
        NV_ENC_PIC_PARAMS picture;
        session->EncodeFrameExt(texture, packets, &picture);
        // The exact list shows that registering and mapping are undone in reverse order, after the
        // bitstream has been read and unlocked.
        EXPECT_EQ(functions(), (std::vector<std::string>{"nvEncRegisterResource", "nvEncMapInputResource",
                                                          "nvEncEncodePicture", "nvEncLockBitstream",
                                                          "nvEncUnlockBitstream", "nvEncUnmapInputResource",
                                                          "nvEncUnregisterResource"}));
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(texture));
        EXPECT_EQ(seam::callsOf("nvenc", "nvEncRegisterResource").at(0).detail, pointer) << "its own texture";
        // Nothing of the texture may stay behind after the call, or the caller could not release
        // it at the end of the round.
        EXPECT_EQ(session->directRegistration().resourceToRegister, nullptr);
        EXPECT_EQ(session->directRegistration().registeredResource, nullptr);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].pictureType, n == 1 ? uint32_t(NV_ENC_PIC_TYPE_IDR) : uint32_t(NV_ENC_PIC_TYPE_P));
        EXPECT_GE(packets[0].averageQp, 1u);
        // 51 is the highest quantiser that H.264 allows for 8-bit video.
        EXPECT_LE(packets[0].averageQp, 51u);
        EXPECT_GT(packets[0].satd, 0u);
        const Checker::Picture decoded = checker.check(packets[0].data, n);
        ASSERT_TRUE(decoded.decoded);
        EXPECT_EQ(decoded.number, uint32_t(n));
        EXPECT_GE(decoded.psnr, 35.0);
        texture->release();
    }
}

TEST_F(NvEncoderTest, AFailedEncodeLeavesItsRegistrationForTheNextCallToReleaseFirst) {
    auto session = ready();
    gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
    // One scripted result: the first encode fails with 20 and the second finds the script used up
    // and succeeds.
    seam::scriptResults("nvEncEncodePicture", {20});
    std::vector<NvEncPacket> packets;
    const auto [code, text] = thrown([&] { session->EncodeFrameExt(texture, packets, nullptr); });
    EXPECT_EQ(code, 20);
    EXPECT_NE(text.find("NvEncoder::DoEncode : nvEncEncodePicture API failed"), std::string::npos) << text;
    EXPECT_EQ(session->directRegistration().resourceToRegister, texture) << "left registered";
    seam::clearCalls();
    // The session still refers to the texture until this call has unregistered it, so the test
    // keeps its own reference until the end.
    session->EncodeFrameExt(texture, packets, nullptr);
    const std::vector<std::string> calls = functions();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "nvEncUnregisterResource") << "the left registration goes first";
    EXPECT_EQ(calls[1], "nvEncRegisterResource");
    EXPECT_EQ(packets.size(), 1u);
    EXPECT_EQ(session->directRegistration().resourceToRegister, nullptr);
    texture->release();
}

TEST_F(NvEncoderTest, ARefusedReconfigureChangesNothing) {
    auto session = ready();
    NV_ENC_INITIALIZE_PARAMS before;
    NV_ENC_CONFIG beforeConfig;
    // GetInitializeParams copies the configuration to where this pointer leads, so it needs
    // storage of its own first.
    before.encodeConfig = &beforeConfig;
    session->GetInitializeParams(&before);

    NV_ENC_RECONFIGURE_PARAMS reconfigure;
    reconfigure.version = NV_ENC_RECONFIGURE_PARAMS_VER;
    NV_ENC_CONFIG next = beforeConfig;
    reconfigure.reInitEncodeParams = before;
    // The copy above also took over the pointer to beforeConfig. Redirecting it makes the session
    // see the changed bit rate in next.
    reconfigure.reInitEncodeParams.encodeConfig = &next;
    reconfigure.reInitEncodeParams.frameRateNum = 30;
    next.rcParams.averageBitRate = 2000000;
    seam::scriptResults("nvEncReconfigureEncoder", {8});
    const auto [code, text] = thrown([&] { session->Reconfigure(&reconfigure); });
    EXPECT_EQ(code, 8);
    EXPECT_NE(text.find("m_nvenc.nvEncReconfigureEncoder( m_hEncoder, "
                        "const_cast<NV_ENC_RECONFIGURE_PARAMS*>(pReconfigureParams)) returned error 8"),
              std::string::npos)
        << text;
    EXPECT_EQ(log_.count("[nvenc] nvenc api call throws error code: 8", orvane::kLogError), 1u);
    NV_ENC_INITIALIZE_PARAMS after;
    NV_ENC_CONFIG afterConfig;
    after.encodeConfig = &afterConfig;
    session->GetInitializeParams(&after);
    // Still the values from ready(). Had the session stored the request before the runtime
    // accepted it, 30 and 2000000 would show here.
    EXPECT_EQ(after.frameRateNum, 60u);
    EXPECT_EQ(afterConfig.rcParams.averageBitRate, 4000000u);

    // The same request passes once the scripted refusal is used up, so the earlier failure was not
    // caused by its contents.
    EXPECT_TRUE(session->Reconfigure(&reconfigure));
    session->GetInitializeParams(&after);
    EXPECT_EQ(after.frameRateNum, 30u);
    EXPECT_EQ(afterConfig.rcParams.averageBitRate, 2000000u);
    EXPECT_EQ(after.encodeConfig, &afterConfig) << "the caller's pointer stays";
    EXPECT_EQ(thrown([&] { session->GetInitializeParams(nullptr); }).first, 6);
}

TEST_F(NvEncoderTest, APictureThatNeverCompletesFailsAfterTwentySeconds) {
    auto session = ready();
    gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
    seam::setCompletionNeverComes(true);
    std::vector<NvEncPacket> packets;
    // The encode blocks until the picture completes or time runs out, so it needs a thread of its
    // own while this one moves the clock.
    std::future<std::pair<int, std::string>> result =
        std::async(std::launch::async, [&] { return thrown([&] { session->EncodeFrameExt(texture, packets, nullptr); }); });
    // The clock may move only once the encoder is waiting. Moved earlier, part of the twenty
    // seconds would pass before the wait begins and the timeout would come late.
    while (seam::completionWaiters() == 0) {
        std::this_thread::yield();
    }
    // 19.999 seconds, one millisecond short of the limit. The 20 ms check that follows is real
    // time, to give a premature failure the chance to show.
    time_.advanceUs(19999000);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Completes the 20 seconds, after which the call must give up.
    time_.advanceUs(1000);
    const auto [code, text] = result.get();
    EXPECT_EQ(code, 20);
    EXPECT_NE(text.find("Failed to encode frame"), std::string::npos);
    EXPECT_TRUE(packets.empty());

    // The lost picture is not waited for again.
    seam::setCompletionNeverComes(false);
    session->EncodeFrameExt(texture, packets, nullptr);
    // Exactly one packet, for the second encode, and it did not need another step of the clock.
    EXPECT_EQ(packets.size(), 1u);
    texture->release();
}

TEST_F(NvEncoderTest, TheTeardownEndsEverythingAndANeverInitialisedSessionSaysSo) {
    {
        auto session = ready();
        gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
        std::vector<NvEncPacket> packets;
        session->EncodeFrameExt(texture, packets, nullptr);
        texture->release();
        // Leaves only the calls of the teardown, so the first and the last entry below belong to
        // the destructor.
        seam::clearCalls();
        session.reset();
        const std::vector<std::string> calls = functions();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "nvEncEncodePicture") << "the end of the stream first";
        EXPECT_EQ(calls.back(), "nvEncDestroyEncoder");
        // Checked inside the block, right after the reset, so the count speaks for this session
        // alone.
        EXPECT_EQ(seam::liveRuntimeObjects(), 0);
    }
    log_.clear();
    {
        // CreateEncoder is left out on purpose: encoding must fail with code 1, and the destructor
        // then runs on a session without an encoder.
        auto session = open();
        std::vector<NvEncPacket> packets;
        gpu::Texture2D* texture = pictureTexture(rig_.device(), 1, kWidth, kHeight);
        EXPECT_EQ(thrown([&] { session->EncodeFrameExt(texture, packets, nullptr); }).first, 1)
            << "Encoder device not found";
        texture->release();
    }
    // This line is logged when the session is destroyed, so the count is taken after the block has
    // closed. Code 11 comes from the teardown, apart from the 1 thrown by the encode call.
    EXPECT_EQ(log_.count("[nvenc] throws error code: 11, error string: Encoder device not initialized",
                         orvane::kLogError),
              1u);
    EXPECT_EQ(seam::liveRuntimeObjects(), 0);
}

}  // namespace
