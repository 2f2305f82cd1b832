#pragma once

#include "video/encoder/nv_encoder_wrapper.h"

namespace orvane {

// H.264 (Baseline) on NVIDIA adapters through NVENC.
class ORVANE_API NvH264EncoderWrapper : public NvEncoderWrapperBase {
public:
    NvH264EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler);
    ~NvH264EncoderWrapper() override;
};

}  // namespace orvane
