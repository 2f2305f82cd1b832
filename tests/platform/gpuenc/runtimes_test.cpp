// The runtimes' call shapes as the encoders meet them: structure versions, named properties,
// results scripted through the seam, every call recorded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gpu/d3d11.h"
#include "gpuenc/amf_api.h"
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

namespace {

namespace seam = gpuenc::seam;
using namespace nvenc;

// Builds a device on adapter 0 and hands its reference to the caller, who has to release it. The
// driver type is unknown because D3D11 wants that whenever an adapter is passed explicitly.
// Context, adapter and factory are released here since the tests need just the device.
gpu::Device11* makeDevice() {
    gpu::DxgiFactory* factory = nullptr;
    gpu::DxgiFactory::create(&factory);
    gpu::DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    gpu::Device11* device = nullptr;
    gpu::Context11* context = nullptr;
    gpu::createDevice11(adapter, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion, &device,
                        nullptr, &context);
    gpu::safeRelease(context);
    adapter->release();
    factory->release();
    return device;
}

class Runtimes : public ::testing::Test {
protected:
    // Resetting on both sides keeps scripted results, recorded calls and live objects of one test
    // out of the next, which the exact counts below depend on.
    void SetUp() override { seam::reset(); }
    void TearDown() override { seam::reset(); }
};

TEST_F(Runtimes, NvencRefusesAStructureOfAnotherVersion) {
    NV_ENCODE_API_FUNCTION_LIST table;
    // One above the expected version is enough to be refused. The same table is then corrected and
    // filled, and the calls below go through its function pointers.
    table.version = NV_ENCODE_API_FUNCTION_LIST_VER + 1;
    EXPECT_EQ(gpuenc::nvencCreateInstance(&table), NV_ENC_ERR_INVALID_VERSION);
    table.version = NV_ENCODE_API_FUNCTION_LIST_VER;
    ASSERT_EQ(gpuenc::nvencCreateInstance(&table), NV_ENC_SUCCESS);

    gpu::Device11* device = makeDevice();
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open;
    open.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    open.device = device;
    open.apiVersion = NVENCAPI_VERSION;
    Session session = nullptr;
    ASSERT_EQ(table.nvEncOpenEncodeSessionEx(&open, &session), NV_ENC_SUCCESS);
    NV_ENC_CAPS_PARAM caps;
    caps.version = NV_ENC_CAPS_PARAM_VER;
    int async = 0;
    EXPECT_EQ(table.nvEncGetEncodeCaps(session, NV_ENC_CODEC_H264_GUID, &caps, &async), NV_ENC_SUCCESS);
    EXPECT_EQ(async, 1);
    struct Case {
        const char* name;
        std::function<NVENCSTATUS()> call;
    };
    // No version is assigned to these structures, while the session, codec and preset passed with
    // them are valid. The version is therefore what the refusals below are about.
    NV_ENC_PRESET_CONFIG preset;
    NV_ENC_CREATE_BITSTREAM_BUFFER bitstream;
    NV_ENC_INITIALIZE_PARAMS init;
    NV_ENC_CONFIG config;
    init.encodeConfig = &config;
    const Case cases[] = {
        {"preset", [&] { return table.nvEncGetEncodePresetConfigEx(session, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P4_GUID,
                                                                   NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY, &preset); }},
        {"bitstream", [&] { return table.nvEncCreateBitstreamBuffer(session, &bitstream); }},
        {"initialize", [&] { return table.nvEncInitializeEncoder(session, &init); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), NV_ENC_ERR_INVALID_VERSION) << c.name;
    }
    // The device and apiVersion set earlier stay in place, so the structure's version is the one
    // thing that changed since the successful open.
    open.version = 0x7101000A;
    Session other = nullptr;
    EXPECT_EQ(table.nvEncOpenEncodeSessionEx(&open, &other), NV_ENC_ERR_INVALID_VERSION);
    // The one object is the first session: the refused open must not leave a second behind.
    EXPECT_EQ(seam::liveRuntimeObjects(), 1);
    EXPECT_EQ(table.nvEncDestroyEncoder(session), NV_ENC_SUCCESS);
    // The variable still holds the old handle after the first destroy. The refused second call is
    // recorded too, hence two calls below.
    EXPECT_EQ(table.nvEncDestroyEncoder(session), NV_ENC_ERR_INVALID_PTR) << "a handle is checked before use";
    EXPECT_EQ(seam::liveRuntimeObjects(), 0);
    EXPECT_EQ(seam::callsOf("nvenc", "nvEncDestroyEncoder").size(), 2u);
    device->release();
}

TEST_F(Runtimes, AmfComponentsKnowTheirPropertiesByName) {
    amf::Factory* factory = nullptr;
    ASSERT_EQ(gpuenc::amfInit(amf::kSdkVersion, &factory), amf::kOk);
    uint64_t version = 0;
    ASSERT_EQ(gpuenc::amfQueryVersion(&version), amf::kOk);
    EXPECT_EQ(version, gpuenc::kAmfRuntimeVersion);
    amf::Ptr<amf::Context> context;
    ASSERT_EQ(factory->createContext(context.receive()), amf::kOk);
    amf::Ptr<amf::Component> avc;
    amf::Ptr<amf::Component> hevc;
    amf::Ptr<amf::Component> other;
    ASSERT_EQ(factory->createComponent(context.get(), L"AMFVideoEncoderVCE_AVC", avc.receive()), amf::kOk);
    ASSERT_EQ(factory->createComponent(context.get(), L"AMFVideoEncoderHW_HEVC", hevc.receive()), amf::kOk);
    // An unknown component id leaves the pointer empty, so it adds nothing to the live count of
    // three checked later.
    EXPECT_EQ(factory->createComponent(context.get(), L"AMFVideoDecoderUVD_H264_AVC", other.receive()), amf::kNotFound);
    EXPECT_EQ(avc->setProperty(L"TargetBitrate", amf::Variant::ofInt(5000000)), amf::kOk);
    // Names are looked up per component: the HEVC spelling is as unknown to the AVC encoder as an
    // invented one. A known name with a value of the wrong type gives kInvalidArg instead.
    EXPECT_EQ(avc->setProperty(L"HevcTargetBitrate", amf::Variant::ofInt(5000000)), amf::kNotFound);
    EXPECT_EQ(avc->setProperty(L"NoSuchProperty", amf::Variant::ofInt(1)), amf::kNotFound);
    EXPECT_EQ(avc->setProperty(L"FrameSize", amf::Variant::ofInt(1)), amf::kInvalidArg) << "a size, not a number";
    EXPECT_EQ(hevc->setProperty(L"HevcMinQP_I", amf::Variant::ofInt(20)), amf::kOk);
    amf::Variant read;
    ASSERT_EQ(avc->getProperty(L"TargetBitrate", &read), amf::kOk);
    EXPECT_EQ(read.integer, 5000000);
    EXPECT_EQ(avc->submitInput(nullptr), amf::kNotInitialized) << "not initialised";
    amf::Ptr<amf::Data> data;
    EXPECT_EQ(avc->queryOutput(data.receive()), amf::kRepeat) << "nothing submitted";

    // Scripted results come before the component's own check and are used up in order: 25, then
    // 35, then the usual kNotInitialized again.
    seam::scriptResults("SubmitInput", {25, 35});
    EXPECT_EQ(avc->submitInput(nullptr), 25);
    EXPECT_EQ(avc->submitInput(nullptr), 35);
    EXPECT_EQ(avc->submitInput(nullptr), amf::kNotInitialized) << "the script is used up";
    // Four calls went to the AVC component and one to the HEVC one. The three refused ones count
    // as well, since recording does not depend on the result.
    const std::vector<seam::Call> calls = seam::callsOf("amf", "SetProperty");
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].detail, "TargetBitrate=5000000");
    EXPECT_EQ(seam::liveRuntimeObjects(), 3) << "a context and two components";
    // These pointers hold the last references, so the count falls from three to zero. The factory
    // was not part of it.
    avc.reset();
    hevc.reset();
    context.reset();
    EXPECT_EQ(seam::liveRuntimeObjects(), 0);
}

}  // namespace
