/*
 * Defines the data that passes between a caller and the encoder runtime: plain structures, handles
 * as void pointers, and a table of function pointers. A caller fills a structure, sets its version
 * and passes its address; results come back in fields of the same structure. Opening a session
 * yields the handle that the other calls take. From there a picture's path is register, map,
 * encode, lock, unlock and unmap, with the mapped pointer and the bitstream buffer linking the
 * steps. Both sides must be built with the same field order, since the structures cross a library
 * boundary by address.
 */
#pragma once

// The NVENC encoder runtime's interface as the encode session calls it: the runtime's two entry
// points, its function table, the structures the table takes and their versions, statuses and
// constants. Written from what the engine's encoders rely on; the runtime (libnvEncodeAPI64.so)
// is this system's stand-in, so only what they use is here.

#include <cstdint>

#include "gpu/guid.h"

namespace nvenc {

using Guid = gpu::Guid;

// Zero is the only success, so results are compared with NV_ENC_SUCCESS. The numbers have gaps and
// cross the library boundary, so a new entry must not renumber the others.
enum NVENCSTATUS : int32_t {
    NV_ENC_SUCCESS = 0,
    NV_ENC_ERR_NO_ENCODE_DEVICE = 1,
    NV_ENC_ERR_INVALID_DEVICE = 4,
    NV_ENC_ERR_INVALID_PTR = 6,
    NV_ENC_ERR_INVALID_PARAM = 8,
    NV_ENC_ERR_INVALID_CALL = 9,
    NV_ENC_ERR_OUT_OF_MEMORY = 10,
    NV_ENC_ERR_ENCODER_NOT_INITIALIZED = 11,
    NV_ENC_ERR_UNSUPPORTED_PARAM = 12,
    NV_ENC_ERR_INVALID_VERSION = 15,
    NV_ENC_ERR_MAP_FAILED = 16,
    // Not a failure in the NVENC interface: the picture was accepted, but its output only comes
    // after later input.
    NV_ENC_ERR_NEED_MORE_INPUT = 17,
    NV_ENC_ERR_RESOURCE_NOT_REGISTERED = 18,
    NV_ENC_ERR_RESOURCE_NOT_MAPPED = 19,
    NV_ENC_ERR_GENERIC = 20,
};

// API 11.1: the major version in the low byte, the minor one in the top byte.
constexpr uint32_t NVENCAPI_MAJOR_VERSION = 11;
// kRequiredMaxVersion packs the same two numbers differently: (11 << 4) | 1 = 177, against
// 0x0100000B for NVENCAPI_VERSION. The two forms cannot be compared with each other.
constexpr uint32_t NVENCAPI_MINOR_VERSION = 1;
// Written out rather than computed: 11 | (1 << 24) = 0x0100000B. A change to the major or minor
// constant has to be repeated here by hand.
constexpr uint32_t NVENCAPI_VERSION = 0x0100000B;
// NvEncodeAPIGetMaxSupportedVersion's answer for this API: (major << 4) | minor.
constexpr uint32_t kRequiredMaxVersion = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;

// Structure versions; a structure carrying another is refused with NV_ENC_ERR_INVALID_VERSION.
constexpr uint32_t NV_ENC_INITIALIZE_PARAMS_VER = 0xF105000B;
// Each of these values contains the bits of NVENCAPI_VERSION, so a new API version changes them
// all. They do not identify a structure: NV_ENC_PRESET_CONFIG_VER and NV_ENC_PIC_PARAMS_VER, for
// one, are equal.
constexpr uint32_t NV_ENC_CONFIG_VER = 0xF107000B;
constexpr uint32_t NV_ENC_PRESET_CONFIG_VER = 0xF104000B;
constexpr uint32_t NV_ENC_PIC_PARAMS_VER = 0xF104000B;
constexpr uint32_t NV_ENC_RECONFIGURE_PARAMS_VER = 0xF101000B;
constexpr uint32_t NV_ENC_REGISTER_RESOURCE_VER = 0x7103000B;
constexpr uint32_t NV_ENC_MAP_INPUT_RESOURCE_VER = 0x7104000B;
constexpr uint32_t NV_ENC_LOCK_BITSTREAM_VER = 0x7101000B;
constexpr uint32_t NV_ENC_CREATE_BITSTREAM_BUFFER_VER = 0x7101000B;
constexpr uint32_t NV_ENC_EVENT_PARAMS_VER = 0x7101000B;
constexpr uint32_t NV_ENC_CAPS_PARAM_VER = 0x7101000B;
constexpr uint32_t NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER = 0x7101000B;
constexpr uint32_t NV_ENCODE_API_FUNCTION_LIST_VER = 0x7102000B;

constexpr Guid NV_ENC_CODEC_H264_GUID = {0x6BC82762, 0x4E63, 0x4CA4, {0xAA, 0x85, 0x1E, 0x50, 0xF3, 0x21, 0xF6, 0xBF}};
constexpr Guid NV_ENC_CODEC_HEVC_GUID = {0x790CDC88, 0x4522, 0x4D7B, {0x94, 0x25, 0xBD, 0xA9, 0x97, 0x5F, 0x76, 0x03}};
constexpr Guid NV_ENC_PRESET_P4_GUID = {0x90A7B826, 0xDF06, 0x4862, {0xB9, 0xD2, 0xCD, 0x6D, 0x73, 0xA0, 0x86, 0x81}};
// Baseline has no B slices, so it goes with a frameIntervalP of 1.
constexpr Guid NV_ENC_H264_PROFILE_BASELINE_GUID = {
    0x0727BCAA, 0x78C4, 0x4C83, {0x8C, 0x2F, 0xEF, 0x3D, 0xFF, 0x26, 0x7C, 0x6A}};
// Main is 8-bit 4:2:0, which matches the defaults of NV_ENC_CONFIG_HEVC: chromaFormatIDC 1 and
// pixelBitDepthMinus8 0.
constexpr Guid NV_ENC_HEVC_PROFILE_MAIN_GUID = {
    0xB514C39A, 0xB55B, 0x40FA, {0x87, 0x8F, 0xF1, 0x25, 0x3B, 0x4D, 0xFD, 0xEC}};

enum NV_ENC_BUFFER_FORMAT : uint32_t {
    NV_ENC_BUFFER_FORMAT_UNDEFINED = 0,
    NV_ENC_BUFFER_FORMAT_NV12 = 0x1,
    NV_ENC_BUFFER_FORMAT_YUV444 = 0x1000,
    NV_ENC_BUFFER_FORMAT_YUV420_10BIT = 0x10000,
    NV_ENC_BUFFER_FORMAT_YUV444_10BIT = 0x100000,
    // Named from the high byte of a 32-bit word down, so on a little-endian machine the bytes in
    // memory run B, G, R, A.
    NV_ENC_BUFFER_FORMAT_ARGB = 0x01000000,
    NV_ENC_BUFFER_FORMAT_ARGB10 = 0x02000000,
};

enum NV_ENC_DEVICE_TYPE : uint32_t { NV_ENC_DEVICE_TYPE_DIRECTX = 0 };
enum NV_ENC_INPUT_RESOURCE_TYPE : uint32_t { NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX = 0 };
enum NV_ENC_BUFFER_USAGE : uint32_t { NV_ENC_INPUT_IMAGE = 0 };
enum NV_ENC_PIC_STRUCT : uint32_t { NV_ENC_PIC_STRUCT_FRAME = 1 };
enum NV_ENC_TUNING_INFO : uint32_t { NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY = 3 };
// The mode decides which fields of NV_ENC_RC_PARAMS matter: constQP for CONSTQP, the bit rates and
// the VBV buffer for the other two.
enum NV_ENC_PARAMS_RC_MODE : uint32_t {
    NV_ENC_PARAMS_RC_CONSTQP = 0,
    NV_ENC_PARAMS_RC_VBR = 1,
    NV_ENC_PARAMS_RC_CBR = 2,
};
// In delta mode the map's entries are added to the QP that rate control picks; they do not replace
// it.
enum NV_ENC_QP_MAP_MODE : uint32_t { NV_ENC_QP_MAP_DISABLED = 0, NV_ENC_QP_MAP_DELTA = 2 };
enum NV_ENC_MULTI_PASS : uint32_t { NV_ENC_MULTI_PASS_DISABLED = 0, NV_ENC_TWO_PASS_QUARTER_RESOLUTION = 1 };
enum NV_ENC_CAPS : uint32_t { NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT = 1 };

enum NV_ENC_PIC_TYPE : uint32_t {
    NV_ENC_PIC_TYPE_P = 0,
    NV_ENC_PIC_TYPE_B = 1,
    NV_ENC_PIC_TYPE_I = 2,
    NV_ENC_PIC_TYPE_IDR = 3,
    NV_ENC_PIC_TYPE_BI = 4,
    NV_ENC_PIC_TYPE_SKIPPED = 5,
    NV_ENC_PIC_TYPE_INTRA_REFRESH = 6,
    NV_ENC_PIC_TYPE_NONREF_P = 7,
    NV_ENC_PIC_TYPE_UNKNOWN = 0xFF,
};

// The flags are single bits and can be combined: FORCEIDR | OUTPUT_SPSPPS = 0x6 asks for an IDR
// that carries its parameter sets.
constexpr uint32_t NV_ENC_PIC_FLAG_FORCEINTRA = 0x1;
constexpr uint32_t NV_ENC_PIC_FLAG_FORCEIDR = 0x2;
constexpr uint32_t NV_ENC_PIC_FLAG_OUTPUT_SPSPPS = 0x4;
// Ends the stream: it is sent without an input picture, to flush what the encoder still holds.
constexpr uint32_t NV_ENC_PIC_FLAG_EOS = 0x8;

// As a GOP length this turns periodic intra pictures off, leaving later IDRs to
// NV_ENC_PIC_FLAG_FORCEIDR.
constexpr uint32_t NVENC_INFINITE_GOPLENGTH = 0xFFFFFFFF;

using NV_ENC_INPUT_PTR = void*;
using NV_ENC_OUTPUT_PTR = void*;
using NV_ENC_REGISTERED_PTR = void*;

struct NV_ENC_QP {
    uint32_t qpInterP = 0;
    uint32_t qpInterB = 0;
    uint32_t qpIntra = 0;
};

struct NV_ENC_RC_PARAMS {
    uint32_t version = 0;
    // The default is CBR, not the enumeration's zero value, so clearing the structure with memset
    // would select constant QP instead.
    NV_ENC_PARAMS_RC_MODE rateControlMode = NV_ENC_PARAMS_RC_CBR;
    NV_ENC_QP constQP;
    uint32_t averageBitRate = 0;  // bits per second
    uint32_t maxBitRate = 0;
    uint32_t vbvBufferSize = 0;  // bits
    uint32_t vbvInitialDelay = 0;
    // minQP and maxQP count only when their flag is set; filling in the QP values alone has no
    // effect.
    uint32_t enableMinQP = 0;
    uint32_t enableMaxQP = 0;
    uint32_t enableAQ = 0;
    uint32_t enableTemporalAQ = 0;
    uint32_t enableLookahead = 0;
    NV_ENC_QP minQP;
    NV_ENC_QP maxQP;
    uint32_t lookaheadDepth = 0;
    NV_ENC_MULTI_PASS multiPass = NV_ENC_MULTI_PASS_DISABLED;
    NV_ENC_QP_MAP_MODE qpMapMode = NV_ENC_QP_MAP_DISABLED;
};

// The fields follow the VUI syntax of H.264 and H.265, where the flags are nested: the three
// colour codes are sent only if colourDescriptionPresentFlag is set, and that flag only if
// videoSignalTypePresentFlag is. Limited-range BT.709 is both flags 1, videoFullRangeFlag 0 and
// all three codes 1.
struct NV_ENC_VUI_PARAMETERS {
    uint32_t videoSignalTypePresentFlag = 0;
    uint32_t videoFormat = 0;
    uint32_t videoFullRangeFlag = 0;
    uint32_t colourDescriptionPresentFlag = 0;
    uint32_t colourPrimaries = 0;
    uint32_t transferCharacteristics = 0;
    uint32_t colourMatrix = 0;
    uint32_t chromaSampleLocationFlag = 0;
    uint32_t chromaSampleLocationTop = 0;
    uint32_t chromaSampleLocationBot = 0;
};

struct NV_ENC_CONFIG_H264 {
    uint32_t idrPeriod = 0;
    // 1 is the standard's code for 4:2:0.
    uint32_t chromaFormatIDC = 1;
    uint32_t maxNumRefFrames = 0;
    uint32_t sliceMode = 0;
    uint32_t sliceModeData = 0;
    NV_ENC_VUI_PARAMETERS h264VUIParameters;
};

struct NV_ENC_CONFIG_HEVC {
    uint32_t idrPeriod = 0;
    uint32_t chromaFormatIDC = 1;
    uint32_t pixelBitDepthMinus8 = 0;
    uint32_t maxNumRefFramesInDPB = 0;
    uint32_t sliceMode = 0;
    uint32_t sliceModeData = 0;
    NV_ENC_VUI_PARAMETERS hevcVUIParameters;
};

// A structure and not a union: both codecs' settings exist side by side, and writing one leaves
// the other intact.
struct NV_ENC_CODEC_CONFIG {
    NV_ENC_CONFIG_H264 h264Config;
    NV_ENC_CONFIG_HEVC hevcConfig;
};

struct NV_ENC_CONFIG {
    uint32_t version = 0;
    Guid profileGUID;
    uint32_t gopLength = 0;
    int32_t frameIntervalP = 0;
    NV_ENC_RC_PARAMS rcParams;
    NV_ENC_CODEC_CONFIG encodeCodecConfig;
};

// There are two version fields to set before the call, this one and presetCfg.version.
struct NV_ENC_PRESET_CONFIG {
    uint32_t version = 0;
    NV_ENC_CONFIG presetCfg;
};

struct NV_ENC_INITIALIZE_PARAMS {
    uint32_t version = 0;
    Guid encodeGUID;
    Guid presetGUID;
    uint32_t encodeWidth = 0;
    uint32_t encodeHeight = 0;
    uint32_t darWidth = 0;
    uint32_t darHeight = 0;
    uint32_t frameRateNum = 0;
    uint32_t frameRateDen = 0;
    uint32_t enableEncodeAsync = 0;
    uint32_t enablePTD = 0;
    uint32_t reportSliceOffsets = 0;
    uint32_t enableSubFrameWrite = 0;
    uint32_t enableMEOnlyMode = 0;
    // A plain pointer that owns nothing; the configuration must stay alive for the duration of the
    // call it is passed to.
    NV_ENC_CONFIG* encodeConfig = nullptr;
    // The upper bound for sizes that a later reconfigure may ask for without a new session.
    uint32_t maxEncodeWidth = 0;
    uint32_t maxEncodeHeight = 0;
    NV_ENC_TUNING_INFO tuningInfo = NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY;
};

struct NV_ENC_RECONFIGURE_PARAMS {
    uint32_t version = 0;
    // A complete set of parameters, not just the changed ones, with its own version and its own
    // encodeConfig pointer.
    NV_ENC_INITIALIZE_PARAMS reInitEncodeParams;
    uint32_t resetEncoder = 0;
    uint32_t forceIDR = 0;
};

struct NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS {
    uint32_t version = 0;
    NV_ENC_DEVICE_TYPE deviceType = NV_ENC_DEVICE_TYPE_DIRECTX;
    void* device = nullptr;  // the gpu::Device11 the session encodes on
    uint32_t apiVersion = 0;
};

struct NV_ENC_CAPS_PARAM {
    uint32_t version = 0;
    NV_ENC_CAPS capsToQuery = NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT;
};

struct NV_ENC_REGISTER_RESOURCE {
    uint32_t version = 0;
    NV_ENC_INPUT_RESOURCE_TYPE resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t subResourceIndex = 0;
    void* resourceToRegister = nullptr;  // a gpu::Texture2D
    // Filled in by the call. This handle is what mapping and unregistering take, not the texture
    // pointer.
    NV_ENC_REGISTERED_PTR registeredResource = nullptr;
    NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    NV_ENC_BUFFER_USAGE bufferUsage = NV_ENC_INPUT_IMAGE;
};

struct NV_ENC_MAP_INPUT_RESOURCE {
    uint32_t version = 0;
    NV_ENC_REGISTERED_PTR registeredResource = nullptr;
    // Filled in by the call. It becomes inputBuffer of NV_ENC_PIC_PARAMS and is the pointer to
    // unmap once the picture is done.
    NV_ENC_INPUT_PTR mappedResource = nullptr;
    NV_ENC_BUFFER_FORMAT mappedBufferFmt = NV_ENC_BUFFER_FORMAT_UNDEFINED;
};

struct NV_ENC_CREATE_BITSTREAM_BUFFER {
    uint32_t version = 0;
    NV_ENC_OUTPUT_PTR bitstreamBuffer = nullptr;
};

// The completion event is a gpuenc::Event (gpuenc/event.h).
struct NV_ENC_EVENT_PARAMS {
    uint32_t version = 0;
    void* completionEvent = nullptr;
};

struct NV_ENC_PIC_PARAMS {
    uint32_t version = 0;
    uint32_t inputWidth = 0;
    uint32_t inputHeight = 0;
    uint32_t inputPitch = 0;
    uint32_t encodePicFlags = 0;
    uint32_t frameIdx = 0;
    uint64_t inputTimeStamp = 0;
    NV_ENC_INPUT_PTR inputBuffer = nullptr;
    NV_ENC_OUTPUT_PTR outputBitstream = nullptr;
    // The same event object that was registered with the session beforehand through
    // NV_ENC_EVENT_PARAMS.
    void* completionEvent = nullptr;
    NV_ENC_BUFFER_FORMAT bufferFmt = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    NV_ENC_PIC_STRUCT pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    // One signed QP offset per block (16 × 16 for H.264, 32 × 32 for H.265), in raster order.
    int8_t* qpDeltaMap = nullptr;
    // Entries are one byte each, so this is the block count, with partial blocks rounded up. 1920
    // × 1080 needs 120 × 68 = 8160 for H.264 and 60 × 34 = 2040 for H.265.
    uint32_t qpDeltaMapSize = 0;
};

struct NV_ENC_LOCK_BITSTREAM {
    uint32_t version = 0;
    uint32_t doNotWait = 0;
    NV_ENC_OUTPUT_PTR outputBitstream = nullptr;
    uint32_t frameIdx = 0;
    uint32_t bitstreamSizeInBytes = 0;
    // Points into memory of the runtime and is valid only until the buffer is unlocked, so the
    // bytes have to be copied before that.
    void* bitstreamBufferPtr = nullptr;
    uint64_t outputTimeStamp = 0;
    NV_ENC_PIC_TYPE pictureType = NV_ENC_PIC_TYPE_UNKNOWN;
    uint32_t frameAvgQP = 0;
    uint32_t frameSatd = 0;
};

using Session = void*;

// The caller sets version and the runtime fills in the pointers. They start as null, so an entry
// that was not filled in can be told apart before it is called.
struct NV_ENCODE_API_FUNCTION_LIST {
    uint32_t version = 0;
    NVENCSTATUS (*nvEncOpenEncodeSessionEx)(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS*, Session*) = nullptr;
    NVENCSTATUS (*nvEncGetEncodeCaps)(Session, Guid, NV_ENC_CAPS_PARAM*, int*) = nullptr;
    NVENCSTATUS (*nvEncGetEncodePresetConfig)(Session, Guid, Guid, NV_ENC_PRESET_CONFIG*) = nullptr;
    NVENCSTATUS (*nvEncGetEncodePresetConfigEx)(Session, Guid, Guid, NV_ENC_TUNING_INFO,
                                                NV_ENC_PRESET_CONFIG*) = nullptr;
    NVENCSTATUS (*nvEncInitializeEncoder)(Session, NV_ENC_INITIALIZE_PARAMS*) = nullptr;
    NVENCSTATUS (*nvEncRegisterAsyncEvent)(Session, NV_ENC_EVENT_PARAMS*) = nullptr;
    NVENCSTATUS (*nvEncUnregisterAsyncEvent)(Session, NV_ENC_EVENT_PARAMS*) = nullptr;
    NVENCSTATUS (*nvEncCreateBitstreamBuffer)(Session, NV_ENC_CREATE_BITSTREAM_BUFFER*) = nullptr;
    NVENCSTATUS (*nvEncDestroyBitstreamBuffer)(Session, NV_ENC_OUTPUT_PTR) = nullptr;
    // Takes an untyped pointer, as no structure for motion vector buffers is declared here.
    NVENCSTATUS (*nvEncCreateMVBuffer)(Session, void*) = nullptr;
    NVENCSTATUS (*nvEncDestroyMVBuffer)(Session, NV_ENC_OUTPUT_PTR) = nullptr;
    NVENCSTATUS (*nvEncRegisterResource)(Session, NV_ENC_REGISTER_RESOURCE*) = nullptr;
    NVENCSTATUS (*nvEncUnregisterResource)(Session, NV_ENC_REGISTERED_PTR) = nullptr;
    NVENCSTATUS (*nvEncMapInputResource)(Session, NV_ENC_MAP_INPUT_RESOURCE*) = nullptr;
    NVENCSTATUS (*nvEncUnmapInputResource)(Session, NV_ENC_INPUT_PTR) = nullptr;
    NVENCSTATUS (*nvEncEncodePicture)(Session, NV_ENC_PIC_PARAMS*) = nullptr;
    NVENCSTATUS (*nvEncLockBitstream)(Session, NV_ENC_LOCK_BITSTREAM*) = nullptr;
    NVENCSTATUS (*nvEncUnlockBitstream)(Session, NV_ENC_OUTPUT_PTR) = nullptr;
    NVENCSTATUS (*nvEncReconfigureEncoder)(Session, NV_ENC_RECONFIGURE_PARAMS*) = nullptr;
    // Ends the session; its handle must not be used in any call afterwards.
    NVENCSTATUS (*nvEncDestroyEncoder)(Session) = nullptr;
};

// The runtime's two exports.
using GetMaxSupportedVersionFunction = NVENCSTATUS (*)(uint32_t* version);
using CreateInstanceFunction = NVENCSTATUS (*)(NV_ENCODE_API_FUNCTION_LIST* functionList);

}  // namespace nvenc
