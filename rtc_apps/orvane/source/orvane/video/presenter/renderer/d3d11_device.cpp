/*
 * Leads from a DXGI factory to a Direct3D 11 device with video support and to the shader views of
 * its textures. findTargetAdapter hands out a referenced adapter, describeAdapter fills in its
 * description, and prepareD3d11 uses that description to grade a failure and gives the adapter's
 * reference back. No state is kept between the calls; what they create goes to the caller, who has
 * to release it.
 */
#include "video/presenter/renderer/d3d11_device.h"

#include <cstdio>

#include "common/locale.h"
#include "gpu/dwm.h"
#include "log.h"

namespace orvane::d3d11 {

bool createFactory(const char* fn, gpu::DxgiFactory** factory) {
    gpu::HResult hr = gpu::DxgiFactory::create(factory);
    // A null factory counts as a failure even when the call reports success.
    if (gpu::failed(hr) || !*factory) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create dxgi factory1,hr:0x%08lx", hrValue(hr));
        return false;
    }
    return true;
}

int32_t dwmRefreshRate(const char* fn) {
    gpu::DwmTimingInfo info;
    // DWM checks the structure's size, so it must be set before the call.
    info.cbSize = gpu::kDwmTimingInfoSize;
    gpu::HResult hr = gpu::dwmGetCompositionTimingInfo(nullptr, &info);
    int32_t rate = 60;
    if (gpu::succeeded(hr) && info.rateRefresh.denominator != 0) {
        // Whole-number division: 60000/1001 gives 59, and 1/2 gives 0, which the range check below
        // turns into 60.
        rate = static_cast<int32_t>(info.rateRefresh.numerator / info.rateRefresh.denominator);
        if (rate < 1 || rate > 499) {
            ORVANE_LOG_AS(fn, kLogInfo,
                          "something wrong with DwmGetCompositionTimingInfo[%u:%u] API, set fps to 60",
                          info.rateRefresh.numerator, info.rateRefresh.denominator);
            rate = 60;
        }
    } else {
        ORVANE_LOG_AS(fn, kLogWarning, "failed to call DwmGetCompositionTimingInfo, set fps to 60");
    }
    ORVANE_LOG_AS(fn, kLogInfo, "display 0 fps: %d", rate);
    return rate;
}

// The LUID decides and the position counts only when luid is 0. The loop has no bound of its own:
// enumeration fails past the last adapter, and that ends the search with false. On true the caller
// holds a reference to the adapter.
bool findTargetAdapter(const char* fn, gpu::DxgiFactory* factory, uint64_t pos, uint64_t luid,
                       gpu::DxgiAdapter** out) {
    *out = nullptr;
    for (size_t i = 0;; ++i) {
        gpu::DxgiAdapter* adapter = nullptr;
        gpu::HResult hr = factory->enumAdapters1(static_cast<uint32_t>(i), &adapter);
        if (gpu::failed(hr)) {
            ORVANE_LOG_AS(fn, kLogError, "failed to enumadapters1, hr:0x%08lx", hrValue(hr));
            ORVANE_LOG_AS(fn, kLogWarning, "can not find target adapter[%zu, 0x%08llx]",
                          static_cast<size_t>(pos), static_cast<unsigned long long>(luid));
            return false;
        }
        if (luid == 0 && i == pos) {
            ORVANE_LOG_AS(fn, kLogInfo, "luid equal to 0, choose adapter %zu", i);
            *out = adapter;
            return true;
        }
        gpu::AdapterDesc1 desc;
        adapter->getDesc1(&desc);
        // The two halves form one 64-bit number: high 1 and low 0x10 give 0x100000010.
        uint64_t adapterLuid =
            (static_cast<uint64_t>(static_cast<uint32_t>(desc.adapterLuid.highPart)) << 32) +
            desc.adapterLuid.lowPart;
        if (adapterLuid == luid) {
            // A different index is only worth a warning, since the LUID already identifies the
            // adapter.
            if (i != pos) {
                ORVANE_LOG_AS(fn, kLogWarning, "adapter index not match[%zu:%zu]", i,
                              static_cast<size_t>(pos));
            }
            *out = adapter;
            return true;
        }
        // Enumeration adds a reference to each adapter it returns, so one that doesn't match has
        // to be released before the next.
        adapter->release();
    }
}

