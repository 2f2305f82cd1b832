/*
 * Finds out which adapters can decode H.264 and H.265 by opening a real renderer and decoder on
 * each and keeping what succeeds. init does this once: it lists the Direct3D 9 default adapter,
 * then on Windows 10 or later the DXGI adapters, and probes them on a hidden window. The results
 * stay in capabilities_; applyGpuBlacklist derives availableCapabilities_ from them, and the
 * support queries read that filtered list. Codec values 1 and 2 also serve as mask bits. One mutex
 * guards the state, and the identifying and probing steps run under init's lock.
 */
#include "video/presenter/decoder_capabilities_checker.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/locale.h"
#include "common/time.h"
#include "display/monitors.h"
#include "display/windows.h"
#include "gpu/d3d11.h"
#include "gpu/d3d9.h"
#include "gpu/os_version.h"
#include "log.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d9_render.h"

namespace orvane {

namespace {

// The size at which every probe opens its renderer and decoder, whatever the size of the screen.
constexpr uint32_t kProbeWidth = 1920;
constexpr uint32_t kProbeHeight = 1080;

// Joins the two halves into one key: high 1 and low 0x10 give 0x100000010. The high half is
// signed, so it is multiplied rather than shifted; high -1 and low 5 give 0xFFFFFFFF00000005.
uint64_t luidValue(const gpu::Luid& luid) {
    return static_cast<uint64_t>(static_cast<int64_t>(luid.highPart) * (int64_t{1} << 32)) + luid.lowPart;
}

// Makes text fit for a JSON string. Bytes from 0x20 up, UTF-8 sequences included, pass through
// unchanged except for the quote and the backslash.
std::string jsonEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass the test for control
        // characters below; the unsigned value prevents that.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Names a two-bit mask: 1 is the first, 2 the second, 3 both. 0 and anything above 3 give
// "unknown".
const char* maskText(uint8_t mask, const char* first, const char* second, const char* both) {
    switch (mask) {
        case 1:
            return first;
        case 2:
            return second;
        case 3:
            return both;
        default:
            return "unknown";
    }
}

}  // namespace

// For the log: the luid is in hexadecimal here but decimal in AdapterSummary::text, and any codec
// other than 1 reads as h265.
std::string DecoderCapability::text() const {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "pos:%zu, luid:0x%08llx, %s, codec:%s, d3d%d",
                  static_cast<size_t>(pos), static_cast<unsigned long long>(luid), description.c_str(),
                  codec == 1 ? "h264" : "h265", isD3d11 ? 11 : 9);
    return buffer;
}

// One JSON object of the array that summaryOf builds; d3d and codec are masks here, not single
// values.
std::string AdapterSummary::text() const {
    char buffer[1023];
    std::snprintf(buffer, sizeof buffer,
                  "{\"pos\": %zu, \"desc\":\"%s\",\"device_id\": %llu, \"luid\": %llu, \"d3d\": \"%s\", "
                  "\"codec\": \"%s\"}",
                  static_cast<size_t>(pos), jsonEscaped(desc).c_str(),
                  static_cast<unsigned long long>(device_id), static_cast<unsigned long long>(luid),
                  maskText(d3d, "d3d9", "d3d11", "d3d9,d3d11"), maskText(codec, "h264", "h265", "h264,h265"));
    return buffer;
}

// Created on the first call, which C++ makes thread-safe for a local static. The static keeps
// ownership, so callers must not delete the pointer.
GpuCapabilitiesChecker* GpuCapabilitiesChecker::instance() {
    static std::shared_ptr<GpuCapabilitiesChecker> checker(new GpuCapabilitiesChecker);
    return checker.get();
}

// Either id is enough: a device id of 0x8C counts under any vendor, and vendor 0x1414 counts with
// any device.
bool GpuCapabilitiesChecker::isBasicRenderDriver(uint64_t vendorId, uint64_t deviceId) {
    return deviceId == 0x8C || vendorId == 0x1414;
}

