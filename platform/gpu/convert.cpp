#include "gpu/convert.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/compute_pool.h"

namespace gpu {

namespace {

std::atomic<ConversionPath> g_path{ConversionPath::fast};

// out8 = Σ_j m[c][j] × (v_j − 255 × offset_j), in 16.16 fixed point per term.
struct FixedTable {
    int32_t t[3][3][256];
};

void buildTable(const ColorMatrix& matrix, FixedTable* table) {
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j) {
            for (int v = 0; v < 256; ++v) {
                double term = static_cast<double>(matrix.m[c][j]) * (v - 255.0 * matrix.offset[j]);
                table->t[c][j][v] = static_cast<int32_t>(std::lround(term * 65536.0));
            }
        }
    }
}

const FixedTable& tableFor(const ColorMatrix& matrix) {
    thread_local FixedTable table;
    thread_local ColorMatrix built{};
    thread_local bool ready = false;
    if (!ready || std::memcmp(&built, &matrix, sizeof matrix) != 0) {
        buildTable(matrix, &table);
        built = matrix;
        ready = true;
    }
    return table;
}

inline uint8_t fixedToByte(int32_t sum) {
    if (sum <= 0) {
        return 0;
    }
    int32_t value = (sum + 32768) >> 16;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

inline uint8_t unitToByte(double value) {
    value = std::min(1.0, std::max(0.0, value));
    return static_cast<uint8_t>(std::floor(value * 255.0 + 0.5));
}

inline void storePixel(const Plane& target, uint32_t x, uint32_t y, const double rgb[3], double alpha = 1.0) {
    uint8_t* p = target.row(y) + x * 4;
    p[0] = unitToByte(rgb[2]);
    p[1] = unitToByte(rgb[1]);
    p[2] = unitToByte(rgb[0]);
    p[3] = unitToByte(alpha);
}

void applyMatrix(const ColorMatrix& m, const double yuv[3], double rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        rgb[c] = 0;
        for (int j = 0; j < 3; ++j) {
            rgb[c] += static_cast<double>(m.m[c][j]) * (yuv[j] - static_cast<double>(m.offset[j]));
        }
    }
}

// Rows of NV12 into B, G, R, X with nearest chroma: the fast path.
void convertRows(const Plane& luma, const Plane& chroma, int32_t sourceX, int32_t sourceY, uint32_t width,
                 uint32_t rowBegin, uint32_t rowEnd, const Plane& target, int32_t targetX, int32_t targetY,
                 const FixedTable& table) {
    for (uint32_t row = rowBegin; row < rowEnd; ++row) {
        uint32_t sy = static_cast<uint32_t>(sourceY) + row;
        const uint8_t* yRow = luma.row(sy);
        const uint8_t* uvRow = chroma.row(std::min(sy / 2, chroma.height - 1));
        uint8_t* out = target.row(static_cast<uint32_t>(targetY) + row) + static_cast<size_t>(targetX) * 4;
        uint32_t i = 0;
        auto pixel = [&](uint8_t y, int32_t r, int32_t g, int32_t b) {
            out[2] = fixedToByte(table.t[0][0][y] + r);
            out[1] = fixedToByte(table.t[1][0][y] + g);
            out[0] = fixedToByte(table.t[2][0][y] + b);
            out[3] = 255;
            out += 4;
        };
        // The chroma terms of one UV pair serve both of its pixels.
        for (; i < width; ++i) {
            uint32_t sx = static_cast<uint32_t>(sourceX) + i;
            const uint8_t* uv = uvRow + (sx / 2) * 2;
            int32_t r = table.t[0][1][uv[0]] + table.t[0][2][uv[1]];
            int32_t g = table.t[1][1][uv[0]] + table.t[1][2][uv[1]];
            int32_t b = table.t[2][1][uv[0]] + table.t[2][2][uv[1]];
            pixel(yRow[sx], r, g, b);
            if (sx % 2 == 0 && i + 1 < width) {
                pixel(yRow[sx + 1], r, g, b);
                ++i;
            }
        }
    }
}

