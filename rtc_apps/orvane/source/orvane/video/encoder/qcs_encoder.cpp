/*
 * Encodes Direct3D 11 textures that arrive as shared handles, using the QCS runtime. The
 * constructor loads the runtime; init then creates the core and encoder objects, fills the
 * configuration record and sets the regions of interest. A frame is copied out of its shared
 * texture, wrapped, encoded and handed to output_ as bytes. Parameter changes read the running
 * record, edit a few fields and write it back, while forceKeyFrame only sets a flag for a later
 * frame to pick up. Failures are logged under the class name from names_.
 */
#include "video/encoder/qcs_encoder.h"

#include <algorithm>
#include <cstring>

#include "common/time.h"
#include "log.h"
#include "video/encoder/roi_model.h"

namespace orvane {

using namespace qcsrt;

namespace {

// The value loadQCS uses for a missing library, used here when the runtime cannot be called at
// all.
constexpr int32_t kNotFound = -9;
// The low half holds 0 and the high half 54, giving 0x0000003600000000, in line with the 0.54 that
// loadQCS accepts.
constexpr uint64_t kVersion054 = uint64_t(54) << 32;  // {uint32 0, uint32 54}

int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

// Limits to the usual 0 to 51 QP scale before narrowing, so 60 becomes 51 and -3 becomes 0 instead
// of wrapping to 253.
uint8_t qpByte(int qp) {
    return uint8_t(std::clamp(qp, 0, 51));
}

}  // namespace

QcsEncoderBase::QcsEncoderBase(gpu::Device11* device, IVideoEncodedFrameHandler* handler, const Names& names)
    : device_(device), handler_(handler), names_(names) {
    const std::string cls = names_.className;
    // Takes the part after the last colon, so "a::B" gives "B" and the log name "a::B::B". Without
    // a colon, rfind gives npos, adding 1 wraps to 0, and the whole name is kept.
    const std::string fn = functionName(cls.substr(cls.rfind(':') + 1).c_str());
    if (device_) {
        device_->addRef();
        // The context comes with a reference of its own, which the destructor releases.
        device_->getImmediateContext(&immediateContext_);
    }
    const int32_t status = loadQCS(&runtime_, "QCS.dll");
    // A failed load is only logged here; init later finds no module and returns false.
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "loadQCS Failed, status: %ld", long(status));
    }
    Version version;
    const Status versionStatus = runtime_.getVersion ? runtime_.getVersion(&version) : kNotFound;
    if (versionStatus == 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogInfo, "QCS Version: %u.%u.%u", version.major, unsigned(version.minor),
                      unsigned(version.patch));
    } else {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "GetVersion Failed, status: %ld", long(versionStatus));
    }
}

QcsEncoderBase::~QcsEncoderBase() {
    // The objects go before the library is unloaded, because their function tables lead into its
    // code. The encoder goes before the core, whose address it was configured with.
    encoder_.reset();
    core_.reset();
    freeQCS(&runtime_);
    gpu::safeRelease(immediateContext_);
    gpu::safeRelease(device_);
    output_.meter.clear();
    roiRects_.clear();
}

std::string QcsEncoderBase::functionName(const char* operation) const {
    return std::string(names_.className) + "::" + operation;
}

