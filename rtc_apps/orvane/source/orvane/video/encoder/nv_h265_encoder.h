#pragma once

#include "video/encoder/nv_encoder_wrapper.h"

namespace orvane {

// H.265 (Main) on NVIDIA adapters through NVENC, 4:2:0 or 4:4:4, with adaptive quantisation.
class ORVANE_API NvH265EncoderWrapper : public NvEncoderWrapperBase {
public:
    NvH265EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler);
    ~NvH265EncoderWrapper() override;
};

}  // namespace orvane