// Bilinear with pixel centres mapped onto pixel centres and edges clamped, in 16-bit fixed point.
// libyuv's scaler weighs the two neighbours 127/128 in all (a flat 235 comes out 233), so the exact
// one is ours.
void scaleBilinear(ComputePool& pool, const Plane& source, const Plane& target, const Rect& targetRect) {
    uint32_t width = static_cast<uint32_t>(targetRect.width());
    uint32_t height = static_cast<uint32_t>(targetRect.height());
    struct Tap {
        uint32_t first;
        uint32_t second;
        uint32_t weight;  // of the second, out of 65536
    };
    auto taps = [](uint32_t sourceSize, uint32_t targetSize) {
        std::vector<Tap> result(targetSize);
        double ratio = static_cast<double>(sourceSize) / targetSize;
        for (uint32_t i = 0; i < targetSize; ++i) {
            double position = std::max(0.0, (i + 0.5) * ratio - 0.5);
            auto first = static_cast<uint32_t>(position);
            double fraction = position - first;
            if (first >= sourceSize - 1) {
                first = sourceSize - 1;
                fraction = 0;
            }
            result[i] = Tap{first, std::min(first + 1, sourceSize - 1),
                            static_cast<uint32_t>(std::lround(fraction * 65536.0))};
        }
        return result;
    };
    std::vector<Tap> columns = taps(source.width, width);
    std::vector<Tap> rows = taps(source.height, height);
    pool.run(height, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
            const Tap& row = rows[y];
            const uint8_t* top = source.row(row.first);
            const uint8_t* bottom = source.row(row.second);
            uint8_t* out = target.row(static_cast<uint32_t>(targetRect.top) + y) +
                           static_cast<size_t>(targetRect.left) * 4;
            for (uint32_t x = 0; x < width; ++x) {
                const Tap& column = columns[x];
                const uint8_t* a = top + column.first * 4;
                const uint8_t* b = top + column.second * 4;
                const uint8_t* c = bottom + column.first * 4;
                const uint8_t* d = bottom + column.second * 4;
                for (int k = 0; k < 4; ++k) {
                    int64_t upper = int64_t{a[k]} * (65536 - column.weight) + int64_t{b[k]} * column.weight;
                    int64_t lower = int64_t{c[k]} * (65536 - column.weight) + int64_t{d[k]} * column.weight;
                    int64_t value = upper * (65536 - row.weight) + lower * row.weight;
                    out[x * 4 + k] = static_cast<uint8_t>((value + (int64_t{1} << 31)) >> 32);
                }
            }
        }
    });
}

// Converts width × height of the source at (sourceX, sourceY) and scales it onto the target's
// targetRect: straight into the target when the sizes agree, else through libyuv's scaler.
void fastConvert(ComputePool& pool, const Plane& luma, const Plane& chroma, int32_t sourceX, int32_t sourceY,
                 uint32_t width, uint32_t height, const Plane& target, const Rect& targetRect,
                 const ColorMatrix& matrix, libyuv::FilterMode filter) {
    uint32_t targetWidth = static_cast<uint32_t>(targetRect.width());
    uint32_t targetHeight = static_cast<uint32_t>(targetRect.height());
    const FixedTable& table = tableFor(matrix);
    if (width == targetWidth && height == targetHeight) {
        pool.run(height, 1, [&](uint32_t begin, uint32_t end) {
            convertRows(luma, chroma, sourceX, sourceY, width, begin, end, target, targetRect.left,
                        targetRect.top, table);
        });
        return;
    }
    std::vector<uint8_t> converted(static_cast<size_t>(width) * height * 4);
    Plane temporary{converted.data(), width, height, static_cast<size_t>(width) * 4, 4};
    pool.run(height, 1, [&](uint32_t begin, uint32_t end) {
        convertRows(luma, chroma, sourceX, sourceY, width, begin, end, temporary, 0, 0, table);
    });
    if (filter == libyuv::kFilterNone) {
        uint8_t* origin =
            target.row(static_cast<uint32_t>(targetRect.top)) + static_cast<size_t>(targetRect.left) * 4;
        pool.run(targetHeight, 1, [&](uint32_t begin, uint32_t end) {
            libyuv::ARGBScaleClip(converted.data(), static_cast<int>(temporary.pitch),
                                  static_cast<int>(width), static_cast<int>(height), origin,
                                  static_cast<int>(target.pitch), static_cast<int>(targetWidth),
                                  static_cast<int>(targetHeight), 0, static_cast<int>(begin),
                                  static_cast<int>(targetWidth), static_cast<int>(end - begin), filter);
        });
        return;
    }
    scaleBilinear(pool, temporary, target, targetRect);
}