bool QcsEncoderBase::init(const Configuration* configuration) {
    const std::string fn = functionName("init");
    if (!configuration) {
        return false;
    }
    // Target 0 fills core_ and target 1 fills encoder_. Status starts at kNotFound, so a runtime
    // that is not loaded takes the same failure path as a refused call.
    for (auto [target, id] : {std::pair<int, const Guid*>{0, &kCoreId}, std::pair<int, const Guid*>{1, &kEncodeId}}) {
        Status status = kNotFound;
        Object* object = nullptr;
        if (runtime_.module && runtime_.createInstance) {
            status = runtime_.createInstance(kVersion054, id, &object);
        }
        if (status != 0) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "CreateInstance Failed, status: %ld", long(status));
            return false;
        }
        if (target == 0) {
            core_.attach(object);
        } else {
            encoder_.attach(object);
        }
    }
    const uint32_t w = configuration->width;
    const uint32_t h = configuration->height;
    // Rounds up to a multiple of 16: a height of 1080 gives 1095 / 16 = 68, times 16 = 1088, while
    // a width of 1920 stays as it is.
    const uint32_t aw = (w + 15) / 16 * 16;
    const uint32_t ah = (h + 15) / 16 * 16;
    // Filled by byte offset because fields such as the one at 22 are not aligned, which an
    // ordinary struct would pad. Bytes not written below stay zero.
    uint8_t r[kRecordSize] = {};
    writeU32(r, 0, names_.codec);
    // The shift divides by 1024, so 5000000 becomes 4882 and anything under 1024 becomes 0.
    writeU32(r, 4, configuration->bitrate >> 10);
    writeU32(r, 8, 2);
    writeU32(r, 22, 4);
    writeU32(r, 26, 65535);
    writeU32(r, 30, configuration->frameRate);
    writeU32(r, 34, 107528);
    writeU32(r, 38, 3);
    writeU32(r, 52, 1);
    writeU16(r, 56, 1);
    std::memcpy(r + 58, "BGR4", 4);
    writeU32(r, 62, aw);
    writeU32(r, 66, ah);
    writeU32(r, 78, w);
    writeU32(r, 82, h);
    writeU32(r, 86, names_.profile);
    writeU32(r, 90, 1);
    writeU32(r, 94, 3);
    // Device and core go in as bare addresses without an added reference, so both must outlive the
    // encoder object.
    writeU64(r, 110, uint64_t(uintptr_t(device_)));
    writeU64(r, 226, uint64_t(uintptr_t(core_.object())));
    // Repeats the format, aligned size and true size 176 bytes further on: offsets 58, 62, 66, 78
    // and 82 become 234, 238, 242, 254 and 258.
    std::memcpy(r + 234, "BGR4", 4);
    writeU32(r, 238, aw);
    writeU32(r, 242, ah);
    writeU32(r, 254, w);
    writeU32(r, 258, h);
    writeU32(r, 262, 2);
    writeU16(r, 290, names_.tail);
    initRoiModel(*configuration);
    qcs::SmartPtr<qcs::AttributesExt> attributes;
    Object* object = nullptr;
    Status status = encoder_->QueryInterface(kAttributesExtId, &object);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "QueryInterface Failed, status: %ld", long(status));
        return false;
    }
    attributes.attach(object);
    // Regions are set before EncodeFrameInit, so they are in place when the encoder starts. A
    // refusal is logged by applyRoi and does not stop init.
    applyRoi(attributes);
    status = encoder_->EncodeFrameInit(r);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "EncodeFrameInit Failed, status: %ld", long(status));
        return false;
    }
    ORVANE_LOG_AS(fn.c_str(), kLogInfo, "QCS Encoder Init Success");
    return true;
}

void QcsEncoderBase::initRoiModel(const Configuration& configuration) {
    const std::string fn = functionName("initRoiModel");
    // init runs again on a restart, and without this the regions would be added a second time.
    roiRects_.clear();
    if (kRoiModel.regions.empty()) {
        ORVANE_LOG_AS(fn.c_str(), kLogWarning, "Failed to get veyra ROI model");
        return;
    }
    const auto w = float(configuration.width);
    const auto h = float(configuration.height);
    for (const RoiRegion& region : kRoiModel.regions) {
        RoiRect rect;
        // The model gives edges as fractions of the picture, and the casts drop the remainder. At
        // width 1920, left 0.25 and right 0.75 give a left of 480 and a width of 960.
        rect.left = int32_t(region.left * w);
        rect.top = int32_t(region.top * h);
        rect.width = int32_t((region.right - region.left) * w);
        rect.height = int32_t((region.bottom - region.top) * h);
        rect.qpDelta = region.qpDelta;
        roiRects_.push_back(rect);
    }
    ORVANE_LOG_AS(fn.c_str(), kLogInfo, "Init ROI model success");
}

