#pragma once

#include "gpu/d3d11.h"
#include "video/encoder/nvenc/nv_encoder.h"

// The encode session on a Direct3D 11 device and the immediate context its caller gives; it holds
// a reference on both.
class NvEncoderD3D11 : public NvEncoder {
public:
    NvEncoderD3D11(gpu::Device11* device, gpu::Context11* context, uint32_t width, uint32_t height,
                   NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay);
    ~NvEncoderD3D11() override;

protected:
    void AllocateInputBuffers(int32_t count) override;
    void ReleaseInputBuffers() override;

private:
    void ReleaseD3D11Resources();

    gpu::Device11* m_pD3D11Device = nullptr;
    gpu::Context11* m_pD3D11DeviceContext = nullptr;
};