double texel(const Plane& p, int32_t x, int32_t y, uint32_t channel) {
    return p.row(static_cast<uint32_t>(y))[static_cast<uint32_t>(x) * p.channels + channel];
}

// Bilinear at texel coordinates (texel centres at whole numbers), clamped to [x0, x1] × [y0, y1].
double bilinear(const Plane& p, double tx, double ty, uint32_t channel, int32_t x0, int32_t x1, int32_t y0,
                int32_t y1) {
    double fx = tx - std::floor(tx);
    double fy = ty - std::floor(ty);
    int32_t xa = std::clamp(static_cast<int32_t>(std::floor(tx)), x0, x1);
    int32_t xb = std::clamp(static_cast<int32_t>(std::floor(tx)) + 1, x0, x1);
    int32_t ya = std::clamp(static_cast<int32_t>(std::floor(ty)), y0, y1);
    int32_t yb = std::clamp(static_cast<int32_t>(std::floor(ty)) + 1, y0, y1);
    double top = texel(p, xa, ya, channel) * (1 - fx) + texel(p, xb, ya, channel) * fx;
    double bottom = texel(p, xa, yb, channel) * (1 - fx) + texel(p, xb, yb, channel) * fx;
    return (top * (1 - fy) + bottom * fy) / 255.0;
}

// A sampler with linear filtering and clamping, at normalised coordinates. Unbound: zero.
double sample(const Plane* p, double u, double v, uint32_t channel) {
    if (!p || !p->data) {
        return 0;
    }
    return bilinear(*p, u * p->width - 0.5, v * p->height - 0.5, channel, 0,
                    static_cast<int32_t>(p->width) - 1, 0, static_cast<int32_t>(p->height) - 1);
}

// An integer load: zero outside the texture or when nothing is bound.
double load(const Plane* p, int64_t x, int64_t y, uint32_t channel) {
    if (!p || !p->data || x < 0 || y < 0 || x >= p->width || y >= p->height) {
        return 0;
    }
    return texel(*p, static_cast<int32_t>(x), static_cast<int32_t>(y), channel) / 255.0;
}

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

ColorMatrix matrixFrom(const float* c) {
    ColorMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < 3; ++j) {
            m.m[r][j] = c[r * 3 + j];
        }
        m.offset[r] = c[9 + r];
    }
    return m;
}

void storeUnit(const Plane* p, int64_t x, int64_t y, uint32_t channel, double value) {
    if (!p || !p->data || x < 0 || y < 0 || x >= p->width || y >= p->height || channel >= p->channels) {
        return;  // writes outside an unordered-access view are dropped
    }
    p->row(static_cast<uint32_t>(y))[static_cast<uint32_t>(x) * p->channels + channel] = unitToByte(value);
}

void nv12Compute(ComputePool& pool, const ShaderCode& shader, const convert::ComputeBindings& b,
                 uint32_t threadsX, uint32_t threadsY) {
    const Plane* out = b.uav[2];
    if (!out || !out->data || out->channels != 4) {
        return;
    }
    const Plane* luma = b.srv[0];
    const Plane* chroma = b.srv[1];
    ColorMatrix matrix = matrixFrom(shader.constants.data());
    double stretchX = b.constantFloats >= 2 ? b.constants[0] : 0.0;
    double stretchY = b.constantFloats >= 2 ? b.constants[1] : 0.0;
    uint32_t width = std::min(threadsX, out->width);
    uint32_t height = std::min(threadsY, out->height);

    bool planes =
        luma && luma->data && luma->channels == 1 && chroma && chroma->data && chroma->channels == 2;
    if (conversionPath() == ConversionPath::fast && planes && width == out->width && height == out->height &&
        stretchX > 0 && stretchX <= 1 && stretchY > 0 && stretchY <= 1) {
        uint32_t visibleWidth = static_cast<uint32_t>(std::lround(stretchX * luma->width));
        uint32_t visibleHeight = static_cast<uint32_t>(std::lround(stretchY * luma->height));
        if (visibleWidth > 0 && visibleHeight > 0) {
            fastConvert(pool, *luma, *chroma, 0, 0, visibleWidth, visibleHeight, *out,
                        Rect{0, 0, static_cast<int32_t>(out->width), static_cast<int32_t>(out->height)},
                        matrix, libyuv::kFilterBilinear);
            return;
        }
    }
    pool.run(height, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                double u = static_cast<double>(x) / out->width * stretchX;
                double v = static_cast<double>(y) / out->height * stretchY;
                if (u > 1 || v > 1) {
                    continue;
                }
                double yuv[3] = {sample(luma, u, v, 0), sample(chroma, u, v, 0), sample(chroma, u, v, 1)};
                double rgb[3];
                applyMatrix(matrix, yuv, rgb);
                storePixel(*out, x, y, rgb);
            }
        }
    });
}

