#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "gpu/texture.h"
#include "gpuenc/event.h"
#include "gpuenc/nvenc_api.h"
#include "system/library.h"

using nvenc::NV_ENC_BUFFER_FORMAT;
using nvenc::NV_ENC_DEVICE_TYPE;
using nvenc::NV_ENC_INITIALIZE_PARAMS;
using nvenc::NV_ENC_PIC_PARAMS;
using nvenc::NV_ENC_RECONFIGURE_PARAMS;
using nvenc::NVENCSTATUS;

// A failure of the encode session: its text ("NvEncoder::CreateEncoder : <message> at <file>:<line>")
// and the NVENC status.
class NVENCException : public std::exception {
public:
    NVENCException(std::string text, NVENCSTATUS code) : text_(std::move(text)), code_(code) {}
    const char* what() const noexcept override { return text_.c_str(); }
    NVENCSTATUS errorCode() const { return code_; }

    // Logs the failure, then gives the exception to throw.
    static NVENCException make(const std::string& function, const std::string& message, const char* file, int line,
                               NVENCSTATUS code, bool apiCall);

private:
    std::string text_;
    NVENCSTATUS code_;
};

// One finished picture.
struct NvEncPacket {
    std::vector<uint8_t> data;
    uint32_t averageQp = 0;
    uint32_t satd = 0;
    uint32_t pictureType = 255;  // NV_ENC_PIC_TYPE; 255 until filled
};

// One NVENC encode session: loads the runtime, opens the session, initialises the hardware
// encoder, encodes caller textures registered one at a time, reconfigures, tears down. Every
// failure is logged, then thrown as NVENCException. One thread at a time.
class NvEncoder {
public:
    virtual ~NvEncoder();
    NvEncoder(const NvEncoder&) = delete;
    NvEncoder& operator=(const NvEncoder&) = delete;

    // params and the configuration it points at, from the driver's preset with ultra-low-latency
    // tuning.
    void CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, nvenc::Guid codec, nvenc::Guid preset);
    void CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params);
    // Copies the running parameters into params and its configuration, keeping its pointer.
    void GetInitializeParams(NV_ENC_INITIALIZE_PARAMS* params);
    bool Reconfigure(const NV_ENC_RECONFIGURE_PARAMS* params);
    // Encodes the texture and puts the pictures this call finished into packets.
    void EncodeFrameExt(gpu::Texture2D* texture, std::vector<NvEncPacket>& packets, NV_ENC_PIC_PARAMS* picParams);

    // The record a caller texture is registered through; empty between calls unless one failed.
    const nvenc::NV_ENC_REGISTER_RESOURCE& directRegistration() const { return direct_register_res_; }
    bool IsHWEncoderInitialized() const { return m_hEncoder != nullptr && m_bEncoderInitialized; }

protected:
    NvEncoder(NV_ENC_DEVICE_TYPE deviceType, void* device, uint32_t width, uint32_t height,
              NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay, bool motionEstimationOnly);

    // The session's own input textures, for count buffers.
    virtual void AllocateInputBuffers(int32_t count) = 0;
    virtual void ReleaseInputBuffers() = 0;

    // The session's own inputs, registered and kept until teardown.
    void RegisterInputResources(const std::vector<void*>& textures, uint32_t width, uint32_t height, uint32_t pitch,
                                NV_ENC_BUFFER_FORMAT format);
    // Teardown, first and third steps; the subclass releases its textures and device between them.
    void DrainAndUnregister();
    void DestroyHWEncoder();

    NV_ENC_BUFFER_FORMAT GetPixelFormat() const { return m_eBufferFormat; }
    uint32_t GetMaxEncodeWidth() const { return m_nMaxEncodeWidth; }
    uint32_t GetMaxEncodeHeight() const { return m_nMaxEncodeHeight; }

    bool m_bMotionEstimationOnly = false;
    void* m_hEncoder = nullptr;
    nvenc::NV_ENCODE_API_FUNCTION_LIST m_nvenc;
    std::vector<void*> m_vInputTextures;
    std::vector<nvenc::NV_ENC_REGISTERED_PTR> m_vRegisteredResources;
    std::vector<void*> m_vReferenceTextures;
    std::vector<nvenc::NV_ENC_REGISTERED_PTR> m_vRegisteredResourcesForReference;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nMaxEncodeWidth = 0;
    uint32_t m_nMaxEncodeHeight = 0;
    NV_ENC_BUFFER_FORMAT m_eBufferFormat = nvenc::NV_ENC_BUFFER_FORMAT_UNDEFINED;
    void* m_pDevice = nullptr;
    NV_ENC_DEVICE_TYPE m_eDeviceType = nvenc::NV_ENC_DEVICE_TYPE_DIRECTX;
    NV_ENC_INITIALIZE_PARAMS m_initializeParams;
    nvenc::NV_ENC_CONFIG m_encodeConfig;
    bool m_bEncoderInitialized = false;
    uint32_t m_nExtraOutputDelay = 0;

private:
    void LoadNvEncApi();
    void OpenSession();
    void DoEncode(nvenc::NV_ENC_INPUT_PTR input, nvenc::NV_ENC_OUTPUT_PTR output, NV_ENC_PIC_PARAMS* picParams);
    void GetEncodedPacket(std::vector<nvenc::NV_ENC_OUTPUT_PTR>& outputs, std::vector<NvEncPacket>& packets,
                          bool outputDelay);
    void GetEncodedBytes(std::vector<std::vector<uint8_t>>& pictures);
    void WaitForCompletionEvent(int index);
    void InitializeBitstreamBuffer();
    void EndEncode();

    std::vector<nvenc::NV_ENC_INPUT_PTR> m_vMappedInputBuffers;
    std::vector<nvenc::NV_ENC_INPUT_PTR> m_vMappedRefBuffers;
    std::vector<nvenc::NV_ENC_OUTPUT_PTR> m_vBitstreamOutputBuffer;
    std::vector<nvenc::NV_ENC_OUTPUT_PTR> m_vMVDataOutputBuffer;
    std::vector<gpuenc::Event*> m_vpCompletionEvent;
    sys::LibraryHandle m_hModule = nullptr;
    int32_t m_iToSend = 0;
    int32_t m_iGot = 0;
    int32_t m_nEncoderBuffer = 0;
    int32_t m_nOutputDelay = 0;
    nvenc::NV_ENC_REGISTER_RESOURCE direct_register_res_;
};
