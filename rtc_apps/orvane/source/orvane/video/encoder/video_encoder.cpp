#include "video/encoder/video_encoder.h"

namespace orvane {

IVideoEncodedFrameHandler::~IVideoEncodedFrameHandler() = default;

void IVideoEncodedFrameHandler::onEncodedVideoFrame(const EncodedVideoFrame&) {}

IVideoEncoder::IVideoEncoder() = default;
IVideoEncoder::IVideoEncoder(const IVideoEncoder&) = default;
IVideoEncoder& IVideoEncoder::operator=(const IVideoEncoder&) = default;
IVideoEncoder::~IVideoEncoder() = default;

}  // namespace orvane
