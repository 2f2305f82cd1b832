/*
 * Supplies the shared QCS base with the H.264 values of its record: codec 1, profile 77, tail 0.
 */
#include "video/encoder/qcs_h264_encoder.h"

namespace orvane {

QcsH264EncoderWrapper::QcsH264EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler)
    : QcsEncoderBase(device, handler, Names{"orvane::QcsH264EncoderWrapper", "[QCS H264 Encoder]", 1, 77, 0}) {}

QcsH264EncoderWrapper::~QcsH264EncoderWrapper() = default;

}  // namespace orvane