// Clears the results of init and the blacklist together, so that the next init probes from the
// start. A new member that init fills has to be cleared here too.
void GpuCapabilitiesChecker::resetForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    initialized_ = false;
    initResult_ = false;
    d3d9Available_ = false;
    d3d9Identity_ = GpuIdentity{};
    identities_.clear();
    d3d11Adapters_.clear();
    d3d11Identities_.clear();
    d3d9NoH264_ = false;
    d3d9NoH265_ = false;
    d3d11Flags_.clear();
    badGpus_.clear();
    capabilities_.clear();
    availableCapabilities_.clear();
    descriptions_.clear();
}

// Does its work on the first call only; later calls return the stored result, a failure included.
// True means that the probing ran, not that a codec was found.
bool GpuCapabilitiesChecker::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_) {
        return initResult_;
    }
    initialized_ = true;
    // Has to come before identifyDxgi, which compares each DXGI adapter with the Direct3D 9 one to
    // avoid listing it twice.
    identifyD3d9();
    if (gpu::isWindows10OrGreater()) {
        identifyDxgi();
    }
    if (identities_.empty()) {
        ORVANE_LOG(kLogError, "can not find any gpu exists");
        initResult_ = false;
    } else {
        initResult_ = findDecoders();
    }
    return initResult_;
}

// Records the default adapter only. Its log records carry init's name.
void GpuCapabilitiesChecker::identifyD3d9() {
    const char* fn = "orvane::GpuCapabilitiesChecker::init";
    gpu::Direct3D9* d3d = nullptr;
    gpu::HResult hr = gpu::Direct3D9::create(gpu::kD3dSdkVersion, &d3d);
    if (hr != gpu::kOk) {
        ORVANE_LOG_AS(fn, kLogWarning, "fail to create d3d9ex, hr:0x%08lx", hrValue(hr));
    }
    // The pointer decides, not the result code: a code other than kOk is only logged above as a
    // warning.
    if (!d3d) {
        return;
    }
    gpu::AdapterIdentifier id;
    if (gpu::succeeded(d3d->getAdapterIdentifier(gpu::kAdapterDefault, 0, &id))) {
        GpuIdentity& g = d3d9Identity_;
        g = GpuIdentity{};
        g.index = 0;
        g.driver = id.driver;
        g.description = id.description;
        g.deviceName = id.deviceName;
        g.driverVersion = static_cast<uint64_t>(id.driverVersion);
        g.vendorId = id.vendorId;
        g.deviceId = id.deviceId;
        g.subSysId = id.subSysId;
        g.revision = id.revision;
        g.whqlLevel = id.whqlLevel;
        gpu::Luid luid;
        if (gpu::succeeded(d3d->getAdapterLuid(gpu::kAdapterDefault, &luid))) {
            g.luid = luidValue(luid);
        }
        // The list is still empty at this point, so the record's index 0 is also its position in
        // identities_.
        identities_.push_back(g);
        d3d9Available_ = true;
        char line[1024];
        std::snprintf(line, sizeof line, "gpu 0[0x%08llx][%s] vendor id: 0x%08llx, device id: 0x%08llx ",
                      static_cast<unsigned long long>(g.luid), g.description.c_str(),
                      static_cast<unsigned long long>(g.vendorId),
                      static_cast<unsigned long long>(g.deviceId));
        ORVANE_LOG_AS(fn, kLogInfo, "%s", line);
        descriptions_.push_back(line);
    }
    d3d->release();
}

