// The AMF runtime: a factory, contexts on a device, the two encoder components with their named
// properties, surfaces over textures and output buffers, with pictures coded by the core encoder.

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/locale.h"
#include "gpu/d3d11.h"
#include "gpu/texture.h"
#include "gpuenc/encoder_core.h"
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

namespace gpuenc {

namespace {

using amf::Result;
using amf::Variant;

std::string text(const wchar_t* name) {
    return name ? common::locale::wideCharToUtf8(name) : std::string();
}

// Text for the call record only, such as "1920x1080" for a size or "60/1" for a rate.
std::string valueText(const Variant& v) {
    switch (v.type) {
        case Variant::Type::boolean:
            return v.flag ? "true" : "false";
        case Variant::Type::int64:
            return std::to_string(v.integer);
        case Variant::Type::size:
            return std::to_string(v.width) + "x" + std::to_string(v.height);
        case Variant::Type::rate:
            return std::to_string(v.num) + "/" + std::to_string(v.den);
        default:
            return "empty";
    }
}

// Records the call first, so a call that is then made to fail still appears in the record. A
// non-zero return is the result the caller must hand back at once, before it looks at its
// arguments or changes state.
int enter(const char* function, const std::string& detail = std::string()) {
    seam::record("amf", function, detail);
    return seam::scripted(function);
}

// Reference counting shared by every object of the runtime.
template <typename Base>
class Counted : public Base {
public:
    long acquire() override { return ++references_; }
    // Decides on the value the decrement returned, not on a second read, so of several threads
    // releasing at once exactly one sees 0 and deletes.
    long release() override {
        const long left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // The answer for objects with no further interface; BufferImpl and ContextImpl override it. A
    // null out is tolerated here, while those two return kInvalidPointer for it.
    amf::Result queryInterface(const amf::InterfaceId&, void** out) override {
        if (out) {
            *out = nullptr;
        }
        return amf::kNoInterface;
    }

protected:
    // Protected, so outside code cannot delete an object directly and has to go through release().
    virtual ~Counted() = default;

private:
    std::atomic<long> references_{1};
};

// Named properties of one kind of object: only the names it knows, of the type each takes.
class Properties {
public:
    Properties(std::string owner, std::map<std::string, Variant::Type> known)
        : owner_(std::move(owner)), known_(std::move(known)) {}

