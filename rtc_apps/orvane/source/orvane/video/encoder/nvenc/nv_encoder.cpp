/*
 * Drives one NVENC session from loading the driver's library to closing the session. Construction
 * loads the entry points and opens the session; CreateDefaultEncoderParams then fills settings the
 * caller may edit, and CreateEncoder must run before a texture can be encoded. Pictures go through
 * a ring of slots, each pairing a mapped input, a bitstream buffer and a completion event.
 * m_iToSend counts pictures submitted and m_iGot those collected, and either count modulo the ring
 * size gives the slot. Teardown drains the ring, releases inputs, destroys buffers and the
 * session, and frees the library last.
 */
#include "video/encoder/nvenc/nv_encoder.h"

#include <cstring>

#include "log.h"

using namespace nvenc;

namespace {

// Keeps what follows the last slash, so "video/nvenc/nv_encoder.cpp" gives "nv_encoder.cpp"; a
// path without a slash comes back whole.
std::string baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

// Logs the failure and returns the exception without throwing it; the macros below do the throw.
// The apiCall flag only picks the wording of the log line, and the status travels on in the
// exception for callers that need it.
NVENCException NVENCException::make(const std::string& function, const std::string& message, const char* file,
                                    int line, NVENCSTATUS code, bool apiCall) {
    if (apiCall) {
        ORVANE_LOG_AS(function.c_str(), orvane::kLogError, "[nvenc] nvenc api call throws error code: %d, error string: %s",
                      int(code), message.c_str());
    } else {
        ORVANE_LOG_AS(function.c_str(), orvane::kLogError, "[nvenc] throws error code: %d, error string: %s", int(code),
                      message.c_str());
    }
    // The text reads like "function : message at nv_encoder.cpp:42" and ends with a newline.
    return NVENCException(function + " : " + message + " at " + baseName(file) + ":" + std::to_string(line) + "\n",
                          code);
}

// A failure of the session's own: logged, then thrown.
#define NVENC_THROW_ERROR(message, code)                                                                    \
    throw NVENCException::make(::orvane::detail::qualifiedName(__PRETTY_FUNCTION__), message, __FILE__, \
                               __LINE__, code, false)

// A failed runtime call: its text, " returned error " and the status, logged, then thrown.
#define NVENC_API_CALL(call)                                                                                  \
    do {                                                                                                      \
        const NVENCSTATUS status_ = call;                                                                     \
        if (status_ != NV_ENC_SUCCESS) {                                                                      \
            throw NVENCException::make(::orvane::detail::qualifiedName(__PRETTY_FUNCTION__),                \
                                       std::string(#call) + " returned error " + std::to_string(int(status_)), \
                                       __FILE__, __LINE__, status_, true);                                    \
        }                                                                                                     \
    } while (0)

// The same, for a status already in hand.
#define NVENC_API_STATUS(status, callText)                                                                    \
    do {                                                                                                      \
        if ((status) != NV_ENC_SUCCESS) {                                                                     \
            throw NVENCException::make(::orvane::detail::qualifiedName(__PRETTY_FUNCTION__),                \
                                       std::string(callText) + " returned error " + std::to_string(int(status)), \
                                       __FILE__, __LINE__, status, true);                                     \
        }                                                                                                     \
    } while (0)

namespace {

// Decides the bit depth the HEVC settings must carry, and which formats CreateEncoder refuses for
// H.264.
bool is10Bit(NV_ENC_BUFFER_FORMAT format) {
    return format == NV_ENC_BUFFER_FORMAT_YUV420_10BIT || format == NV_ENC_BUFFER_FORMAT_YUV444_10BIT ||
           format == NV_ENC_BUFFER_FORMAT_ARGB10;
}

// The 10-bit 4:4:4 format satisfies both this test and is10Bit, so for HEVC both the chroma and
// the depth settings apply to it.
bool isYuv444(NV_ENC_BUFFER_FORMAT format) {
    return format == NV_ENC_BUFFER_FORMAT_YUV444 || format == NV_ENC_BUFFER_FORMAT_YUV444_10BIT;
}

// The longest a picture's completion is waited for.
constexpr uint32_t kCompletionWaitMs = 20000;

}  // namespace

NvEncoder::NvEncoder(NV_ENC_DEVICE_TYPE deviceType, void* device, uint32_t width, uint32_t height,
                     NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay, bool motionEstimationOnly)
    : m_bMotionEstimationOnly(motionEstimationOnly),
      m_nWidth(width),
      m_nHeight(height),
      m_nMaxEncodeWidth(width),
      m_nMaxEncodeHeight(height),
      m_eBufferFormat(format),
      m_pDevice(device),
      m_eDeviceType(deviceType),
      m_nExtraOutputDelay(extraOutputDelay) {
    // No destructor runs for a constructor that throws: the library goes here then.
    try {
        // The order matters: OpenSession calls through the function table that LoadNvEncApi fills.
        LoadNvEncApi();
        OpenSession();
    } catch (...) {
        if (m_hModule) {
            sys::freeLibrary(m_hModule);
            m_hModule = nullptr;
        }
        throw;
    }

    // The fixed part of the registration record that EncodeFrameExt reuses for each texture; there
    // only the texture and its registered handle change. Textures passed in are therefore
    // registered with the size and format given to this constructor.
    direct_register_res_.version = NV_ENC_REGISTER_RESOURCE_VER;
    direct_register_res_.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
    direct_register_res_.width = width;
    direct_register_res_.height = height;
    direct_register_res_.pitch = 0;
    direct_register_res_.bufferFormat = format;
    direct_register_res_.bufferUsage = NV_ENC_INPUT_IMAGE;
}

NvEncoder::~NvEncoder() {
    // A subclass tears its part down first; a construction that failed half-way still closes what
    // it opened.
    DrainAndUnregister();
    // Runs after the drain because the pending pictures still need their events and bitstream
    // buffers. Both steps return at once when the session handle is null, so this is harmless
    // after an earlier teardown.
    DestroyHWEncoder();
    // The library goes last: the pointers in m_nvenc lead into it, and the two steps above call
    // through them.
    if (m_hModule) {
        sys::freeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

// Opens the session on the device given at construction. A missing entry in the function table is
// reported as a missing encode device.
void NvEncoder::OpenSession() {
    if (!m_nvenc.nvEncOpenEncodeSessionEx) {
        m_nEncoderBuffer = 0;
        NVENC_THROW_ERROR("EncodeAPI not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS encodeSessionExParams;
    encodeSessionExParams.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    encodeSessionExParams.device = m_pDevice;
    encodeSessionExParams.deviceType = m_eDeviceType;
    encodeSessionExParams.apiVersion = NVENCAPI_VERSION;
    // The handle is taken in a local and stored only after success, so a non-null m_hEncoder means
    // there is an open session to close.
    void* hEncoder = nullptr;
    NVENC_API_CALL(m_nvenc.nvEncOpenEncodeSessionEx(&encodeSessionExParams, &hEncoder));
    m_hEncoder = hEncoder;
}

void NvEncoder::LoadNvEncApi() {
    // The module is stored in the member before any check, so that the constructor's catch can
    // free it whichever later step throws.
    m_hModule = sys::loadLibrary("nvEncodeAPI64.dll");
    if (!m_hModule) {
        NVENC_THROW_ERROR("NVENC library file is not found. Please ensure NV driver is installed",
                          NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    // A runtime without this entry cannot tell its version: it fails like a missing one.
    auto NvEncodeAPIGetMaxSupportedVersion = reinterpret_cast<GetMaxSupportedVersionFunction>(
        sys::getProcAddress(m_hModule, "NvEncodeAPIGetMaxSupportedVersion"));
    if (!NvEncodeAPIGetMaxSupportedVersion) {
        NVENC_THROW_ERROR("Cannot find NvEncodeAPIGetMaxSupportedVersion() entry in NVENC library",
                          NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    // Asks the driver for the newest interface it supports and refuses one below
    // kRequiredMaxVersion here, before a function table is requested from it.
    uint32_t version = 0;
    NVENC_API_CALL(NvEncodeAPIGetMaxSupportedVersion(&version));
    if (version < kRequiredMaxVersion) {
        NVENC_THROW_ERROR("Current Driver Version does not support this NvEncodeAPI version, please upgrade driver",
                          NV_ENC_ERR_INVALID_VERSION);
    }
    auto NvEncodeAPICreateInstance =
        reinterpret_cast<CreateInstanceFunction>(sys::getProcAddress(m_hModule, "NvEncodeAPICreateInstance"));
    if (!NvEncodeAPICreateInstance) {
        NVENC_THROW_ERROR("Cannot find NvEncodeAPICreateInstance() entry in NVENC library",
                          NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    // The table is reset and stamped with its structure version before the call, since the runtime
    // reads that version to know which layout it is filling.
    m_nvenc = NV_ENCODE_API_FUNCTION_LIST();
    m_nvenc.version = NV_ENCODE_API_FUNCTION_LIST_VER;
    NVENC_API_CALL(NvEncodeAPICreateInstance(&m_nvenc));
}

// Fills the caller's structures with defaults for a codec and a preset, without initialising the
// encoder. The caller may change the result before it goes to CreateEncoder. Both the structure
// and the config it points to must be supplied by the caller, and whatever they held is
// overwritten.
void NvEncoder::CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* pIntializeParams, Guid codecGuid,
                                           Guid presetGuid) {
    if (!m_hEncoder) {
        NVENC_THROW_ERROR("Encoder Initialization failed", NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    if (pIntializeParams == nullptr || pIntializeParams->encodeConfig == nullptr) {
        NVENC_THROW_ERROR("pInitializeParams and pInitializeParams->encodeConfig can't be NULL",
                          NV_ENC_ERR_INVALID_PTR);
    }
    // The pointer is saved because resetting the outer structure wipes it; it is put back right
    // after, so the caller's own config is the one filled.
    NV_ENC_CONFIG* config = pIntializeParams->encodeConfig;
    *config = NV_ENC_CONFIG();
    *pIntializeParams = NV_ENC_INITIALIZE_PARAMS();
    pIntializeParams->encodeConfig = config;
    config->version = NV_ENC_CONFIG_VER;
    pIntializeParams->version = NV_ENC_INITIALIZE_PARAMS_VER;
    pIntializeParams->encodeGUID = codecGuid;
    pIntializeParams->presetGUID = presetGuid;
    pIntializeParams->encodeWidth = m_nWidth;
    pIntializeParams->encodeHeight = m_nHeight;
    pIntializeParams->darWidth = m_nWidth;
    pIntializeParams->darHeight = m_nHeight;
    // The default rate is the fraction 30/1, that is 30 frames per second.
    pIntializeParams->frameRateNum = 30;
    pIntializeParams->frameRateDen = 1;
    // Leaves the choice of picture types to the encoder, so the caller does not have to name one
    // for each picture.
    pIntializeParams->enablePTD = 1;
    pIntializeParams->reportSliceOffsets = 0;
    pIntializeParams->enableSubFrameWrite = 0;
    // The maximum equals the starting size, which leaves no room for a later reconfiguration to a
    // larger picture unless the caller raises it before CreateEncoder.
    pIntializeParams->maxEncodeWidth = m_nWidth;
    pIntializeParams->maxEncodeHeight = m_nHeight;
    pIntializeParams->enableMEOnlyMode = m_bMotionEstimationOnly ? 1 : 0;

    // Asynchronous mode follows what the device reports for this codec: an answer of 1 turns it on
    // and 0 leaves it off.
    NV_ENC_CAPS_PARAM capsParam;
    capsParam.version = NV_ENC_CAPS_PARAM_VER;
    capsParam.capsToQuery = NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT;
    int asyncEncode = 0;
    NVENC_API_CALL(m_nvenc.nvEncGetEncodeCaps(m_hEncoder, codecGuid, &capsParam, &asyncEncode));
    pIntializeParams->enableEncodeAsync = uint32_t(asyncEncode);

    // The tuning must be set before the preset is fetched, because the preset's config depends on
    // it as well as on the codec and the preset GUID.
    pIntializeParams->tuningInfo = NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY;
    NV_ENC_PRESET_CONFIG presetConfig;
    presetConfig.version = NV_ENC_PRESET_CONFIG_VER;
    presetConfig.presetCfg.version = NV_ENC_CONFIG_VER;
    NVENC_API_CALL(m_nvenc.nvEncGetEncodePresetConfigEx(m_hEncoder, codecGuid, presetGuid, pIntializeParams->tuningInfo,
                                                        &presetConfig));
    *config = presetConfig.presetCfg;
    // The assignment above replaced the whole config, including the version set earlier, so it is
    // stamped again. The codec fields below also have to come after it, or the preset would
    // overwrite them.
    config->version = NV_ENC_CONFIG_VER;

    // A chroma format of 3 means 4:4:4; for other formats the preset's value stays. The IDR period
    // is tied to the GOP length, so a caller who changes one of them afterwards has to change the
    // other too.
    if (codecGuid == NV_ENC_CODEC_H264_GUID) {
        if (isYuv444(m_eBufferFormat)) {
            config->encodeCodecConfig.h264Config.chromaFormatIDC = 3;
        }
        config->encodeCodecConfig.h264Config.idrPeriod = config->gopLength;
    } else if (codecGuid == NV_ENC_CODEC_HEVC_GUID) {
        // The field holds the depth less 8, so 10-bit input gives 10 - 8 = 2 and 8-bit input gives
        // 0.
        config->encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 = is10Bit(m_eBufferFormat) ? 2 : 0;
        if (isYuv444(m_eBufferFormat)) {
            config->encodeCodecConfig.hevcConfig.chromaFormatIDC = 3;
        }
        config->encodeCodecConfig.hevcConfig.idrPeriod = config->gopLength;
    }
}

// Checks the settings against the input format, initialises the encoder with its own copy of them,
// then builds the ring of events and buffers. The checks come first, so settings refused here
// never reach the runtime and leave the stored ones untouched.
void NvEncoder::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* pEncoderParams) {
    if (!m_hEncoder) {
        NVENC_THROW_ERROR("Encoder Initialization failed", NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    if (!pEncoderParams) {
        NVENC_THROW_ERROR("Invalid NV_ENC_INITIALIZE_PARAMS ptr", NV_ENC_ERR_INVALID_PTR);
    }
    if (pEncoderParams->encodeWidth == 0 || pEncoderParams->encodeHeight == 0) {
        NVENC_THROW_ERROR("Invalid encoder width and height", NV_ENC_ERR_INVALID_PARAM);
    }
    if (pEncoderParams->encodeGUID != NV_ENC_CODEC_H264_GUID && pEncoderParams->encodeGUID != NV_ENC_CODEC_HEVC_GUID) {
        NVENC_THROW_ERROR("Invalid codec guid", NV_ENC_ERR_INVALID_PARAM);
    }
    const NV_ENC_CONFIG* config = pEncoderParams->encodeConfig;
    if (pEncoderParams->encodeGUID == NV_ENC_CODEC_H264_GUID) {
        if (is10Bit(m_eBufferFormat)) {
            NVENC_THROW_ERROR("10-bit format isn't supported by H264 encoder", NV_ENC_ERR_INVALID_PARAM);
        }
        // The config may be null, and that is tested before its fields are read; 4:4:4 input
        // without a config is refused, since nothing then declares its chroma format.
        if (isYuv444(m_eBufferFormat) && (!config || config->encodeCodecConfig.h264Config.chromaFormatIDC != 3)) {
            NVENC_THROW_ERROR("Invalid ChromaFormatIDC", NV_ENC_ERR_INVALID_PARAM);
        }
    } else {
        // HEVC takes 10-bit input, but only when the config declares it: a depth field of 0 with a
        // 10-bit format would describe a different stream from the one being fed.
        if (is10Bit(m_eBufferFormat) && (!config || config->encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 != 2)) {
            NVENC_THROW_ERROR("Invalid PixelBitdepth", NV_ENC_ERR_INVALID_PARAM);
        }
        if (isYuv444(m_eBufferFormat) && (!config || config->encodeCodecConfig.hevcConfig.chromaFormatIDC != 3)) {
            NVENC_THROW_ERROR("Invalid ChromaFormatIDC", NV_ENC_ERR_INVALID_PARAM);
        }
    }

    // Settings are copied by value, and the config pointer is then aimed at the member. Without
    // that, the stored structure would point into the caller's memory, which may be gone by the
    // time GetInitializeParams or Reconfigure is called.
    m_initializeParams = *pEncoderParams;
    m_initializeParams.version = NV_ENC_INITIALIZE_PARAMS_VER;
    if (config) {
        m_encodeConfig = *config;
        m_encodeConfig.version = NV_ENC_CONFIG_VER;
    }
    m_initializeParams.encodeConfig = &m_encodeConfig;
    NVENC_API_CALL(m_nvenc.nvEncInitializeEncoder(m_hEncoder, &m_initializeParams));
    // The input textures are made only for an initialised encoder; a session whose buffers could not
    // all be made is not initialised, so that its encodes fail instead of reaching for them.
    m_bEncoderInitialized = true;
    try {
        m_nWidth = m_initializeParams.encodeWidth;
        m_nHeight = m_initializeParams.encodeHeight;
        m_nMaxEncodeWidth = m_initializeParams.maxEncodeWidth;
        m_nMaxEncodeHeight = m_initializeParams.maxEncodeHeight;

        // One slot for each picture that can be in flight. With frameIntervalP 1, no lookahead and
        // an extra delay of 3, the ring has 1 + 0 + 3 = 4 slots and the output delay is 3. With an
        // extra delay of 0 there is one slot and no delay, so each picture is collected in the
        // call that sent it.
        m_nEncoderBuffer = m_encodeConfig.frameIntervalP + int32_t(m_encodeConfig.rcParams.lookaheadDepth) +
                           int32_t(m_nExtraOutputDelay);
        m_nOutputDelay = m_nEncoderBuffer - 1;
        // The slots start as null so that teardown can tell which were filled if a later step
        // throws.
        m_vMappedInputBuffers.assign(size_t(m_nEncoderBuffer), nullptr);
        m_vpCompletionEvent.assign(size_t(m_nEncoderBuffer), nullptr);
        for (auto& event : m_vpCompletionEvent) {
            event = new gpuenc::Event(true, false);
            NV_ENC_EVENT_PARAMS eventParams;
            eventParams.version = NV_ENC_EVENT_PARAMS_VER;
            eventParams.completionEvent = event;
            m_nvenc.nvEncRegisterAsyncEvent(m_hEncoder, &eventParams);
        }
        // A motion-estimation session keeps slots for mapped reference pictures and gets no
        // bitstream buffers here.
        if (m_bMotionEstimationOnly) {
            m_vMappedRefBuffers.assign(size_t(m_nEncoderBuffer), nullptr);
        } else {
            InitializeBitstreamBuffer();
        }
        AllocateInputBuffers(m_nEncoderBuffer);
    } catch (...) {
        m_bEncoderInitialized = false;
        throw;
    }
}

// Makes one output buffer per ring slot. Each is recorded as soon as it exists, so when a later
// one fails DestroyHWEncoder still frees those already made. Buffers are appended, so slot numbers
// match only when the list starts empty.
void NvEncoder::InitializeBitstreamBuffer() {
    for (int i = 0; i < m_nEncoderBuffer; ++i) {
        NV_ENC_CREATE_BITSTREAM_BUFFER createBitstreamBuffer;
        createBitstreamBuffer.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
        NVENC_API_CALL(m_nvenc.nvEncCreateBitstreamBuffer(m_hEncoder, &createBitstreamBuffer));
        m_vBitstreamOutputBuffer.push_back(createBitstreamBuffer.bitstreamBuffer);
    }
}

// Registers textures with the session and records each handle on success, so DrainAndUnregister
// releases exactly those that went through. The session must be open.
void NvEncoder::RegisterInputResources(const std::vector<void*>& textures, uint32_t width, uint32_t height,
                                       uint32_t pitch, NV_ENC_BUFFER_FORMAT format) {
    // Kept first, so that a registration failing half-way leaves none of them behind.
    m_vInputTextures.insert(m_vInputTextures.end(), textures.begin(), textures.end());
    for (void* texture : textures) {
        NV_ENC_REGISTER_RESOURCE registerResource;
        registerResource.version = NV_ENC_REGISTER_RESOURCE_VER;
        registerResource.resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
        registerResource.resourceToRegister = texture;
        registerResource.width = width;
        registerResource.height = height;
        registerResource.pitch = pitch;
        registerResource.bufferFormat = format;
        registerResource.bufferUsage = NV_ENC_INPUT_IMAGE;
        NVENC_API_CALL(m_nvenc.nvEncRegisterResource(m_hEncoder, &registerResource));
        m_vRegisteredResources.push_back(registerResource.registeredResource);
    }
}

// Hands out a copy of the current settings, the usual start of a Reconfigure: read, change a
// field, pass back. The caller provides the storage for the config.
void NvEncoder::GetInitializeParams(NV_ENC_INITIALIZE_PARAMS* pInitializeParams) {
    if (!pInitializeParams || !pInitializeParams->encodeConfig) {
        NVENC_THROW_ERROR("Both pInitializeParams and pInitializeParams->encodeConfig can't be NULL",
                          NV_ENC_ERR_INVALID_PTR);
    }
    // Copying the outer structure would leave its pointer on the session's own config, and the
    // caller's edits would then change m_encodeConfig directly; putting the saved pointer back
    // prevents that.
    NV_ENC_CONFIG* config = pInitializeParams->encodeConfig;
    *config = m_encodeConfig;
    *pInitializeParams = m_initializeParams;
    pInitializeParams->encodeConfig = config;
}

// Applies new settings to the running session. The runtime is asked first, so when it refuses, the
// exception leaves the stored settings as they were; the only value returned is true. The ring is
// not rebuilt here: its size and output delay stay as CreateEncoder worked them out.
bool NvEncoder::Reconfigure(const NV_ENC_RECONFIGURE_PARAMS* pReconfigureParams) {
    NVENC_API_CALL(m_nvenc.nvEncReconfigureEncoder( m_hEncoder, const_cast<NV_ENC_RECONFIGURE_PARAMS*>(pReconfigureParams)));
    m_initializeParams = pReconfigureParams->reInitEncodeParams;
    if (pReconfigureParams->reInitEncodeParams.encodeConfig) {
        m_encodeConfig = *pReconfigureParams->reInitEncodeParams.encodeConfig;
    }
    // The copy above brought in the caller's config pointer, so it is aimed at the member again.
    // When the caller passed no config, the stored one stays in force.
    m_initializeParams.encodeConfig = &m_encodeConfig;
    m_nWidth = m_initializeParams.encodeWidth;
    m_nHeight = m_initializeParams.encodeHeight;
    m_nMaxEncodeWidth = m_initializeParams.maxEncodeWidth;
    m_nMaxEncodeHeight = m_initializeParams.maxEncodeHeight;
    return true;
}

// Encodes one caller-owned texture without copying it into an input texture: register, map,
// submit, collect, unregister. The packets can come back empty when the ring has an output delay,
// and may hold pictures sent by earlier calls.
void NvEncoder::EncodeFrameExt(gpu::Texture2D* texture, std::vector<NvEncPacket>& packets,
                               NV_ENC_PIC_PARAMS* picParams) {
    // Cleared before anything can throw, so a failed call does not leave the previous call's
    // packets in the caller's hands.
    packets.clear();
    if (!IsHWEncoderInitialized()) {
        NVENC_THROW_ERROR("Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    // Left by a call that failed: given back before anything else. The record is cleared whatever
    // the release answers, so a release that fails is not tried again.
    if (direct_register_res_.resourceToRegister) {
        NVENCSTATUS status = NV_ENC_SUCCESS;
        if (direct_register_res_.registeredResource) {
            status = m_nvenc.nvEncUnregisterResource(m_hEncoder, direct_register_res_.registeredResource);
        }
        direct_register_res_.resourceToRegister = nullptr;
        direct_register_res_.registeredResource = nullptr;
        NVENC_API_STATUS(status, "m_nvenc.nvEncUnregisterResource(m_hEncoder, direct_register_res_.registeredResource)");
    }
    // Setting the texture marks the record as in use. If a later step throws, it stays set, and
    // that is how the next call knows there is something to give back.
    direct_register_res_.resourceToRegister = texture;
    NVENC_API_CALL(m_nvenc.nvEncRegisterResource(m_hEncoder, &direct_register_res_));

    // The slot for this picture: with a ring of 4 and 5 pictures already sent, 5 % 4 gives slot 1.
    const int i = m_iToSend % m_nEncoderBuffer;
    NV_ENC_MAP_INPUT_RESOURCE mapInputResource;
    mapInputResource.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    mapInputResource.registeredResource = direct_register_res_.registeredResource;
    NVENC_API_CALL(m_nvenc.nvEncMapInputResource(m_hEncoder, &mapInputResource));
    m_vMappedInputBuffers[size_t(i)] = mapInputResource.mappedResource;
    DoEncode(m_vMappedInputBuffers[size_t(i)], m_vBitstreamOutputBuffer[size_t(i)], picParams);
    // Counted only after DoEncode succeeded, so a refused picture is never waited for and its slot
    // is used again.
    m_iToSend++;
    GetEncodedPacket(m_vBitstreamOutputBuffer, packets, true);

    // Collecting comes first because it also unmaps the input: with an output delay of 0, this
    // texture's picture is finished and unmapped by now and can be unregistered.
    NVENC_API_CALL(m_nvenc.nvEncUnregisterResource(m_hEncoder, direct_register_res_.registeredResource));
    direct_register_res_.resourceToRegister = nullptr;
    direct_register_res_.registeredResource = nullptr;
}

// Submits one picture to the current slot. The caller's parameters are copied, so flags such as a
// forced key frame pass through while the buffers, size, format and event are always the session's
// own.
void NvEncoder::DoEncode(NV_ENC_INPUT_PTR inputBuffer, NV_ENC_OUTPUT_PTR outputBuffer, NV_ENC_PIC_PARAMS* pPicParams) {
    NV_ENC_PIC_PARAMS picParams = pPicParams ? *pPicParams : NV_ENC_PIC_PARAMS();
    picParams.version = NV_ENC_PIC_PARAMS_VER;
    picParams.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    picParams.inputBuffer = inputBuffer;
    picParams.bufferFmt = GetPixelFormat();
    picParams.inputWidth = m_nWidth;
    picParams.inputHeight = m_nHeight;
    picParams.outputBitstream = outputBuffer;
    picParams.completionEvent = m_vpCompletionEvent[size_t(m_iToSend % m_nEncoderBuffer)];
    const NVENCSTATUS nvStatus = m_nvenc.nvEncEncodePicture(m_hEncoder, &picParams);
    // A request for more input is not a failure: the picture was accepted and its output comes
    // after later ones.
    if (nvStatus != NV_ENC_SUCCESS && nvStatus != NV_ENC_ERR_NEED_MORE_INPUT) {
        NVENC_THROW_ERROR("nvEncEncodePicture API failed", nvStatus);
    }
}

// Waits for the picture in one slot and throws on a timeout. The throw skips the increment in
// GetEncodedPacket's loop, which is why the count is advanced here, and the slot's input is
// unmapped for the same reason.
void NvEncoder::WaitForCompletionEvent(int index) {
    // A picture whose completion never comes fails here, instead of in a lock that would wait for
    // ever; it counts as collected, so the next call does not wait for it again.
    if (m_vpCompletionEvent[size_t(index)]->wait(kCompletionWaitMs) != gpuenc::kWaitObject0) {
        if (m_vMappedInputBuffers[size_t(index)]) {
            m_nvenc.nvEncUnmapInputResource(m_hEncoder, m_vMappedInputBuffers[size_t(index)]);
            m_vMappedInputBuffers[size_t(index)] = nullptr;
        }
        m_iGot++;
        NVENC_THROW_ERROR("Failed to encode frame", NV_ENC_ERR_GENERIC);
    }
}

// Collects finished pictures in the order they were sent, oldest first, and frees their slots.
// With bOutputDelay it leaves the newest m_nOutputDelay pictures in flight; without it, it waits
// for all that were sent.
void NvEncoder::GetEncodedPacket(std::vector<NV_ENC_OUTPUT_PTR>& vOutputBuffer, std::vector<NvEncPacket>& packets,
                                 bool bOutputDelay) {
    size_t i = 0;
    // With a delay of 3, the first three pictures give an end of 0 or less and nothing is
    // collected; the fourth gives 4 - 3 = 1, so picture 0 comes out.
    const int iEnd = bOutputDelay ? m_iToSend - m_nOutputDelay : m_iToSend;
    for (; m_iGot < iEnd; m_iGot++) {
        const int index = m_iGot % m_nEncoderBuffer;
        WaitForCompletionEvent(index);
        NV_ENC_LOCK_BITSTREAM lockBitstreamData;
        lockBitstreamData.version = NV_ENC_LOCK_BITSTREAM_VER;
        lockBitstreamData.outputBitstream = vOutputBuffer[size_t(index)];
        lockBitstreamData.doNotWait = 0;
        NVENC_API_CALL(m_nvenc.nvEncLockBitstream(m_hEncoder, &lockBitstreamData));
        if (packets.size() < i + 1) {
            packets.push_back(NvEncPacket());
        }
        const auto* bytes = static_cast<const uint8_t*>(lockBitstreamData.bitstreamBufferPtr);
        // The bytes are copied while the buffer is locked, since the runtime's pointer is good
        // only until the unlock below.
        packets[i].data.assign(bytes, bytes + lockBitstreamData.bitstreamSizeInBytes);
        packets[i].pictureType = lockBitstreamData.pictureType;
        packets[i].averageQp = lockBitstreamData.frameAvgQP;
        packets[i].satd = lockBitstreamData.frameSatd;
        i++;
        NVENC_API_CALL(m_nvenc.nvEncUnlockBitstream(m_hEncoder, lockBitstreamData.outputBitstream));
        // The input is unmapped only now that its output has been read, and the slot is set to
        // null so that teardown does not unmap it a second time.
        if (m_vMappedInputBuffers[size_t(index)]) {
            NVENC_API_CALL(m_nvenc.nvEncUnmapInputResource( m_hEncoder, m_vMappedInputBuffers[m_iGot % m_nEncoderBuffer]));
            m_vMappedInputBuffers[size_t(index)] = nullptr;
        }
        if (m_bMotionEstimationOnly && m_vMappedRefBuffers[size_t(index)]) {
            NVENC_API_CALL(m_nvenc.nvEncUnmapInputResource(m_hEncoder, m_vMappedRefBuffers[size_t(index)]));
            m_vMappedRefBuffers[size_t(index)] = nullptr;
        }
    }
}

// Collects everything still in flight, ignoring the output delay, and keeps only the bytes of each
// picture. The old contents of pictures are replaced once the collection has succeeded.
void NvEncoder::GetEncodedBytes(std::vector<std::vector<uint8_t>>& pictures) {
    std::vector<NvEncPacket> packets;
    GetEncodedPacket(m_vBitstreamOutputBuffer, packets, false);
    pictures.clear();
    for (NvEncPacket& packet : packets) {
        pictures.push_back(std::move(packet.data));
    }
}

// Sends the end-of-stream mark, which makes the encoder finish the pictures it was holding back,
// then collects and discards them. The mark carries no input and is not counted in m_iToSend.
void NvEncoder::EndEncode() {
    if (!IsHWEncoderInitialized()) {
        NVENC_THROW_ERROR("Encoder device not initialized", NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    }
    NV_ENC_PIC_PARAMS picParams;
    picParams.version = NV_ENC_PIC_PARAMS_VER;
    picParams.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
    picParams.completionEvent = m_vpCompletionEvent[size_t(m_iToSend % m_nEncoderBuffer)];
    NVENC_API_CALL(m_nvenc.nvEncEncodePicture(m_hEncoder, &picParams));
    std::vector<std::vector<uint8_t>> left;
    GetEncodedBytes(left);
}

// Releases the session's hold on its inputs in the order the runtime needs: pending pictures
// finished, mappings undone, registrations removed. Handles and lists are cleared on the way, so a
// second call does not release them again.
void NvEncoder::DrainAndUnregister() {
    if (!m_hEncoder) {
        return;
    }
    try {
        EndEncode();
    } catch (const NVENCException&) {
        // Logged where it was thrown; the teardown goes on.
    }
    // Catches mappings the drain did not reach, for example when it stopped at a picture that
    // failed; a resource has to be unmapped before it is unregistered.
    for (auto& mapped : m_vMappedInputBuffers) {
        if (mapped) {
            m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped);
            mapped = nullptr;
        }
    }
    for (auto& mapped : m_vMappedRefBuffers) {
        if (mapped) {
            m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped);
            mapped = nullptr;
        }
    }
    for (void* registered : m_vRegisteredResources) {
        m_nvenc.nvEncUnregisterResource(m_hEncoder, registered);
    }
    m_vRegisteredResources.clear();
    for (void* registered : m_vRegisteredResourcesForReference) {
        m_nvenc.nvEncUnregisterResource(m_hEncoder, registered);
    }
    m_vRegisteredResourcesForReference.clear();
    // The texture of an EncodeFrameExt call that threw before its own unregister is still held in
    // this record.
    if (direct_register_res_.registeredResource) {
        m_nvenc.nvEncUnregisterResource(m_hEncoder, direct_register_res_.registeredResource);
    }
    direct_register_res_.resourceToRegister = nullptr;
    direct_register_res_.registeredResource = nullptr;
}

// Destroys what belongs to the session and then the session itself, as each release call needs a
// live handle. Statuses are ignored so that one failing release does not keep the rest from
// running.
void NvEncoder::DestroyHWEncoder() {
    if (!m_hEncoder) {
        return;
    }
    for (gpuenc::Event* event : m_vpCompletionEvent) {
        // Entries are null when CreateEncoder stopped before reaching them. An event is
        // unregistered before it is deleted, so the runtime is not left with a pointer to freed
        // memory.
        if (event) {
            NV_ENC_EVENT_PARAMS eventParams;
            eventParams.version = NV_ENC_EVENT_PARAMS_VER;
            eventParams.completionEvent = event;
            m_nvenc.nvEncUnregisterAsyncEvent(m_hEncoder, &eventParams);
            delete event;
        }
    }
    m_vpCompletionEvent.clear();
    for (void* buffer : m_vBitstreamOutputBuffer) {
        m_nvenc.nvEncDestroyBitstreamBuffer(m_hEncoder, buffer);
    }
    m_vBitstreamOutputBuffer.clear();
    for (void* buffer : m_vMVDataOutputBuffer) {
        m_nvenc.nvEncDestroyMVBuffer(m_hEncoder, buffer);
    }
    m_vMVDataOutputBuffer.clear();
    m_nvenc.nvEncDestroyEncoder(m_hEncoder);
    // The null handle is what makes later calls to this method and to DrainAndUnregister return at
    // once.
    m_hEncoder = nullptr;
    m_bEncoderInitialized = false;
}
