/*
 * Encodes D3D11 textures with an AMF component whose name and log texts come from names_. init
 * makes the context and component, derives the rates and sets the properties. encodeFrame then
 * takes a frame's texture, shared handle or shared name, and all three ways end in encodeTexture,
 * which submits one picture and waits for its output on the caller's thread. setBitrate and
 * setFrameRate derive the rates again and set them on the existing component, while a key frame
 * request is a flag that the next picture picks up.
 */
#include "video/encoder/amf_encoder.h"

#include "common/locale.h"
#include "common/time.h"
#include "log.h"
#include "video/encoder/amf_factory_helper.h"
#include "video/encoder/encoder_frames.h"

namespace orvane {

namespace {

int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

std::wstring wide(const char* name) {
    return common::locale::utf8ToWideChar(name);
}

}  // namespace

AmfEncoderBase::AmfEncoderBase(gpu::Device11* device, IVideoEncodedFrameHandler* handler, const Names& names,
                               uint32_t rateControlMethod)
    : device_(device), rateControlMethod_(rateControlMethod), handler_(handler), names_(names) {
    if (device_) {
        // Keeps the device alive for the encoder's lifetime; the destructor gives this reference
        // back.
        device_->addRef();
        device_->getImmediateContext(&immediateContext_);
    }
    const amf::Result result = AmfFactoryHelper::instance().init();
    if (result != amf::kOk) {
        ORVANE_LOG_AS(functionName(names_.unlockName).c_str(), kLogError, "Failed to initialize AMFFactory %d",
                      int(result));
    }
    // The constructor cannot report a failure, so it is remembered here: init then finds no
    // factory and returns false, and the destructor skips terminate.
    helperHeld_ = result == amf::kOk;
}

AmfEncoderBase::~AmfEncoderBase() {
    gpu::safeRelease(immediateContext_);
    gpu::safeRelease(device_);
    releaseComponent();
    // Only a reference this encoder took: a failed start took none.
    if (helperHeld_) {
        AmfFactoryHelper::instance().terminate();
    }
    output_.meter.clear();
}

std::string AmfEncoderBase::functionName(const char* operation) const {
    return std::string(names_.className) + "::" + operation;
}

// Ends the component before the context it was created in. Safe to repeat, since both pointers are
// empty afterwards.
void AmfEncoderBase::releaseComponent() {
    if (amfEncoder_) {
        amfEncoder_->terminate();
        amfEncoder_.reset();
    }
    if (amfContext_) {
        amfContext_->terminate();
        amfContext_.reset();
    }
    initialised_ = false;
}

// Sets one property under the name that property() gives for it. A refusal clears *ok and success
// leaves it alone, so several calls can share one flag and a single failure stays visible.
bool AmfEncoderBase::set(const char* name, const amf::Variant& value, bool* ok) {
    const bool accepted = amfEncoder_ && amfEncoder_->setProperty(wide(property(name).c_str()).c_str(), value) == amf::kOk;
    if (ok && !accepted) {
        *ok = false;
    }
    return accepted;
}

// Derives peak and buffer size from the target. For 10000000 at 60 fps, multiplier 1 and profile
// 0, the peak is 10300000 and the buffer 166667, one frame's share rounded; any other profile
// gives a peak of 12000000 and starts with the buffer full. frameRate_ must not be 0.
void AmfEncoderBase::applyTier(float multiplier) {
    const float scaled = float(targetBitrate_) * multiplier;
    const auto s = int64_t(double(scaled) + 0.5);
    peakBitrate_ = s * (bitrateProfile_ != 0 ? 120 : 103) / 100;
    vbvBufferSize_ = int64_t(double(s) / double(frameRate_) + 0.5);
    if (bitrateProfile_ != 0) {
        initialVbvFullness_ = vbvBufferSize_;
    }
}

bool AmfEncoderBase::init(const Configuration* configuration) {
    const std::string fn = functionName("init");
    amf::Factory* factory = helperHeld_ ? AmfFactoryHelper::instance().factory() : nullptr;
    if (!factory || !configuration) {
        return false;
    }
    // A frame rate below 1 has no buffer size (the buffer is the rate over it).
    if (configuration->frameRate < 1) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "invalid frame rate %u", configuration->frameRate);
        return false;
    }
    // An init after an init: the first component and context end before the new ones start.
    releaseComponent();
    // A failure from here on leaves initialised_ false, as releaseComponent cleared it. A context
    // that was already made stays until the next init or the destructor ends it.
    amf::Result result = factory->createContext(amfContext_.receive());
    if (result != amf::kOk) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to CreateContext %d", int(result));
        amfContext_.reset();
        return false;
    }
    amf::Ptr<amf::Context1> context1;
    result = amfContext_->queryInterface(amf::kContext1Id, reinterpret_cast<void**>(context1.receive()));
    if (result == amf::kOk) {
        result = context1->initDX11(device_, amf::kDx11Version);
    }
    context1.reset();
    if (result != amf::kOk) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to InitDX11 %d", int(result));
        return false;
    }
    result = factory->createComponent(amfContext_.get(), names_.component, amfEncoder_.receive());
    if (result != amf::kOk) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to CreateComponent %d", int(result));
        amfEncoder_.reset();
        return false;
    }
    bitrateProfile_ = configuration->bitrateProfile;
    height_ = configuration->height;
    width_ = configuration->width;
    frameRate_ = configuration->frameRate;
    targetBitrate_ = configuration->bitrate;
    // Needs the bitrate, profile and frame rate stored just above. The properties are set before
    // the component's own init because AMF fixes some of them there.
    deriveRates();
    setInitProperties();
    result = amfEncoder_->init(int(surfaceFormat_), int32_t(width_), int32_t(height_));
    if (result != amf::kOk) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to Init encoder_ %d", int(result));
        return false;
    }
    initialised_ = true;
    return true;
}