// Fills two lists in step: d3d11Adapters_ in DXGI order, and d3d11Identities_ with the position of
// each one's record in identities_. If the Direct3D 9 default is the second of two DXGI adapters,
// the first gets record 1 and the second shares record 0, so d3d11Identities_ is {1, 0}.
void GpuCapabilitiesChecker::identifyDxgi() {
    const char* fn = "orvane::GpuCapabilitiesChecker::init";
    gpu::DxgiFactory* factory = nullptr;
    gpu::HResult hr = gpu::DxgiFactory::create(&factory);
    if (gpu::failed(hr) || !factory) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create dxgi factory1,hr:0x%08lx", hrValue(hr));
        return;
    }
    for (uint32_t i = 0;; ++i) {
        gpu::DxgiAdapter* adapter = nullptr;
        // The enumeration has no count; the first index that fails marks the end.
        if (gpu::failed(factory->enumAdapters1(i, &adapter)) || !adapter) {
            break;
        }
        gpu::AdapterDesc1 desc;
        hr = adapter->getDesc1(&desc);
        // Only the copied description is needed from here on, so the adapter is released before
        // the result is checked and no exit can leak it.
        adapter->release();
        if (gpu::failed(hr)) {
            break;
        }
        GpuIdentity g;
        g.index = i;
        g.driver = "d3d11-unknown";
        g.description = common::locale::wideCharToUtf8(desc.description);
        g.deviceName = "d3d11-unknown";
        g.driverVersion = 0;
        g.vendorId = desc.vendorId;
        g.deviceId = desc.deviceId;
        g.subSysId = desc.subSysId;
        g.revision = desc.revision;
        g.whqlLevel = 0;
        g.luid = luidValue(desc.adapterLuid);
        ORVANE_LOG_AS(fn, kLogInfo, "gpu %zu[0x%08llx][%s] vendor id: 0x%08llx, device id: 0x%08llx ",
                      static_cast<size_t>(i), static_cast<unsigned long long>(g.luid), g.description.c_str(),
                      static_cast<unsigned long long>(g.vendorId),
                      static_cast<unsigned long long>(g.deviceId));
        // Added before the check for a duplicate, so that a shared adapter is still probed with
        // Direct3D 11 under its DXGI index.
        d3d11Adapters_.push_back(g);
        // One record per adapter: the Direct3D 9 default adapter is also one of DXGI's, and its
        // record stands for both.
        if (d3d9Available_ && g.luid != 0 && g.luid == d3d9Identity_.luid) {
            d3d11Identities_.push_back(d3d9Identity_.index);
            continue;
        }
        // The copy is renumbered to its place in identities_; the entry in d3d11Adapters_ keeps
        // the DXGI index.
        GpuIdentity listed = g;
        listed.index = identities_.size();
        d3d11Identities_.push_back(listed.index);
        identities_.push_back(listed);
        char line[1024];
        std::snprintf(line, sizeof line, "gpu %zu[%s] vendor id: 0x%08llx, device id: 0x%08llx ",
                      static_cast<size_t>(listed.index), listed.description.c_str(),
                      static_cast<unsigned long long>(listed.vendorId),
                      static_cast<unsigned long long>(listed.deviceId));
        descriptions_.push_back(line);
    }
    // One pair per adapter, H.264 then H.265, where 1 means not supported. It starts at zero, so
    // an adapter counts as capable until a probe says otherwise.
    d3d11Flags_.resize(d3d11Adapters_.size(), {0, 0});
    factory->release();
}

