/*
 * Defines the virtual destructors of both decoder bases out of line.
 */
#include "video/presenter/decoder/video_decoder.h"

namespace orvane {

VideoDecoder::~VideoDecoder() = default;
DeprecatedVideoDecoder::~DeprecatedVideoDecoder() = default;

}  // namespace orvane
