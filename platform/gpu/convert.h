#pragma once

#include <cstdint>

#include "gpu/gpu_export.h"
#include "gpu/shader_code.h"
#include "gpu/texture.h"

// The video processor and the shaders as C++ functions. Each conversion has two paths:
// - fast: the reference's own sample positions and matrix in single precision, as vectorised row
//   passes over the device's compute pool; every channel within one level of the reference;
// - reference: the formula the kernel stands for, literally, per pixel in double precision, with
//   the exact sample positions of the kernel (bilinear at its own coordinates, bilinear chroma).
// The fast path is used where it covers the whole target; tests switch to the reference path to
// compare.
namespace gpu {

class ComputePool;

enum class ConversionPath : uint32_t {
    fast,
    reference,
};

PLATFORM_GPU_API void setConversionPath(ConversionPath path);
PLATFORM_GPU_API ConversionPath conversionPath();

// The instruction sets the fast path is built for. It takes the widest the processor has, or a
// narrower one where tests limit it.
enum class InstructionSet : uint32_t {
    base,    // x86-64's own (SSE2)
    avx2,    // AVX2 with FMA
    avx512,  // AVX-512 F, BW, DQ and VL
};

PLATFORM_GPU_API InstructionSet machineInstructionSet();
PLATFORM_GPU_API void limitConversionInstructions(InstructionSet widest);

// rgb = m × (yuv − offset), all normalised to 0..1.
struct ColorMatrix {
    float m[3][3];
    float offset[3];
};

// The layer's own matrices, for the video processor and StretchRect.
PLATFORM_GPU_API ColorMatrix bt709FullRange();
PLATFORM_GPU_API ColorMatrix bt709LimitedRange();
PLATFORM_GPU_API ColorMatrix bt601FullRange();
PLATFORM_GPU_API ColorMatrix bt601LimitedRange();

// A decoded 8-bit 4:2:0 picture (three planes) into the top-left width × height of an NV12 luma and
// chroma plane pair, through libyuv's plane copy; false when the picture does not fit the planes.
PLATFORM_GPU_API bool transferI420ToNv12(const uint8_t* const planes[3], const int strides[3], uint32_t width,
                                         uint32_t height, const Plane& luma, const Plane& chroma);
// Whether transferI420ToNv12 would take the picture, without copying it.
PLATFORM_GPU_API bool transferFits(const uint8_t* const planes[3], uint32_t width, uint32_t height,
                                   const Plane& luma, const Plane& chroma);

namespace convert {

// The DXVA2 blit and StretchRect: the source rectangle of an NV12 surface onto the target
// rectangle of a B, G, R, X plane, bilinear or nearest.
PLATFORM_GPU_API void videoProcess(ComputePool& pool, const Plane& luma, const Plane& chroma,
                                   const Rect& source, const Plane& target, const Rect& targetRect,
                                   const ColorMatrix& matrix, bool filtered);

void fill(const Plane& target, uint8_t b, uint8_t g, uint8_t r, uint8_t a);

// Scales a B, G, R, X plane onto another (bilinear), or copies it when the sizes agree.
void scale(const Plane& source, const Plane& target);

struct ComputeBindings {
    const Plane* srv[3] = {nullptr, nullptr, nullptr};
    const Plane* uav[3] = {nullptr, nullptr, nullptr};
    const float* constants = nullptr;  // constant buffer 0 as floats
    uint32_t constantFloats = 0;
};

PLATFORM_GPU_API void dispatch(ComputePool& pool, const ShaderCode& shader, const ComputeBindings& bindings,
                               uint32_t groupsX, uint32_t groupsY);

struct QuadVertex {
    float x;
    float y;
    float u;
    float v;
};

struct Viewport {
    float topLeftX = 0;
    float topLeftY = 0;
    float width = 0;
    float height = 0;
};

// A triangle strip of four vertices that spans an axis-aligned rectangle, drawn with the NV12 pixel
// shader: luma and chroma sampled bilinearly, clamped, then the matrix; alpha 1.
PLATFORM_GPU_API void drawQuad(ComputePool& pool, const QuadVertex (&vertices)[4], const Viewport& viewport,
                               const Plane& luma, const Plane& chroma, const ColorMatrix& matrix,
                               const Plane& target);

}  // namespace convert

}  // namespace gpu