// Probes Direct3D 9 first, then Direct3D 11, and the order of capabilities_ follows: the default
// adapter's codecs, then H.264 on each DXGI adapter, then H.265 on each.
bool GpuCapabilitiesChecker::findDecoders() {
    ORVANE_LOG(kLogInfo, "try to find decoders");
    display::MonitorInfo primary = display::monitors().front();
    // At least 1 in each direction, so an empty monitor rectangle does not ask for a window of no
    // size or wrap to a huge unsigned one.
    auto screenWidth = static_cast<uint32_t>(std::max(1, primary.rect.width()));
    auto screenHeight = static_cast<uint32_t>(std::max(1, primary.rect.height()));
    WindowHandle window = display::createHiddenWindow(screenWidth, screenHeight);
    if (!window) {
        ORVANE_LOG(kLogError, "fail to create window");
        return false;
    }
    DecoderCapability capability;
    capability.pos = 0;
    capability.luid = d3d9Identity_.luid;
    capability.deviceId = d3d9Identity_.deviceId;
    capability.isD3d11 = false;
    capability.description = d3d9Identity_.description;
    capability.width = kProbeWidth;
    capability.height = kProbeHeight;
    // The same capability is used for both codecs; a successful probe replaces its description and
    // luid with what the renderer reports, and the next codec starts from those.
    for (uint8_t codec : {uint8_t{1}, uint8_t{2}}) {
        capability.codec = codec;
        // Without a Direct3D 9 adapter the probe is skipped, so neither of the "no H.264" and "no
        // H.265" flags is set.
        if (d3d9Available_ && checkCodecByD3d9(window, capability)) {
            capabilities_.push_back(capability);
            ORVANE_LOG(kLogInfo, "add capalibity:[%s]", capability.text().c_str());
        }
    }
    if (gpu::isWindows10OrGreater()) {
        ORVANE_LOG(kLogInfo, "is windows10 or greater, try d3d11");
        for (uint8_t codec : {uint8_t{1}, uint8_t{2}}) {
            for (const DecoderCapability& found : checkCodecByD3d11(window, codec)) {
                capabilities_.push_back(found);
                ORVANE_LOG(kLogInfo, "add capalibity:[%s]", found.text().c_str());
            }
        }
    }
    // Destroyed only after the last probe, since every probe's renderer is set up on this window.
    display::destroyWindow(window);
    // Until a blacklist is applied, everything found is available.
    availableCapabilities_ = capabilities_;
    return true;
}

// Opens a renderer and then a decoder on its device. Only a decoder that fails marks the codec as
// unsupported; a renderer that fails returns false and leaves the flags alone, which matters to
// error().
bool GpuCapabilitiesChecker::checkCodecByD3d9(WindowHandle window, DecoderCapability& capability) {
    ORVANE_LOG(kLogInfo, "%s", "orvane::GpuCapabilitiesChecker::checkCodecByD3d9");
    auto render = std::make_shared<D3d9Render>();
    RenderConfiguration configuration;
    configuration.window = window;
    configuration.fullScreen = false;
    configuration.width = capability.width;
    configuration.height = capability.height;
    configuration.codec = capability.codec;
    if (!render->init(configuration)) {
        return false;
    }
    // Declared after the renderer, so it is destroyed first, while the renderer is still there.
    auto decoder = std::make_shared<HardDecoderDxva>(static_cast<gpu::Device9*>(render->device()));
    if (decoder->init(VideoDecoderConfiguration{capability.codec, capability.width, capability.height})) {
        capability.description = render->adapterDescription();
        capability.luid = static_cast<uint64_t>(render->adapterLuid());
        return true;
    }
    if (capability.codec == 1) {
        d3d9NoH264_ = true;
        ORVANE_LOG(kLogInfo, "[D3D9] not support h264");
    } else {
        d3d9NoH265_ = true;
        ORVANE_LOG(kLogInfo, "[D3D9] not support h265");
    }
    return false;
}

