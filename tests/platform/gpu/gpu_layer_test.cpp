/*
 * Checks the gpu layer beneath decoding and conversion: adapter enumeration under Direct3D 9 and
 * DXGI, fault injection, texture views, shader bytes, the thread pool, compositor timing and swap
 * chains. Tests describe the machine through process-wide overrides of the adapter table, monitors
 * and timing, then create objects from a factory downwards and read results back from views or
 * from the record of window surfaces. The fixture restores the overrides after each test. It owns
 * no device, so each test releases the objects it created.
 */
#include <gtest/gtest.h>

#include "threads.h"

#include <atomic>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "display/monitors.h"
#include "display/windows.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/compute_pool.h"
#include "gpu/d3d11.h"
#include "gpu/d3d9.h"
#include "gpu/dwm.h"
#include "gpu/shader_code.h"
#include "gpu/swap_chain.h"
#include "gpu/window_surfaces.h"

namespace {

using CoreTestSupport::threadCount;
using CoreTestSupport::waitForThreadCount;

using namespace gpu;

// Holds the clean-up of process-wide state only. The window surfaces are cleared as well, because
// their record outlives the window they were presented to.
class GpuLayer : public ::testing::Test {
protected:
    void SetUp() override { display::x11::overrideDisplayForTest(std::string()); }
    void TearDown() override {
        setAdapterTable(std::nullopt);
        setDwmTiming(std::nullopt);
        clearWindowSurfaces();
        display::setMonitorsForTest(std::nullopt);
        display::x11::overrideDisplayForTest(std::nullopt);
    }
};

TEST_F(GpuLayer, TheDefaultTableIsOneSoftwareAdapterUnderBothApis) {
    ASSERT_EQ(adapterTable().size(), 1u);
    Direct3D9* d3d = nullptr;
    ASSERT_EQ(Direct3D9::create(kD3dSdkVersion, &d3d), kOk);
    EXPECT_EQ(d3d->getAdapterCount(), 1u);
    AdapterIdentifier id;
    ASSERT_EQ(d3d->getAdapterIdentifier(kAdapterDefault, 0, &id), kOk);
    EXPECT_EQ(id.description, "Software Video Adapter");
    // Direct3D 9 names an adapter after its display, so the device name has to agree with the
    // first monitor's.
    EXPECT_EQ(id.deviceName, display::monitors().front().adapterName);
    Luid luid9;
    ASSERT_EQ(d3d->getAdapterLuid(kAdapterDefault, &luid9), kOk);
    d3d->release();

    DxgiFactory* factory = nullptr;
    ASSERT_EQ(DxgiFactory::create(&factory), kOk);
    DxgiAdapter* adapter = nullptr;
    ASSERT_EQ(factory->enumAdapters1(0, &adapter), kOk);
    AdapterDesc1 desc;
    ASSERT_EQ(adapter->getDesc1(&desc), kOk);
    EXPECT_EQ(std::wstring(desc.description), L"Software Video Adapter");
    // The same LUID under both APIs is what lets a caller match a Direct3D 9 adapter with its DXGI
    // counterpart.
    EXPECT_EQ(desc.adapterLuid.lowPart, luid9.lowPart);
    EXPECT_EQ(desc.adapterLuid.highPart, luid9.highPart);
    DxgiAdapter* none = nullptr;
    // Index 1 is one past the end of the single-entry table: the enumeration ends with
    // kDxgiNotFound and a null adapter.
    EXPECT_EQ(factory->enumAdapters1(1, &none), kDxgiNotFound);
    EXPECT_EQ(none, nullptr);
    adapter->release();
    factory->release();
}

// The two APIs number the same table differently. Direct3D 9 skips the first adapter, which speaks
// only Direct3D 11, so its index 0 is table entry 1 and its index 1 is invalid; DXGI counts both
// entries.
TEST_F(GpuLayer, TestTablesGiveIdsLuidsApisAndDriverVersions) {
    Adapter first;
    first.description = "Ünïcode GPU";
    first.apis = kApiD3d11;  // not seen by Direct3D 9
    // The high half 7 and the low half 0x89ABCDEF differ, so swapped halves would be caught. The
    // top bit of the low half is set, which would show a sign extension.
    first.luid = (uint64_t{0x7} << 32) | 0x89ABCDEF;
    first.driverVersion = 0;
    Adapter second;
    second.description = "second";
    second.driver = "second.dll";
    setAdapterTable(std::vector<Adapter>{first, second});

    Direct3D9* d3d = nullptr;
    ASSERT_EQ(Direct3D9::create(kD3dSdkVersion, &d3d), kOk);
    AdapterIdentifier id;
    ASSERT_EQ(d3d->getAdapterIdentifier(kAdapterDefault, 0, &id), kOk);
    EXPECT_EQ(id.description, "second") << "the Direct3D 9 default adapter is the first that speaks it";
    EXPECT_EQ(d3d->getAdapterIdentifier(1, 0, &id), kD3dInvalidCall);
    d3d->release();

    DxgiFactory* factory = nullptr;
    ASSERT_EQ(DxgiFactory::create(&factory), kOk);
    DxgiAdapter* adapter = nullptr;
    ASSERT_EQ(factory->enumAdapters1(0, &adapter), kOk);
    AdapterDesc1 desc;
    adapter->getDesc1(&desc);
    // The table holds UTF-8 and DXGI reports wide characters; the escapes name the two accented
    // letters by code point.
    EXPECT_EQ(std::wstring(desc.description), L"\u00DCn\u00EFcode GPU");
    EXPECT_EQ(desc.adapterLuid.lowPart, 0x89ABCDEFu);
    EXPECT_EQ(desc.adapterLuid.highPart, 7);
    int64_t version = 0;
    // A driver version of 0 stands for a driver that doesn't report one, so the query is
    // unsupported and not a success with 0.
    EXPECT_EQ(adapter->checkInterfaceSupport(kIidDxgiDevice, &version), kDxgiUnsupported);
    Output* output = nullptr;
    EXPECT_EQ(adapter->enumOutputs(0, &output), kOk);
    output->release();
    adapter->release();

    // The pointer to the first adapter was released above, so the variable can be used again for
    // the second.
    ASSERT_EQ(factory->enumAdapters1(1, &adapter), kOk);
    EXPECT_EQ(adapter->checkInterfaceSupport(kIidDxgiDevice, &version), kOk);
    EXPECT_EQ(version, static_cast<int64_t>(Adapter{}.driverVersion));
    EXPECT_EQ(adapter->enumOutputs(0, &output), kDxgiNotFound) << "outputs hang off the first adapter";
    adapter->release();
    factory->release();
}

// The device is created while no fault is set, and the same device then fails its next call.
// Faults can thus be switched on in the middle of a test, without building new objects.
TEST_F(GpuLayer, FaultsAreReadAtTheCall) {
    DxgiFactory* factory = nullptr;
    DxgiFactory::create(&factory);
    DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    Device11* device = nullptr;
    Context11* context = nullptr;
    ASSERT_EQ(createDevice11(adapter, DriverType::unknown, nullptr, kCreateDeviceVideoSupport, nullptr, 0,
                             kD3d11SdkVersion, &device, nullptr, &context),
              kOk);
    SamplerDesc sampler;
    SamplerState* state = nullptr;
    ASSERT_EQ(device->createSamplerState(&sampler, &state), kOk);
    state->release();
    setAdapterFaults(0, fault::samplerState);
    EXPECT_EQ(device->createSamplerState(&sampler, &state), kFail);
    // state still held the pointer released above; null shows that the failed call overwrote it.
    EXPECT_EQ(state, nullptr);

    setAdapterFaults(0, fault::device11NotFound);
    Device11* second = nullptr;
    EXPECT_EQ(createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &second,
                             nullptr, nullptr),
              kDxgiNotFound);
    setAdapterFaults(0, fault::factoryCreate);
    DxgiFactory* other = nullptr;
    EXPECT_EQ(DxgiFactory::create(&other), kFail);
    setAdapterFaults(0, 0);