    // A value is stored only after passing, in order, the script for the function, the script for
    // this one property, the name check and the type check. Any refusal leaves the earlier value
    // in place.
    Result set(const wchar_t* name, const Variant& value) {
        const std::string key = text(name);
        const char* function = owner_ == "component" ? "SetProperty" : "Surface.SetProperty";
        int status = enter(function, key + "=" + valueText(value));
        if (status == 0) {
            // The second key joins function and property, for example "SetProperty:TargetBitrate",
            // so one property can fail while the others are accepted.
            status = seam::scripted(std::string(function) + ":" + key);  // one property refused
        }
        if (status != 0) {
            return Result(status);
        }
        auto known = known_.find(key);
        if (known == known_.end()) {
            return amf::kNotFound;
        }
        if (known->second != value.type) {
            return amf::kInvalidArg;
        }
        values_[key] = value;
        return amf::kOk;
    }
    // A known property that was never set also gives kNotFound, since only stored values are
    // searched and no defaults are kept here.
    Result get(const wchar_t* name, Variant* value) const {
        auto found = values_.find(text(name));
        if (!value || found == values_.end()) {
            return amf::kNotFound;
        }
        *value = found->second;
        return amf::kOk;
    }
    // Does not look at the stored type: set() has already matched it to the name, so asking for an
    // int64 property yields a real integer.
    int64_t integer(const std::string& name, int64_t otherwise) const {
        auto found = values_.find(name);
        return found == values_.end() ? otherwise : found->second.integer;
    }
    bool flag(const std::string& name) const {
        auto found = values_.find(name);
        return found != values_.end() && found->second.flag;
    }
    // The pointer leads into the map and stays good while the entry exists; setting the same name
    // again changes the value behind it.
    const Variant* value(const std::string& name) const {
        auto found = values_.find(name);
        return found == values_.end() ? nullptr : &found->second;
    }
    void clear() { values_.clear(); }

private:
    std::string owner_;
    std::map<std::string, Variant::Type> known_;
    std::map<std::string, Variant> values_;
};

using T = Variant::Type;

// Names and types accepted for each codec. ComponentImpl::settings() passes on the frame rate, the
// bitrates, the VBV size and the QP limits; the other properties are stored and can be read back.
std::map<std::string, T> encoderProperties(bool hevc) {
    if (!hevc) {
        return {{"Usage", T::int64},           {"RateControlMethod", T::int64}, {"IDRPeriod", T::int64},
                {"FrameSize", T::size},        {"QueryTimeout", T::int64},      {"BPicturesPattern", T::int64},
                {"TargetBitrate", T::int64},   {"PeakBitrate", T::int64},       {"FrameRate", T::rate},
                {"VBVBufferSize", T::int64},   {"InitialVBVBufferFullness", T::int64},
                {"MaxQP", T::int64},           {"MinQP", T::int64}};
    }
    return {{"HevcUsage", T::int64},         {"HevcRateControlMethod", T::int64}, {"HevcGOPSize", T::int64},
            {"HevcGOPSPerIDR", T::int64},    {"HevcFrameSize", T::size},          {"HevcQueryTimeout", T::int64},
            {"HevcTargetBitrate", T::int64}, {"HevcPeakBitrate", T::int64},       {"HevcFrameRate", T::rate},
            {"HevcVBVBufferSize", T::int64}, {"HevcInitialVBVBufferFullness", T::int64},
            {"HevcMinQP_I", T::int64},       {"HevcMaxQP_I", T::int64},           {"HevcMinQP_P", T::int64},
            {"HevcMaxQP_P", T::int64}};
}

// Both codecs' names share one table because a surface comes from a context and is not tied to a
// component. submitInput() reads the name that fits its own codec.
std::map<std::string, T> surfaceProperties() {
    return {{"ForcePictureType", T::int64}, {"InsertSPS", T::boolean}, {"InsertPPS", T::boolean},
            {"HevcForcePictureType", T::int64}, {"HevcInsertHeader", T::boolean}};
}

class ContextImpl;

// Keeps a reference on the texture for its whole life, so the caller may release its own after
// creating the surface. The pixels are not copied: what is encoded is whatever the texture holds
// when the surface is submitted. The context pointer carries no reference and serves only for
// comparison.
class SurfaceImpl final : public Counted<amf::Surface> {
public:
    SurfaceImpl(ContextImpl* context, gpu::Texture2D* texture) : context_(context), texture_(texture) {
        texture_->addRef();
    }
    Result setProperty(const wchar_t* name, const Variant& value) override { return properties_.set(name, value); }
    Result getProperty(const wchar_t* name, Variant* value) override { return properties_.get(name, value); }

