/*
 * Exposes the DXVA2 core through the VideoDecoder interface. Each call is passed on unchanged, so
 * state, serials and surfaces all live in the core; this class adds only its name and its log
 * callback.
 */
#include "video/presenter/decoder/hard_decoder_dxva.h"

namespace orvane {

HardDecoderDxva::HardDecoderDxva(gpu::Device9* device)
    : core_("orvane::HardDecoderDxva", &HardDecoderDxva::avLogCallback, device) {}

HardDecoderDxva::~HardDecoderDxva() = default;

bool HardDecoderDxva::init(const VideoDecoderConfiguration& configuration) {
    return core_.init(configuration);
}

const VideoDecoderConfiguration* HardDecoderDxva::configuration() {
    return core_.configuration();
}

int64_t HardDecoderDxva::decode(const std::vector<uint8_t>& bytes) {
    return core_.decode(bytes);
}

bool HardDecoderDxva::mapToMemory(int64_t serial, std::vector<uint8_t>& out) {
    return core_.mapToMemory(serial, out);
}

DecodedPicture* HardDecoderDxva::frontFrame(int64_t serial) {
    return core_.frontFrame(serial);
}

void HardDecoderDxva::popFrame(int64_t serial) {
    core_.popFrame(serial);
}

uint64_t HardDecoderDxva::frameCapacity() {
    return core_.frameCapacity();
}

// Runs only the device step that init also goes through; the video description it reads is filled
// in by init.
bool HardDecoderDxva::create_dxva_decoder() {
    return core_.createDxvaDecoder();
}

// FFmpeg calls this without an object, so the qualified name is a literal.
void HardDecoderDxva::avLogCallback(void*, int level, const char* format, va_list args) {
    decoder::routeAvLog("orvane::HardDecoderDxva::avLogCallback", level, format, args);
}

}  // namespace orvane
