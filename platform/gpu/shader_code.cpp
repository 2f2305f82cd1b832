/*
 * Packs a kernel's kind and constants into a flat byte block and reads such a block back. Both
 * directions share one layout of a 12-byte header followed by raw floats in the machine's byte
 * order, and parseShader checks the block against stageOf and constantCount before it hands
 * anything out.
 */
#include "gpu/shader_code.h"

#include <cstring>

namespace gpu {

namespace {
constexpr uint8_t kMagic[4] = {'N', 'S', 'H', '1'};
constexpr size_t kHeader = 12;  // magic, kind, constant count
}  // namespace

ShaderStage stageOf(ShaderKind kind) {
    switch (kind) {
        case ShaderKind::quadVertex:
            return ShaderStage::vertex;
        case ShaderKind::nv12QuadPixel:
            return ShaderStage::pixel;
        default:
            return ShaderStage::compute;
    }
}

size_t constantCount(ShaderKind kind) {
    switch (kind) {
        case ShaderKind::nv12Compute:
            return 12;
        case ShaderKind::ostrel2xPass1:
            // 48 floats in all, so byte code of this kind is 12 + 48 × 4 = 204 bytes long.
            return 9 + 1 + 36 + 2;
        case ShaderKind::ostrel2xPass2:
            return 162 + 3 + 9 + 3 + 12;
        default:
            return 0;
    }
}

std::vector<uint8_t> shaderBytes(ShaderKind kind, const std::vector<float>& constants) {
    std::vector<uint8_t> bytes(kHeader + constants.size() * sizeof(float));
    uint32_t kindValue = static_cast<uint32_t>(kind);
    uint32_t count = static_cast<uint32_t>(constants.size());
    std::memcpy(bytes.data(), kMagic, 4);
    std::memcpy(bytes.data() + 4, &kindValue, 4);
    std::memcpy(bytes.data() + 8, &count, 4);
    if (!constants.empty()) {
        std::memcpy(bytes.data() + kHeader, constants.data(), constants.size() * sizeof(float));
    }
    return bytes;
}

std::optional<ShaderCode> parseShader(const void* bytes, size_t size, ShaderStage stage) {
    if (!bytes || size < kHeader || std::memcmp(bytes, kMagic, 4) != 0) {
        return std::nullopt;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t kindValue = 0;
    uint32_t count = 0;
    std::memcpy(&kindValue, p + 4, 4);
    std::memcpy(&count, p + 8, 4);
    // The range is checked before the cast, since the default branches of stageOf and
    // constantCount would take an unknown kind for a compute shader without constants.
    if (kindValue < static_cast<uint32_t>(ShaderKind::quadVertex) ||
        kindValue > static_cast<uint32_t>(ShaderKind::ostrel2xPass2)) {
        return std::nullopt;
    }
    ShaderCode code;
    code.kind = static_cast<ShaderKind>(kindValue);
    // The size must match exactly; trailing bytes are refused as well as missing ones.
    if (stageOf(code.kind) != stage || count != constantCount(code.kind) ||
        size != kHeader + static_cast<size_t>(count) * sizeof(float)) {
        return std::nullopt;
    }
    code.constants.resize(count);
    if (count) {
        std::memcpy(code.constants.data(), p + kHeader, count * sizeof(float));
    }
    return code;
}

}  // namespace gpu
