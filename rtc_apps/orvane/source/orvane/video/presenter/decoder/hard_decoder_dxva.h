#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "gpu/d3d9.h"
#include "video/presenter/decoder/dxva_core.h"
#include "video/presenter/decoder/video_decoder.h"

namespace orvane {

// DXVA2 decoding on the Direct3D 9Ex device of a D3d9Render: 20 picture slots, each with its own
// NV12 surface. FFmpeg's software decoder does the work here; each picture is copied into its
// slot's surface, where the renderer reads it.
class HardDecoderDxva : public VideoDecoder {
public:
    // The device is not owned; it must outlive the decoder's init.
    explicit HardDecoderDxva(gpu::Device9* device);
    ~HardDecoderDxva() override;

    bool init(const VideoDecoderConfiguration& configuration) override;
    const VideoDecoderConfiguration* configuration() override;
    int64_t decode(const std::vector<uint8_t>& bytes) override;
    bool mapToMemory(int64_t serial, std::vector<uint8_t>& out) override;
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
