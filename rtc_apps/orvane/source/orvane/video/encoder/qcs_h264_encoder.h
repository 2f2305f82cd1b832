#pragma once

#include "video/encoder/qcs_encoder.h"

namespace orvane {

// H.264 on Intel adapters through the QCS runtime.
class ORVANE_API QcsH264EncoderWrapper : public QcsEncoderBase {
public:
    QcsH264EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler);
    ~QcsH264EncoderWrapper() override;
};

}  // namespace orvane