// Tries one codec on every DXGI adapter and returns those that work; a failing adapter does not
// stop the loop. The position stored in each result is the DXGI index, not the index in
// identities_.
std::vector<DecoderCapability> GpuCapabilitiesChecker::checkCodecByD3d11(WindowHandle window, uint8_t codec) {
    ORVANE_LOG(kLogInfo, "%s", "orvane::GpuCapabilitiesChecker::checkCodecByD3d11");
    std::vector<DecoderCapability> found;
    for (size_t i = 0; i < d3d11Adapters_.size(); ++i) {
        const GpuIdentity& adapter = d3d11Adapters_[i];
        DecoderCapability capability;
        capability.pos = i;
        capability.luid = adapter.luid;
        capability.deviceId = adapter.deviceId;
        capability.isD3d11 = true;
        capability.description = adapter.description;
        capability.width = kProbeWidth;
        capability.height = kProbeHeight;
        capability.codec = codec;
        int64_t begun = common::Timestamp::now(common::Timestamp::kMicroseconds);
        auto render = std::make_shared<D3d11Render>();
        RenderConfiguration configuration;
        configuration.window = window;
        configuration.fullScreen = false;
        configuration.width = kProbeWidth;
        configuration.height = kProbeHeight;
        configuration.codec = codec;
        configuration.videoWidth = kProbeWidth;
        configuration.videoHeight = kProbeHeight;
        configuration.pos = i;
        configuration.luid = adapter.luid;
        if (!render->init(configuration)) {
            // A renderer that does not start says nothing about decoding, except on the basic
            // render driver, where both codecs are marked unsupported. Other adapters keep their
            // flags, and error() goes on counting them as possibly capable.
            if (isBasicRenderDriver(adapter.vendorId, adapter.deviceId)) {
                d3d11Flags_[i] = {1, 1};
            }
            continue;
        }
        int64_t rendered = common::Timestamp::now(common::Timestamp::kMicroseconds);
        auto decoder = std::make_shared<HardDecoderD3d11Va>(render.get());
        if (decoder->init(VideoDecoderConfiguration{codec, kProbeWidth, kProbeHeight})) {
            int64_t decoded = common::Timestamp::now(common::Timestamp::kMicroseconds);
            // Both costs are in microseconds: the first for the renderer, the second for the
            // decoder alone.
            ORVANE_LOG(kLogInfo, "render cost: %lld, decoder cost: %lld",
                       static_cast<long long>(rendered - begun), static_cast<long long>(decoded - rendered));
            found.push_back(capability);
        } else if (codec == 1) {
            d3d11Flags_[i].first = 1;
            ORVANE_LOG(kLogInfo, "[D3D11 %zu] not support h264", i);
        } else {
            d3d11Flags_[i].second = 1;
            ORVANE_LOG(kLogInfo, "[D3D11 %zu] not support h265", i);
        }
    }
    return found;
}

// Filters the full capabilities_ again on each call, so a new list replaces the previous one
// instead of adding to it, and an empty list makes everything available again.
void GpuCapabilitiesChecker::applyGpuBlacklist(const std::vector<BadGpu>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    badGpus_.clear();
    availableCapabilities_.clear();
    for (const BadGpu& entry : list) {
        ORVANE_LOG(kLogInfo, "add bad gpu[%s]", entry.text().c_str());
        badGpus_.emplace(entry.index, entry);  // the first entry for an index wins
    }
    for (const DecoderCapability& capability : capabilities_) {
        // The index of the adapter's record, for either API.
        const uint64_t key = capability.isD3d11 ? d3d11Identities_.at(capability.pos) : capability.pos;
        // The key is shared by both APIs. If d3d11Identities_ is {1, 0}, an entry for index 0
        // meets the Direct3D 9 capability and also the Direct3D 11 one at position 1.
        auto bad = badGpus_.find(key);
        // The entry's codec is a mask: 1 blocks H.264 only, 2 blocks H.265 only, and 3 blocks
        // both.
        if (bad != badGpus_.end() && (bad->second.codec & capability.codec) != 0) {
            ORVANE_LOG(kLogInfo, "ignore ability[%s]", capability.text().c_str());
            continue;
        }
        availableCapabilities_.push_back(capability);
    }
}

std::string GpuCapabilitiesChecker::summaryOf(const std::vector<DecoderCapability>& capabilities) {
    std::map<uint64_t, AdapterSummary> byLuid;
    for (const DecoderCapability& capability : capabilities) {
        auto [entry, added] = byLuid.try_emplace(capability.luid);
        AdapterSummary& summary = entry->second;
        if (added) {
            summary.desc = capability.description;
            summary.device_id = capability.deviceId;
            summary.luid = capability.luid;
            summary.pos = capability.pos;
        }
        summary.codec |= capability.codec;
        summary.d3d |= capability.isD3d11 ? 2 : 1;
    }
    std::string text = "[";
    for (const auto& [luid, summary] : byLuid) {
        // Longer than the opening bracket means that an entry is already there, so a comma is due.
        if (text.size() > 1) {
            text += ",";
        }
        text += summary.text();
    }
    return text + "]";
}