void ostrel2xPass1(ComputePool& pool, const ShaderCode& shader, const convert::ComputeBindings& b,
                   uint32_t threadsX, uint32_t threadsY) {
    const float* w = shader.constants.data();
    const float* lumaWeights = w;
    float lumaBias = w[9];
    const float* chromaWeights = w + 10;  // [k][d][channel]
    const float* chromaBias = w + 46;
    const Plane* luma = b.srv[0];
    const Plane* chroma = b.srv[1];
    const Plane* featuresY = b.uav[0];
    const Plane* featuresUv = b.uav[1];
    pool.run(threadsY, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t ty = begin; ty < end; ++ty) {
            for (uint32_t tx = 0; tx < threadsX; ++tx) {
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 2; ++i) {
                        int64_t px = 2 * int64_t{tx} + i;
                        int64_t py = 2 * int64_t{ty} + j;
                        double sum = lumaBias;
                        for (int d = 0; d < 9; ++d) {
                            sum += lumaWeights[d] * load(luma, px + d % 3 - 1, py + d / 3 - 1, 0);
                        }
                        storeUnit(featuresY, px, py, 0, std::max(0.0, sum));
                    }
                }
                for (uint32_t k = 0; k < 2; ++k) {
                    double sum = chromaBias[k];
                    for (int d = 0; d < 9; ++d) {
                        for (uint32_t c = 0; c < 2; ++c) {
                            sum += chromaWeights[k * 18 + d * 2 + c] *
                                   load(chroma, int64_t{tx} + d % 3 - 1, int64_t{ty} + d / 3 - 1, c);
                        }
                    }
                    storeUnit(featuresUv, tx, ty, k, std::max(0.0, sum));
                }
            }
        }
    });
}

