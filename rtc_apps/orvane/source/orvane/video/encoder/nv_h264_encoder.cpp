/*
 * Sets up the shared NVENC base for H.264: its log names, and h265 false for 16 × 16 blocks.
 */
#include "video/encoder/nv_h264_encoder.h"

namespace orvane {

NvH264EncoderWrapper::NvH264EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler)
    : NvEncoderWrapperBase(device, handler, Names{"orvane::NvH264EncoderWrapper", "[nv_h264_encoder]", false}) {}

NvH264EncoderWrapper::~NvH264EncoderWrapper() = default;

}  // namespace orvane