// Appends the usable adapters for one codec to out without clearing it. Normally they keep the
// order of discovery, Direct3D 9 first; with super resolution on, the Direct3D 11 adapters go
// first and the Direct3D 9 one last.
void GpuCapabilitiesChecker::availableAdapter(uint8_t codec, std::vector<AvailableAdapter>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto adapterOf = [](const DecoderCapability& c) {
        return AvailableAdapter{c.pos, c.luid, c.deviceId, c.isD3d11, c.description};
    };
    if (!superResolutionEnabled()) {
        for (const DecoderCapability& capability : availableCapabilities_) {
            if (capability.codec == codec) {
                out.push_back(adapterOf(capability));
            }
        }
    } else {
        std::vector<AvailableAdapter> d3d11;
        // One value is enough, because findDecoders adds at most one Direct3D 9 capability per
        // codec.
        std::optional<AvailableAdapter> d3d9;
        for (const DecoderCapability& capability : availableCapabilities_) {
            if (capability.codec != codec) {
                continue;
            }
            if (capability.isD3d11) {
                d3d11.push_back(adapterOf(capability));
            } else {
                d3d9 = adapterOf(capability);
            }
        }
        ORVANE_LOG(kLogInfo, "push %zu d3d11 adapters, %d d3d9 dapters", d3d11.size(), d3d9 ? 1 : 0);
        out.insert(out.end(), d3d11.begin(), d3d11.end());
        if (d3d9) {
            out.push_back(*d3d9);
        }
    }
    ORVANE_LOG(kLogInfo, "{\"origin\":%s,\"result\":%s}", summaryOf(capabilities_).c_str(),
               summaryOf(availableCapabilities_).c_str());
}

// Explains why decoding is unavailable, from the probe flags and not from the blacklist. The
// driver check comes first, so a basic render driver as the default adapter is reported whatever
// the other adapters can do.
ErrorCode GpuCapabilitiesChecker::error() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isBasicRenderDriver(d3d9Identity_.vendorId, d3d9Identity_.deviceId)) {
        ORVANE_LOG(kLogError, "no gpu drivers installed on adapter 0");
        return ErrorCode::noGpuDriver;
    }
    if (d3d9NoH264_ && d3d9NoH265_) {
        // One clear flag is enough: {1, 0} still counts as decoding and gives unknownError. Only
        // when every adapter has {1, 1}, or there are none, is the hardware reported as
        // unsupported.
        bool someDecodes = std::any_of(d3d11Flags_.begin(), d3d11Flags_.end(),
                                       [](const auto& flags) { return !flags.first || !flags.second; });
        if (someDecodes) {
            return ErrorCode::unknownError;
        }
        ORVANE_LOG(kLogInfo, "hardware not support");
        return ErrorCode::hardwareNotSupported;
    }
    return ErrorCode::unknownError;
}

// Answers for H.265, from the list left after the blacklist.
bool GpuCapabilitiesChecker::isSupport() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto any = [this](bool d3d9Only, uint8_t codec) {
        return std::any_of(
            availableCapabilities_.begin(), availableCapabilities_.end(),
            [&](const DecoderCapability& c) { return (!d3d9Only || !c.isD3d11) && c.codec == codec; });
    };
    // With super resolution off, the default adapter decides: if Direct3D 9 offers H.264 but not
    // H.265, the answer is no even when a Direct3D 11 adapter could decode H.265. In all other
    // cases any H.265 capability will do.
    if (!superResolutionEnabled() && any(true, 1) && !any(true, 2)) {
        ORVANE_LOG(kLogInfo, "gpu 0 not support h265, using h264");
        return false;
    }
    return any(false, 2);
}

// Returned by value: the copy is made under the lock, so the caller can read it while another
// thread resets the checker.
std::vector<std::string> GpuCapabilitiesChecker::descriptions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return descriptions_;
}

// A copy too; the position of a record here is the index that blacklist entries refer to.
std::vector<GpuIdentity> GpuCapabilitiesChecker::identities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return identities_;
}

}  // namespace orvane
