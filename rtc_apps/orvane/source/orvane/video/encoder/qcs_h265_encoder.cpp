/*
 * Supplies the shared QCS base with the H.265 values of its record: codec 2, profile 54, tail 16.
 */
#include "video/encoder/qcs_h265_encoder.h"

namespace orvane {

QcsH265EncoderWrapper::QcsH265EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler)
    : QcsEncoderBase(device, handler, Names{"orvane::QcsH265EncoderWrapper", "[QCS H265 Encoder]", 2, 54, 16}) {}

QcsH265EncoderWrapper::~QcsH265EncoderWrapper() = default;

}  // namespace orvane
