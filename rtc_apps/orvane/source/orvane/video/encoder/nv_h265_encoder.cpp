/*
 * Sets up the shared NVENC base for H.265: its log names, and h265 true for 32 × 32 blocks.
 */
#include "video/encoder/nv_h265_encoder.h"

namespace orvane {

NvH265EncoderWrapper::NvH265EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler)
    : NvEncoderWrapperBase(device, handler, Names{"orvane::NvH265EncoderWrapper", "[nv_h265_encoder]", true}) {}

NvH265EncoderWrapper::~NvH265EncoderWrapper() = default;

}  // namespace orvane