int AmfEncoderBase::restartEncoder(const Configuration* configuration) {
    ORVANE_LOG_AS(functionName("restartEncoder").c_str(), kLogInfo, "restart encoder");
    // Released before init looks at the configuration, so a refused one leaves no component at
    // all. Calling init directly with a null configuration or a frame rate below 1 keeps the old
    // one.
    releaseComponent();
    return init(configuration) ? 0 : -1;
}

void AmfEncoderBase::forceKeyFrame() {
    ORVANE_LOG_AS(functionName("forceKeyFrame").c_str(), kLogInfo, "request key frame");
    keyFrameRequested_.store(1);
}

int AmfEncoderBase::setBitrate(uint32_t bitrate) {
    // Zero means no change and counts as success, even before the encoder is ready.
    if (bitrate == 0) {
        return 0;
    }
    if (!ready()) {
        return -1;
    }
    targetBitrate_ = bitrate;
    deriveRates();
    bool ok = true;
    setInt("TargetBitrate", targetBitrate_, &ok);
    setInt("PeakBitrate", peakBitrate_, &ok);
    setInt("VBVBufferSize", vbvBufferSize_, &ok);
    // setQpProperties stands first so that it runs even if an earlier property was refused; with
    // ok in front, && would skip it.
    ok = setQpProperties() && ok;
    ORVANE_LOG_AS(functionName("setBitrate").c_str(), kLogInfo, "AMD %s Encoder sets bitrate to %d (%d kbps)",
                  names_.codecText, int(bitrate), int(bitrate >> 10));
    return ok ? 0 : -1;
}

int AmfEncoderBase::setFrameRate(int frameRate) {
    if (!ready()) {
        return -1;
    }
    // Refused before anything changes, because the buffer size is a division by frameRate_.
    if (frameRate < 1) {
        ORVANE_LOG_AS(functionName("setFrameRate").c_str(), kLogError, "invalid frame rate %d", frameRate);
        return -1;
    }
    frameRate_ = uint32_t(frameRate);
    deriveRates();
    bool ok = true;
    set("FrameRate", amf::Variant::ofRate(frameRate_, 1), &ok);
    setInt("PeakBitrate", peakBitrate_, &ok);
    setInt("VBVBufferSize", vbvBufferSize_, &ok);
    ok = setQpProperties() && ok;
    return ok ? 0 : -1;
}

int AmfEncoderBase::encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) {
    // The first source present wins: a texture, then a handle, then a name.
    if (in.texture) {
        return encodeTexture(in.texture, in, out, nowUs());
    }
    if (in.sharedHandle != 0) {
        return encodeSharedHandle(in, out);
    }
    if (!in.sharedName.empty()) {
        return encodeSharedName(in, out);
    }
    ORVANE_LOG_AS(functionName("encodeFrame").c_str(), kLogError, "invalid input frame,ignore");
    return -1;
}

int AmfEncoderBase::encodeSharedHandle(const RawVideoFrame& in, EncodedVideoFrame& out) {
    // Taken before the lock is sought, so the time passed to deliver includes opening and waiting.
    const int64_t now = nowUs();
    SharedTextureLock shared(device_, in, 0, nullptr);
    if (!shared.acquiredOrWarn(functionName("encodeFrame").c_str(), names_.handleTag)) {
        return -1;
    }
    // shared stays in scope until encodeTexture returns, by which time the output has been copied
    // out.
    return encodeTexture(shared.texture(), in, out, now);
}