void ostrel2xPass2(ComputePool& pool, const ShaderCode& shader, const convert::ComputeBindings& b,
                   uint32_t threadsX, uint32_t threadsY) {
    const Plane* out = b.uav[2];
    if (!out || !out->data || out->channels != 4) {
        return;
    }
    const float* w = shader.constants.data();
    const float* w1 = w;        // [3][54]
    const float* b1 = w + 162;  // [3]
    const float* w2 = w + 165;  // [3][3]
    const float* b2 = w + 174;  // [3]
    ColorMatrix edge = matrixFrom(w + 177);
    const Plane* luma = b.srv[0];
    const Plane* chroma = b.srv[1];
    const Plane* watermark = b.srv[2];
    const Plane* featuresY = b.uav[0];
    const Plane* featuresUv = b.uav[1];
    double stretchX = b.constantFloats >= 2 ? b.constants[0] : 0.0;
    double stretchY = b.constantFloats >= 2 ? b.constants[1] : 0.0;
    double lumaW = luma && luma->data ? luma->width : 0;
    double lumaH = luma && luma->data ? luma->height : 0;
    double chromaW = chroma && chroma->data ? chroma->width : 0;
    double chromaH = chroma && chroma->data ? chroma->height : 0;
    uint32_t width = std::min(threadsX, out->width);
    uint32_t height = std::min(threadsY, out->height);
    // Inputs that no weight reads cannot change the sums (every load is finite): skip them.
    std::vector<int> usedInputs;
    bool neighbourUsed[9] = {};
    for (int i = 0; i < 54; ++i) {
        if (w1[i] != 0 || w1[54 + i] != 0 || w1[108 + i] != 0) {
            usedInputs.push_back(i);
            neighbourUsed[i / 6] = true;
        }
    }
    pool.run(height, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                double rgb[3];
                if (x < 4 || y < 4 || x >= out->width - 4 || y >= out->height - 4) {
                    auto lx = static_cast<int64_t>(std::floor(x * lumaW * stretchX / out->width));
                    auto ly = static_cast<int64_t>(std::floor(y * lumaH * stretchY / out->height));
                    auto cx = static_cast<int64_t>(std::floor(x * chromaW * stretchX / out->width));
                    auto cy = static_cast<int64_t>(std::floor(y * chromaH * stretchY / out->height));
                    double yuv[3] = {load(luma, lx, ly, 0), load(chroma, cx, cy, 0), load(chroma, cx, cy, 1)};
                    applyMatrix(edge, yuv, rgb);
                } else {
                    auto qx = static_cast<int64_t>(std::floor(2.0 * x * lumaW * stretchX / out->width));
                    auto qy = static_cast<int64_t>(std::floor(2.0 * y * lumaH * stretchY / out->height));
                    double inputs[54] = {};
                    for (int d = 0; d < 9; ++d) {
                        if (!neighbourUsed[d]) {
                            continue;
                        }
                        int64_t gx = qx + d % 3 - 1;
                        int64_t gy = qy + d / 3 - 1;
                        int64_t hx = floorDiv(gx, 2);
                        int64_t hy = floorDiv(gy, 2);
                        int64_t fx = floorDiv(gx, 4);
                        int64_t fy = floorDiv(gy, 4);
                        double* in = inputs + d * 6;
                        in[0] = load(featuresY, hx, hy, 0);
                        in[1] = load(luma, hx, hy, 0);
                        in[2] = load(featuresUv, fx, fy, 0);
                        in[3] = load(featuresUv, fx, fy, 1);
                        in[4] = load(chroma, fx, fy, 0);
                        in[5] = load(chroma, fx, fy, 1);
                    }
                    double hidden[3];
                    for (int k = 0; k < 3; ++k) {
                        double sum = b1[k];
                        for (int i : usedInputs) {
                            sum += w1[k * 54 + i] * inputs[i];
                        }
                        hidden[k] = std::max(0.0, sum);
                    }
                    for (int c = 0; c < 3; ++c) {
                        rgb[c] = b2[c] + w2[c * 3] * hidden[0] + w2[c * 3 + 1] * hidden[1] +
                                 w2[c * 3 + 2] * hidden[2];
                    }
                }
                if (watermark && watermark->data && watermark->channels == 4) {
                    const uint8_t* m = watermark->row(y % watermark->height) + (x % watermark->width) * 4;
                    double alpha = m[3] / 255.0;
                    rgb[0] += m[2] / 255.0 * alpha;
                    rgb[1] += m[1] / 255.0 * alpha;
                    rgb[2] += m[0] / 255.0 * alpha;
                }
                storePixel(*out, x, y, rgb);
            }
        }
    });
}

}  // namespace

ColorMatrix bt709FullRange() {
    return {{{1.0f, 0.0f, 1.5748f}, {1.0f, -0.1873f, -0.4681f}, {1.0f, 1.8556f, 0.0f}},
            {0.0f, 128 / 255.0f, 128 / 255.0f}};
}

ColorMatrix bt709LimitedRange() {
    return {{{1.1644f, 0.0f, 1.7927f}, {1.1644f, -0.2132f, -0.5329f}, {1.1644f, 2.1124f, 0.0f}},
            {16 / 255.0f, 128 / 255.0f, 128 / 255.0f}};
}

ColorMatrix bt601FullRange() {
    return {{{1.0f, 0.0f, 1.402f}, {1.0f, -0.344136f, -0.714136f}, {1.0f, 1.772f, 0.0f}},
            {0.0f, 128 / 255.0f, 128 / 255.0f}};
}

ColorMatrix bt601LimitedRange() {
    return {{{1.164f, 0.0f, 1.596f}, {1.164f, -0.392f, -0.813f}, {1.164f, 2.017f, 0.0f}},
            {16 / 255.0f, 128 / 255.0f, 128 / 255.0f}};
}

void setConversionPath(ConversionPath path) {
    g_path = path;
}

ConversionPath conversionPath() {
    return g_path;
}

bool transferI420ToNv12(const uint8_t* const planes[3], const int strides[3], uint32_t width, uint32_t height,
                        const Plane& luma, const Plane& chroma) {
    if (!planes[0] || !planes[1] || !planes[2] || !luma.data || !chroma.data || width == 0 || height == 0 ||
        width > luma.width || height > luma.height || (width + 1) / 2 > chroma.width ||
        (height + 1) / 2 > chroma.height || luma.channels != 1 || chroma.channels != 2) {
        return false;
    }
    return libyuv::I420ToNV12(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], luma.data,
                              static_cast<int>(luma.pitch), chroma.data, static_cast<int>(chroma.pitch),
                              static_cast<int>(width), static_cast<int>(height)) == 0;
}

