// The NVENC runtime: sessions on a device, registered textures, bitstream buffers and completion
// events, with pictures coded by the core encoder.

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gpu/d3d11.h"
#include "gpu/texture.h"
#include "gpuenc/encoder_core.h"
#include "gpuenc/event.h"
#include "gpuenc/runtimes.h"
#include "gpuenc/seam.h"

namespace gpuenc {

using namespace nvenc;

namespace {

// A texture known to one session. Its address serves as both the registered handle and the mapped
// handle, so mapping creates no second object.
struct Registration {
    gpu::Texture2D* texture = nullptr;  // one reference while registered
    NV_ENC_BUFFER_FORMAT format = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    bool mapped = false;
};

// One output buffer, which goes round a cycle: encodePicture fills it, lockBitstream exposes it,
// unlockBitstream marks it empty again. The fields after the flags describe the picture held, and
// are handed out by lockBitstream.
struct Bitstream {
    std::vector<uint8_t> bytes;
    bool filled = false;
    bool locked = false;
    NV_ENC_PIC_TYPE type = NV_ENC_PIC_TYPE_UNKNOWN;
    uint32_t averageQp = 0;
    uint32_t satd = 0;
    uint32_t frameIdx = 0;
    uint64_t timeStamp = 0;
};

// Everything behind one session handle. The session owns its registrations and bitstreams and
// frees what is left of them in destroyEncoder. The events belong to the caller and are only
// remembered here.
struct SessionState {
    // One reference, taken in openEncodeSessionEx and given back in destroyEncoder.
    gpu::Device11* device = nullptr;
    bool initialized = false;
    NV_ENC_INITIALIZE_PARAMS params;
    // The session's own copy. Once initialized, params.encodeConfig points here and not at the
    // caller's memory.
    NV_ENC_CONFIG config;
    std::unique_ptr<CoreEncoder> core;
    std::set<Registration*> registrations;
    std::set<Bitstream*> bitstreams;
    std::set<Event*> events;
};

// The sessions alive, so that a handle is checked before it is used.
std::mutex g_mutex;
// Guarded by g_mutex, as is the state of each session in it. Calls hold that one lock while they
// work, so calls on different sessions also wait for each other.
std::set<SessionState*> g_sessions;

std::string hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

bool isCodec(const Guid& guid) {
    return guid == NV_ENC_CODEC_H264_GUID || guid == NV_ENC_CODEC_HEVC_GUID;
}

// Records the call and gives its scripted answer, if any.
int enter(const char* function, const std::string& detail = std::string()) {
    // Recorded before the script is asked, so a call that is made to fail still shows up in the
    // record.
    seam::record("nvenc", function, detail);
    // Zero means carry on. Callers return any other value at once as their status, before they
    // look at their arguments or change anything.
    return seam::scripted(function);
}

// Only compares the address with the live sessions and does not read through it, so a stale or
// null handle gives nullptr. The caller must hold g_mutex, and keep it for as long as it uses the
// result.
SessionState* sessionOf(Session session) {
    auto* state = static_cast<SessionState*>(session);
    return g_sessions.count(state) ? state : nullptr;
}

// The core's settings from the session's parameters.
CoreSettings coreSettingsOf(const NV_ENC_INITIALIZE_PARAMS& params, const NV_ENC_CONFIG& config) {
    CoreSettings s;
    // Callers have already passed the GUID through isCodec, or matched it to the session's, so
    // whatever is not HEVC is H.264.
    s.codec = params.encodeGUID == NV_ENC_CODEC_HEVC_GUID ? Codec::h265 : Codec::h264;
    s.width = params.encodeWidth;
    s.height = params.encodeHeight;
    s.fpsNum = params.frameRateNum;
    // A missing denominator counts as 1, so 60/0 is taken as 60 frames a second. A zero numerator
    // is refused by the callers.
    s.fpsDen = params.frameRateDen == 0 ? 1 : params.frameRateDen;
    const NV_ENC_RC_PARAMS& rc = config.rcParams;
    s.constQp = rc.rateControlMode == NV_ENC_PARAMS_RC_CONSTQP;
    // Just the P-picture value is read from each QP triple, here and for the two limits below.
    s.qp = rc.constQP.qpInterP;
    // An average rate of zero falls back to 8,000,000, which is not the 5,000,000 that
    // presetConfig hands out.
    s.bitrate = rc.averageBitRate != 0 ? rc.averageBitRate : 8000000;
    s.maxBitrate = rc.maxBitRate;
    s.vbvBuffer = rc.vbvBufferSize;
    // The limits count only when their enable flag is set. Otherwise 0 is passed, whatever the
    // caller left in the field.
    s.minQp = rc.enableMinQP ? rc.minQP.qpInterP : 0;
    s.maxQp = rc.enableMaxQP ? rc.maxQP.qpInterP : 0;
    s.qpOffsets = rc.qpMapMode == NV_ENC_QP_MAP_DELTA;
    return s;
}

// Creates a session and publishes it in g_sessions, where sessionOf finds it for later calls. It
// can be built without the lock because no other thread can know its address yet.
NVENCSTATUS openEncodeSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, Session* session) {
    if (const int status = enter("nvEncOpenEncodeSessionEx")) {
        return NVENCSTATUS(status);
    }
    if (!params || !session) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER || params->apiVersion != NVENCAPI_VERSION) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    if (!params->device || params->deviceType != NV_ENC_DEVICE_TYPE_DIRECTX) {
        return NV_ENC_ERR_INVALID_DEVICE;
    }
    auto* state = new SessionState;
    state->device = static_cast<gpu::Device11*>(params->device);
    // Keeps the device alive even if the caller lets go of it before the session ends.
    state->device->addRef();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sessions.insert(state);
    // Balanced by the -1 in destroyEncoder.
    seam::noteRuntimeObjects(1);
    *session = state;
    return NV_ENC_SUCCESS;
}

