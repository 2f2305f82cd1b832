/*
 * Gives an NVENC session its Direct3D 11 side: it creates the input textures on the caller's
 * device, hands them to the base class for registration and releases them at teardown. The base
 * constructor runs first, and the arguments are checked only after it. Teardown alternates between
 * the two classes: the base unregisters, this class releases its textures and device, then the
 * base destroys the encoder.
 */
#include "video/encoder/nvenc/nv_encoder_d3d11.h"

#include "log.h"

using namespace nvenc;

// A macro, so that the function name, file and line are those of the throwing statement.
#define NVENC_THROW_ERROR(message, code)                                                                    \
    throw NVENCException::make(::orvane::detail::qualifiedName(__PRETTY_FUNCTION__), message, __FILE__, \
                               __LINE__, code, false)

NvEncoderD3D11::NvEncoderD3D11(gpu::Device11* device, gpu::Context11* context, uint32_t width, uint32_t height,
                               NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay)
    : NvEncoder(NV_ENC_DEVICE_TYPE_DIRECTX, device, width, height, format, extraOutputDelay, false) {
    if (!device) {
        NVENC_THROW_ERROR("Bad d3d11device ptr", NV_ENC_ERR_INVALID_PTR);
    }
    if (GetPixelFormat() != NV_ENC_BUFFER_FORMAT_NV12 && GetPixelFormat() != NV_ENC_BUFFER_FORMAT_ARGB) {
        NVENC_THROW_ERROR("Unsupported Buffer format", NV_ENC_ERR_INVALID_PARAM);
    }
    if (!m_hEncoder) {
        NVENC_THROW_ERROR("Encoder Initialization failed", NV_ENC_ERR_INVALID_DEVICE);
    }
    // References are taken only after the last check, because a throwing constructor never runs
    // this class's destructor and they would not be given back.
    m_pD3D11Device = device;
    m_pD3D11Device->addRef();
    m_pD3D11DeviceContext = context;
    if (m_pD3D11DeviceContext) {
        m_pD3D11DeviceContext->addRef();
    }
}

NvEncoderD3D11::~NvEncoderD3D11() {
    ReleaseD3D11Resources();
}

void NvEncoderD3D11::ReleaseD3D11Resources() {
    if (!m_hEncoder) {
        return;
    }
    // The registrations refer to the textures, so they are dropped before the textures are
    // released.
    DrainAndUnregister();
    ReleaseInputBuffers();
    DestroyHWEncoder();
}

void NvEncoderD3D11::AllocateInputBuffers(int32_t numInputBuffers) {
    if (!IsHWEncoderInitialized()) {
        NVENC_THROW_ERROR("Encoder intialization failed", NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    }
    std::vector<void*> inputFrames;
    for (int32_t i = 0; i < numInputBuffers; ++i) {
        gpu::Texture2DDesc desc;
        // Sized for the largest picture, not the current one, so a resolution change within that
        // limit still fits.
        desc.width = GetMaxEncodeWidth();
        desc.height = GetMaxEncodeHeight();
        desc.mipLevels = 1;
        desc.arraySize = 1;
        // The constructor admits only NV12 and ARGB, so anything else here is NV12.
        desc.format = GetPixelFormat() == NV_ENC_BUFFER_FORMAT_ARGB ? gpu::Format::b8g8r8a8Unorm : gpu::Format::nv12;
        desc.usage = gpu::kUsageDefault;
        desc.bindFlags = gpu::kBindRenderTarget;
        gpu::Texture2D* texture = nullptr;
        if (gpu::failed(m_pD3D11Device->createTexture2D(&desc, nullptr, &texture))) {
            // The textures made so far are known only to this local list, so they are released
            // before the throw.
            for (void* made : inputFrames) {
                static_cast<gpu::Texture2D*>(made)->release();
            }
            NVENC_THROW_ERROR("Failed to create d3d11textures", NV_ENC_ERR_OUT_OF_MEMORY);
        }
        inputFrames.push_back(texture);
    }
    RegisterInputResources(inputFrames, GetMaxEncodeWidth(), GetMaxEncodeHeight(), 0, GetPixelFormat());
}

// Clearing the lists keeps a repeated call from releasing a texture twice. The device goes too, so
// no textures can be created afterwards.
void NvEncoderD3D11::ReleaseInputBuffers() {
    for (void* texture : m_vInputTextures) {
        static_cast<gpu::Texture2D*>(texture)->release();
    }
    m_vInputTextures.clear();
    for (void* texture : m_vReferenceTextures) {
        static_cast<gpu::Texture2D*>(texture)->release();
    }
    m_vReferenceTextures.clear();
    gpu::safeRelease(m_pD3D11DeviceContext);
    gpu::safeRelease(m_pD3D11Device);
}