    Adapter d3d9Only;
    d3d9Only.apis = kApiD3d9;
    setAdapterTable(std::vector<Adapter>{d3d9Only});
    // The adapter object dates from the earlier table. Creation still fails, because whether
    // Direct3D 11 is offered is looked up in the table set now.
    EXPECT_EQ(createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &second,
                             nullptr, nullptr),
              kFail);
    context->release();
    device->release();
    adapter->release();
    factory->release();
}

TEST_F(GpuLayer, ViewsOfAnNv12ArraySeeOneSliceAndOnePlaneEach) {
    Texture2DDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.arraySize = 3;
    desc.format = Format::nv12;
    desc.bindFlags = kBindDecoder | kBindShaderResource;
    std::vector<std::vector<uint8_t>> slices;
    std::vector<SubresourceData> initial;
    // Slice s holds Y = 10 + s, U = 100 + s and V = 200 + s, so a single byte tells which slice
    // and which plane a view reads. The first 32 bytes are luma, the other 16 interleaved chroma.
    for (uint8_t s = 0; s < 3; ++s) {
        std::vector<uint8_t> bytes(8 * 6);
        std::fill(bytes.begin(), bytes.begin() + 32, static_cast<uint8_t>(10 + s));  // Y
        for (size_t i = 32; i < bytes.size(); i += 2) {
            bytes[i] = static_cast<uint8_t>(100 + s);      // U
            bytes[i + 1] = static_cast<uint8_t>(200 + s);  // V
        }
        slices.push_back(bytes);
        // The pointer stays valid while slices grows: reallocation moves the inner vectors, and a
        // moved vector keeps its buffer.
        initial.push_back(SubresourceData{slices.back().data(), 8, 0});
    }
    Texture2D* texture = Texture2D::make(desc, initial.data());
    ASSERT_NE(texture, nullptr);

    // The view's format selects the plane: r8Unorm sees luma at 8 × 4, r8g8Unorm sees chroma at 4
    // × 2 with two channels. firstArraySlice selects the slice, so slice 2 starts with 12.
    ViewDesc luma;
    luma.format = Format::r8Unorm;
    luma.viewDimension = ViewDimension::texture2dArray;
    luma.firstArraySlice = 2;
    ShaderResourceView* lumaView = nullptr;
    ASSERT_EQ(View::make(texture, &luma, kBindShaderResource, &lumaView), kOk);
    EXPECT_EQ(lumaView->plane().width, 8u);
    EXPECT_EQ(lumaView->plane().height, 4u);
    EXPECT_EQ(lumaView->plane().data[0], 12);

    ViewDesc chroma = luma;
    chroma.format = Format::r8g8Unorm;
    chroma.firstArraySlice = 1;
    ShaderResourceView* chromaView = nullptr;
    ASSERT_EQ(View::make(texture, &chroma, kBindShaderResource, &chromaView), kOk);
    EXPECT_EQ(chromaView->plane().width, 4u);
    EXPECT_EQ(chromaView->plane().height, 2u);
    EXPECT_EQ(chromaView->plane().channels, 2u);
    EXPECT_EQ(chromaView->plane().data[0], 101);
    EXPECT_EQ(chromaView->plane().data[1], 201);

    // Three refusals, one for each rule: slice 3 is past the last index 2, the format matches
    // neither plane, and the texture wasn't created with the unordered access flag.
    ShaderResourceView* bad = nullptr;
    ViewDesc beyond = luma;
    beyond.firstArraySlice = 3;
    EXPECT_EQ(View::make(texture, &beyond, kBindShaderResource, &bad), kInvalidArg);
    ViewDesc wrongFormat = luma;
    wrongFormat.format = Format::b8g8r8a8Unorm;
    EXPECT_EQ(View::make(texture, &wrongFormat, kBindShaderResource, &bad), kInvalidArg);
    UnorderedAccessView* notBound = nullptr;
    EXPECT_EQ(View::make(texture, &luma, kBindUnorderedAccess, &notBound), kInvalidArg);

    texture->release();  // the views keep it
    EXPECT_EQ(lumaView->plane().data[0], 12);
    lumaView->release();
    chromaView->release();
}

