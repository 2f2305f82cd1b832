/*
 * Implements the DXVA2 device side that DecoderCore calls into. For init, prepare describes the
 * video, qualifies picks out the DXVA2 configurations, and createDxvaDecoder builds the service,
 * the 20 surfaces and the decoder, which dropDeviceObjects takes down again. For each picture,
 * place copies the software-decoded I420 frame into the slot's surface as NV12, and readSurface
 * later copies that surface back into memory. Slots and surfaces are matched by index, so a
 * surface's content lasts until its slot is used again.
 */
#include "video/presenter/decoder/dxva_core.h"

#include <algorithm>
#include <cstring>

#include "gpu/convert.h"
#include "log.h"

namespace orvane::decoder {

namespace {

// Progressive, MPEG-2 chroma siting, range 0-255, BT.709 matrix, primaries and transfer function.
constexpr uint32_t kDecoderSampleFormat = 0x28809502;

// Codec 1 takes one of three H.264 modes; any other value is treated as HEVC and takes only the
// Main mode.
bool accepted(const gpu::Guid& guid, uint8_t codec) {
    if (codec == 1) {
        return guid == gpu::kModeH264E || guid == gpu::kModeH264F || guid == gpu::kModeH264IntelClearVideo;
    }
    return guid == gpu::kModeHevcMain;
}

}  // namespace

// The base is built before the members, so function() can already read the class name when the two
// log names are made. Both are kept as strings because their c_str() pointers are handed to the
// log.
DxvaCore::DxvaCore(std::string className, LogCallback logCallback, gpu::Device9* device)
    : DecoderCore(std::move(className), logCallback, kDxvaSurfaces),
      createName_(function("create_dxva_decoder")),
      decodeName_(function("decode")),
      device_(device) {}

// The device objects go here because the base destructor runs when this part is already gone and
// could no longer reach this override.
DxvaCore::~DxvaCore() {
    dropDeviceObjects();
}

// Fills the description that createDxvaDecoder later passes to the service, starting from a blank
// one so that nothing stays from an earlier init. It uses the aligned size, which is also the size
// of the surfaces, not the configured one.
bool DxvaCore::prepare() {
    desc_ = gpu::VideoDesc{};
    desc_.sampleWidth = alignedWidth();
    desc_.sampleHeight = alignedHeight();
    desc_.sampleFormat.value = kDecoderSampleFormat;
    desc_.format = gpu::Format::nv12;
    desc_.inputSampleFreq = {0, 0};
    desc_.outputFrameFreq = {0, 0};
    desc_.uabProtectionLevel = 0;
    return true;
}

bool DxvaCore::qualifies(const AVCodecHWConfig& config) const {
    return config.methods != 0 && config.device_type == AV_HWDEVICE_TYPE_DXVA2;
}

// Each step needs the result of the one before: service, mode, configuration, surfaces, decoder.
// desc_ must have been filled by prepare. A failure returns at once and leaves what was already
// made in the members, for dropDeviceObjects to release.
bool DxvaCore::createDxvaDecoder() {
    const char* fn = createName_.c_str();
    gpu::HResult hr = gpu::createDecoderService(device_, &service_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create dxva2 decoder service, hr:0x%08lx", hrValue(hr));
        return false;
    }
    std::vector<gpu::Guid> guids;
    hr = service_->getDecoderDeviceGuids(&guids);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to get decoder device guids, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // The first match in the service's own order wins; the order of the tests in accepted gives no
    // preference.
    auto chosen = std::find_if(guids.begin(), guids.end(),
                               [this](const gpu::Guid& g) { return accepted(g, configuration_.codec); });
    if (chosen == guids.end()) {
        return false;
    }
    guid_ = *chosen;
    dxva_.workaround = guid_ == gpu::kModeH264IntelClearVideo ? kWorkaroundIntelClearVideo : 0;

    std::vector<gpu::DecoderConfig> configs;
    hr = service_->getDecoderConfigurations(guid_, &desc_, nullptr, &configs);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to get decoder configurations, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // Only configurations without bitstream encryption that take the raw bitstream (1 or 2) will
    // do.
    auto config = std::find_if(configs.begin(), configs.end(), [](const gpu::DecoderConfig& c) {
        return c.bitstreamEncryption == gpu::kNoEncrypt &&
               (c.configBitstreamRaw == 1 || c.configBitstreamRaw == 2);
    });
    if (config == configs.end()) {
        return false;
    }
    config_ = *config;

    // As in DXVA2, the count is the number of surfaces beyond the first, so 19 fills all 20
    // entries of surfaces_.
    hr = service_->createSurface(desc_.sampleWidth, desc_.sampleHeight, kDxvaSurfaces - 1, gpu::Format::nv12,
                                 gpu::Pool9::defaultPool, 0, gpu::kDxva2VideoDecoderRenderTarget, surfaces_,
                                 nullptr);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "create d3d9 surface failed,error:%lu", hrValue(hr));
        return false;
    }
    hr = service_->createVideoDecoder(guid_, &desc_, &config_, surfaces_, kDxvaSurfaces, &decoder_);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(fn, kLogError, "fail to create dxva2 video decoder, hr:0x%08lx", hrValue(hr));
        return false;
    }
    // The context only points at config_ and surfaces_ inside this object, so it is valid no
    // longer than the core and its device objects.
    dxva_.decoder = decoder_;
    dxva_.cfg = &config_;
    dxva_.surfaceCount = kDxvaSurfaces;
    dxva_.surface = surfaces_;
    return true;
}