int AmfEncoderBase::encodeSharedName(const RawVideoFrame& in, EncodedVideoFrame& out) {
    const std::string fn = functionName("encodeFrame");
    const int64_t now = nowUs();
    // Unlike the handle path, which does not wait, this one gives the texture's producer up to
    // kNamedTextureWaitMs.
    SharedTextureLock shared(device_, in, kNamedTextureWaitMs, fn.c_str());
    if (!shared.opened()) {
        return -1;
    }
    if (!shared.acquired()) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "AcquireSync fail 0x%08lx", hrValue(shared.hr()));
        return -1;
    }
    return encodeTexture(shared.texture(), in, out, now);
}

int AmfEncoderBase::encodeTexture(gpu::Texture2D* texture, const RawVideoFrame& in, EncodedVideoFrame& out,
                                  int64_t now) {
    const std::string fn = functionName("encodeFrame");
    if (!ready()) {
        return -1;
    }
    amf::Ptr<amf::Surface> surface;
    amf::Result result = amfContext_->createSurfaceFromDX11Native(texture, surface.receive(), nullptr);
    if (result != amf::kOk || !surface) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to CreateSurfaceFromDX11Native %d", int(result));
        return -1;
    }
    if (keyFrameRequested_.load()) {
        setPictureProperties(surface.get(), true);
        // Several requests before one picture collapse into a single key frame.
        keyFrameRequested_.exchange(0);
    } else {
        setPictureProperties(surface.get(), false);
    }
    // A component that takes no input, or gives no output, for this many tries has failed.
    for (int tries = 0;; ++tries) {
        result = amfEncoder_->submitInput(surface.get());
        if (result == amf::kOk) {
            break;
        }
        // The first try is number 0, so a limit of 3 would mean four submissions with three sleeps
        // of 1 ms between them. Any other error ends at once.
        if ((result == amf::kInputFull || result == amf::kNoFreeSurfaces) && tries < kMaxRetries) {
            common::Time::sleep(1);
            continue;
        }
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to SubmitInput %d", int(result));
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to encode");
        return -1;
    }
    amf::Ptr<amf::Data> data;
    for (int tries = 0;; ++tries) {
        data.reset();
        result = amfEncoder_->queryOutput(data.receive());
        // End of stream also leaves the loop; if it brings no data, the check below returns 0.
        if (result == amf::kOk || result == amf::kEof) {
            break;
        }
        if (result == amf::kRepeat && tries < kMaxRetries) {
            common::Time::sleep(1);
            continue;
        }
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to QueryOutput %d", int(result));
        ORVANE_LOG_AS(fn.c_str(), kLogError, "Failed to encode");
        return -1;
    }
    // An output without a buffer holds no picture: nothing to hand back.
    amf::Ptr<amf::Buffer> buffer;
    if (!data || data->queryInterface(amf::kBufferId, reinterpret_cast<void**>(buffer.receive())) != amf::kOk ||
        !buffer) {
        // Success with out left as it was, so a 0 from encodeFrame does not by itself promise a
        // picture.
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer->getNative());
    // The bytes are copied into a vector because the AMF buffer is given up when this method
    // returns.
    output_.deliver(in, std::vector<uint8_t>(bytes, bytes + buffer->getSize()), now, fn.c_str(), out);
    return 0;
}

// Opens and locks the shared texture of a frame that will not be encoded, without waiting. A frame
// with neither handle nor name has nothing to lock and counts as done.
int AmfEncoderBase::dropFrameBySharedHandle(const RawVideoFrame& in) {
    const std::string fn = functionName("dropFrameBySharedHandle");
    if (in.sharedHandle == 0 && in.sharedName.empty()) {
        return 0;
    }
    SharedTextureLock shared(device_, in, 0, fn.c_str());
    if (!shared.opened()) {
        return -1;
    }
    if (shared.acquired()) {
        return 0;
    }
    if (in.sharedHandle != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "%s::unlockFrame failed to get mutex synced, hr:0x%lx",
                      names_.unlockName, hrValue(shared.hr()));
    } else {
        ORVANE_LOG_AS(fn.c_str(), kLogWarning, "%s failed to get mutex synced, hr:0x%lx", names_.nameTag,
                      hrValue(shared.hr()));
    }
    return -1;
}

}  // namespace orvane
