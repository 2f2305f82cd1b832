#pragma once

#include "video/encoder/qcs_encoder.h"

namespace orvane {

// H.265 on Intel adapters through the QCS runtime.
class ORVANE_API QcsH265EncoderWrapper : public QcsEncoderBase {
public:
    QcsH265EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler);
    ~QcsH265EncoderWrapper() override;
};

}  // namespace orvane