// Sets one attribute on the region container, then creates a list item for each rectangle in
// roiRects_. The first failure ends the work, and items created before it are not taken back.
bool QcsEncoderBase::applyRoi(qcs::SmartPtr<qcs::AttributesExt>& attributes) {
    const std::string fn = functionName("applyRoi");
    Object* object = nullptr;
    Status status = attributes->GetItem(kRegionContainer, 0, &object);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "GetItem Failed, status: %ld", long(status));
        return false;
    }
    qcs::SmartPtr<qcs::AttributesExt> container;
    container.attach(object);
    status = container->SetUINT16(kRegionContainerAttribute, 2);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "SetUINT16 Failed, status: %ld", long(status));
        return false;
    }
    for (const RoiRect& rect : roiRects_) {
        uint32_t index = 0;
        status = attributes->CreateNewItem(kRegionList, &index);
        if (status != 0) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "CreateNewItem Failed, status: %ld", long(status));
            return false;
        }
        object = nullptr;
        // CreateNewItem yields only an index, so the item is fetched as an object before its
        // attributes can be set.
        status = attributes->GetItem(kRegionList, index, &object);
        if (status != 0) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "GetItem Failed, status: %ld", long(status));
            return false;
        }
        qcs::SmartPtr<qcs::AttributesExt> item;
        item.attach(object);
        for (auto [key, value] : {std::pair<const Guid*, int32_t>{&kRegionLeft, rect.left},
                                  std::pair<const Guid*, int32_t>{&kRegionTop, rect.top},
                                  std::pair<const Guid*, int32_t>{&kRegionWidth, rect.width},
                                  std::pair<const Guid*, int32_t>{&kRegionHeight, rect.height}}) {
            status = item->SetUINT32(*key, uint32_t(value));
            if (status != 0) {
                ORVANE_LOG_AS(fn.c_str(), kLogError, "SetUINT32 Failed, status: %ld", long(status));
                return false;
            }
        }
        // Goes through the signed entry so that a negative delta keeps its sign.
        status = item->SetINT16(kRegionQpDelta, rect.qpDelta);
        if (status != 0) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "SetINT16 Failed, status: %ld", long(status));
            return false;
        }
    }
    return true;
}

// Rebuilds only the two runtime objects; the library and the device stay. If the encoder cannot be
// created, encoder_ stays empty and later frames and parameter changes return -1.
int QcsEncoderBase::restartEncoder(const Configuration* configuration) {
    encoder_.reset();
    core_.reset();
    return init(configuration) ? 0 : -1;
}

// Several requests before the next frame merge into one key frame, since this is a flag and not a
// count.
void QcsEncoderBase::forceKeyFrame() {
    keyFrameRequested_.store(1);
}

// Starts from the encoder's current record so that fields the change does not touch keep their
// values; a zeroed record would reset them. Returns -1 before init has created the encoder.
template <typename Change>
int QcsEncoderBase::updateParams(const char* operation, Change&& change) {
    const std::string fn = functionName(operation);
    if (!encoder_) {
        return -1;
    }
    uint8_t r[kRecordSize] = {};
    Status status = encoder_->GetEncodeParams(r);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "GetEncodeParams Failed, status: %ld", long(status));
        return -1;
    }
    change(r);
    status = encoder_->DynamicChange(r);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "DynamicChange Failed, status: %ld", long(status));
        return -1;
    }
    return 0;
}

int QcsEncoderBase::setBitrate(uint32_t bitrate) {
    // Zero means no change and counts as success, so a rate of 0 is not sent on.
    if (bitrate == 0) {
        return 0;
    }
    // Same unit as in init: 2000000 >> 10 gives 1953.
    return updateParams("setBitrate", [&](uint8_t* r) { writeU32(r, record::kRateKbps, bitrate >> 10); });
}

int QcsEncoderBase::setFrameRate(int frameRate) {
    return updateParams("setFrameRate", [&](uint8_t* r) { writeU32(r, record::kFrameRate, uint32_t(frameRate)); });
}

// The arguments run P, B, intra. Each value takes a single byte of the record and is limited by
// qpByte first.
int QcsEncoderBase::setMaxQp(int interP, int interB, int intra) {
    return updateParams("setMaxQp", [&](uint8_t* r) {
        r[record::kMaxQpIntra] = qpByte(intra);
        r[record::kMaxQpP] = qpByte(interP);
        r[record::kMaxQpB] = qpByte(interB);
    });
}

int QcsEncoderBase::setMinQp(int interP, int interB, int intra) {
    return updateParams("setMinQp", [&](uint8_t* r) {
        r[record::kMinQpIntra] = qpByte(intra);
        r[record::kMinQpP] = qpByte(interP);
        r[record::kMinQpB] = qpByte(interB);
    });
}

// The first source that is set decides, in the order texture, shared handle, shared name. Only a
// shared handle is encoded, so a frame carrying both a texture and a handle is refused.
int QcsEncoderBase::encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) {
    if (in.texture) {
        ORVANE_LOG_AS(functionName("encodeTexture").c_str(), kLogError, "Not implemented");
        return -1;
    }
    if (in.sharedHandle != 0) {
        return encodeSharedHandle(in, out);
    }
    if (!in.sharedName.empty()) {
        ORVANE_LOG_AS(functionName("encodeSharedHandleByName").c_str(), kLogError, "Not implemented");
        return -1;
    }
    ORVANE_LOG_AS(functionName("encodeFrame").c_str(), kLogError, "invalid input frame, ignore");
    return -1;
}