std::string describeAdapter(const char* fn, gpu::DxgiAdapter* adapter, gpu::AdapterDesc1* desc) {
    std::string driver = "0.0";
    int64_t version = 0;
    if (gpu::succeeded(adapter->checkInterfaceSupport(gpu::kIidDxgiDevice, &version))) {
        // The version packs four 16-bit parts: high 0x001F0000 and low 0x000F0E74 read
        // 31.0.15.3700. If the query fails, the text stays 0.0.
        auto high = static_cast<uint32_t>(static_cast<uint64_t>(version) >> 32);
        auto low = static_cast<uint32_t>(static_cast<uint64_t>(version) & 0xFFFFFFFF);
        char text[64];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(high >> 16),
                      static_cast<int>(high & 0xFFFF), static_cast<int>(low >> 16),
                      static_cast<int>(low & 0xFFFF));
        driver = text;
    }
    adapter->getDesc1(desc);
    std::string description = common::locale::wideCharToUtf8(desc->description);
    char info[1024];
    std::snprintf(info, sizeof info, "%s, d3d11 device id: 0x%08x, driver:%s", description.c_str(),
                  desc->deviceId, driver.c_str());
    ORVANE_LOG_AS(fn, kLogInfo, "init d3d11 on %s", info);
    return info;
}

// Takes over the caller's adapter reference: it is released on success and failure alike, so the
// adapter must not be used through that reference afterwards.
bool prepareD3d11(const char* fn, gpu::DxgiAdapter* adapter, const gpu::AdapterDesc1& desc, uint64_t pos,
                  gpu::Device11** device, gpu::Context11** context) {
    // Direct3D 11 requires the unknown driver type when an explicit adapter is given; asking for
    // hardware here would be rejected.
    gpu::HResult hr =
        gpu::createDevice11(adapter, gpu::DriverType::unknown, nullptr, gpu::kCreateDeviceVideoSupport,
                            nullptr, 0, gpu::kD3d11SdkVersion, device, nullptr, context);
    adapter->release();
    if (hr == gpu::kDxgiNotFound) {
        ORVANE_LOG_AS(fn, kLogInfo, "fail to create device on target adapter[%zu]", static_cast<size_t>(pos));
        return false;
    }
    if (!*device) {
        // Either match is enough to lower the record from error to warning; the result is false in
        // both cases.
        bool basicRender = desc.vendorId == 0x1414 || desc.deviceId == 0x8C;
        ORVANE_LOG_AS(fn, basicRender ? kLogWarning : kLogError, "fail to create d3d11 device, hr:0x%08lx",
                      hrValue(hr));
        return false;
    }
    return true;
}

// Also receives the null entries that a makeSliceViews stopped halfway leaves behind. The vector
// keeps its length.
void releaseSliceViews(SliceViews* views) {
    for (auto& [luma, chroma] : *views) {
        gpu::safeRelease(luma);
        gpu::safeRelease(chroma);
    }
}

// On failure the views made so far stay in the list, with null for the rest. They are freed by
// releaseSliceViews or by the next call here.
bool makeSliceViews(const char* fn, gpu::Device11* device, const std::vector<gpu::Texture2D*>& textures,
                    SliceViews* views) {
    releaseSliceViews(views);
    views->assign(textures.size(), {nullptr, nullptr});
    for (size_t i = 0; i < textures.size(); ++i) {
        gpu::ShaderResourceViewDesc desc;
        desc.format = gpu::Format::r8Unorm;
        desc.viewDimension = gpu::ViewDimension::texture2dArray;
        desc.mostDetailedMip = 0;
        desc.mipLevels = 1;
        // The index selects both the texture and the slice, so textures[3] must have at least four
        // slices.
        desc.firstArraySlice = static_cast<uint32_t>(i);
        desc.arraySize = 1;
        gpu::HResult hr = device->createShaderResourceView(textures[i], &desc, &(*views)[i].first);
        if (gpu::failed(hr)) {
            ORVANE_LOG_AS(fn, kLogError, "fail to create shader resource(R8 UNORM), idx: %d,hr: 0x%08lx",
                          static_cast<int>(i), hrValue(hr));
            return false;
        }
        // Only the format changes for the second view: on an NV12 texture the view format selects
        // the plane, R8 for luma and R8G8 for the interleaved chroma.
        desc.format = gpu::Format::r8g8Unorm;
        hr = device->createShaderResourceView(textures[i], &desc, &(*views)[i].second);
        if (gpu::failed(hr)) {
            ORVANE_LOG_AS(fn, kLogError, "fail to create shader resource(R8G8 UNORM), idx: %d,hr: 0x%08lx",
                          static_cast<int>(i), hrValue(hr));
            return false;
        }
    }
    return true;
}

}  // namespace orvane::d3d11