namespace convert {

void videoProcess(ComputePool& pool, const Plane& luma, const Plane& chroma, const Rect& source,
                  const Plane& target, const Rect& targetRect, const ColorMatrix& matrix, bool filtered) {
    Rect src{std::max(0, source.left), std::max(0, source.top),
             std::min(source.right, static_cast<int32_t>(luma.width)),
             std::min(source.bottom, static_cast<int32_t>(luma.height))};
    Rect dst{std::max(0, targetRect.left), std::max(0, targetRect.top),
             std::min(targetRect.right, static_cast<int32_t>(target.width)),
             std::min(targetRect.bottom, static_cast<int32_t>(target.height))};
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) {
        return;
    }
    if (conversionPath() == ConversionPath::fast) {
        fastConvert(pool, luma, chroma, src.left, src.top, static_cast<uint32_t>(src.width()),
                    static_cast<uint32_t>(src.height()), target, dst, matrix,
                    filtered ? libyuv::kFilterBilinear : libyuv::kFilterNone);
        return;
    }
    double scaleX = static_cast<double>(src.width()) / dst.width();
    double scaleY = static_cast<double>(src.height()) / dst.height();
    int32_t chromaX0 = src.left / 2;
    int32_t chromaX1 = (src.right - 1) / 2;
    int32_t chromaY0 = src.top / 2;
    int32_t chromaY1 = (src.bottom - 1) / 2;
    pool.run(static_cast<uint32_t>(dst.height()), 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t row = begin; row < end; ++row) {
            for (int32_t col = 0; col < dst.width(); ++col) {
                double yuv[3];
                if (filtered) {
                    double sx = src.left + (col + 0.5) * scaleX - 0.5;
                    double sy = src.top + (row + 0.5) * scaleY - 0.5;
                    double cx = (sx + 0.5) / 2 - 0.5;
                    double cy = (sy + 0.5) / 2 - 0.5;
                    yuv[0] = bilinear(luma, sx, sy, 0, src.left, src.right - 1, src.top, src.bottom - 1);
                    yuv[1] = bilinear(chroma, cx, cy, 0, chromaX0, chromaX1, chromaY0, chromaY1);
                    yuv[2] = bilinear(chroma, cx, cy, 1, chromaX0, chromaX1, chromaY0, chromaY1);
                } else {
                    auto sx = static_cast<int32_t>(src.left + std::floor((col + 0.5) * scaleX));
                    auto sy = static_cast<int32_t>(src.top + std::floor((row + 0.5) * scaleY));
                    yuv[0] = texel(luma, sx, sy, 0) / 255.0;
                    yuv[1] = texel(chroma, sx / 2, sy / 2, 0) / 255.0;
                    yuv[2] = texel(chroma, sx / 2, sy / 2, 1) / 255.0;
                }
                double rgb[3];
                applyMatrix(matrix, yuv, rgb);
                storePixel(target, static_cast<uint32_t>(dst.left + col),
                           static_cast<uint32_t>(dst.top) + row, rgb);
            }
        }
    });
}

void fill(const Plane& target, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    for (uint32_t y = 0; y < target.height; ++y) {
        uint8_t* p = target.row(y);
        for (uint32_t x = 0; x < target.width; ++x, p += 4) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = a;
        }
    }
}

void scale(const Plane& source, const Plane& target) {
    if (source.width == target.width && source.height == target.height) {
        for (uint32_t y = 0; y < source.height; ++y) {
            std::memcpy(target.row(y), source.row(y), static_cast<size_t>(source.width) * 4);
        }
        return;
    }
    libyuv::ARGBScale(source.data, static_cast<int>(source.pitch), static_cast<int>(source.width),
                      static_cast<int>(source.height), target.data, static_cast<int>(target.pitch),
                      static_cast<int>(target.width), static_cast<int>(target.height),
                      libyuv::kFilterBilinear);
}