// The context is blanked as well, since it would otherwise point at released objects. desc_ and
// guid_ keep their last values.
void DxvaCore::dropDeviceObjects() {
    for (gpu::Surface9*& surface : surfaces_) {
        gpu::safeRelease(surface);
    }
    gpu::safeRelease(decoder_);
    gpu::safeRelease(service_);
    dxva_ = DxvaContext{};
}

void DxvaCore::noConfigurationLeft() {
    ORVANE_LOG_AS(function("init").c_str(), kLogInfo, "can not get any hw config");
}

bool DxvaCore::place(const PictureSlot& slot, const AVFrame& frame, DecodedPicture& picture) {
    gpu::Surface9* surface = slot.index < kDxvaSurfaces ? surfaces_[slot.index] : nullptr;
    if (!surface) {
        return false;
    }
    gpu::Surface9::Desc desc;
    surface->getDesc(&desc);
    gpu::Surface9::LockedRect locked;
    gpu::HResult hr = surface->lockRect(&locked, nullptr, 0);
    if (gpu::failed(hr)) {
        ORVANE_LOG_AS(decodeName_.c_str(), kLogError, "fail to lock surface %u, hr:0x%08lx", slot.index,
                      hrValue(hr));
        return false;
    }
    auto* bits = static_cast<uint8_t*>(locked.bits);
    size_t pitch = static_cast<size_t>(locked.pitch);
    gpu::Plane luma{bits, desc.width, desc.height, pitch, 1};
    // NV12 chroma follows the last luma row of the surface, not of the picture: with a pitch of
    // 2048 and a surface height of 1088 it starts at byte 2228224. Its width and height are
    // halved, with 2 bytes for each U and V pair.
    gpu::Plane chroma{bits + pitch * desc.height, desc.width / 2, desc.height / 2, pitch, 2};
    bool copied = gpu::transferI420ToNv12(frame.data, frame.linesize, static_cast<uint32_t>(frame.width),
                                          static_cast<uint32_t>(frame.height), luma, chroma);
    // Unlocked whether or not the copy worked; the copy's result is returned only afterwards.
    surface->unlockRect();
    picture.surface = surface;
    picture.slice = 0;
    return copied;
}

bool DxvaCore::readSurface(const DecodedPicture& picture, std::vector<uint8_t>& rows, uint32_t& width,
                           uint32_t& height) {
    auto* surface = static_cast<gpu::Surface9*>(picture.surface);
    gpu::Surface9::Desc desc;
    if (gpu::failed(surface->getDesc(&desc))) {
        return false;
    }
    gpu::Surface9::LockedRect locked;
    if (gpu::failed(surface->lockRect(&locked, nullptr, 0))) {
        return false;
    }
    width = desc.width;
    height = desc.height;
    // Luma and chroma rows together: a surface 1088 high gives 1632 rows. Copying row by row drops
    // the padding between width and pitch, so the rows lie back to back in the output.
    size_t count = static_cast<size_t>(height) * 3 / 2;
    rows.resize(count * width);
    for (size_t r = 0; r < count; ++r) {
        std::memcpy(rows.data() + r * width, static_cast<const uint8_t*>(locked.bits) + r * locked.pitch,
                    width);
    }
    surface->unlockRect();
    return true;
}

}  // namespace orvane::decoder
