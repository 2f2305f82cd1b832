/*
 * Exposes the same DXVA2 core through the older presenter's interface, which has no mapToMemory.
 * Calls are passed on unchanged; only the class name and the log callback differ from
 * HardDecoderDxva.
 */
#include "video/presenter/decoder/hard_decoder_dxva_deprecated.h"

namespace orvane {

DeprecatedHardDecoderDxva::DeprecatedHardDecoderDxva(gpu::Device9* device)
    : core_("orvane::DeprecatedHardDecoderDxva", &DeprecatedHardDecoderDxva::avLogCallback, device) {}

DeprecatedHardDecoderDxva::~DeprecatedHardDecoderDxva() = default;

bool DeprecatedHardDecoderDxva::init(const VideoDecoderConfiguration& configuration) {
    return core_.init(configuration);
}

const VideoDecoderConfiguration* DeprecatedHardDecoderDxva::configuration() {
    return core_.configuration();
}

int64_t DeprecatedHardDecoderDxva::decode(const std::vector<uint8_t>& bytes) {
    return core_.decode(bytes);
}

DecodedPicture* DeprecatedHardDecoderDxva::frontFrame(int64_t serial) {
    return core_.frontFrame(serial);
}

void DeprecatedHardDecoderDxva::popFrame(int64_t serial) {
    core_.popFrame(serial);
}

uint64_t DeprecatedHardDecoderDxva::frameCapacity() {
    return core_.frameCapacity();
}

// Runs only the device step that init also goes through; the video description it reads is filled
// in by init.
bool DeprecatedHardDecoderDxva::create_dxva_decoder() {
    return core_.createDxvaDecoder();
}

// Has its own literal name so that log records tell the two DXVA2 classes apart.
void DeprecatedHardDecoderDxva::avLogCallback(void*, int level, const char* format, va_list args) {
    decoder::routeAvLog("orvane::DeprecatedHardDecoderDxva::avLogCallback", level, format, args);
}

}  // namespace orvane
