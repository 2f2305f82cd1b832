/*
 * Declares the loader of a QCS encoder runtime and a typed layer over the raw objects that runtime
 * hands out. A raw object carries a context and a table of functions, and a Binding turns a
 * virtual method into a call of a numbered table entry. SmartPtr picks the Binding through
 * ServiceOf, creates it on attach and releases the object's reference on reset or destruction.
 * Callers pass a raw object to attach and then call through the arrow operator.
 */
#pragma once

#include <cstdint>

#include "gpuenc/qcs_api.h"
#include "orvane_export.h"
#include "system/library.h"

namespace orvane {

struct QcsVersion {
    uint32_t major = 0;
    uint16_t minor = 0;
    uint16_t patch = 0;
};

// The loaded runtime of one encoder.
struct QcsRuntime {
    // Non-null means loaded: loadQCS then returns at once, and freeQCS unloads only in that case.
    sys::LibraryHandle module = nullptr;
    QcsVersion version;
    qcsrt::CreateInstanceFunction createInstance = nullptr;
    qcsrt::GetVersionFunction getVersion = nullptr;
};

// Loads the runtime unless it is loaded: 0, -9 when the library or an export is missing, -30 for a
// version other than 0.54 (the module is freed on every failure).
ORVANE_API int32_t loadQCS(QcsRuntime* runtime, const char* name);
ORVANE_API void freeQCS(QcsRuntime* runtime);

// One region of an encoder, in pixels.
struct RoiRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int16_t qpDelta = 0;
};

}  // namespace orvane