    ContextImpl* context() const { return context_; }
    gpu::Texture2D* texture() const { return texture_; }
    const Properties& properties() const { return properties_; }

private:
    ~SurfaceImpl() override { texture_->release(); }
    ContextImpl* context_;
    gpu::Texture2D* texture_;
    Properties properties_{"surface", surfaceProperties()};
};

// Owns the bytes of one coded picture. The pointer from getNative() is good until the last
// reference is released.
class BufferImpl final : public Counted<amf::Buffer> {
public:
    explicit BufferImpl(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Result setProperty(const wchar_t*, const Variant&) override { return amf::kNotFound; }
    Result getProperty(const wchar_t*, Variant*) override { return amf::kNotFound; }
    Result queryInterface(const amf::InterfaceId& id, void** out) override {
        if (!out) {
            return amf::kInvalidPointer;
        }
        *out = nullptr;
        if (!(id == amf::kBufferId)) {
            return amf::kNoInterface;
        }
        // The interface is this same object, so the caller now holds two references, one from
        // queryOutput() and one from here, and has to release both.
        acquire();
        *out = static_cast<amf::Buffer*>(this);
        return amf::kOk;
    }
    void* getNative() override { return bytes_.data(); }
    size_t getSize() override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

class ContextImpl;

// A separate object with its own count that forwards to the context. It holds a reference on the
// context, so it stays usable after the caller has released the context itself.
class Context1Impl final : public Counted<amf::Context1> {
public:
    explicit Context1Impl(ContextImpl* context);
    Result initDX11(void* device, int version) override;

private:
    ~Context1Impl() override;
    ContextImpl* context_;
};

class ContextImpl final : public Counted<amf::Context> {
public:
    ContextImpl() { seam::noteRuntimeObjects(1); }
    Result setProperty(const wchar_t*, const Variant&) override { return amf::kNotFound; }
    Result getProperty(const wchar_t*, Variant*) override { return amf::kNotFound; }
    // Unlike the buffer's version this creates a new object, whose first reference is already the
    // caller's, so nothing is acquired here. Two queries return two different pointers to the same
    // context.
    Result queryInterface(const amf::InterfaceId& id, void** out) override {
        if (!out) {
            return amf::kInvalidPointer;
        }
        *out = nullptr;
        if (!(id == amf::kContext1Id)) {
            return amf::kNoInterface;
        }
        *out = static_cast<amf::Context1*>(new Context1Impl(this));
        return amf::kOk;
    }
    Result terminate() override {
        if (const int status = enter("Context.Terminate")) {
            return Result(status);
        }
        // Without a device createSurfaceFromDX11Native() returns kNotInitialized, until initDX11()
        // sets one again.
        setDevice(nullptr);
        return amf::kOk;
    }
    Result createSurfaceFromDX11Native(void* texture, amf::Surface** surface, void*) override {
        if (const int status = enter("CreateSurfaceFromDX11Native")) {
            return Result(status);
        }
        // The pointer arrives untyped and is cast without a check, so it has to be a
        // gpu::Texture2D.
        if (!texture || !surface) {
            return amf::kInvalidPointer;
        }
        *surface = nullptr;
        if (!device_) {
            return amf::kNotInitialized;
        }
        *surface = new SurfaceImpl(this, static_cast<gpu::Texture2D*>(texture));
        return amf::kOk;
    }

    void setDevice(gpu::Device11* device) {
        // The new device gains its reference before the old one loses its own; with the same
        // device passed again, the reverse order could destroy it in between.
        if (device) {
            device->addRef();
        }
        if (device_) {
            device_->release();
        }
        device_ = device;
    }
    gpu::Device11* device() const { return device_; }

private:
    ~ContextImpl() override {
        // Calls setDevice() rather than terminate(), which would add a call to the record and
        // could be scripted to fail before dropping the device.
        setDevice(nullptr);
        seam::noteRuntimeObjects(-1);
    }
    gpu::Device11* device_ = nullptr;
};

Context1Impl::Context1Impl(ContextImpl* context) : context_(context) {
    context_->acquire();
}

Context1Impl::~Context1Impl() {
    context_->release();
}

Result Context1Impl::initDX11(void* device, int version) {
    if (const int status = enter("InitDX11", std::to_string(version))) {
        return Result(status);
    }
    if (!device) {
        return amf::kInvalidPointer;
    }
    // Only 110 is accepted, and a refused version leaves any earlier device in place.
    if (version != amf::kDx11Version) {
        return amf::kInvalidArg;
    }
    context_->setDevice(static_cast<gpu::Device11*>(device));
    return amf::kOk;
}

// One encoder, used in the order set properties, init, then submit and query in turn. Each
// submission is coded at once and its bytes wait in a single slot until queryOutput() takes them,
// so at most one picture is ever pending.
class ComponentImpl final : public Counted<amf::Component> {
public:
    ComponentImpl(ContextImpl* context, bool hevc) : context_(context), hevc_(hevc) {
        context_->acquire();
        seam::noteRuntimeObjects(1);
    }
    Result setProperty(const wchar_t* name, const Variant& value) override {
        const Result result = properties_.set(name, value);
        // Only raised here, never lowered: a refused property after an accepted one must not hide
        // the pending change.
        changed_ = changed_ || result == amf::kOk;
        return result;
    }
    Result getProperty(const wchar_t* name, Variant* value) override { return properties_.get(name, value); }

    Result init(int format, int32_t width, int32_t height) override {
        if (const int status = enter("Init", std::to_string(format) + " " + std::to_string(width) + "x" +
                                                 std::to_string(height))) {
            return Result(status);
        }
        // A second init() needs terminate() first, so a running encoder is not replaced together
        // with its state.
        if (core_) {
            return amf::kAlreadyInitialized;
        }
        if (format != amf::kSurfaceRgba || width <= 0 || height <= 0) {
            return amf::kInvalidArg;
        }
        std::string error;
        core_ = CoreEncoder::create(settings(uint32_t(width), uint32_t(height)), &error);
        // The settings just used already include every property set so far, so the first picture
        // needs no reconfigure.
        changed_ = false;
        return core_ ? amf::kOk : amf::kInvalidArg;
    }
    Result terminate() override {
        if (const int status = enter("Terminate")) {
            return Result(status);
        }
        // Drops the encoder and any picture not yet fetched. The properties stay, so a later
        // init() starts from the same values.
        core_.reset();
        pending_.clear();
        hasPending_ = false;
        return amf::kOk;
    }
    Result submitInput(amf::Data* input) override {
        if (const int status = enter("SubmitInput")) {
            return Result(status);
        }
        if (!core_) {
            return amf::kNotInitialized;
        }
        // A null input, or data that is not a surface such as an output buffer, fails the cast and
        // gives kInvalidArg, as does a surface from another context.
        auto* surface = dynamic_cast<SurfaceImpl*>(input);
        if (!surface || surface->context() != context_) {
            return amf::kInvalidArg;
        }
        // Tested before encoding, because a new picture would overwrite the bytes still waiting.
        // The caller fetches the output and submits the same surface again.
        if (hasPending_) {
            return amf::kInputFull;
        }
        // Waiting until a picture arrives folds several property changes into one reconfigure. The
        // size is taken from the running encoder, so it remains the one given to init().
        if (changed_) {
            // Rates changed since the last picture take effect with this one.
            std::string error;
            core_->reconfigure(settings(core_->settings().width, core_->settings().height), &error);
            changed_ = false;
        }
        const Properties& picture = surface->properties();
        const int64_t type = picture.integer(hevc_ ? "HevcForcePictureType" : "ForcePictureType", 0);
        // 2 is the value that asks for an IDR picture, under either codec's name; an unset
        // property reads as 0 and forces nothing.
        const bool idr = type == 2;
        gpu::Texture2D* texture = surface->texture();
        const CoreSettings& s = core_->settings();
        // The texture may be larger than the picture: 1920x1088 passes for a 1920x1080 encoder,
        // and the row pitch goes along so that rows are found correctly. A smaller one would be
        // read past its end.
        if (texture->desc().width < s.width || texture->desc().height < s.height ||
            (texture->desc().format != gpu::Format::b8g8r8a8Unorm && texture->desc().format != gpu::Format::r8g8b8a8Unorm)) {
            return amf::kInvalidArg;
        }
        CodedPicture coded;
        std::string error;
        if (!core_->encode(texture->sliceData(0), texture->rowPitch(), idr, nullptr, 0, 0, &coded, &error)) {
            return amf::kFail;
        }
        pending_ = std::move(coded.bytes);
        hasPending_ = true;
        return amf::kOk;
    }
    Result queryOutput(amf::Data** output) override {
        if (const int status = enter("QueryOutput")) {
            return Result(status);
        }
        if (!output) {
            return amf::kInvalidPointer;
        }
        *output = nullptr;
        // Here the seam makes the call report kOk with a null output. The pending picture is left
        // alone for a later query.
        if (seam::outputWithoutData()) {
            return amf::kOk;
        }
        if (!hasPending_) {
            return amf::kRepeat;
        }
        *output = new BufferImpl(std::move(pending_));
        // A moved-from vector has unspecified contents, so it is emptied explicitly.
        pending_.clear();
        hasPending_ = false;
        return amf::kOk;
    }

private:
    ~ComponentImpl() override {
        context_->release();
        seam::noteRuntimeObjects(-1);
    }

    // Builds the encoder's settings from the properties stored so far, for init() and for each
    // reconfigure. Unset ones fall back to a bitrate of 8000000 and to 0 for the peak, the VBV
    // size and the QP limits; an unset frame rate keeps the default of CoreSettings.
    CoreSettings settings(uint32_t width, uint32_t height) const {
        // The prefix turns "TargetBitrate" into "HevcTargetBitrate", so one set of lookups serves
        // both codecs.
        const std::string p = hevc_ ? "Hevc" : "";
        CoreSettings s;
        s.codec = hevc_ ? Codec::h265 : Codec::h264;
        s.width = width;
        s.height = height;
        if (const Variant* rate = properties_.value(p + "FrameRate")) {
            s.fpsNum = rate->num;
            s.fpsDen = rate->den;
        }
        s.bitrate = uint32_t(properties_.integer(p + "TargetBitrate", 8000000));
        s.maxBitrate = uint32_t(properties_.integer(p + "PeakBitrate", 0));
        s.vbvBuffer = uint32_t(properties_.integer(p + "VBVBufferSize", 0));
        // The prefix does not fit here, since H.265 names its QP limits per picture type; the P
        // picture limits are used for the whole stream.
        s.minQp = uint32_t(properties_.integer(hevc_ ? "HevcMinQP_P" : "MinQP", 0));
        s.maxQp = uint32_t(properties_.integer(hevc_ ? "HevcMaxQP_P" : "MaxQP", 0));
        return s;
    }

    ContextImpl* context_;
    const bool hevc_;
    // Initialised from hevc_, so it must stay declared after it: members are initialised in
    // declaration order.
    Properties properties_{"component", encoderProperties(hevc_)};
    std::unique_ptr<CoreEncoder> core_;
    std::vector<uint8_t> pending_;
    bool hasPending_ = false;
    bool changed_ = false;
};

class FactoryImpl final : public amf::Factory {
public:
    Result createContext(amf::Context** context) override {
        if (const int status = enter("CreateContext")) {
            return Result(status);
        }
        if (!context) {
            return amf::kInvalidPointer;
        }
        *context = new ContextImpl;
        return amf::kOk;
    }
    Result createComponent(amf::Context* context, const wchar_t* id, amf::Component** component) override {
        // Recorded before the null check below; text() turns a null id into an empty string, so
        // this is fine for bad arguments too.
        if (const int status = enter("CreateComponent", text(id))) {
            return Result(status);
        }
        if (!context || !component || !id) {
            return amf::kInvalidPointer;
        }
        *component = nullptr;
        auto* impl = dynamic_cast<ContextImpl*>(context);
        const std::wstring name = id;
        // A context of another implementation fails the cast and gives kNotFound, the same as an
        // unknown encoder name.
        if (!impl || (name != L"AMFVideoEncoderVCE_AVC" && name != L"AMFVideoEncoderHW_HEVC")) {
            return amf::kNotFound;
        }
        *component = new ComponentImpl(impl, name == L"AMFVideoEncoderHW_HEVC");
        return amf::kOk;
    }
    // Yields a non-null pointer to a plain int with no methods behind it: callers can test it but
    // must not call through it.
    Result getTrace(void** trace) override {
        if (trace) {
            *trace = &trace_;
        }
        return amf::kOk;
    }
    Result getDebug(void** debug) override {
        if (debug) {
            *debug = &debug_;
        }
        return amf::kOk;
    }

private:
    int trace_ = 0;
    int debug_ = 0;
};

}  // namespace

// The requested version is recorded but not compared with anything, so any value is accepted.
Result amfInit(uint64_t version, amf::Factory** factory) {
    if (const int status = enter("AMFInit", std::to_string(version))) {
        return Result(status);
    }
    if (!factory) {
        return amf::kInvalidPointer;
    }
    // Created once, even when threads race, and shared by every caller. Factory has no reference
    // count, so nobody releases it and it lives until the process ends.
    static FactoryImpl* instance = new FactoryImpl;
    *factory = instance;
    return amf::kOk;
}

Result amfQueryVersion(uint64_t* version) {
    if (const int status = enter("AMFQueryVersion")) {
        return Result(status);
    }
    if (!version) {
        return amf::kInvalidPointer;
    }
    *version = kAmfRuntimeVersion;
    return amf::kOk;
}

}  // namespace gpuenc
