#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/gpu_export.h"

// Shader byte code. There is no shader compiler here: a shader is one of the layer's C++ kernels,
// named by its kind, with the constants its author compiled into it (matrices, weights). The bytes
// a renderer holds are what shaderBytes makes; the device's create calls refuse anything else.
namespace gpu {

enum class ShaderKind : uint32_t {
    quadVertex = 1,  // vertex shader: POSITION float2 and TEXCOORD float2 through
    nv12QuadPixel,   // pixel shader: luma t0, chroma t1, sampler s0, CSC matrix and offsets in b0
    nv12Compute,     // compute: bilinear NV12 at uv = (x, y) / output × uv_stretch (b0), then a
                     // matrix: constants = 3 × 3 matrix rows, then 3 offsets
    ostrel2xPass1,   // compute: 9 luma weights, luma bias, 2 × 18 chroma weights, 2 chroma biases
    ostrel2xPass2,   // compute: W1 (3 × 54), b1 (3), W2 (3 × 3), b2 (3), the edge matrix (12)
};

enum class ShaderStage : uint32_t {
    vertex,
    pixel,
    compute,
};

struct ShaderCode {
    ShaderKind kind = ShaderKind::quadVertex;
    std::vector<float> constants;
};

PLATFORM_GPU_API ShaderStage stageOf(ShaderKind kind);
PLATFORM_GPU_API size_t constantCount(ShaderKind kind);

// The byte code of a kernel with its constants; constants.size() must be constantCount(kind).
PLATFORM_GPU_API std::vector<uint8_t> shaderBytes(ShaderKind kind, const std::vector<float>& constants);

// Reads byte code back; empty when the bytes are not a shader of the stage.
PLATFORM_GPU_API std::optional<ShaderCode> parseShader(const void* bytes, size_t size, ShaderStage stage);

}  // namespace gpu