// The runtime's binding layer: each base declares the entries the encoders call, in table order;
// a Binding forwards every slot to the table entry of its object; SmartPtr owns one reference.
namespace qcs {

using qcsrt::Guid;
using qcsrt::Object;
using qcsrt::Status;

// Also returned by AddRef and Release when their entry is missing, where as a uint32_t it reads
// 4294967295.
constexpr Status kMissingEntry = -1;

// The reference count lives in the runtime's object, not here. Destroying a wrapper does not call
// Release; SmartPtr_ does that.
class Unknown {
public:
    virtual ~Unknown() = default;
    virtual Status QueryInterface(const Guid& iid, Object** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

class Core : public Unknown {
public:
    // The frame comes back as a raw reference, which the caller attaches to a SmartPtr.
    virtual Status WrapTexture(const uint8_t* description, uint64_t value, Object** frame) = 0;
};

// Records are raw bytes laid out by offset. EncodeFrameInit comes before the first picture; a
// picture then takes EncodeFrameExt followed by GetBitstream. To change a running encoder,
// GetEncodeParams fills a record, the caller edits it, and DynamicChange takes it back.
class Encode : public Unknown {
public:
    virtual Status EncodeFrameInit(const uint8_t* record) = 0;
    virtual Status EncodeFrameExt(Object* frame) = 0;
    virtual Status GetBitstream(Object** bitstream) = 0;
    virtual Status DynamicChange(const uint8_t* record) = 0;
    virtual Status GetEncodeParams(uint8_t* record) = 0;
};

// Adds no entries: a frame is passed to the encoder as a raw object, or asked for its Attributes
// through QueryInterface.
class Frame : public Unknown {};

class Bitstream : public Unknown {
public:
    // Yields a pointer and a size instead of filling a caller's buffer, so the bytes are to be
    // copied while the bitstream object is still held.
    virtual Status ReadBitstream(const uint8_t** bytes, uint64_t* size) = 0;
};

class Attributes : public Unknown {
public:
    virtual Status SetUINT16(const Guid& key, uint16_t value) = 0;
};

// Besides plain values this holds lists: CreateNewItem adds an item under the key and reports its
// index, and GetItem fetches that item as an object with attributes of its own.
class AttributesExt : public Unknown {
public:
    virtual Status SetUINT32(const Guid& key, uint32_t value) = 0;
    virtual Status SetUINT16(const Guid& key, uint16_t value) = 0;
    virtual Status SetINT16(const Guid& key, int16_t value) = 0;
    virtual Status CreateNewItem(const Guid& key, uint32_t* index) = 0;
    virtual Status GetItem(const Guid& key, uint32_t index, Object** item) = 0;
};

// Each service names the base whose slots its binding forwards.
struct CoreService {
    using Base = Core;
};
struct EncodeService {
    using Base = Encode;
};
struct FrameService {
    using Base = Frame;
};
struct BitstreamService {
    using Base = Bitstream;
};
struct AttributesService {
    using Base = Attributes;
};
struct AttributesExtService {
    using Base = AttributesExt;
};

// Calls entry N of the object with the context first; a missing entry answers kMissingEntry.
class Forwarder {
public:
    explicit Forwarder(Object* object) : object_(object) {}
    Object* object() const { return object_; }

protected:
    // The function type is rebuilt from R and A, so the template arguments written at a call site
    // must match the entry's real signature exactly. The compiler cannot check them against the
    // untyped table.
    template <typename R, typename... A>
    R call(size_t n, A... args) const {
        using Function = R (*)(void*, A...);
        auto function = reinterpret_cast<Function>(object_->table[n]);
        if (!function) {
            return R(kMissingEntry);
        }
        return function(object_->context, args...);
    }
    // Identifiers go to the runtime as a local copy.
    template <typename R, typename... A>
    R callWithId(size_t n, const Guid& id, A... args) const {
        // The copy lives only until the call returns, so the pointer passed on is valid just for
        // that time.
        const Guid local = id;
        return call<R, const Guid*, A...>(n, &local, args...);
    }

private:
    // Borrowed: no reference is added or dropped here, so the owner must keep the object alive.
    Object* object_;
};

// Declared without a body, so a pair of base and service that has no specialization fails to
// compile.
template <typename Base, typename TService>
class Binding;

// Implements the three entries common to the interfaces, leaving a specialization only its own
// slots to add.
template <typename Base, typename TService>
class BindingRoot : public Base, public Forwarder {
public:
    explicit BindingRoot(Object* object) : Forwarder(object) {}
    Status QueryInterface(const Guid& iid, Object** out) override {
        return callWithId<Status, Object**>(qcsrt::entry::kQueryInterface, iid, out);
    }
    uint32_t AddRef() override { return call<uint32_t>(qcsrt::entry::kAddRef); }
    uint32_t Release() override { return call<uint32_t>(qcsrt::entry::kRelease); }
};

template <>
class Binding<Core, CoreService> : public BindingRoot<Core, CoreService> {
public:
    using BindingRoot::BindingRoot;
    Status WrapTexture(const uint8_t* description, uint64_t value, Object** frame) override {
        return call<Status, const uint8_t*, uint64_t, Object**>(qcsrt::entry::kWrapTexture, description, value, frame);
    }
};

template <>
class Binding<Encode, EncodeService> : public BindingRoot<Encode, EncodeService> {
public:
    using BindingRoot::BindingRoot;
    Status EncodeFrameInit(const uint8_t* record) override {
        return call<Status, const uint8_t*>(qcsrt::entry::kEncodeFrameInit, record);
    }
    Status EncodeFrameExt(Object* frame) override { return call<Status, Object*>(qcsrt::entry::kEncodeFrameExt, frame); }
    Status GetBitstream(Object** bitstream) override {
        return call<Status, Object**>(qcsrt::entry::kGetBitstream, bitstream);
    }
    Status DynamicChange(const uint8_t* record) override {
        return call<Status, const uint8_t*>(qcsrt::entry::kDynamicChange, record);
    }
    Status GetEncodeParams(uint8_t* record) override {
        return call<Status, uint8_t*>(qcsrt::entry::kGetEncodeParams, record);
    }
};

template <>
class Binding<Frame, FrameService> : public BindingRoot<Frame, FrameService> {
public:
    using BindingRoot::BindingRoot;
};

template <>
class Binding<Bitstream, BitstreamService> : public BindingRoot<Bitstream, BitstreamService> {
public:
    using BindingRoot::BindingRoot;
    Status ReadBitstream(const uint8_t** bytes, uint64_t* size) override {
        return call<Status, const uint8_t**, uint64_t*>(qcsrt::entry::kReadBitstream, bytes, size);
    }
};

// Uses the same entry number for SetUINT16 as the AttributesExt binding, so both tables must keep
// that function in the same slot.
template <>
class Binding<Attributes, AttributesService> : public BindingRoot<Attributes, AttributesService> {
public:
    using BindingRoot::BindingRoot;
    Status SetUINT16(const Guid& key, uint16_t value) override {
        return callWithId<Status, uint16_t>(qcsrt::entry::kSetUint16, key, value);
    }
};

template <>
class Binding<AttributesExt, AttributesExtService> : public BindingRoot<AttributesExt, AttributesExtService> {
public:
    using BindingRoot::BindingRoot;
    Status SetUINT32(const Guid& key, uint32_t value) override {
        return callWithId<Status, uint32_t>(qcsrt::entry::kSetUint32, key, value);
    }
    Status SetUINT16(const Guid& key, uint16_t value) override {
        return callWithId<Status, uint16_t>(qcsrt::entry::kSetUint16, key, value);
    }
    Status SetINT16(const Guid& key, int16_t value) override {
        return callWithId<Status, int16_t>(qcsrt::entry::kSetInt16, key, value);
    }
    Status CreateNewItem(const Guid& key, uint32_t* index) override {
        return callWithId<Status, uint32_t*>(qcsrt::entry::kCreateNewItem, key, index);
    }
    Status GetItem(const Guid& key, uint32_t index, Object** item) override {
        return callWithId<Status, uint32_t, Object**>(qcsrt::entry::kGetItem, key, index, item);
    }
};

// Owns one reference of an object of the service; released through entry 2.
template <typename TService>
class SmartPtr_ {
public:
    using Bound = Binding<typename TService::Base, TService>;
    SmartPtr_() = default;
    ~SmartPtr_() { reset(); }
    // A copy would release the same reference and delete the same binding a second time.
    SmartPtr_(const SmartPtr_&) = delete;
    SmartPtr_& operator=(const SmartPtr_&) = delete;

    // Takes over the reference the runtime handed out.
    void attach(Object* object) {
        // The old object goes first, even when the new one is null, so attaching null leaves the
        // pointer empty. No AddRef follows, because the reference is taken over.
        reset();
        if (object) {
            binding_ = new Bound(object);
        }
    }
    void reset() {
        if (binding_) {
            // Release is called through the binding, so it has to come before the delete.
            binding_->Release();
            delete binding_;
            binding_ = nullptr;
        }
    }
    // Null while empty, so callers first check the pointer or the status of the call that filled
    // it.
    Bound* operator->() const { return binding_; }
    explicit operator bool() const { return binding_ != nullptr; }
    // A borrowed raw object for passing to other entries; the reference stays with this pointer.
    Object* object() const { return binding_ ? binding_->object() : nullptr; }

private:
    Bound* binding_ = nullptr;
};

// Maps an interface to its service. An interface without a mapping cannot be used with SmartPtr.
template <typename T>
struct ServiceOf;
template <>
struct ServiceOf<Core> {
    using type = CoreService;
};
template <>
struct ServiceOf<Encode> {
    using type = EncodeService;
};
template <>
struct ServiceOf<Frame> {
    using type = FrameService;
};
template <>
struct ServiceOf<Bitstream> {
    using type = BitstreamService;
};
template <>
struct ServiceOf<Attributes> {
    using type = AttributesService;
};
template <>
struct ServiceOf<AttributesExt> {
    using type = AttributesExtService;
};

// For SmartPtr<Core>, ServiceOf gives CoreService, whose Base is Core, so the arrow operator
// reaches Binding<Core, CoreService>.
template <typename T>
class SmartPtr : public SmartPtr_<typename ServiceOf<T>::type> {};

}  // namespace qcs