int QcsEncoderBase::encodeSharedHandle(const RawVideoFrame& in, EncodedVideoFrame& out) {
    const std::string fn = functionName("encodeSharedHandle");
    // Taken before the wait for the shared texture, so the time passed to deliver precedes the
    // lock, the copy and the encoding.
    const int64_t now = nowUs();
    if (!device_ || !core_ || !encoder_) {
        return -1;
    }
    SharedTextureLock shared(device_, in, 0, nullptr);
    if (!shared.acquiredOrWarn(fn.c_str(), names_.mutexTag)) {
        return -1;
    }
    gpu::Texture2DDesc desc;
    shared.texture()->getDesc(&desc);
    // The copy keeps the size and format of the source but not its sharing flags, so it is an
    // ordinary texture of this device.
    desc.miscFlags = 0;
    gpu::Texture2D* copy = nullptr;
    const gpu::HResult created = device_->createTexture2D(&desc, nullptr, &copy);
    if (gpu::failed(created) || !copy) {
        shared.release();
        ORVANE_LOG_AS(fn.c_str(), kLogError, "CreateTexture2D Failed, hr: 0x%08lx", hrValue(created));
        return -1;
    }
    immediateContext_->copyResource(copy, shared.texture());
    // The lock is held only for the copy, so the producer can go on to its next picture while this
    // one is encoded.
    shared.release();

    uint8_t description[kFrameDescriptionSize] = {};
    writeU32(description, 0, 1);
    writeU64(description, 16, uint64_t(uintptr_t(copy)));
    Object* object = nullptr;
    // From here on each exit has to release copy by hand, while the frame, attributes and
    // bitstream are released by their SmartPtr.
    Status status = core_->WrapTexture(description, 0, &object);
    if (status != 0) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "WrapTexture Failed, status: %ld", long(status));
        copy->release();
        return -1;
    }
    qcs::SmartPtr<qcs::Frame> frame;
    frame.attach(object);
    if (keyFrameRequested_.load()) {
        ORVANE_LOG_AS(fn.c_str(), kLogInfo, "generate key frame");
        object = nullptr;
        // The key frame is requested on this one frame through its attributes, leaving the
        // encoder's configuration alone.
        status = frame->QueryInterface(kAttributesId, &object);
        if (status != 0) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "QueryInterface Failed, status: %ld", long(status));
            copy->release();
            return -1;
        }
        qcs::SmartPtr<qcs::Attributes> attributes;
        attributes.attach(object);
        status = attributes->SetUINT16(kForcedPictureType, kPictureTypeIdr);
        if (status != 0) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "SetUINT16 Failed, status: %ld", long(status));
            copy->release();
            return -1;
        }
        // Cleared only once the frame has accepted the picture type, so a failure above keeps the
        // request for the next frame.
        keyFrameRequested_.exchange(0);
    }
    const char* failure = nullptr;
    qcs::SmartPtr<qcs::Bitstream> bitstream;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    // The steps only note which message applies, so the copy is released in one place before the
    // failure is logged.
    if ((status = encoder_->EncodeFrameExt(frame.object())) != 0) {
        failure = "EncodeFrameExt Failed, status: %ld";
    } else {
        object = nullptr;
        if ((status = encoder_->GetBitstream(&object)) != 0) {
            failure = "GetBitstream Failed, status: %ld";
        } else {
            bitstream.attach(object);
            if ((status = bitstream->ReadBitstream(&bytes, &size)) != 0) {
                failure = "ReadBitstream Failed, status: %ld";
            }
        }
    }
    copy->release();
    if (failure) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, failure, long(status));
        return -1;
    }
    // The bytes are copied into a vector here, while bitstream still holds the object they were
    // read from.
    output_.deliver(in, std::vector<uint8_t>(bytes, bytes + size), now, fn.c_str(), out);
    return 0;
}

// Locks the shared texture without copying it and lets go at the end of the scope, so the producer
// gets its texture back although nothing is encoded. A frame with neither handle nor name has
// nothing to give back and counts as success.
int QcsEncoderBase::dropFrameBySharedHandle(const RawVideoFrame& in) {
    const std::string fn = functionName("dropFrameBySharedHandle");
    if (in.sharedHandle == 0) {
        if (!in.sharedName.empty()) {
            ORVANE_LOG_AS(functionName("dropFrameBySharedName").c_str(), kLogError, "Not implemented");
            return -1;
        }
        return 0;
    }
    SharedTextureLock shared(device_, in, 0, nullptr);
    if (!shared.acquiredOrWarn(fn.c_str(), names_.mutexTag)) {
        return -1;
    }
    return 0;
}

}  // namespace orvane
