// The QCS runtime: Core, Encode, Frame, Bitstream, attribute and region objects as {context,
// table} pairs, with pictures coded by the core encoder. Every entry is recorded and can be made
// to fail through the seam ("qcs:<entry>").

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gpu/texture.h"
#include "gpuenc/encoder_core.h"
#include "gpuenc/qcs_api.h"
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

namespace gpuenc {

using namespace qcsrt;

namespace {

// The kind picks an object's table in tableOf and is what as checks before a downcast, so a new
// kind needs a case in both places that switch on it.
enum class Kind { core, encode, frame, frameAttributes, bitstream, encodeAttributes, item };

struct Base;
// Guards g_live, the reference counts and the state of the objects. Entries take it after enter
// has returned. Seam calls made while it is held lock the seam's own mutex second, and the seam
// never calls back here, so the two locks are always taken in one order. It stays held while a
// picture is coded, so encoders on different threads take turns.
std::recursive_mutex g_mutex;
// The objects that exist now. Entries look a context up here by address before they read anything
// through it, so a pointer to a released object is refused without being dereferenced.
std::set<Base*> g_live;

void* const* tableOf(Kind kind);

struct Base {
    // The context is stored as a Base pointer because as and the common entries cast the void
    // pointer back to exactly that type. Storing a derived pointer would break the round trip if
    // the layouts ever differed.
    explicit Base(Kind k) : kind(k) {
        handle.context = this;
        handle.table = tableOf(k);
        g_live.insert(this);
        seam::noteQcsObjects(1);
    }
    // Virtual because release deletes through a Base pointer, and the derived destructors must run
    // to give back the references they hold.
    virtual ~Base() {
        g_live.erase(this);
        seam::noteQcsObjects(-1);
    }
    Object handle;
    Kind kind;
    // Starts at one, which is the reference handed to the caller that receives the new object. It
    // is a plain integer, so it may be changed only with g_mutex held.
    uint32_t refs = 1;
};

void addRef(Base* object) {
    ++object->refs;
}

// May delete the object, so the caller must not touch it afterwards. Deleting an attribute object
// or item in turn releases its parent, which can delete the parent too.
void release(Base* object) {
    if (--object->refs == 0) {
        delete object;
    }
}

struct Core : Base {
    Core() : Base(Kind::core) {}
};

struct Frame : Base {
    // The frame takes its own reference on the texture, so the caller may drop its reference while
    // the frame is still alive.
    explicit Frame(gpu::Texture2D* t) : Base(Kind::frame), texture(t) { texture->addRef(); }
    ~Frame() override { texture->release(); }
    gpu::Texture2D* texture;
    // Stays set until it is written again, so a frame encoded twice after being marked IDR forces
    // an IDR both times.
    uint16_t pictureType = 0;
};

struct FrameAttributes : Base {
    // Children hold their parent and parents do not hold their children, so there are no reference
    // cycles, and the parent pointer stays valid for as long as the attribute object lives.
    explicit FrameAttributes(Frame* f) : Base(Kind::frameAttributes), frame(f) { addRef(frame); }
    ~FrameAttributes() override { release(frame); }
    Frame* frame;
};

struct Bitstream : Base {
    Bitstream() : Base(Kind::bitstream) {}
    std::vector<uint8_t> bytes;
};

struct Encode : Base {
    // A new encoder starts without regions, so the list the seam reports is emptied as well. The
    // seam keeps one list for the whole process: the encoder that changed its regions last is the
    // one it shows.
    Encode() : Base(Kind::encode) { seam::noteQcsRegions({}); }
    // Null until EncodeFrameInit succeeds. The other encode entries use this as their test for an
    // initialised encoder.
    std::unique_ptr<CoreEncoder> core;
    // The last record accepted by EncodeFrameInit or DynamicChange. GetEncodeParams returns it,
    // and DynamicChange compares codec and size against it.
    uint8_t record[kRecordSize] = {};
    // Grows at the end only, so an index given out by CreateNewItem keeps naming the same region.
    std::vector<seam::QcsRegion> regions;
    uint16_t containerValue = 0;
    // Tells whether a coded picture waits for GetBitstream. The flag decides, not the size of
    // pendingBytes. There is room for one picture, so encoding again before fetching replaces the
    // earlier one.
    bool pending = false;
    std::vector<uint8_t> pendingBytes;
};

struct EncodeAttributes : Base {
    explicit EncodeAttributes(Encode* e) : Base(Kind::encodeAttributes), encode(e) { addRef(encode); }
    ~EncodeAttributes() override { release(encode); }
    Encode* encode;
};

// The region container (index -1) or one region of an encoder.
struct Item : Base {
    Item(Encode* e, int i) : Base(Kind::item), encode(e), index(i) { addRef(encode); }
    ~Item() override { release(encode); }
    Encode* encode;
    // An index and not a pointer to the region, because a later CreateNewItem can reallocate the
    // vector and would leave a pointer dangling.
    int index;
};

// Checks membership in g_live first and reads the kind second; the order matters, since kind may
// be read only from a live object. T must be the type that belongs to the given kind, because the
// cast itself is unchecked. Call it with g_mutex held.
template <typename T>
T* as(void* context, Kind kind) {
    auto* object = static_cast<Base*>(context);
    if (!g_live.count(object) || object->kind != kind) {
        return nullptr;
    }
    return static_cast<T*>(object);
}

// Records the call and then asks the seam for its result, so a call that is made to fail still
// shows up in the record. A nonzero result is returned to the caller before arguments are looked
// at and before any state changes.
Status enter(const char* function, const std::string& detail = std::string()) {
    seam::record("qcs", function, detail);
    return Status(seam::scripted(std::string("qcs:") + function));
}

// Turns a record into core encoder settings. Of the QP limits it reads the P pair; the intra and B
// limits have no effect on coding here.
CoreSettings settingsOf(const uint8_t* r) {
    CoreSettings s;
    s.codec = readU32(r, record::kCodec) == 2 ? Codec::h265 : Codec::h264;
    s.width = readU32(r, record::kWidth);
    s.height = readU32(r, record::kHeight);
    s.fpsNum = readU32(r, record::kFrameRate);
    // The shift is done in 64 bits and then capped. A value of 5000 gives 5,120,000 bits per
    // second, while 4,194,304 would give exactly 2 to the power 32 and is cut to 4,294,967,295
    // instead of wrapping to zero.
    s.bitrate = uint32_t(std::min<uint64_t>(uint64_t(readU32(r, record::kRateKbps)) << 10, 0xFFFFFFFFu));
    s.minQp = r[record::kMinQpP];
    s.maxQp = r[record::kMaxQpP];
    // Set even when there are no regions yet, because the core is created in EncodeFrameInit and
    // regions may be added after that.
    s.qpOffsets = true;
    return s;
}

// ---- entries common to all objects

Status queryInterface(void* context, const Guid* iid, Object** out) {
    if (const Status status = enter("QueryInterface")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto* object = static_cast<Base*>(context);
    if (!g_live.count(object) || !iid || !out) {
        return kErrorInvalidArgument;
    }
    Base* result = nullptr;
    if (object->kind == Kind::encode && *iid == kAttributesExtId) {
        result = new EncodeAttributes(static_cast<Encode*>(object));
    } else if (object->kind == Kind::frame && *iid == kAttributesId) {
        result = new FrameAttributes(static_cast<Frame*>(object));
    } else if ((object->kind == Kind::core && *iid == kCoreId) || (object->kind == Kind::encode && *iid == kEncodeId)) {
        addRef(object);
        result = object;
    } else {
        return kErrorNoInterface;
    }
    *out = &result->handle;
    return kOk;
}

// Does not go through enter, so reference counting leaves no call in the record and cannot be
// scripted to fail. Returns zero for a context that is not live.
uint32_t addRefEntry(void* context) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto* object = static_cast<Base*>(context);
    if (!g_live.count(object)) {
        return 0;
    }
    addRef(object);
    return object->refs;
}

uint32_t releaseEntry(void* context) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto* object = static_cast<Base*>(context);
    if (!g_live.count(object)) {
        return 0;
    }
    // Worked out before the release, because the object may be gone afterwards. Zero means either
    // that this was the last reference or that the context was not live.
    const uint32_t left = object->refs - 1;
    release(object);
    return left;
}

// ---- Core

Status wrapTexture(void* context, const uint8_t* description, uint64_t, Object** out) {
    if (const Status status = enter("WrapTexture")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!as<Core>(context, Kind::core) || !description || !out || readU32(description, 0) != 1) {
        return kErrorInvalidArgument;
    }
    auto* texture = reinterpret_cast<gpu::Texture2D*>(uintptr_t(readU64(description, 16)));
    if (!texture) {
        return kErrorInvalidArgument;
    }
    *out = &(new Frame(texture))->handle;
    return kOk;
}

// ---- Encode

bool validRecord(const uint8_t* r) {
    const uint32_t codec = readU32(r, record::kCodec);
    const uint32_t w = readU32(r, record::kWidth);
    const uint32_t h = readU32(r, record::kHeight);
    // Rounds up to the next multiple of 16, so 1080 becomes 1095 / 16 = 68 blocks and 1088 lines,
    // and 1920 stays 1920. The record has to carry the same rounded figures in both of its size
    // groups.
    const uint32_t aw = (w + 15) / 16 * 16;
    const uint32_t ah = (h + 15) / 16 * 16;
    auto* core = reinterpret_cast<Base*>(uintptr_t(readU64(r, record::kCore)));
    bool coreLive = false;
    // The core field holds the address of a Core's handle, not of the object behind it. It is
    // compared with the handles of live objects and never dereferenced, so a stale or random value
    // just fails to match.
    for (Base* object : g_live) {
        coreLive = coreLive || (object->kind == Kind::core && &object->handle == reinterpret_cast<Object*>(core));
    }
    return (codec == 1 || codec == 2) && w > 0 && h > 0 && readU32(r, record::kAllocWidth) == aw &&
           readU32(r, record::kAllocHeight) == ah && readU32(r, record::kWidth2) == w &&
           readU32(r, record::kHeight2) == h && readU32(r, record::kAllocWidth2) == aw &&
           readU32(r, record::kAllocHeight2) == ah && std::memcmp(r + record::kFourCc, "BGR4", 4) == 0 &&
           std::memcmp(r + record::kFourCc2, "BGR4", 4) == 0 && readU64(r, record::kDevice) != 0 && coreLive;
}

// Works once per encoder: a second call is refused because core is already set. If the core
// encoder cannot be created, core stays null and the call can be repeated with another record.
Status encodeFrameInit(void* context, const uint8_t* r) {
    if (const Status status = enter("EncodeFrameInit")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = as<Encode>(context, Kind::encode);
    if (!encode || !r || encode->core || !validRecord(r)) {
        return kErrorInvalidArgument;
    }
    std::string error;
    encode->core = CoreEncoder::create(settingsOf(r), &error);
    if (!encode->core) {
        return kErrorInvalidArgument;
    }
    // Stored only after the core accepted the settings, so the record always describes a working
    // encoder.
    std::memcpy(encode->record, r, kRecordSize);
    seam::noteQcsRecord(r, kRecordSize);
    return kOk;
}

// Codes the picture before it returns and leaves the bytes in the encoder for GetBitstream. The
// regions are read at each call, so changes to them apply from the next picture on.
Status encodeFrameExt(void* context, Object* frameObject) {
    if (const Status status = enter("EncodeFrameExt")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = as<Encode>(context, Kind::encode);
    Frame* frame = frameObject ? as<Frame>(frameObject->context, Kind::frame) : nullptr;
    if (!encode || !frame) {
        return kErrorInvalidArgument;
    }
    if (!encode->core) {
        return kErrorNotInitialized;
    }
    const CoreSettings& s = encode->core->settings();
    gpu::Texture2D* texture = frame->texture;
    // A texture larger than the coded size is accepted, a smaller one is refused because the
    // encoder would read past its rows or columns.
    if (texture->desc().width < s.width || texture->desc().height < s.height) {
        return kErrorInvalidArgument;
    }
    // The regions as offsets of 16 × 16 blocks, the first region holding a block's centre.
    const uint32_t cols = (s.width + 15) / 16;
    const uint32_t rows = (s.height + 15) / 16;
    // Left empty when there are no regions, and then a null map is passed on. Otherwise blocks
    // outside all regions get an offset of zero.
    std::vector<int8_t> map;
    if (!encode->regions.empty()) {
        map.assign(size_t(cols) * rows, 0);
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < cols; ++x) {
                // A region from 10 to 30 covers the centre of block 1, which is 24, but not those
                // of blocks 0 and 2, which are 8 and 40. Block 1 therefore gets the offset
                // although the region does not fill it.
                const uint32_t cx = x * 16 + 8;
                const uint32_t cy = y * 16 + 8;
                for (const seam::QcsRegion& region : encode->regions) {
                    if (cx >= region.left && cx < region.left + region.width && cy >= region.top &&
                        cy < region.top + region.height) {
                        // The delta is a 16-bit value and the map holds 8 bits, so it is limited
                        // before the cast: -60 becomes -51. The break then makes the region
                        // created first win where regions overlap.
                        map[size_t(y) * cols + x] = int8_t(std::clamp<int>(region.qpDelta, -51, 51));
                        break;
                    }
                }
            }
        }
    }
    const bool idr = frame->pictureType == kPictureTypeIdr;
    CodedPicture picture;
    std::string error;
    if (!encode->core->encode(texture->sliceData(0), texture->rowPitch(), idr, map.empty() ? nullptr : map.data(),
                              cols, rows, &picture, &error)) {
        return kErrorEncode;
    }
    // Counted after the encode succeeded, so a failed picture does not raise the seam's count of
    // forced IDR pictures.
    if (idr) {
        seam::noteQcsForcedIdr();
    }
    encode->pending = true;
    encode->pendingBytes = std::move(picture.bytes);
    return kOk;
}

// Hands each coded picture out once. The bytes move into a new Bitstream that holds no reference
// to the encoder and so can outlive it; calling again before the next EncodeFrameExt gives
// kErrorNoData.
Status getBitstream(void* context, Object** out) {
    if (const Status status = enter("GetBitstream")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = as<Encode>(context, Kind::encode);
    if (!encode || !out) {
        return kErrorInvalidArgument;
    }
    if (!encode->pending) {
        return kErrorNoData;
    }
    auto* bitstream = new Bitstream;
    bitstream->bytes = std::move(encode->pendingBytes);
    encode->pending = false;
    *out = &bitstream->handle;
    return kOk;
}

Status dynamicChange(void* context, const uint8_t* r) {
    if (const Status status = enter("DynamicChange")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = as<Encode>(context, Kind::encode);
    if (!encode || !r) {
        return kErrorInvalidArgument;
    }
    if (!encode->core) {
        return kErrorNotInitialized;
    }
    // Codec and size are fixed by EncodeFrameInit. What can change while encoding is the rate, the
    // frame rate and the P limits, which are the other values settingsOf reads.
    if (readU32(r, record::kCodec) != readU32(encode->record, record::kCodec) ||
        readU32(r, record::kWidth) != readU32(encode->record, record::kWidth) ||
        readU32(r, record::kHeight) != readU32(encode->record, record::kHeight)) {
        return kErrorInvalidArgument;
    }
    std::string error;
    if (!encode->core->reconfigure(settingsOf(r), &error)) {
        return kErrorInvalidArgument;
    }
    // Reached only after the reconfigure succeeded, so GetEncodeParams keeps returning the former
    // record when a change is refused.
    std::memcpy(encode->record, r, kRecordSize);
    seam::noteQcsRecord(r, kRecordSize);
    return kOk;
}

// The caller's buffer must hold kRecordSize bytes. A usual sequence is to fetch the record here,
// edit it and pass it to DynamicChange.
Status getEncodeParams(void* context, uint8_t* r) {
    if (const Status status = enter("GetEncodeParams")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = as<Encode>(context, Kind::encode);
    if (!encode || !r) {
        return kErrorInvalidArgument;
    }
    if (!encode->core) {
        return kErrorNotInitialized;
    }
    std::memcpy(r, encode->record, kRecordSize);
    return kOk;
}

// ---- Bitstream

Status readBitstream(void* context, const uint8_t** bytes, uint64_t* size) {
    if (const Status status = enter("ReadBitstream")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Bitstream* bitstream = as<Bitstream>(context, Kind::bitstream);
    if (!bitstream || !bytes || !size) {
        return kErrorInvalidArgument;
    }
    *bytes = bitstream->bytes.data();
    *size = bitstream->bytes.size();
    return kOk;
}

// ---- attributes

Status frameSetUint16(void* context, const Guid* key, uint16_t value) {
    if (const Status status = enter("SetUINT16", "frame " + std::to_string(value))) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    FrameAttributes* attributes = as<FrameAttributes>(context, Kind::frameAttributes);
    if (!attributes || !key || *key != kForcedPictureType) {
        return kErrorInvalidArgument;
    }
    // Any value is stored; EncodeFrameExt compares it with kPictureTypeIdr and treats everything
    // else as an ordinary picture.
    attributes->frame->pictureType = value;
    return kOk;
}

// EncodeAttributes and Item share one table, so the entry can be called on either. It accepts the
// region container alone, which is the Item with a negative index.
Status extSetUint16(void* context, const Guid* key, uint16_t value) {
    if (const Status status = enter("SetUINT16", std::to_string(value))) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Item* item = as<Item>(context, Kind::item);
    if (!item || !key || item->index >= 0 || *key != kRegionContainerAttribute) {
        return kErrorInvalidArgument;
    }
    item->encode->containerValue = value;
    return kOk;
}

// Sets one edge or extent of a region per call. The whole list is reported to the seam each time,
// so the seam also sees regions that are only partly filled in.
Status extSetUint32(void* context, const Guid* key, uint32_t value) {
    if (const Status status = enter("SetUINT32", std::to_string(value))) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Item* item = as<Item>(context, Kind::item);
    // The negative index of the container is refused before the cast to size_t, which would turn
    // it into a huge number.
    if (!item || !key || item->index < 0 || size_t(item->index) >= item->encode->regions.size()) {
        return kErrorInvalidArgument;
    }
    seam::QcsRegion& region = item->encode->regions[size_t(item->index)];
    if (*key == kRegionLeft) {
        region.left = value;
    } else if (*key == kRegionTop) {
        region.top = value;
    } else if (*key == kRegionWidth) {
        region.width = value;
    } else if (*key == kRegionHeight) {
        region.height = value;
    } else {
        return kErrorInvalidArgument;
    }
    seam::noteQcsRegions(item->encode->regions);
    return kOk;
}

Status extSetInt16(void* context, const Guid* key, int16_t value) {
    if (const Status status = enter("SetINT16", std::to_string(value))) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Item* item = as<Item>(context, Kind::item);
    if (!item || !key || *key != kRegionQpDelta || item->index < 0 ||
        size_t(item->index) >= item->encode->regions.size()) {
        return kErrorInvalidArgument;
    }
    item->encode->regions[size_t(item->index)].qpDelta = value;
    seam::noteQcsRegions(item->encode->regions);
    return kOk;
}

Encode* encodeOfAttributes(void* context) {
    if (EncodeAttributes* attributes = as<EncodeAttributes>(context, Kind::encodeAttributes)) {
        return attributes->encode;
    }
    return nullptr;
}

// Appends a region and returns its position. The caller then passes that index to GetItem with the
// same key to obtain an object on which the values can be set.
Status createNewItem(void* context, const Guid* key, uint32_t* index) {
    if (const Status status = enter("CreateNewItem")) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = encodeOfAttributes(context);
    if (!encode || !key || !index || *key != kRegionList) {
        return kErrorInvalidArgument;
    }
    encode->regions.push_back(seam::QcsRegion{});
    *index = uint32_t(encode->regions.size() - 1);
    seam::noteQcsRegions(encode->regions);
    return kOk;
}

// Makes a new Item on each call, each with its own reference to release. Two items with the same
// index write to the same region.
Status getItem(void* context, const Guid* key, uint32_t index, Object** out) {
    if (const Status status = enter("GetItem", std::to_string(index))) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Encode* encode = encodeOfAttributes(context);
    if (!encode || !key || !out) {
        return kErrorInvalidArgument;
    }
    if (*key == kRegionContainer && index == 0) {
        *out = &(new Item(encode, -1))->handle;
        return kOk;
    }
    if (*key == kRegionList && index < encode->regions.size()) {
        *out = &(new Item(encode, int(index)))->handle;
        return kOk;
    }
    return kErrorInvalidArgument;
}

template <typename F>
void* entryOf(F f) {
    // Converting a function pointer to void pointer is only conditionally supported by C++, but
    // POSIX platforms allow it. The caller has to cast the entry back to its exact signature.
    return reinterpret_cast<void*>(f);
}

// One table per kind of object, since the same slot means different things: slot 3 is
// EncodeFrameInit for an encoder and ReadBitstream for a bitstream. Slots not filled below stay
// null.
struct Tables {
    void* core[entry::kTableSize] = {};
    void* encode[entry::kTableSize] = {};
    void* frame[entry::kTableSize] = {};
    void* frameAttributes[entry::kTableSize] = {};
    void* bitstream[entry::kTableSize] = {};
    void* ext[entry::kTableSize] = {};
    Tables() {
        for (void** table : {core, encode, frame, frameAttributes, bitstream, ext}) {
            table[entry::kQueryInterface] = entryOf(&queryInterface);
            table[entry::kAddRef] = entryOf(&addRefEntry);
            table[entry::kRelease] = entryOf(&releaseEntry);
        }
        core[entry::kWrapTexture] = entryOf(&wrapTexture);
        encode[entry::kEncodeFrameInit] = entryOf(&encodeFrameInit);
        encode[entry::kEncodeFrameExt] = entryOf(&encodeFrameExt);
        encode[entry::kGetBitstream] = entryOf(&getBitstream);
        encode[entry::kDynamicChange] = entryOf(&dynamicChange);
        encode[entry::kGetEncodeParams] = entryOf(&getEncodeParams);
        bitstream[entry::kReadBitstream] = entryOf(&readBitstream);
        frameAttributes[entry::kSetUint16] = entryOf(&frameSetUint16);
        ext[entry::kSetUint16] = entryOf(&extSetUint16);
        ext[entry::kSetUint32] = entryOf(&extSetUint32);
        ext[entry::kSetInt16] = entryOf(&extSetInt16);
        ext[entry::kCreateNewItem] = entryOf(&createNewItem);
        ext[entry::kGetItem] = entryOf(&getItem);
    }
};

void* const* tableOf(Kind kind) {
    // Built on first use and kept until the process exits, so the table pointers stored in handles
    // stay valid for the life of the objects.
    static const Tables tables;
    switch (kind) {
    case Kind::core:
        return tables.core;
    case Kind::encode:
        return tables.encode;
    case Kind::frame:
        return tables.frame;
    case Kind::frameAttributes:
        return tables.frameAttributes;
    case Kind::bitstream:
        return tables.bitstream;
    case Kind::encodeAttributes:
    case Kind::item:
        return tables.ext;
    }
    return nullptr;
}

}  // namespace

// Needs no g_mutex, because it touches no runtime object; the seam reads the version under its own
// lock.
Status qcsGetVersion(Version* version) {
    if (const Status status = enter("qcsGetVersion")) {
        return status;
    }
    if (!version) {
        return kErrorInvalidArgument;
    }
    seam::qcsVersion(&version->major, &version->minor, &version->patch);
    return kOk;
}

Status qcsCreateInstance(uint64_t version, const Guid* iid, Object** out) {
    if (const Status status = enter("qcsCreateInstance")) {
        return status;
    }
    // Major 0 in the low half and minor 54 in the high half, which makes 0x3600000000. The value
    // is fixed here and does not follow a version set through the seam.
    if (!iid || !out || version != (uint64_t(54) << 32)) {
        return kErrorInvalidArgument;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (*iid == kCoreId) {
        *out = &(new Core)->handle;
    } else if (*iid == kEncodeId) {
        *out = &(new Encode)->handle;
    } else {
        return kErrorNoInterface;
    }
    return kOk;
}

}  // namespace gpuenc
