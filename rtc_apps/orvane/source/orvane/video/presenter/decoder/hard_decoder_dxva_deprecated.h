#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "gpu/d3d9.h"
#include "video/presenter/decoder/dxva_core.h"
#include "video/presenter/decoder/video_decoder.h"

namespace orvane {

// The older presenter's DXVA2 decoder, on the device of a DeprecatedD3d9Render: decodes exactly as
// HardDecoderDxva, without mapToMemory.
class DeprecatedHardDecoderDxva : public DeprecatedVideoDecoder {
public:
    // The device is not owned; it must outlive the decoder's init.
    explicit DeprecatedHardDecoderDxva(gpu::Device9* device);
    ~DeprecatedHardDecoderDxva() override;

    bool init(const VideoDecoderConfiguration& configuration) override;
    const VideoDecoderConfiguration* configuration() override;
    int64_t decode(const std::vector<uint8_t>& bytes) override;
    DecodedPicture* frontFrame(int64_t serial) override;
    void popFrame(int64_t serial) override;
    uint64_t frameCapacity() override;

    bool create_dxva_decoder();
    static void avLogCallback(void* avcl, int level, const char* format, va_list args);

    // What create_dxva_decoder chose, for tests.
    const decoder::DxvaContext& dxvaContext() const { return core_.dxvaContext(); }
    const gpu::Guid& decoderGuid() const { return core_.decoderGuid(); }
    const gpu::VideoDesc& videoDescription() const { return core_.videoDescription(); }

private:
    decoder::DxvaCore core_;
};

}  // namespace orvane
