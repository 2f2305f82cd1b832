#pragma once

// The AMF encoder runtime's interface as the engine's AMF encoders call it: the runtime's two
// entry points, the factory, context, component, surface and buffer objects, property values and
// result codes. Written from what the encoders rely on; the runtime (libamfrt64.so) is this
// system's stand-in, so only what they use is here.

#include <cstddef>
#include <cstdint>

namespace amf {

enum Result : int32_t {
    kOk = 0,
    kFail = 1,
    kInvalidArg = 4,
    kInvalidPointer = 7,
    kNoInterface = 8,
    kNotFound = 11,
    kAlreadyInitialized = 12,
    kNotInitialized = 13,
    kEof = 23,             // the component has nothing more
    kRepeat = 24,          // no output yet: query again
    kInputFull = 25,       // the component takes no input now: submit again
    kNoFreeSurfaces = 35,  // likewise
};

// The SDK version the encoders ask AMFInit for: 1.4.24.0.
constexpr uint64_t kSdkVersion = 0x0001000400180000ull;
constexpr int kDx11Version = 110;  // DirectX 11.0
constexpr int kSurfaceRgba = 5;

struct InterfaceId {
    uint64_t high;
    uint64_t low;
    bool operator==(const InterfaceId& o) const { return high == o.high && low == o.low; }
};
constexpr InterfaceId kContext1Id = {0x6A6D6E6D4C5A0001ull, 0x434F4E5445585431ull};
constexpr InterfaceId kBufferId = {0x6A6D6E6D4C5A0002ull, 0x4255464645520000ull};

// A property value: a 64-bit integer, a flag, a size or a rate.
struct Variant {
    enum class Type : uint8_t { empty, boolean, int64, size, rate };
    Type type = Type::empty;
    int64_t integer = 0;
    bool flag = false;
    uint32_t width = 0, height = 0;  // a size
    uint32_t num = 0, den = 0;       // a rate

    static Variant ofInt(int64_t v) {
        Variant x;
        x.type = Type::int64;
        x.integer = v;
        return x;
    }
    static Variant ofBool(bool v) {
        Variant x;
        x.type = Type::boolean;
        x.flag = v;
        return x;
    }
    static Variant ofSize(uint32_t w, uint32_t h) {
        Variant x;
        x.type = Type::size;
        x.width = w;
        x.height = h;
        return x;
    }
    static Variant ofRate(uint32_t n, uint32_t d) {
        Variant x;
        x.type = Type::rate;
        x.num = n;
        x.den = d;
        return x;
    }
};

// Reference-counted; a new object has one reference, its caller's.
class Interface {
public:
    virtual long acquire() = 0;
    virtual long release() = 0;
    virtual Result queryInterface(const InterfaceId& id, void** out) = 0;

protected:
    ~Interface() = default;
};

class PropertyStorage : public Interface {
public:
    // kNotFound for a name the object does not know.
    virtual Result setProperty(const wchar_t* name, const Variant& value) = 0;
    virtual Result getProperty(const wchar_t* name, Variant* value) = 0;

protected:
    ~PropertyStorage() = default;
};

class Data : public PropertyStorage {
protected:
    ~Data() = default;
};

class Surface : public Data {
protected:
    ~Surface() = default;
};

// An output data's buffer interface (kBufferId).
class Buffer : public Data {
public:
    virtual void* getNative() = 0;
    virtual size_t getSize() = 0;

protected:
    ~Buffer() = default;
};

// The context's DirectX 11 interface (kContext1Id).
class Context1 : public Interface {
public:
    // device: a gpu::Device11.
    virtual Result initDX11(void* device, int version) = 0;

protected:
    ~Context1() = default;
};

class Context : public PropertyStorage {
public:
    virtual Result terminate() = 0;
    // Wraps the texture (a gpu::Texture2D of the context's device) without copying it.
    virtual Result createSurfaceFromDX11Native(void* texture, Surface** surface, void* observer) = 0;

protected:
    ~Context() = default;
};

class Component : public PropertyStorage {
public:
    virtual Result init(int format, int32_t width, int32_t height) = 0;
    virtual Result terminate() = 0;
    virtual Result submitInput(Data* input) = 0;
    // kOk or kEof with *output set when a coded picture is there; kRepeat when none is yet.
    virtual Result queryOutput(Data** output) = 0;

protected:
    ~Component() = default;
};

class Factory {
public:
    virtual Result createContext(Context** context) = 0;
    // id: L"AMFVideoEncoderVCE_AVC" (H.264) or L"AMFVideoEncoderHW_HEVC" (H.265).
    virtual Result createComponent(Context* context, const wchar_t* id, Component** component) = 0;
    virtual Result getTrace(void** trace) = 0;
    virtual Result getDebug(void** debug) = 0;

protected:
    ~Factory() = default;
};

// The runtime's two exports.
using InitFunction = Result (*)(uint64_t version, Factory** factory);
using QueryVersionFunction = Result (*)(uint64_t* version);

// Holds one reference.
template <typename T>
class Ptr {
public:
    Ptr() = default;
    ~Ptr() { reset(); }
    Ptr(const Ptr& o) : p_(o.p_) {
        if (p_) {
            p_->acquire();
        }
    }
    Ptr& operator=(const Ptr& o) {
        if (this != &o) {
            reset();
            p_ = o.p_;
            if (p_) {
                p_->acquire();
            }
        }
        return *this;
    }
    void reset() {
        if (p_) {
            p_->release();
            p_ = nullptr;
        }
    }
    // For an out parameter that hands over a reference.
    T** receive() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace amf
