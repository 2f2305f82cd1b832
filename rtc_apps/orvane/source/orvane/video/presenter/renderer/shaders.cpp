#include "video/presenter/renderer/shaders.h"

#include <array>

#include "gpu/shader_code.h"

namespace orvane {

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// BT.601, limited range: rgb = kBt601 × (yuv − kOffsets).
constexpr Matrix3 kBt601 = {{{1.164, 0.0, 1.596}, {1.164, -0.392, -0.813}, {1.164, 2.017, 0.0}}};
constexpr std::array<double, 3> kOffsets = {16.0 / 255.0, 128.0 / 255.0, 128.0 / 255.0};

std::vector<float> withMatrix(std::vector<float> constants, const Matrix3& m,
                              const std::array<double, 3>& offsets) {
    for (const auto& row : m) {
        for (double v : row) {
            constants.push_back(static_cast<float>(v));
        }
    }
    for (double v : offsets) {
        constants.push_back(static_cast<float>(v));
    }
    return constants;
}

Matrix3 inverse(const Matrix3& m) {
    double a = m[0][0], b = m[0][1], c = m[0][2];
    double d = m[1][0], e = m[1][1], f = m[1][2];
    double g = m[2][0], h = m[2][1], i = m[2][2];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

std::array<double, 3> times(const Matrix3& m, const std::array<double, 3>& v) {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) {
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
    return r;
}

// The trained weights of the two ostrel2x passes are not available here. These placeholders keep
// the network's shape and every quoted value (the pass-1 biases and two of its luma weights, b1 and
// b2 of pass 2), and are chosen so that pass 2 reduces to the BT.601 conversion of the centre grid
// point: its hidden layer reads the centre luma and chroma only, with weights M such that
// M t = b1 for t = −offsets − kBt601⁻¹ b2, which keeps the hidden values positive over the limited
// range; W2 = kBt601 M⁻¹ then cancels both biases. The feature maps pass 1 writes are not read.
constexpr std::array<double, 3> kB1 = {0.030862, -0.163936, 0.436992};
constexpr std::array<double, 3> kB2 = {-0.662634, 0.196904, 0.338586};

std::vector<float> pass1Constants() {
    std::vector<float> c = {0.05f, -0.558291f, 0.05f, 0.1f, -0.204669f, 0.1f, 0.05f, 0.1f, 0.05f, 0.31039f};
    for (int k = 0; k < 2; ++k) {
        for (int d = 0; d < 9; ++d) {
            for (int channel = 0; channel < 2; ++channel) {
                c.push_back(d == 4 && channel == k ? 0.9f : 0.0f);
            }
        }
    }
    c.push_back(-0.395899f);
    c.push_back(-0.085807f);
    return c;
}

std::vector<float> pass2Constants() {
    std::array<double, 3> b2Back = times(inverse(kBt601), kB2);
    std::array<double, 3> t = {-kOffsets[0] - b2Back[0], -kOffsets[1] - b2Back[1], -kOffsets[2] - b2Back[2]};
    Matrix3 m = {{{(kB1[0] + 0.2 * t[1]) / t[0], -0.2, 0.0},
                  {kB1[1] / t[0], 0.0, 0.0},
                  {10.0, (kB1[2] - 10.0 * t[0] - t[2]) / t[1], 1.0}}};
    Matrix3 mInverse = inverse(m);
    Matrix3 w2{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                w2[i][j] += kBt601[i][k] * mInverse[k][j];
            }
        }
    }
    // W1: 3 × 54 inputs, six per neighbour (features_y, luminance, features_uv × 2, chrominance × 2).
    std::vector<float> c(162, 0.0f);
    constexpr int centre = 4 * 6;
    for (int k = 0; k < 3; ++k) {
        c[k * 54 + centre + 1] = static_cast<float>(m[k][0]);  // luminance
        c[k * 54 + centre + 4] = static_cast<float>(m[k][1]);  // chrominance U
        c[k * 54 + centre + 5] = static_cast<float>(m[k][2]);  // chrominance V
    }
    for (double v : kB1) {
        c.push_back(static_cast<float>(v));
    }
    for (const auto& row : w2) {
        for (double v : row) {
            c.push_back(static_cast<float>(v));
        }
    }
    for (double v : kB2) {
        c.push_back(static_cast<float>(v));
    }
    return withMatrix(c, kBt601, kOffsets);
}

}  // namespace

const std::vector<uint8_t>& simpleShaderBytes() {
    static const std::vector<uint8_t> bytes =
        gpu::shaderBytes(gpu::ShaderKind::nv12Compute, withMatrix({}, kBt601, kOffsets));
    return bytes;
}

const std::vector<uint8_t>& ostrel2xPass1ShaderBytes() {
    static const std::vector<uint8_t> bytes =
        gpu::shaderBytes(gpu::ShaderKind::ostrel2xPass1, pass1Constants());
    return bytes;
}

const std::vector<uint8_t>& ostrel2xPass2ShaderBytes() {
    static const std::vector<uint8_t> bytes =
        gpu::shaderBytes(gpu::ShaderKind::ostrel2xPass2, pass2Constants());
    return bytes;
}

const std::vector<uint8_t> g_deprecatedVertexShader = gpu::shaderBytes(gpu::ShaderKind::quadVertex, {});
const std::vector<uint8_t> g_deprecatedPixelShader = gpu::shaderBytes(gpu::ShaderKind::nv12QuadPixel, {});

}  // namespace orvane