// shaderBytes and parseShader are inverses for the right stage. Parsing yields nothing when the
// stage differs, when the last 4 bytes (one float) are cut off, or when the bytes aren't in this
// format.
TEST_F(GpuLayer, ShaderBytesNameTheirKernelAndStage) {
    std::vector<uint8_t> simple = shaderBytes(ShaderKind::nv12Compute, std::vector<float>(12, 0.5f));
    std::optional<ShaderCode> code = parseShader(simple.data(), simple.size(), ShaderStage::compute);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->kind, ShaderKind::nv12Compute);
    EXPECT_EQ(code->constants, std::vector<float>(12, 0.5f));
    EXPECT_FALSE(parseShader(simple.data(), simple.size(), ShaderStage::pixel));
    EXPECT_FALSE(parseShader(simple.data(), simple.size() - 4, ShaderStage::compute));
    const char dxbc[] = "DXBC not ours";
    EXPECT_FALSE(parseShader(dxbc, sizeof dxbc, ShaderStage::compute));
    std::vector<uint8_t> vertex = shaderBytes(ShaderKind::quadVertex, {});
    EXPECT_TRUE(parseShader(vertex.data(), vertex.size(), ShaderStage::vertex));
}

TEST_F(GpuLayer, ThePoolCoversEveryRowOnceAndLeavesNoThread) {
    // Counted before the pool exists. The inner scope then destroys the pool, so the check at the
    // end sees whether its threads are gone.
    size_t before = threadCount();
    {
        ComputePool pool;
        // The rows are atomic because bands run on several threads; a row done twice or left out
        // would not read 1.
        std::vector<std::atomic<int>> rows(1081);
        std::set<uint32_t> starts;
        std::mutex mutex;
        // Splits 1081 rows into bands that start on multiples of 2. As the total is odd, the last
        // band ends on an odd row, which is allowed.
        pool.run(1081, 2, [&](uint32_t begin, uint32_t end) {
            {
                // std::set can't take inserts from several threads at once.
                std::lock_guard<std::mutex> lock(mutex);
                starts.insert(begin);
            }
            for (uint32_t r = begin; r < end; ++r) {
                rows[r]++;
            }
        });
        for (const auto& row : rows) {
            ASSERT_EQ(row.load(), 1);
        }
        for (uint32_t start : starts) {
            EXPECT_EQ(start % 2, 0u);
        }
        // One band for each thread of the pool, counted by their distinct first rows. This is the
        // pool's own static count, not the free function used at the start.
        EXPECT_EQ(starts.size(), std::min<size_t>(ComputePool::threadCount(), 1081));
        // A second run on the same pool, with a single row: begin is 0 and end is 1, so row 0 goes
        // from 1 to 2.
        pool.run(1, 1, [&](uint32_t begin, uint32_t end) { rows[begin] += static_cast<int>(end); });
        EXPECT_EQ(rows[0].load(), 2);
    }
    EXPECT_TRUE(waitForThreadCount(before));
}