// Both codecs get the same answers: 1 for asynchronous encoding and 0 for every other capability.
// Zero therefore also stands for capabilities this runtime does not know, which are not reported
// as errors.
NVENCSTATUS getEncodeCaps(Session session, Guid codec, NV_ENC_CAPS_PARAM* caps, int* value) {
    if (const int status = enter("nvEncGetEncodeCaps")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!sessionOf(session)) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (!caps || !value) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (caps->version != NV_ENC_CAPS_PARAM_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    if (!isCodec(codec)) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    *value = caps->capsToQuery == NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT ? 1 : 0;
    return NV_ENC_SUCCESS;
}

// Shared body of the two preset calls. The name is passed in so that each is recorded and scripted
// under its own name.
NVENCSTATUS presetConfig(const char* function, Session session, Guid codec, Guid preset, NV_ENC_PRESET_CONFIG* out) {
    if (const int status = enter(function)) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!sessionOf(session) || !out) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    // The caller must set both versions beforehand, on the outer structure and on the
    // configuration nested in it.
    if (out->version != NV_ENC_PRESET_CONFIG_VER || out->presetCfg.version != NV_ENC_CONFIG_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    if (!isCodec(codec) || preset != NV_ENC_PRESET_P4_GUID) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    // P4 with ultra-low-latency tuning: an endless group of pictures, P pictures only, CBR.
    NV_ENC_CONFIG& config = out->presetCfg;
    // Wipes everything the caller had in the configuration, including the version just checked,
    // which is why the version is written back next.
    config = NV_ENC_CONFIG{};
    config.version = NV_ENC_CONFIG_VER;
    config.gopLength = NVENC_INFINITE_GOPLENGTH;
    config.frameIntervalP = 1;
    config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR;
    config.rcParams.averageBitRate = 5000000;
    config.rcParams.maxBitRate = 5000000;
    // Both codecs' settings are filled, whichever codec was asked for.
    config.encodeCodecConfig.h264Config.idrPeriod = NVENC_INFINITE_GOPLENGTH;
    config.encodeCodecConfig.hevcConfig.idrPeriod = NVENC_INFINITE_GOPLENGTH;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS getEncodePresetConfig(Session session, Guid codec, Guid preset, NV_ENC_PRESET_CONFIG* out) {
    return presetConfig("nvEncGetEncodePresetConfig", session, codec, preset, out);
}

// The tuning argument is accepted but not read: every tuning gets the same configuration as the
// older call.
NVENCSTATUS getEncodePresetConfigEx(Session session, Guid codec, Guid preset, NV_ENC_TUNING_INFO,
                                    NV_ENC_PRESET_CONFIG* out) {
    return presetConfig("nvEncGetEncodePresetConfigEx", session, codec, preset, out);
}

// Builds the core encoder and stores the session's own copy of the parameters. It succeeds once
// per session; later changes go through reconfigureEncoder.
NVENCSTATUS initializeEncoder(Session session, NV_ENC_INITIALIZE_PARAMS* params) {
    if (const int status = enter("nvEncInitializeEncoder")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params || !params->encodeConfig) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_INITIALIZE_PARAMS_VER || params->encodeConfig->version != NV_ENC_CONFIG_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    if (state->initialized) {
        return NV_ENC_ERR_INVALID_CALL;
    }
    if (!isCodec(params->encodeGUID) || params->frameRateNum == 0) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    std::string error;
    // Held in a local until it is known to be good, so a refused configuration leaves the session
    // uninitialized and the caller may try again. The error text stays here; the caller sees just
    // the status.
    std::unique_ptr<CoreEncoder> core = CoreEncoder::create(coreSettingsOf(*params, *params->encodeConfig), &error);
    if (!core) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    state->core = std::move(core);
    state->params = *params;
    state->config = *params->encodeConfig;
    // The copied structure still points at the caller's configuration, which may be gone after
    // this call. It must be turned to the session's copy.
    state->params.encodeConfig = &state->config;
    // Without a stated maximum the first size becomes the ceiling: starting at 1920x1080 with a
    // maximum width of 0 means reconfigureEncoder will later refuse anything larger than
    // 1920x1080.
    if (state->params.maxEncodeWidth == 0) {
        state->params.maxEncodeWidth = params->encodeWidth;
        state->params.maxEncodeHeight = params->encodeHeight;
    }
    state->initialized = true;
    seam::noteNvencSettings(state->params, state->config);
    return NV_ENC_SUCCESS;
}

// Shared body for registering and unregistering. Registering the same event twice is harmless,
// since the set keeps one entry, and a single unregister then removes it. Unregistering an unknown
// event is an error.
NVENCSTATUS eventCall(const char* function, Session session, NV_ENC_EVENT_PARAMS* params, bool add) {
    if (const int status = enter(function)) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params || !params->completionEvent) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_EVENT_PARAMS_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    auto* event = static_cast<Event*>(params->completionEvent);
    if (add) {
        state->events.insert(event);
    } else if (state->events.erase(event) == 0) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    return NV_ENC_SUCCESS;
}

NVENCSTATUS registerAsyncEvent(Session session, NV_ENC_EVENT_PARAMS* params) {
    return eventCall("nvEncRegisterAsyncEvent", session, params, true);
}

NVENCSTATUS unregisterAsyncEvent(Session session, NV_ENC_EVENT_PARAMS* params) {
    return eventCall("nvEncUnregisterAsyncEvent", session, params, false);
}

NVENCSTATUS createBitstreamBuffer(Session session, NV_ENC_CREATE_BITSTREAM_BUFFER* params) {
    if (const int status = enter("nvEncCreateBitstreamBuffer")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_CREATE_BITSTREAM_BUFFER_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    // Starts empty with no fixed capacity; encodePicture moves in bytes of whatever size the
    // picture needs. The session owns it until destroyBitstreamBuffer or destroyEncoder.
    auto* bitstream = new Bitstream;
    state->bitstreams.insert(bitstream);
    params->bitstreamBuffer = bitstream;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS destroyBitstreamBuffer(Session session, NV_ENC_OUTPUT_PTR buffer) {
    if (const int status = enter("nvEncDestroyBitstreamBuffer")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    auto* bitstream = static_cast<Bitstream*>(buffer);
    // The erase both checks the handle and retires it. It compares addresses alone, so a second
    // destroy of the same buffer is refused instead of freeing it twice.
    if (!state || state->bitstreams.erase(bitstream) == 0) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    delete bitstream;
    return NV_ENC_SUCCESS;
}

// Sessions that only estimate motion are not offered.
NVENCSTATUS createMvBuffer(Session, void*) {
    if (const int status = enter("nvEncCreateMVBuffer")) {
        return NVENCSTATUS(status);
    }
    return NV_ENC_ERR_UNSUPPORTED_PARAM;
}

// createMvBuffer hands out no buffers, so no pointer given here can be a valid one.
NVENCSTATUS destroyMvBuffer(Session, NV_ENC_OUTPUT_PTR) {
    if (const int status = enter("nvEncDestroyMVBuffer")) {
        return NVENCSTATUS(status);
    }
    return NV_ENC_ERR_INVALID_PTR;
}

NVENCSTATUS registerResource(Session session, NV_ENC_REGISTER_RESOURCE* params) {
    // This runs before the null check below, so params has to be tested here as well.
    if (const int status = enter("nvEncRegisterResource", params ? hex(params->resourceToRegister) : "")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params || !params->resourceToRegister) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_REGISTER_RESOURCE_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    auto* texture = static_cast<gpu::Texture2D*>(params->resourceToRegister);
    const gpu::Texture2DDesc& desc = texture->desc();
    // An ARGB registration may sit on either of two 8-bit four-channel layouts. NV12 can be
    // registered and mapped too, but encodePicture accepts ARGB alone.
    const bool fits = (params->bufferFormat == NV_ENC_BUFFER_FORMAT_ARGB &&
                       (desc.format == gpu::Format::b8g8r8a8Unorm || desc.format == gpu::Format::r8g8b8a8Unorm)) ||
                      (params->bufferFormat == NV_ENC_BUFFER_FORMAT_NV12 && desc.format == gpu::Format::nv12);
    // The registered size may be smaller than the texture but not larger: 1920x1080 fits a
    // 1920x1088 texture, while a 1280x720 texture is refused.
    if (params->resourceType != NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX || !fits || params->width > desc.width ||
        params->height > desc.height) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    auto* registration = new Registration;
    registration->texture = texture;
    registration->format = params->bufferFormat;
    // The reference keeps the texture alive while registered. unregisterResource gives it back, or
    // destroyEncoder if the caller never unregisters.
    texture->addRef();
    state->registrations.insert(registration);
    params->registeredResource = registration;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unregisterResource(Session session, NV_ENC_REGISTERED_PTR resource) {
    if (const int status = enter("nvEncUnregisterResource")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    auto* registration = static_cast<Registration*>(resource);
    // Removing the entry first proves that the pointer is one of this session's registrations;
    // only then is it safe to read through it below.
    if (!state || state->registrations.erase(registration) == 0) {
        return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    }
    registration->texture->release();
    delete registration;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS mapInputResource(Session session, NV_ENC_MAP_INPUT_RESOURCE* params) {
    if (const int status = enter("nvEncMapInputResource")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_MAP_INPUT_RESOURCE_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    auto* registration = static_cast<Registration*>(params->registeredResource);
    // Must come before any use of registration, which is still an unchecked pointer from the
    // caller.
    if (!state->registrations.count(registration)) {
        return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    }
    // A registration can be mapped once at a time, and needs an unmap before the next map.
    if (registration->mapped) {
        return NV_ENC_ERR_MAP_FAILED;
    }
    registration->mapped = true;
    // Nothing is copied: the mapped handle is the registration itself, and encodePicture later
    // reads the texture directly.
    params->mappedResource = registration;
    params->mappedBufferFmt = registration->format;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unmapInputResource(Session session, NV_ENC_INPUT_PTR mapped) {
    if (const int status = enter("nvEncUnmapInputResource")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    auto* registration = static_cast<Registration*>(mapped);
    // The order of the tests matters: membership is proved before the mapped flag is read through
    // the pointer.
    if (!state || !state->registrations.count(registration) || !registration->mapped) {
        return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
    }
    registration->mapped = false;
    return NV_ENC_SUCCESS;
}

// Codes one picture synchronously: by the time it returns, the output buffer is filled and the
// event, if any, has normally been set. Every check comes before the encode, so a refused call
// leaves the output buffer as it was.
NVENCSTATUS encodePicture(Session session, NV_ENC_PIC_PARAMS* params) {
    if (const int status = enter("nvEncEncodePicture", params ? std::to_string(params->encodePicFlags) : "")) {
        return NVENCSTATUS(status);
    }
    // Declared outside the block so that the event can be set after the lock is released.
    Event* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        SessionState* state = sessionOf(session);
        if (!state || !params) {
            return NV_ENC_ERR_INVALID_PTR;
        }
        if (params->version != NV_ENC_PIC_PARAMS_VER) {
            return NV_ENC_ERR_INVALID_VERSION;
        }
        if (!state->initialized) {
            return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
        }
        // The event is optional, but one that is given must have been registered with this
        // session.
        if (params->completionEvent && !state->events.count(static_cast<Event*>(params->completionEvent))) {
            return NV_ENC_ERR_INVALID_PARAM;
        }
        done = static_cast<Event*>(params->completionEvent);
        // Handled before the buffers are looked at, so an end-of-stream call needs neither input
        // nor output.
        if (params->encodePicFlags & NV_ENC_PIC_FLAG_EOS) {
            // Nothing is held back, so the end of the stream has nothing left to give.
            if (done) {
                done->set();
            }
            return NV_ENC_SUCCESS;
        }
        auto* registration = static_cast<Registration*>(params->inputBuffer);
        auto* bitstream = static_cast<Bitstream*>(params->outputBitstream);
        if (!state->registrations.count(registration) || !registration->mapped) {
            return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
        }
        // A locked buffer is refused because the caller holds a pointer into its bytes, which the
        // encode would replace. A filled buffer that was never locked is accepted, and its picture
        // is overwritten.
        if (!state->bitstreams.count(bitstream) || bitstream->locked) {
            return NV_ENC_ERR_INVALID_PARAM;
        }
        const CoreSettings& settings = state->core->settings();
        gpu::Texture2D* texture = registration->texture;
        // The picture size must equal the core's current size, so after a reconfigure callers must
        // send the new one. The texture itself may be larger.
        if (registration->format != NV_ENC_BUFFER_FORMAT_ARGB || params->bufferFmt != NV_ENC_BUFFER_FORMAT_ARGB ||
            params->inputWidth != settings.width || params->inputHeight != settings.height ||
            texture->desc().width < settings.width || texture->desc().height < settings.height) {
            return NV_ENC_ERR_INVALID_PARAM;
        }
        // The QP map has one entry per block, rounded up at the edges. For 1920x1080, H.264 has
        // 120 columns and (1080 + 15) / 16 = 68 rows, 8160 entries; HEVC has 60 by 34, 2040
        // entries.
        const uint32_t block = settings.codec == Codec::h264 ? 16 : 32;
        const uint32_t cols = (settings.width + block - 1) / block;
        const uint32_t rows = (settings.height + block - 1) / block;
        // The map is optional, and its size matters only when it is present. A map with more
        // entries than needed is accepted.
        if (params->qpDeltaMap && params->qpDeltaMapSize < cols * rows) {
            return NV_ENC_ERR_INVALID_PARAM;
        }
        seam::noteNvencQpMap(params->qpDeltaMap, cols, rows);
        CodedPicture picture;
        std::string error;
        // Either flag asks for an IDR picture; a plain intra picture is not told apart.
        const bool idr = (params->encodePicFlags & (NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_FORCEINTRA)) != 0;
        // On failure the function returns without setting the event, so the caller must go by the
        // status and not wait.
        if (!state->core->encode(texture->sliceData(0), texture->rowPitch(), idr, params->qpDeltaMap, cols, rows,
                                 &picture, &error)) {
            return NV_ENC_ERR_GENERIC;
        }
        bitstream->bytes = std::move(picture.bytes);
        // Taken from what the core produced, not from what was asked for.
        bitstream->type = picture.idr ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P;
        bitstream->averageQp = picture.averageQp;
        bitstream->satd = picture.satd;
        bitstream->frameIdx = params->frameIdx;
        bitstream->timeStamp = params->inputTimeStamp;
        bitstream->filled = true;
    }
    // Set only after the buffer is marked filled and the lock released, so a woken thread can go
    // straight to lockBitstream. When completion is scripted never to come, the picture is still
    // coded and just the signal is withheld.
    if (done && !seam::completionNeverComes()) {
        done->set();
    }
    return NV_ENC_SUCCESS;
}

NVENCSTATUS lockBitstream(Session session, NV_ENC_LOCK_BITSTREAM* params) {
    if (const int status = enter("nvEncLockBitstream")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (params->version != NV_ENC_LOCK_BITSTREAM_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    auto* bitstream = static_cast<Bitstream*>(params->outputBitstream);
    // A buffer with no picture in it cannot be locked, nor can one already locked.
    if (!state->bitstreams.count(bitstream) || bitstream->locked || !bitstream->filled) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    bitstream->locked = true;
    // Points into the buffer's own storage without copying. encodePicture leaves a locked buffer
    // alone, so further encodes do not disturb these bytes before unlockBitstream.
    params->bitstreamBufferPtr = bitstream->bytes.data();
    params->bitstreamSizeInBytes = uint32_t(bitstream->bytes.size());
    params->pictureType = bitstream->type;
    params->frameAvgQP = bitstream->averageQp;
    params->frameSatd = bitstream->satd;
    params->frameIdx = bitstream->frameIdx;
    params->outputTimeStamp = bitstream->timeStamp;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS unlockBitstream(Session session, NV_ENC_OUTPUT_PTR buffer) {
    if (const int status = enter("nvEncUnlockBitstream")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    auto* bitstream = static_cast<Bitstream*>(buffer);
    if (!state || !state->bitstreams.count(bitstream) || !bitstream->locked) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    bitstream->locked = false;
    // Unlocking uses up the picture: locking again before another encode fails with
    // NV_ENC_ERR_INVALID_PARAM.
    bitstream->filled = false;
    return NV_ENC_SUCCESS;
}

// Changes the settings of a running session without touching its buffers, registrations or events.
NVENCSTATUS reconfigureEncoder(Session session, NV_ENC_RECONFIGURE_PARAMS* params) {
    if (const int status = enter("nvEncReconfigureEncoder")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state || !params || !params->reInitEncodeParams.encodeConfig) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    const NV_ENC_INITIALIZE_PARAMS& next = params->reInitEncodeParams;
    if (params->version != NV_ENC_RECONFIGURE_PARAMS_VER || next.version != NV_ENC_INITIALIZE_PARAMS_VER ||
        next.encodeConfig->version != NV_ENC_CONFIG_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    if (!state->initialized) {
        return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    }
    // The codec is fixed for the session's life and the size is bounded by the maximum kept since
    // initialization. With a maximum of 1920x1080, going to 1280x720 and back is allowed, but
    // 2560x1440 is not.
    if (next.encodeGUID != state->params.encodeGUID || next.encodeWidth > state->params.maxEncodeWidth ||
        next.encodeHeight > state->params.maxEncodeHeight || next.frameRateNum == 0) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    std::string error;
    // The core goes first: if it refuses, the session's stored parameters stay as they were.
    if (!state->core->reconfigure(coreSettingsOf(next, *next.encodeConfig), &error)) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    NV_ENC_INITIALIZE_PARAMS kept = next;
    state->config = *next.encodeConfig;
    kept.encodeConfig = &state->config;
    // The maximum given in this call is ignored. Keeping the original one lets a session that
    // shrank grow back, and stops a reconfigure from moving the ceiling.
    kept.maxEncodeWidth = state->params.maxEncodeWidth;
    kept.maxEncodeHeight = state->params.maxEncodeHeight;
    state->params = kept;
    seam::noteNvencSettings(state->params, state->config);
    return NV_ENC_SUCCESS;
}

// Ends the session and frees whatever the caller did not release. All handles obtained from the
// session are invalid afterwards. Registered events are forgotten, not destroyed.
NVENCSTATUS destroyEncoder(Session session) {
    if (const int status = enter("nvEncDestroyEncoder")) {
        return NVENCSTATUS(status);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    SessionState* state = sessionOf(session);
    if (!state) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    for (Registration* registration : state->registrations) {
        registration->texture->release();
        delete registration;
    }
    for (Bitstream* bitstream : state->bitstreams) {
        delete bitstream;
    }
    state->device->release();
    // Taken out of the set under the same lock, so a later call with this handle is turned away by
    // sessionOf.
    g_sessions.erase(state);
    // The core encoder goes with it, through its unique_ptr.
    delete state;
    seam::noteRuntimeObjects(-1);
    return NV_ENC_SUCCESS;
}

}  // namespace

// Needs no session; the version reported is whatever the seam is set to.
NVENCSTATUS nvencGetMaxSupportedVersion(uint32_t* version) {
    if (const int status = enter("NvEncodeAPIGetMaxSupportedVersion")) {
        return NVENCSTATUS(status);
    }
    if (!version) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    *version = seam::nvencMaxVersion();
    return NV_ENC_SUCCESS;
}

// Fills the caller's table, through which the session functions above are reached. The caller sets
// the version first; on any error the table is left untouched. A new function must be added here
// to be callable.
NVENCSTATUS nvencCreateInstance(NV_ENCODE_API_FUNCTION_LIST* functions) {
    if (const int status = enter("NvEncodeAPICreateInstance")) {
        return NVENCSTATUS(status);
    }
    if (!functions) {
        return NV_ENC_ERR_INVALID_PTR;
    }
    if (functions->version != NV_ENCODE_API_FUNCTION_LIST_VER) {
        return NV_ENC_ERR_INVALID_VERSION;
    }
    functions->nvEncOpenEncodeSessionEx = &openEncodeSessionEx;
    functions->nvEncGetEncodeCaps = &getEncodeCaps;
    functions->nvEncGetEncodePresetConfig = &getEncodePresetConfig;
    functions->nvEncGetEncodePresetConfigEx = &getEncodePresetConfigEx;
    functions->nvEncInitializeEncoder = &initializeEncoder;
    functions->nvEncRegisterAsyncEvent = &registerAsyncEvent;
    functions->nvEncUnregisterAsyncEvent = &unregisterAsyncEvent;
    functions->nvEncCreateBitstreamBuffer = &createBitstreamBuffer;
    functions->nvEncDestroyBitstreamBuffer = &destroyBitstreamBuffer;
    functions->nvEncCreateMVBuffer = &createMvBuffer;
    functions->nvEncDestroyMVBuffer = &destroyMvBuffer;
    functions->nvEncRegisterResource = &registerResource;
    functions->nvEncUnregisterResource = &unregisterResource;
    functions->nvEncMapInputResource = &mapInputResource;
    functions->nvEncUnmapInputResource = &unmapInputResource;
    functions->nvEncEncodePicture = &encodePicture;
    functions->nvEncLockBitstream = &lockBitstream;
    functions->nvEncUnlockBitstream = &unlockBitstream;
    functions->nvEncReconfigureEncoder = &reconfigureEncoder;
    functions->nvEncDestroyEncoder = &destroyEncoder;
    return NV_ENC_SUCCESS;
}

namespace seam {

// Adds up the threads waiting on events of live sessions: two events with 1 and 2 waiters give 3.
// An event registered with two sessions is counted twice. It takes g_mutex, which is not
// recursive, so it must not be called with that lock held.
int completionWaiters() {
    std::lock_guard<std::mutex> lock(g_mutex);
    int waiters = 0;
    for (SessionState* state : g_sessions) {
        for (Event* event : state->events) {
            waiters += event->waiters();
        }
    }
    return waiters;
}

}  // namespace seam

}  // namespace gpuenc