void dispatch(ComputePool& pool, const ShaderCode& shader, const convert::ComputeBindings& bindings,
              uint32_t groupsX, uint32_t groupsY) {
    uint32_t threadsX = groupsX * 16;
    uint32_t threadsY = groupsY * 16;
    switch (shader.kind) {
        case ShaderKind::nv12Compute:
            nv12Compute(pool, shader, bindings, threadsX, threadsY);
            break;
        case ShaderKind::ostrel2xPass1:
            ostrel2xPass1(pool, shader, bindings, threadsX, threadsY);
            break;
        case ShaderKind::ostrel2xPass2:
            ostrel2xPass2(pool, shader, bindings, threadsX, threadsY);
            break;
        default:
            break;
    }
}

void drawQuad(ComputePool& pool, const QuadVertex (&vertices)[4], const Viewport& viewport, const Plane& luma,
              const Plane& chroma, const ColorMatrix& matrix, const Plane& target) {
    if (!target.data || target.channels != 4 || viewport.width <= 0 || viewport.height <= 0) {
        return;
    }
    float xMin = vertices[0].x;
    float xMax = vertices[0].x;
    float yMin = vertices[0].y;
    float yMax = vertices[0].y;
    for (const QuadVertex& v : vertices) {
        xMin = std::min(xMin, v.x);
        xMax = std::max(xMax, v.x);
        yMin = std::min(yMin, v.y);
        yMax = std::max(yMax, v.y);
    }
    if (xMax <= xMin || yMax <= yMin) {
        return;
    }
    double uLeft = 0, uRight = 0, vTop = 0, vBottom = 0;
    for (const QuadVertex& v : vertices) {
        if (v.x == xMin)
            uLeft = v.u;
        if (v.x == xMax)
            uRight = v.u;
        if (v.y == yMax)
            vTop = v.v;
        if (v.y == yMin)
            vBottom = v.v;
    }
    bool wholeTarget = viewport.topLeftX == 0 && viewport.topLeftY == 0 &&
                       viewport.width == static_cast<float>(target.width) &&
                       viewport.height == static_cast<float>(target.height) && xMin == -1 && xMax == 1 &&
                       yMin == -1 && yMax == 1;
    bool planes = luma.data && luma.channels == 1 && chroma.data && chroma.channels == 2;
    if (conversionPath() == ConversionPath::fast && wholeTarget && planes && uLeft == 0 && vTop == 0 &&
        uRight > 0 && uRight <= 1 && vBottom > 0 && vBottom <= 1) {
        uint32_t visibleWidth = static_cast<uint32_t>(std::lround(uRight * luma.width));
        uint32_t visibleHeight = static_cast<uint32_t>(std::lround(vBottom * luma.height));
        if (visibleWidth > 0 && visibleHeight > 0) {
            fastConvert(pool, luma, chroma, 0, 0, visibleWidth, visibleHeight, target,
                        Rect{0, 0, static_cast<int32_t>(target.width), static_cast<int32_t>(target.height)},
                        matrix, libyuv::kFilterBilinear);
            return;
        }
    }
    auto x0 = static_cast<uint32_t>(std::max(0.0f, viewport.topLeftX));
    auto y0 = static_cast<uint32_t>(std::max(0.0f, viewport.topLeftY));
    uint32_t x1 = std::min(target.width, static_cast<uint32_t>(viewport.topLeftX + viewport.width));
    uint32_t y1 = std::min(target.height, static_cast<uint32_t>(viewport.topLeftY + viewport.height));
    if (y1 <= y0 || x1 <= x0) {
        return;
    }
    pool.run(y1 - y0, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t py = y0 + begin; py < y0 + end; ++py) {
            double ndcY = 1.0 - (py + 0.5 - viewport.topLeftY) / viewport.height * 2.0;
            if (ndcY < yMin || ndcY > yMax) {
                continue;
            }
            double v = vBottom + (ndcY - yMin) / (yMax - yMin) * (vTop - vBottom);
            for (uint32_t px = x0; px < x1; ++px) {
                double ndcX = (px + 0.5 - viewport.topLeftX) / viewport.width * 2.0 - 1.0;
                if (ndcX < xMin || ndcX > xMax) {
                    continue;
                }
                double u = uLeft + (ndcX - xMin) / (xMax - xMin) * (uRight - uLeft);
                double yuv[3] = {sample(&luma, u, v, 0), sample(&chroma, u, v, 0), sample(&chroma, u, v, 1)};
                double rgb[3];
                applyMatrix(matrix, yuv, rgb);
                storePixel(target, px, py, rgb);
            }
        }
    });
}

}  // namespace convert

}  // namespace gpu