TEST_F(GpuLayer, DwmTimingComesFromTheMonitorUnlessSet) {
    display::MonitorInfo monitor;
    monitor.rect = {0, 0, 2560, 1440};
    monitor.refreshHz = 144;
    monitor.primary = true;
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{monitor});
    DwmTimingInfo info;
    // The caller has to fill in cbSize first, as for the Windows call; a structure without it is
    // refused.
    EXPECT_EQ(dwmGetCompositionTimingInfo(nullptr, &info), kInvalidArg) << "cbSize not set";
    info.cbSize = kDwmTimingInfoSize;
    ASSERT_EQ(dwmGetCompositionTimingInfo(nullptr, &info), kOk);
    EXPECT_EQ(info.rateRefresh.numerator, 144u);
    EXPECT_EQ(info.rateRefresh.denominator, 1u);
    // The fields are the result, the numerator and the denominator. A denominator of 0 is handed
    // on with a success code, so tests can feed that case to code that divides by it.
    setDwmTiming(DwmTiming{kOk, 600, 0});
    ASSERT_EQ(dwmGetCompositionTimingInfo(nullptr, &info), kOk);
    EXPECT_EQ(info.rateRefresh.denominator, 0u);
    setDwmTiming(DwmTiming{kFail, 0, 0});
    EXPECT_EQ(dwmGetCompositionTimingInfo(nullptr, &info), kFail);
    // Starts as false, so true must have been written by the call. The failing timing set above
    // doesn't affect it.
    bool composition = false;
    EXPECT_EQ(dwmIsCompositionEnabled(&composition), kOk);
    EXPECT_TRUE(composition);
}

