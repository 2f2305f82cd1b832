#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_export.h"

// Audio render endpoints for the core, standing in for MMDevice and WASAPI render and loopback
// capture. Linux has no such endpoints here: they are virtual, set up by tests, and each one drains
// what is written to it at its sample rate on the time source, keeping every frame for the test to
// read and handing the drained frames to its loopback captures.
namespace audio {

// HRESULT values.
using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = int32_t(0x80004005);
constexpr HResult kInvalidArgument = int32_t(0x80070057);
constexpr HResult kNotInitialized = int32_t(0x88890001);
constexpr HResult kAlreadyInitialized = int32_t(0x88890002);
constexpr HResult kBufferTooLarge = int32_t(0x88890006);
constexpr HResult kOutOfOrder = int32_t(0x88890007);
constexpr HResult kUnsupportedFormat = int32_t(0x88890008);
constexpr HResult kInvalidSize = int32_t(0x88890009);
constexpr HResult kWrongEndpointType = int32_t(0x88890003);
constexpr HResult kBufferEmpty = int32_t(0x08890001);  // a success code: no packet yet

constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

enum class SubFormat { None, Pcm, IeeeFloat };

// WAVEFORMATEXTENSIBLE; the extensible part means something only with kWaveFormatExtensible.
struct WaveFormat {
    uint16_t formatTag = kWaveFormatPcm;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 48000;
    uint32_t avgBytesPerSec = 48000 * 4;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t cbSize = 0;
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    SubFormat subFormat = SubFormat::None;
};

// The endpoint's properties (PKEY_Device_FriendlyName, PKEY_AudioEndpoint_PhysicalSpeakers).
class PLATFORM_AUDIO_API PropertyStore {
public:
    virtual ~PropertyStore() = default;
    virtual HResult friendlyName(std::wstring* name) = 0;
    virtual HResult physicalSpeakers(uint32_t* mask) = 0;
};

// IAudioRenderClient.
class PLATFORM_AUDIO_API RenderClient {
public:
    virtual ~RenderClient() = default;
    // Room for `frames` frames of the initialised format; kBufferTooLarge past the free room.
    virtual HResult getBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual HResult releaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

// IAudioCaptureClient of a loopback stream: one packet per device period of what the endpoint
// played, in the stream's format.
class PLATFORM_AUDIO_API CaptureClient {
public:
    virtual ~CaptureClient() = default;
    // The frames of the next packet; 0 when none is ready.
    virtual HResult getNextPacketSize(uint32_t* frames) = 0;
    // The next packet, valid until releaseBuffer; kBufferEmpty with 0 frames when none is ready.
    virtual HResult getBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    // Releases the packet handed out: 0 or all of its frames.
    virtual HResult releaseBuffer(uint32_t frames) = 0;
};

constexpr uint32_t kShareModeShared = 0;
constexpr uint32_t kStreamFlagsLoopback = 0x00020000;
constexpr uint32_t kBufferFlagsDataDiscontinuity = 0x1;
constexpr uint32_t kBufferFlagsSilent = 0x2;

// IAudioClient.
class PLATFORM_AUDIO_API AudioClient {
public:
    virtual ~AudioClient() = default;
    virtual HResult getMixFormat(std::unique_ptr<WaveFormat>* format) = 0;
    // Default and minimum device period, in 100 ns units.
    virtual HResult getDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) = 0;
    // Shared mode; the format must have the mix format's rate and channels, as 16-bit integer or
    // 32-bit float samples. Durations in 100 ns units; with kStreamFlagsLoopback the duration may
    // be 0 (one second of packets is kept).
    virtual HResult initialize(uint32_t shareMode, uint32_t flags, int64_t bufferDuration,
                               int64_t periodicity, const WaveFormat& format) = 0;
    virtual HResult getBufferSize(uint32_t* frames) = 0;
    virtual HResult getCurrentPadding(uint32_t* frames) = 0;
    virtual HResult getRenderClient(std::shared_ptr<RenderClient>* client) = 0;
    // Loopback streams only (kWrongEndpointType otherwise).
    virtual HResult getCaptureClient(std::shared_ptr<CaptureClient>* client) = 0;
    virtual HResult start() = 0;
    virtual HResult stop() = 0;
};

// IMMDevice of a render endpoint.
class PLATFORM_AUDIO_API Endpoint {
public:
    virtual ~Endpoint() = default;
    virtual HResult openPropertyStore(std::shared_ptr<PropertyStore>* store) = 0;
    virtual HResult activate(std::shared_ptr<AudioClient>* client) = 0;
};

// EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE), in order.
PLATFORM_AUDIO_API HResult enumRenderEndpoints(std::vector<std::shared_ptr<Endpoint>>* endpoints);

constexpr HResult kNotFound = int32_t(0x80070490);

// The friendly name of the default multimedia render endpoint (GetDefaultAudioEndpoint(eRender,
// eMultimedia) and PKEY_Device_FriendlyName): the first endpoint a test set up, else the first
// card of /proc/asound/cards. kNotFound when there is none; kFail while kFaultEnumerate is set.
PLATFORM_AUDIO_API HResult defaultRenderEndpointName(std::wstring* name);
// GetDefaultAudioEndpoint(eRender, eConsole): the first endpoint a test set up; kNotFound without
// one, kFail while kFaultEnumerate is set.
PLATFORM_AUDIO_API HResult defaultRenderEndpoint(std::shared_ptr<Endpoint>* endpoint);

// ---- the seam ----
// The file that stands for /proc/asound/cards (that file when empty).
PLATFORM_AUDIO_API void setSoundCardsFileForTest(std::string path);

// A step that fails with kFail on every call while its bit is set.
enum Fault : uint32_t {
    kFaultEnumerate = 1u << 0,
    kFaultPropertyStore = 1u << 1,
    kFaultFriendlyName = 1u << 2,
    kFaultSpeakers = 1u << 3,
    kFaultActivate = 1u << 4,
    kFaultMixFormat = 1u << 5,
    kFaultInitialize = 1u << 6,
    kFaultRenderClient = 1u << 7,
    kFaultBufferSize = 1u << 8,
    kFaultReleaseBuffer = 1u << 9,
};

struct EndpointSetup {
    std::wstring friendlyName;
    uint32_t speakerMask = 0x3;
    WaveFormat mixFormat;
    // The buffer's frames; 0: what initialize's duration gives at the sample rate.
    uint32_t bufferFrames = 0;
    int64_t devicePeriod = 100000;  // 100 ns units
    uint32_t faults = 0;
};

// What a render client wrote, in order.
struct Rendered {
    std::vector<uint8_t> bytes;      // every frame released, in the initialised format
    std::vector<uint32_t> pieces;    // the frame counts of the releases
    WaveFormat format;               // as initialised
    uint32_t refusedGetBuffers = 0;  // calls that asked for more than the free room
};

// Replaces the endpoints; an empty list leaves none (the state without a test).
PLATFORM_AUDIO_API void setEndpointsForTest(std::vector<EndpointSetup> endpoints);
// Faults of the enumeration itself (kFaultEnumerate).
PLATFORM_AUDIO_API void setEnumerationFaultsForTest(uint32_t faults);
// The next `count` getBuffer calls on endpoint `index` fail with kFail.
PLATFORM_AUDIO_API void failGetBufferForTest(size_t index, uint32_t count);
PLATFORM_AUDIO_API Rendered renderedForTest(size_t index);
// While set, getNextPacketSize on endpoint `index` does not return; clearing it lets the hung calls
// go on.
PLATFORM_AUDIO_API void hangCaptureForTest(size_t index, bool hang);
// getNextPacketSize calls on endpoint `index` hanging right now.
PLATFORM_AUDIO_API size_t hungCapturesForTest(size_t index);
// Audio clients of endpoint `index` still alive (render and loopback).
PLATFORM_AUDIO_API size_t liveClientsForTest(size_t index);

}  // namespace audio
