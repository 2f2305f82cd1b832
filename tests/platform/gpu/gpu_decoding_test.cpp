/*
 * Checks the decoding side of the gpu layer: the DXVA2 decoder service, the Direct3D 11 video
 * device, the hardware configurations with their device and frames contexts, and the copy of
 * planar pictures into NV12. A test first sets the adapter table, or the faults of one adapter,
 * then creates a device through the fixture and compares what the calls return with that setup.
 * Table and configurations are process-wide, so the fixture restores them after each test. The
 * fixture also owns the devices: a test that needs a second one has to release the first, because
 * the helpers overwrite the members.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <set>
#include <string>
#include <vector>

#include "display/windows.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/convert.h"
#include "gpu/d3d11.h"
#include "gpu/d3d9.h"
#include "gpu/hw_config.h"

namespace {

using namespace gpu;

class GpuDecoding : public ::testing::Test {
protected:
    // The display override comes first so that the window is created under it; TearDown withdraws
    // it last, after the window is destroyed.
    void SetUp() override {
        display::x11::overrideDisplayForTest(std::string());
        window_ = display::createHiddenWindow(64, 36);
    }
    // Devices go before the window, since the Direct3D 9 device was created on it. Members that a
    // test never created, or has already released, are null by now and safeRelease passes over
    // them.
    void TearDown() override {
        safeRelease(device9_);
        safeRelease(d3d9_);
        safeRelease(context11_);
        safeRelease(device11_);
        display::destroyWindow(window_);
        setAdapterTable(std::nullopt);
        setHwConfigsForTest(std::nullopt);
        display::x11::overrideDisplayForTest(std::nullopt);
    }

    // Makes a new Direct3D9 object and device on each call and stores them over the old pointers,
    // so the caller releases both members before calling again. The result is borrowed from the
    // fixture. The checks are EXPECT because ASSERT can't be used in a function that returns a
    // value.
    Device9* device9() {
        EXPECT_EQ(Direct3D9::create(kD3dSdkVersion, &d3d9_), kOk);
        PresentParameters p;
        p.windowed = true;
        p.deviceWindow = window_;
        EXPECT_EQ(d3d9_->createDeviceEx(kAdapterDefault, DeviceType::hal, window_, 0, &p, nullptr, &device9_),
                  kOk);
        return device9_;
    }

    // Takes the adapter by its index in the factory's enumeration. Factory and adapter are
    // released once the device exists; the device and its context stay in the members, and the
    // returned pointer is borrowed from there. As in device9(), old members must be released
    // first.
    Device11* device11(uint32_t index = 0) {
        DxgiFactory* factory = nullptr;
        EXPECT_EQ(DxgiFactory::create(&factory), kOk);
        DxgiAdapter* adapter = nullptr;
        EXPECT_EQ(factory->enumAdapters1(index, &adapter), kOk);
        // Direct3D 11 wants the driver type unknown when an adapter is passed.
        EXPECT_EQ(createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion,
                                 &device11_, nullptr, &context11_),
                  kOk);
        adapter->release();
        factory->release();
        return device11_;
    }

    static VideoDesc nv12Desc(uint32_t width, uint32_t height) {
        VideoDesc desc;
        desc.sampleWidth = width;
        desc.sampleHeight = height;
        desc.format = Format::nv12;
        return desc;
    }

    WindowHandle window_ = nullptr;
    Direct3D9* d3d9_ = nullptr;
    Device9* device9_ = nullptr;
    Device11* device11_ = nullptr;
    Context11* context11_ = nullptr;
};

// Runs the path of a DXVA2 client, from profiles through configurations and surfaces to a decoder,
// once with a default adapter and once with one limited by codecsD3d9. The value 1 keeps the
// MPEG-2 and both H.264 profiles and drops the two HEVC ones.
TEST_F(GpuDecoding, TheDxva2DecoderServiceAnswersFromTheAdapterTable) {
    Adapter h264Only;
    h264Only.codecsD3d9 = 1;
    struct Case {
        std::vector<Adapter> table;
        std::vector<Guid> guids;
    };
    const Case cases[] = {
        {{Adapter{}}, {kModeMpeg2Vld, kModeH264E, kModeH264F, kModeHevcMain, kModeHevcMain10}},
        {{h264Only}, {kModeMpeg2Vld, kModeH264E, kModeH264F}},
    };
    for (const Case& c : cases) {
        setAdapterTable(c.table);
        DecoderService* service = nullptr;
        ASSERT_EQ(createDecoderService(device9(), &service), kOk);
        std::vector<Guid> guids;
        ASSERT_EQ(service->getDecoderDeviceGuids(&guids), kOk);
        // Vector equality, so the order of the profiles counts as well as their presence.
        EXPECT_TRUE(guids == c.guids);
        VideoDesc desc = nv12Desc(320, 192);
        std::vector<DecoderConfig> configs;
        ASSERT_EQ(service->getDecoderConfigurations(kModeH264E, &desc, nullptr, &configs), kOk);
        ASSERT_EQ(configs.size(), 1u);
        EXPECT_TRUE(configs[0].bitstreamEncryption == kNoEncrypt);
        EXPECT_EQ(configs[0].configBitstreamRaw, 1u);
        // A profile that is not offered is refused with an error; it does not come back as success
        // with an empty list.
        EXPECT_EQ(service->getDecoderConfigurations(Guid{}, &desc, nullptr, &configs), kInvalidArg);

        Surface9* surfaces[4] = {};
        // The count is of surfaces beyond the first: 3 fills all four slots of the array.
        ASSERT_EQ(service->createSurface(320, 192, 3, Format::nv12, Pool9::defaultPool, 0,
                                         kDxva2VideoDecoderRenderTarget, surfaces, nullptr),
                  kOk);
        std::set<Surface9*> distinct(surfaces, surfaces + 4);
        EXPECT_EQ(distinct.size(), 4u);
        DxvaVideoDecoder* decoder = nullptr;
        EXPECT_EQ(service->createVideoDecoder(Guid{}, &desc, &configs[0], surfaces, 4, &decoder),
                  kInvalidArg);
        ASSERT_EQ(service->createVideoDecoder(kModeH264E, &desc, &configs[0], surfaces, 4, &decoder), kOk);
        // Drops the test's own references. The loop variable is a reference to the pointer, so the
        // array's slots are cleared too.
        for (Surface9*& surface : surfaces) {
            safeRelease(surface);
        }
        // The decoder keeps its surfaces.
        ASSERT_EQ(decoder->surfaces().size(), 4u);
        Surface9::Desc surfaceDesc;
        ASSERT_EQ(decoder->surfaces()[3]->getDesc(&surfaceDesc), kOk);
        EXPECT_EQ(surfaceDesc.width, 320u);
        decoder->release();
        service->release();
        // The next round's device9() overwrites these members, so they are released here; TearDown
        // then finds them null after the last round.
        safeRelease(device9_);
        safeRelease(d3d9_);
    }
}

// Each case sets one fault and walks the whole decoder path. A step runs only while hr is a
// success, so hr ends as the result of the first call that failed: with decoderGuids the service
// is created, the profile query returns kFail, and the steps after it are skipped.
TEST_F(GpuDecoding, DecoderFaultPointsFailTheirCall) {
    struct Case {
        uint64_t fault;
        HResult expected;
    };
    const Case cases[] = {{fault::decoderService, kNoInterface}, {fault::decoderGuids, kFail},
                          {fault::decoderConfigurations, kFail}, {fault::decoderSurfaces, kOutOfMemory},
                          {fault::videoDecoder, kFail},          {fault::lockRect, kD3dInvalidCall}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        setAdapterTable(std::nullopt);
        DecoderService* service = nullptr;
        // This service is made before the fault is set, because the decoderService case makes
        // creation itself fail and the later steps need a service to call.
        ASSERT_EQ(createDecoderService(device9(), &service), kOk);
        setAdapterFaults(0, c.fault);
        HResult hr = kOk;
        DecoderService* other = nullptr;
        // Uses the member and not device9(), which would create another device and overwrite the
        // one in use.
        hr = createDecoderService(device9_, &other);
        std::vector<Guid> guids;
        if (succeeded(hr)) {
            hr = service->getDecoderDeviceGuids(&guids);
        }
        VideoDesc desc = nv12Desc(64, 64);
        std::vector<DecoderConfig> configs{DecoderConfig{}};
        if (succeeded(hr)) {
            hr = service->getDecoderConfigurations(kModeH264E, &desc, nullptr, &configs);
        }
        Surface9* surfaces[2] = {};
        if (succeeded(hr)) {
            hr = service->createSurface(64, 64, 1, Format::nv12, Pool9::defaultPool, 0,
                                        kDxva2VideoDecoderRenderTarget, surfaces, nullptr);
        }
        DxvaVideoDecoder* decoder = nullptr;
        if (succeeded(hr)) {
            hr = service->createVideoDecoder(kModeH264E, &desc, &configs[0], surfaces, 2, &decoder);
        }
        Surface9::LockedRect locked;
        if (succeeded(hr)) {
            hr = surfaces[0]->lockRect(&locked, nullptr, 0);
        }
        EXPECT_EQ(hr, c.expected);
        // Steps that were skipped left these pointers null, so the same clean-up serves each case.
        safeRelease(other);
        safeRelease(decoder);
        safeRelease(surfaces[0]);
        safeRelease(surfaces[1]);
        service->release();
        // The fault is cleared before the next round creates its device and its first service.
        setAdapterFaults(0, 0);
        safeRelease(device9_);
        safeRelease(d3d9_);
    }
}

TEST_F(GpuDecoding, TheD3d11VideoDeviceAnswersByCodecAndStagingCopiesReadBack) {
    Adapter h265Only;
    h265Only.codecsD3d11 = 2;
    setAdapterTable(std::vector<Adapter>{Adapter{}, h265Only});
    for (uint32_t index : {0u, 1u}) {
        // Released at the start of a round and not at its end, so the device of adapter 1 is still
        // alive after the loop. The texture part below works on it, which is why its faults are
        // set on adapter 1.
        safeRelease(context11_);
        safeRelease(device11_);
        VideoDevice11* video = nullptr;
        ASSERT_EQ(device11(index)->queryVideoDevice(&video), kOk);
        bool supported = true;
        ASSERT_EQ(video->checkVideoDecoderFormat(kModeH264E, Format::nv12, &supported), kOk);
        // codecsD3d11 = 2 leaves HEVC and takes away H.264, so only the default adapter at index 0
        // answers yes here.
        EXPECT_EQ(supported, index == 0);
        ASSERT_EQ(video->checkVideoDecoderFormat(kModeHevcMain, Format::nv12, &supported), kOk);
        EXPECT_TRUE(supported);
        // The profile is supported, but the output format is not one it can decode to.
        ASSERT_EQ(video->checkVideoDecoderFormat(kModeHevcMain, Format::r8Unorm, &supported), kOk);
        EXPECT_FALSE(supported);
        video->release();
    }

    // Slice 2 of an array, copied to a staging texture and mapped, is the slice's bytes.
    Texture2DDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.arraySize = 3;
    desc.format = Format::nv12;
    desc.bindFlags = kBindDecoder | kBindShaderResource;
    Texture2D* array = nullptr;
    ASSERT_EQ(device11_->createTexture2D(&desc, nullptr, &array), kOk);
    // An 8 × 4 NV12 slice has 4 luma rows and 2 chroma rows of 8 bytes, 48 in all. The values 1 to
    // 48 differ from each other, so a shifted or swapped row would show.
    for (uint32_t i = 0; i < 8 * 6; ++i) {
        array->sliceData(2)[i] = static_cast<uint8_t>(i + 1);
    }
    Texture2DDesc cpu = desc;
    // A staging texture can't be bound to the pipeline, so the copied description loses its bind
    // flags and gains CPU access.
    cpu.arraySize = 1;
    cpu.usage = kUsageStaging;
    cpu.bindFlags = 0;
    cpu.cpuAccessFlags = kCpuAccessRead | kCpuAccessWrite;
    Texture2D* staging = nullptr;
    ASSERT_EQ(device11_->createTexture2D(&cpu, nullptr, &staging), kOk);
    // Source subresource 2 is the slice filled above; the null box copies the whole of it to the
    // origin of the staging texture.
    context11_->copySubresourceRegion(staging, 0, 0, 0, 0, array, 2, nullptr);
    MappedSubresource mapped;
    ASSERT_EQ(context11_->map(staging, 0, MapType::readWrite, 0, &mapped), kOk);
    // The loop below indexes the mapped bytes without a pitch, which is right only when rows are
    // exactly 8 bytes apart.
    ASSERT_EQ(mapped.rowPitch, 8u);
    for (uint32_t i = 0; i < 8 * 6; ++i) {
        EXPECT_EQ(static_cast<const uint8_t*>(mapped.data)[i], i + 1) << i;
    }
    context11_->unmap(staging, 0);
    EXPECT_EQ(context11_->map(array, 0, MapType::read, 0, &mapped), kInvalidArg);  // not a staging texture
    // mapped still held the pointer of the earlier map, so null here means that the failing call
    // cleared it.
    EXPECT_EQ(mapped.data, nullptr);
    setAdapterFaults(1, fault::map);
    EXPECT_EQ(context11_->map(staging, 0, MapType::read, 0, &mapped), kFail);
    setAdapterFaults(1, fault::videoDevice);
    VideoDevice11* video = nullptr;
    EXPECT_EQ(device11_->queryVideoDevice(&video), kNoInterface);
    EXPECT_EQ(video, nullptr);
    staging->release();
    array->release();
}

TEST_F(GpuDecoding, HardwareConfigurationsAndTheD3d11VaContexts) {
    std::vector<AVCodecHWConfig> h264 = hwConfigs(AV_CODEC_ID_H264);
    ASSERT_EQ(h264.size(), 3u);
    EXPECT_EQ(h264[0].pix_fmt, AV_PIX_FMT_DXVA2_VLD);
    EXPECT_EQ(h264[0].device_type, AV_HWDEVICE_TYPE_DXVA2);
    EXPECT_EQ(h264[1].device_type, AV_HWDEVICE_TYPE_NONE);
    EXPECT_EQ(h264[2].pix_fmt, AV_PIX_FMT_D3D11);
    // methods is a set of flags, so the one of interest is masked out and not compared whole.
    EXPECT_NE(h264[2].methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX, 0);
    EXPECT_EQ(hwConfigs(AV_CODEC_ID_HEVC).size(), 3u);
    EXPECT_TRUE(hwConfigs(AV_CODEC_ID_VP9).empty());
    // An empty list is an override too: H.264 then has no hardware configuration. Only
    // std::nullopt, as in TearDown, ends the override.
    setHwConfigsForTest(std::vector<AVCodecHWConfig>{});
    EXPECT_TRUE(hwConfigs(AV_CODEC_ID_H264).empty());
    for (AVPixelFormat hw : {AV_PIX_FMT_DXVA2_VLD, AV_PIX_FMT_D3D11VA_VLD, AV_PIX_FMT_D3D11}) {
        EXPECT_EQ(softwareFormatFor(hw), AV_PIX_FMT_YUV420P);
    }
    // A format that is already a software one comes back unchanged.
    EXPECT_EQ(softwareFormatFor(AV_PIX_FMT_NV12), AV_PIX_FMT_NV12);

    EXPECT_EQ(HwDeviceContext::alloc(AV_HWDEVICE_TYPE_DXVA2), nullptr);
    HwDeviceContext* deviceContext = HwDeviceContext::alloc(AV_HWDEVICE_TYPE_D3D11VA);
    ASSERT_NE(deviceContext, nullptr);
    EXPECT_EQ(deviceContext->init(), AVERROR(EINVAL));
    EXPECT_EQ(HwFramesContext::alloc(deviceContext), nullptr);  // not initialised
    // The device context gets a reference of its own to each object, because TearDown still
    // releases the fixture's. device11() has to run first, as it also fills context11_.
    device11()->addRef();
    deviceContext->device = device11_;
    context11_->addRef();
    deviceContext->deviceContext = context11_;
    ASSERT_EQ(deviceContext->init(), 0);

    struct Case {
        AVPixelFormat format;
        AVPixelFormat swFormat;
        int width;
        int height;
        int pool;
        int result;
    };
    // The first row is valid; each other row changes a single field, so its EINVAL can be traced
    // to that field: the hardware format, the software format, an odd width of 321, or a pool of
    // 0.
    const Case cases[] = {
        {AV_PIX_FMT_D3D11, AV_PIX_FMT_NV12, 320, 192, 8, 0},
        {AV_PIX_FMT_DXVA2_VLD, AV_PIX_FMT_NV12, 320, 192, 8, AVERROR(EINVAL)},
        {AV_PIX_FMT_D3D11, AV_PIX_FMT_YUV420P, 320, 192, 8, AVERROR(EINVAL)},
        {AV_PIX_FMT_D3D11, AV_PIX_FMT_NV12, 321, 192, 8, AVERROR(EINVAL)},
        {AV_PIX_FMT_D3D11, AV_PIX_FMT_NV12, 320, 192, 0, AVERROR(EINVAL)},
    };
    for (const Case& c : cases) {
        HwFramesContext* frames = HwFramesContext::alloc(deviceContext);
        ASSERT_NE(frames, nullptr);
        frames->format = c.format;
        frames->swFormat = c.swFormat;
        frames->width = c.width;
        frames->height = c.height;
        frames->initialPoolSize = c.pool;
        frames->bindFlags = kBindDecoder | kBindShaderResource;
        EXPECT_EQ(frames->init(), c.result);
        if (c.result == 0) {
            // A pool of 8 is one texture array with 8 slices: the entries share the texture and
            // differ in index, which is the slice a frame uses.
            ASSERT_EQ(frames->textureInfos().size(), 8u);
            Texture2D* texture = frames->textureInfos()[0].texture;
            for (intptr_t i = 0; i < 8; ++i) {
                EXPECT_EQ(frames->textureInfos()[static_cast<size_t>(i)].texture, texture);
                EXPECT_EQ(frames->textureInfos()[static_cast<size_t>(i)].index, i);
            }
            EXPECT_EQ(texture->desc().arraySize, 8u);
            EXPECT_EQ(texture->desc().width, 320u);
            EXPECT_EQ(texture->desc().height, 192u);
            EXPECT_EQ(texture->desc().format, Format::nv12);
            EXPECT_EQ(texture->desc().bindFlags, kBindDecoder | kBindShaderResource);
        } else {
            EXPECT_TRUE(frames->textureInfos().empty());
        }
        frames->release();
    }
    deviceContext->release();
}

TEST_F(GpuDecoding, TheTransferInterleavesChromaAndRefusesPicturesThatDoNotFit) {
    // A 6 × 4 picture into the top left of an 8 × 4 NV12 surface.
    std::vector<uint8_t> y(6 * 4), u(3 * 2), v(3 * 2);
    // Each plane counts up from its own base (10, 100, 200), so a sample's value tells its plane
    // and position.
    for (size_t i = 0; i < y.size(); ++i) {
        y[i] = static_cast<uint8_t>(10 + i);
    }
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<uint8_t>(100 + i);
        v[i] = static_cast<uint8_t>(200 + i);
    }
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {6, 3, 3};
    Surface9* surface = Surface9::make(Format::nv12, 8, 4);
    ASSERT_TRUE(transferI420ToNv12(planes, strides, 6, 4, surface->luma(), surface->chroma()));
    Plane luma = surface->luma();
    Plane chroma = surface->chroma();
    // Row 3, column 5 is luma sample 23, so 33. In chroma, bytes 4 and 5 of row 1 are the third U,
    // V pair, sample 5 of each plane: 105 and 205.
    EXPECT_EQ(luma.row(3)[5], 10 + 3 * 6 + 5);
    EXPECT_EQ(luma.row(3)[6], 0);  // outside the picture
    EXPECT_EQ(chroma.row(1)[4], 100 + 3 + 2);
    EXPECT_EQ(chroma.row(1)[5], 200 + 3 + 2);
    // Byte 6 begins the fourth pair, past the three the picture has; 128 is neutral chroma.
    EXPECT_EQ(chroma.row(1)[6], 128);
    // 10 columns exceed the surface's 8, and 6 rows its 4. The source vectors hold only 6 × 4, so
    // the refusal has to come before any row is read.
    EXPECT_FALSE(transferI420ToNv12(planes, strides, 10, 4, surface->luma(), surface->chroma()));
    EXPECT_FALSE(transferI420ToNv12(planes, strides, 6, 6, surface->luma(), surface->chroma()));
    surface->release();
}

}  // namespace