// A bound view is held by the context: releasing it before the next dispatch is safe, and the
// dispatch still reads it.
TEST_F(GpuLayer, TheContextHoldsWhatIsBound) {
    DxgiFactory* factory = nullptr;
    DxgiFactory::create(&factory);
    DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    Device11* device = nullptr;
    Context11* context = nullptr;
    createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device, nullptr,
                   &context);
    Texture2DDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.format = Format::r8Unorm;
    desc.bindFlags = kBindShaderResource;
    Texture2D* texture = nullptr;
    ASSERT_EQ(device->createTexture2D(&desc, nullptr, &texture), kOk);
    ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->createShaderResourceView(texture, nullptr, &view), kOk);
    context->csSetShaderResources(2, 1, &view);
    // The test gives up both of its references here: the context keeps the view in slot 2, and the
    // view keeps the texture.
    view->release();
    texture->release();
    ASSERT_NE(context->csShaderResource(2), nullptr);
    EXPECT_EQ(context->csShaderResource(2)->plane().width, 16u);
    // Binding a null view empties the slot and ends the context's hold on the old one.
    ShaderResourceView* nothing = nullptr;
    context->csSetShaderResources(2, 1, &nothing);
    EXPECT_EQ(context->csShaderResource(2), nullptr);
    context->release();
    device->release();
    adapter->release();
    factory->release();
}

// The back buffer is 8 × 4 and the window 4 × 2, so present has to scale by half in each direction
// before it records the surface.
TEST_F(GpuLayer, SwapChainsPresentIntoRegistryWindowsScaledToTheirSize) {
    WindowHandle window = display::createHiddenWindow(4, 2);
    DxgiFactory* factory = nullptr;
    DxgiFactory::create(&factory);
    DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    Device11* device = nullptr;
    createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device, nullptr,
                   nullptr);
    SwapChainDesc1 desc;
    desc.width = 8;
    desc.height = 4;
    desc.format = Format::r8g8b8a8Unorm;
    desc.bufferUsage = kDxgiUsageRenderTargetOutput | kDxgiUsageUnorderedAccess;
    desc.bufferCount = 2;
    desc.swapEffect = SwapEffect::flipSequential;
    SwapChain* chain = nullptr;
    ASSERT_EQ(factory->createSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &chain), kOk);
    Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->getBuffer(0, &buffer), kOk);
    Plane pixels;
    ASSERT_TRUE(buffer->plane(Format::unknown, 0, &pixels));
    // One colour throughout, so the scaled result is the same whichever filter is used. The three
    // colour bytes differ, which makes their order visible.
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* p = pixels.row(y) + x * 4;
            p[0] = 0x10;
            p[1] = 0x20;
            p[2] = 0x30;
            p[3] = 0xFF;
        }
    }
    ASSERT_EQ(chain->present(0, 0), kOk);
    std::optional<WindowSurface> shown = windowSurface(window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 4u);
    EXPECT_EQ(shown->height, 2u);
    EXPECT_EQ(shown->presents, 1u);
    ASSERT_EQ(shown->bgra.size(), 4u * 2u * 4u);
    // The bytes keep the order in which they were written: byte 0 of the buffer's pixel is byte 0
    // here, without a swap of red and blue.
    EXPECT_EQ(shown->bgra[0], 0x10);
    EXPECT_EQ(shown->bgra[1], 0x20);
    EXPECT_EQ(shown->bgra[2], 0x30);

    display::destroyWindow(window);
    EXPECT_EQ(chain->present(0, 0), kDxgiInvalidCall) << "the window is gone";
    // The failed present isn't counted, and the record can still be read after the window is
    // destroyed.
    EXPECT_EQ(windowSurface(window)->presents, 1u);
    buffer->release();
    chain->release();
    device->release();
    adapter->release();
    factory->release();
}

TEST_F(GpuLayer, SwapChainsNeedAWindow) {
    DxgiFactory* factory = nullptr;
    DxgiFactory::create(&factory);
    DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    Device11* device = nullptr;
    createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device, nullptr,
                   nullptr);
    SwapChainDesc1 desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = Format::r8g8b8a8Unorm;
    desc.bufferCount = 2;
    desc.swapEffect = SwapEffect::flipSequential;
    SwapChain* chain = nullptr;
    // No window was created under this handle, so the chain is refused at creation and the pointer
    // stays null.
    EXPECT_EQ(factory->createSwapChainForHwnd(device, display::windowHandleFromId(0x42), &desc, nullptr,
                                              nullptr, &chain),
              kInvalidArg);
    EXPECT_EQ(chain, nullptr);
    device->release();
    adapter->release();
    factory->release();
}

}  // namespace
