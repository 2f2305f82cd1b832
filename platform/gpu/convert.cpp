/*
 * Converts NV12 pictures to four-byte B, G, R, A pixels on the processor, with target rows shared
 * out over a ComputePool. The fast path first turns the geometry into one Tap per target column
 * and row, then fastConvert picks integer or float row passes and convertRows picks the
 * instruction set. The reference path computes each pixel in double precision through bilinear or
 * sample, applyMatrix and storePixel. Two further shader kinds run a small two-pass filter
 * network, the second pass reading what the first stored. The path and the instruction limit are
 * process-wide atomics, read when a conversion starts.
 */
#include "gpu/convert.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/compute_pool.h"

namespace gpu {

namespace {

// Read once at the start of each conversion that has both paths, so a change made meanwhile takes
// effect with the next call and no picture mixes the two.
std::atomic<ConversionPath> g_path{ConversionPath::fast};

// Rounds half up after clamping: 0.5 gives 127.5 + 0.5 = 128. A NaN ends as 0, because std::max
// keeps its first argument when the comparison is false.
inline uint8_t unitToByte(double value) {
    value = std::min(1.0, std::max(0.0, value));
    return static_cast<uint8_t>(std::floor(value * 255.0 + 0.5));
}

// Takes rgb in R, G, B order and stores B, G, R, A bytes. There is no bounds check, so x and y
// must lie inside a target of four bytes per pixel.
inline void storePixel(const Plane& target, uint32_t x, uint32_t y, const double rgb[3], double alpha = 1.0) {
    uint8_t* p = target.row(y) + x * 4;
    p[0] = unitToByte(rgb[2]);
    p[1] = unitToByte(rgb[1]);
    p[2] = unitToByte(rgb[0]);
    p[3] = unitToByte(alpha);
}

// The offset is subtracted before the factors apply, with all values in units of 1/255 steps from
// 0 to 1. The two arrays must not overlap, since rgb is written while yuv is still being read.
void applyMatrix(const ColorMatrix& m, const double yuv[3], double rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        rgb[c] = 0;
        for (int j = 0; j < 3; ++j) {
            rgb[c] += static_cast<double>(m.m[c][j]) * (yuv[j] - static_cast<double>(m.offset[j]));
        }
    }
}

// The row passes are inlined into one band function, built three times: for AVX-512 (BW, DQ, VL),
// for AVX2 with FMA, and for the base instruction set. The band is chosen once by what the processor
// reports it has, not by its model name, so every maker's processor gets its widest set.
#define GPU_ROW_KERNEL inline __attribute__((always_inline))

// The fast path: the reference's own sample positions and formula in single precision, written as
// row passes the compiler vectorises (a vertical blend of two rows, a horizontal blend of two
// columns, the matrix). Each channel lands within one level of the double reference.
struct Tap {
    // Both indices count from the start of the plane, not from the part of a row a band has
    // loaded; the row passes subtract the span's first texel themselves. The blended value is
    // first + (second − first) × weight.
    uint32_t first = 0;
    uint32_t second = 0;
    float weight = 0;  // of the second
};

// Bilinear at texel coordinate t (centres on whole numbers), both texels clamped to [lo, hi].
// A coordinate within 1/10000 of a texel of a centre or a quarter between two is taken as that
// position (a GPU's filter keeps 8 bits of the fraction): the shaders' sizes come as float ratios,
// a few millionths off, and so the taps at whole-number ratios repeat exactly and the integer blends
// can take them.
Tap linearTap(double t, int32_t lo, int32_t hi) {
    // For t = −0.25 with lo = 0, whole is −1 and the fraction 0.75. Both texels clamp to 0, so the
    // blend returns the border texel whatever the weight is.
    double whole = std::floor(t);
    double fraction = t - whole;
    const double quarter = std::round(fraction * 4) / 4;
    if (std::abs(fraction - quarter) < 1e-4) {
        fraction = quarter;
    }
    // Rounding to a quarter can reach 1: t = 2.99996 has the fraction 0.99996, which becomes 1 and
    // is carried over, giving texel 3 with weight 0.
    if (fraction >= 1) {
        whole += 1;
        fraction = 0;
    }
    auto i = static_cast<int32_t>(whole);
    return {static_cast<uint32_t>(std::clamp(i, lo, hi)), static_cast<uint32_t>(std::clamp(i + 1, lo, hi)),
            static_cast<float>(fraction)};
}

// Weight 0 on a doubled index lets unfiltered sampling use the same blend passes. The index is not
// clamped here, so the caller has to pass one that lies inside the plane.
Tap nearestTap(int32_t i) {
    return {static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0.0f};
}

// The X lists have as many entries as the target is wide and the Y lists as many as it is high;
// convertRows takes the size of the picture from them.
struct Sampling {
    std::vector<Tap> lumaX, lumaY, chromaX, chromaY;  // one per target column / row
};

// rgb in levels = k × yuv in levels + bias.
struct FastMatrix {
    // The offsets are folded into bias, so a row needs no subtraction per sample. For blue in the
    // limited-range BT.601 matrix, bias is −1.164 × 16 − 2.017 × 128 = −276.8 levels.
    float k[3][3];
    float bias[3];
};

// False for a matrix that is not finite.
bool fastMatrix(const ColorMatrix& m, FastMatrix* out) {
    // A rejected matrix may leave out partly written, so it may be used only after true is
    // returned. The callers then take the double path instead.
    for (int c = 0; c < 3; ++c) {
        double bias = 0;
        for (int j = 0; j < 3; ++j) {
            if (!std::isfinite(m.m[c][j]) || !std::isfinite(m.offset[j])) {
                return false;
            }
            out->k[c][j] = m.m[c][j];
            bias -= static_cast<double>(m.m[c][j]) * m.offset[j] * 255.0;
        }
        out->bias[c] = static_cast<float>(bias);
    }
    return true;
}

// Finds the smallest and largest texel index that the taps touch. The bands load and blend just
// these columns, which keeps the work small when a narrow part of a wide plane is shown.
void span(const std::vector<Tap>& taps, uint32_t* lo, uint32_t* hi) {
    *lo = UINT32_MAX;
    *hi = 0;
    for (const Tap& t : taps) {
        *lo = std::min({*lo, t.first, t.second});
        *hi = std::max({*hi, t.first, t.second});
    }
}

// At the source's own size a horizontal blend is a copy.
bool straight(const std::vector<Tap>& taps, uint32_t lo) {
    // Each column has to read exactly the texel lo + x with weight 0. Then the row left by the
    // vertical blend already is the horizontal result, and convertBand can hand it to the matrix
    // directly.
    for (size_t x = 0; x < taps.size(); ++x) {
        if (taps[x].weight != 0 || taps[x].first != lo + x) {
            return false;
        }
    }
    return true;
}

// A level with one half added, rounded down and clamped in integers, so the loop has no branch
// (anything below −0.5 truncates to a negative number or 0 and clamps to 0).
inline uint32_t toByte(float halfUp) {
    // The cast truncates towards zero: level 99.6 arrives as 100.1 and gives 100, while −0.3 gives
    // 0. That equals rounding down for the values that survive the clamp.
    int32_t value = static_cast<int32_t>(halfUp);
    value = value < 0 ? 0 : value;
    return static_cast<uint32_t>(value > 255 ? 255 : value);
}

// One row of the matrix into B, G, R, X words, apart from everything else so that it vectorises;
// a luma sample times lumaScale is in levels, a chroma sample times chromaScale.
template <typename Sample>
inline __attribute__((always_inline)) void matrixPixels(const FastMatrix& m, float lumaScale, float chromaScale,
                                                        const Sample* __restrict ys,
                                                        const Sample* __restrict us,
                                                        const Sample* __restrict vs,
                                                        uint32_t* __restrict pixels, uint32_t width) {
    // The rounding's half is in the bias, and each channel is a chain of three multiply-adds.
    const float k00 = m.k[0][0] * lumaScale, k01 = m.k[0][1] * chromaScale, k02 = m.k[0][2] * chromaScale;
    // Multiplying the sample scales into the factors once per row means that samples stored as
    // quarters or sixteenths of a level cost nothing extra per pixel. The biases are in levels
    // already and stay unscaled.
    const float k10 = m.k[1][0] * lumaScale, k11 = m.k[1][1] * chromaScale, k12 = m.k[1][2] * chromaScale;
    const float k20 = m.k[2][0] * lumaScale, k21 = m.k[2][1] * chromaScale, k22 = m.k[2][2] * chromaScale;
    const float b0 = m.bias[0] + 0.5f, b1 = m.bias[1] + 0.5f, b2 = m.bias[2] + 0.5f;
    for (size_t x = 0; x < width; ++x) {
        const float y = ys[x];
        const float u = us[x];
        const float v = vs[x];
        // The parentheses fix the order of the additions. Both sample types run through this same
        // sequence, which is what lets integer and float samples of equal value end in equal
        // pixels.
        const uint32_t r = toByte(((b0 + k00 * y) + k01 * u) + k02 * v);
        const uint32_t g = toByte(((b1 + k10 * y) + k11 * u) + k12 * v);
        const uint32_t b = toByte(((b2 + k20 * y) + k21 * u) + k22 * v);
        // On little-endian x86 this word lies in memory as B, G, R and a fully opaque fourth byte,
        // the same layout that storePixel writes.
        pixels[x] = b | g << 8 | r << 16 | 0xFF000000u;
    }
}

GPU_ROW_KERNEL void matrixRow(const FastMatrix& m, const float* __restrict ys, const float* __restrict us,
                              const float* __restrict vs, uint32_t* __restrict pixels, uint32_t width) {
    // Float samples are whole levels already, so both scales are 1.
    matrixPixels(m, 1.0f, 1.0f, ys, us, vs, pixels, width);
}

// Blends two source rows into one row of levels. The pointers are already moved to the first texel
// of the span, so out[0] belongs to texel lo and not to texel 0.
GPU_ROW_KERNEL void blendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, float w,
                              float* __restrict out, uint32_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float top = a[i];
        out[i] = top + (static_cast<float>(b[i]) - top) * w;
    }
}

// The horizontal blends, apart too: the taps and rows cannot alias what they write.
GPU_ROW_KERNEL void blendColumns(const float* __restrict row, const Tap* __restrict taps, uint32_t lo, float* __restrict out,
                  uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
        // Tap indices count from the start of the plane while row starts at texel lo, hence the
        // subtraction. Each column may read from anywhere in the row, so this is a gather and
        // slower than the run version.
        const float first = row[taps[x].first - lo];
        out[x] = first + (row[taps[x].second - lo] - first) * taps[x].weight;
    }
}

GPU_ROW_KERNEL void blendChromaColumns(const float* __restrict uRow, const float* __restrict vRow,
                                       const Tap* __restrict taps, uint32_t lo, float* __restrict us,
                                       float* __restrict vs, uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
        // U and V share one tap, because both come from the same chroma texel; the indices and the
        // weight are worked out once for the pair.
        const uint32_t i0 = taps[x].first - lo;
        const uint32_t i1 = taps[x].second - lo;
        const float w = taps[x].weight;
        us[x] = uRow[i0] + (uRow[i1] - uRow[i0]) * w;
        vs[x] = vRow[i0] + (vRow[i1] - vRow[i0]) * w;
    }
}

// The vertical chroma blend, U and V apart.
GPU_ROW_KERNEL void blendChromaRows(const uint8_t* __restrict a, const uint8_t* __restrict b, float w,
                                    float* __restrict us, float* __restrict vs, size_t count) {
    // Chroma bytes alternate U, V, so texel i lies at bytes 2i and 2i + 1. Splitting them here
    // lets the horizontal passes treat each as a plain row.
    for (size_t i = 0; i < count; ++i) {
        const float u = a[2 * i];
        const float v = a[2 * i + 1];
        us[i] = u + (static_cast<float>(b[2 * i]) - u) * w;
        vs[i] = v + (static_cast<float>(b[2 * i + 1]) - v) * w;
    }
}

// The columns whose taps repeat with a period (1 for luma, 2 for chroma shown at twice its width):
// column x = period × k + p blends texels k + offset[p] and the one after with weight[p]. There the
// blends read contiguous texels instead of gathering them; the borders, where taps clamp, and
// scaled targets keep the gathering loops. Both give the same numbers.
struct Periodic {
    // The run is the half-open range [begin, end). The default, begin = end = 0, means no run at
    // all, and then the gathering loop after the run covers the whole width.
    uint32_t begin = 0;
    uint32_t end = 0;
    int64_t offset[2] = {0, 0};  // relative to the span's first texel
    float weight[2] = {0, 0};
};

// Takes the pattern from the middle of the row, where clamping is least likely, and grows it both
// ways for as long as the columns match. For chroma at half of a width of 8, columns 1 to 6 match
// with offsets −1 and 0 and weights 3/4 and 1/4; trimming to whole pairs leaves [2, 6).
Periodic periodic(const std::vector<Tap>& taps, uint32_t period, uint32_t lo, uint32_t hi) {
    Periodic run;
    const auto n = static_cast<uint32_t>(taps.size());
    if (n < 4 * period) {
        return run;
    }
    // The middle is rounded down to a whole period, so that mid + p has phase p and the entries of
    // offset and weight line up with x % period in the check below.
    const uint32_t mid = n / 2 / period * period;
    for (uint32_t p = 0; p < period; ++p) {
        run.offset[p] = int64_t{taps[mid + p].first} - lo - (mid + p) / period;
        run.weight[p] = taps[mid + p].weight;
    }
    const auto fits = [&](uint32_t x) {
        const Tap& t = taps[x];
        const uint32_t p = x % period;
        // The run kernels read the texel after the first one even where its weight is 0. A tap
        // without a true neighbour, such as one from nearestTap, therefore fits only while that
        // next texel is still inside the loaded span.
        const bool next = t.second == t.first + 1 || (t.weight == 0 && t.first + 1 <= hi);
        return next && int64_t{t.first} - lo - x / period == run.offset[p] && t.weight == run.weight[p];
    };
    uint32_t begin = mid;
    uint32_t end = mid;
    while (end < n && fits(end)) {
        ++end;
    }
    // Not even one whole period matched at the middle, so no pattern exists; the default result
    // sends each column to the gathering loop.
    if (end < mid + period) {
        return Periodic{};
    }
    while (begin > 0 && fits(begin - 1)) {
        --begin;
    }
    // Both ends shrink to whole periods, because the chroma run halves begin and writes columns in
    // pairs. As mid is itself a multiple of the period, begin cannot pass end.
    run.begin = (begin + period - 1) / period * period;
    run.end = end / period * period;
    return run;
}

GPU_ROW_KERNEL void blendColumnsRun(const float* __restrict row, int64_t offset, float w,
                                    float* __restrict out, uint32_t begin, uint32_t end) {
    // The offset can be negative, so it is added to begin first and the pointer moves once.
    // periodic has checked that r[i + 1] stays inside the span for each column of the run.
    const float* r = row + (int64_t{begin} + offset);
    float* o = out + begin;
    for (size_t i = 0; i < end - begin; ++i) {
        o[i] = r[i] + (r[i + 1] - r[i]) * w;
    }
}

// One chroma plane's run: even and odd columns blended apart, then interleaved.
GPU_ROW_KERNEL void blendChromaRun(const float* __restrict row, int64_t offset0, int64_t offset1, float w0,
                                   float w1, float* __restrict out, uint32_t begin, uint32_t end) {
    // begin is even, so begin / 2 is the number of the first pair. With begin = 2 and offsets −1
    // and 0, the even columns start at texel 0 and the odd ones at texel 1.
    const float* a = row + (int64_t{begin / 2} + offset0);
    const float* b = row + (int64_t{begin / 2} + offset1);
    float* o = out + begin;
    for (size_t i = 0; i < (end - begin) / 2; ++i) {
        o[2 * i] = a[i] + (a[i + 1] - a[i]) * w0;
        o[2 * i + 1] = b[i] + (b[i + 1] - b[i]) * w1;
    }
}

// Where every weight is a whole number of quarters (a picture at its own size: chroma weights 1/4
// and 3/4, or the compute shader's corner samples: 1/2), the blends are exact in integers, in
// quarters of a level after one blend and sixteenths after two. The matrix then sees the same
// numbers as in the float passes (its factors are divided by a power of two, exactly), so the
// pixels are the same bit for bit.
bool quarters(const std::vector<Tap>& taps) {
    // Multiplying by 4 is exact in floating point, so the comparison needs no tolerance. It relies
    // on linearTap having snapped weights that were only slightly off a quarter.
    for (const Tap& t : taps) {
        if (t.weight * 4 != std::floor(t.weight * 4)) {
            return false;
        }
    }
    return true;
}

// Gives 3 for 0.75. The result is exact only for weights that quarters has accepted; others would
// be cut down to the quarter below.
inline int32_t quarterWeight(float weight) {
    return static_cast<int32_t>(weight * 4);
}

GPU_ROW_KERNEL void matrixRowQuarters(const FastMatrix& m, float lumaScale, const int16_t* __restrict ys,
                                      const int16_t* __restrict us, const int16_t* __restrict vs,
                                      uint32_t* __restrict pixels, uint32_t width) {
    // Chroma passes through both blends even when luma is copied, so its samples are in sixteenths
    // each time and its scale can be a constant. The luma scale depends on the path taken and is
    // passed in.
    matrixPixels(m, lumaScale, 1.0f / 16, ys, us, vs, pixels, width);
}

GPU_ROW_KERNEL void blendRowsQuarters(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t w,
                                      int16_t* __restrict out, uint32_t count) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t top = a[i];
        // With 100 above, 120 below and w = 1 this stores 400 + 20 = 420, which is 105 in
        // quarters. The largest value is 4 × 255 = 1020, well inside 16 bits.
        out[i] = static_cast<int16_t>(4 * top + (b[i] - top) * w);
    }
}

// The horizontal luma blends from quarters into sixteenths: gathered, and over a periodic run.
GPU_ROW_KERNEL void blendColumnsQuarters(const int16_t* row, const Tap* taps, uint32_t lo, int16_t* out,
                                         uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
        const int32_t first = row[taps[x].first - lo];
        // The input is in quarters and the second blend multiplies by 4 again, so full white
        // becomes 16 × 255 = 4080 and still fits an int16_t.
        out[x] = static_cast<int16_t>(4 * first + (row[taps[x].second - lo] - first) * quarterWeight(taps[x].weight));
    }
}

GPU_ROW_KERNEL void blendColumnsRunQuarters(const int16_t* __restrict row, int64_t offset, int32_t w,
                                            int16_t* __restrict out, uint32_t begin, uint32_t end) {
    // Same addressing as the float run, with w already turned into quarters by the caller, so the
    // loop works on integers alone.
    const int16_t* r = row + (int64_t{begin} + offset);
    int16_t* o = out + begin;
    for (size_t i = 0; i < end - begin; ++i) {
        o[i] = static_cast<int16_t>(4 * r[i] + (r[i + 1] - r[i]) * w);
    }
}

// The vertical chroma blend in quarters of a level, U and V apart.
GPU_ROW_KERNEL void blendChromaRowsQuarters(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t w,
                                            int16_t* __restrict us, int16_t* __restrict vs, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t u = a[2 * i];
        const int32_t v = a[2 * i + 1];
        // The differences can be negative, which is why the bytes are widened to int32_t before
        // subtracting. The blended sum lies between the two inputs times 4 and so is never
        // negative.
        us[i] = static_cast<int16_t>(4 * u + (b[2 * i] - u) * w);
        vs[i] = static_cast<int16_t>(4 * v + (b[2 * i + 1] - v) * w);
    }
}

// The horizontal chroma blends from quarters into sixteenths: gathered, and over a periodic run.
GPU_ROW_KERNEL void blendChromaColumnsQuarters(const int16_t* uRow, const int16_t* vRow, const Tap* taps,
                                               uint32_t lo, int16_t* us, int16_t* vs, uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
        const uint32_t i0 = taps[x].first - lo;
        const uint32_t i1 = taps[x].second - lo;
        const int32_t w = quarterWeight(taps[x].weight);
        // Turns the quarters of the vertical blend into sixteenths, the unit that
        // matrixRowQuarters expects for chroma.
        us[x] = static_cast<int16_t>(4 * uRow[i0] + (uRow[i1] - uRow[i0]) * w);
        vs[x] = static_cast<int16_t>(4 * vRow[i0] + (vRow[i1] - vRow[i0]) * w);
    }
}

GPU_ROW_KERNEL void blendChromaRunQuarters(const int16_t* __restrict row, int64_t offset0, int64_t offset1,
                                           int32_t w0, int32_t w1, int16_t* __restrict out, uint32_t begin,
                                           uint32_t end) {
    const int16_t* a = row + (int64_t{begin / 2} + offset0);
    const int16_t* b = row + (int64_t{begin / 2} + offset1);
    int16_t* o = out + begin;
    for (size_t i = 0; i < (end - begin) / 2; ++i) {
        // Even and odd columns have their own start and weight. At a picture's own size they carry
        // 3 and 1 quarters, matching the alternating position of a luma column between two chroma
        // texels.
        o[2 * i] = static_cast<int16_t>(4 * a[i] + (a[i + 1] - a[i]) * w0);
        o[2 * i + 1] = static_cast<int16_t>(4 * b[i] + (b[i + 1] - b[i]) * w1);
    }
}

// The row passes over float samples in levels, and over integer ones where every weight is a
// whole number of quarters.
struct FloatPasses {
    using Sample = float;
    // Both pass structs offer the same static functions, so convertBand is written once and the
    // choice of sample type costs nothing at run time. Here weights pass through unchanged and
    // samples are in levels at each stage.
    static float weight(float w) { return w; }
    static float lumaScale(bool) { return 1.0f; }
    static void rows(const uint8_t* a, const uint8_t* b, float w, float* out, uint32_t count) {
        blendRows(a, b, w, out, count);
    }
    static void columns(const float* row, const Tap* taps, uint32_t lo, float* out, uint32_t width) {
        blendColumns(row, taps, lo, out, width);
    }
    static void columnsRun(const float* row, int64_t offset, float w, float* out, uint32_t begin, uint32_t end) {
        blendColumnsRun(row, offset, w, out, begin, end);
    }
    static void chromaRows(const uint8_t* a, const uint8_t* b, float w, float* us, float* vs, size_t count) {
        blendChromaRows(a, b, w, us, vs, count);
    }
    static void chromaColumns(const float* uRow, const float* vRow, const Tap* taps, uint32_t lo, float* us,
                              float* vs, uint32_t width) {
        blendChromaColumns(uRow, vRow, taps, lo, us, vs, width);
    }
    static void chromaRun(const float* row, int64_t offset0, int64_t offset1, float w0, float w1, float* out,
                          uint32_t begin, uint32_t end) {
        blendChromaRun(row, offset0, offset1, w0, w1, out, begin, end);
    }
    static void matrix(const FastMatrix& m, float, const float* ys, const float* us, const float* vs,
                       uint32_t* pixels, uint32_t width) {
        matrixRow(m, ys, us, vs, pixels, width);
    }
};

// Integer counterpart of FloatPasses. It may be chosen only when quarters holds for all four tap
// lists, since weight drops whatever lies below a quarter.
struct QuarterPasses {
    using Sample = int16_t;
    static int32_t weight(float w) { return quarterWeight(w); }
    // Luma in quarters after its vertical blend, sixteenths after the horizontal one.
    static float lumaScale(bool straight) { return straight ? 1.0f / 4 : 1.0f / 16; }
    static void rows(const uint8_t* a, const uint8_t* b, int32_t w, int16_t* out, uint32_t count) {
        blendRowsQuarters(a, b, w, out, count);
    }
    static void columns(const int16_t* row, const Tap* taps, uint32_t lo, int16_t* out, uint32_t width) {
        blendColumnsQuarters(row, taps, lo, out, width);
    }
    static void columnsRun(const int16_t* row, int64_t offset, int32_t w, int16_t* out, uint32_t begin,
                           uint32_t end) {
        blendColumnsRunQuarters(row, offset, w, out, begin, end);
    }
    static void chromaRows(const uint8_t* a, const uint8_t* b, int32_t w, int16_t* us, int16_t* vs,
                           size_t count) {
        blendChromaRowsQuarters(a, b, w, us, vs, count);
    }
    static void chromaColumns(const int16_t* uRow, const int16_t* vRow, const Tap* taps, uint32_t lo,
                              int16_t* us, int16_t* vs, uint32_t width) {
        blendChromaColumnsQuarters(uRow, vRow, taps, lo, us, vs, width);
    }
    static void chromaRun(const int16_t* row, int64_t offset0, int64_t offset1, int32_t w0, int32_t w1,
                          int16_t* out, uint32_t begin, uint32_t end) {
        blendChromaRunQuarters(row, offset0, offset1, w0, w1, out, begin, end);
    }
    static void matrix(const FastMatrix& m, float lumaScale, const int16_t* ys, const int16_t* us,
                       const int16_t* vs, uint32_t* pixels, uint32_t width) {
        matrixRowQuarters(m, lumaScale, ys, us, vs, pixels, width);
    }
};

// What every band of one conversion shares.
struct Band {
    // The pointers refer to objects owned by the caller of convertRows and are not copied. That is
    // enough because ComputePool::run returns only after the last band is done, and the bands only
    // read this struct.
    const Plane* luma = nullptr;
    const Plane* chroma = nullptr;
    const Sampling* s = nullptr;
    const Plane* target = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    const FastMatrix* m = nullptr;
    uint32_t width = 0;
    // First texel and number of texels that the taps touch in a row; the row buffers start at the
    // first one, and so do the offsets in the two runs.
    uint32_t lumaLo = 0;
    uint32_t chromaLo = 0;
    uint32_t lumaSpan = 0;
    uint32_t chromaSpan = 0;
    bool lumaStraight = false;
    Periodic lumaRun;
    Periodic chromaRun;
    float lumaScale = 1;
};

// Target rows [begin, end) of one conversion.
template <typename Passes>
GPU_ROW_KERNEL void convertBand(const Band& band, uint32_t begin, uint32_t end) {
    using Sample = typename Passes::Sample;
    // Each target row goes through four steps: blend two source rows, blend columns, apply the
    // matrix, store. Blending rows first means that the column passes work on a single short row
    // per plane.
    const Plane& luma = *band.luma;
    const Plane& chroma = *band.chroma;
    const Sampling& s = *band.s;
    const FastMatrix& m = *band.m;
    const uint32_t width = band.width;
    const uint32_t lumaLo = band.lumaLo;
    const uint32_t chromaLo = band.chromaLo;
    const uint32_t lumaSpan = band.lumaSpan;
    const uint32_t chromaSpan = band.chromaSpan;
    const Periodic& lumaRun = band.lumaRun;
    const Periodic& chromaRun = band.chromaRun;
    // One allocation holds the three vertically blended rows and the three horizontally blended
    // ones, back to back. It belongs to this call, so bands on different threads share no scratch
    // memory.
    std::vector<Sample> buffer(lumaSpan + 2 * static_cast<size_t>(chromaSpan) +
                               3 * static_cast<size_t>(width));
    Sample* yRow = buffer.data();
    Sample* uRow = yRow + lumaSpan;
    Sample* vRow = uRow + chromaSpan;
    Sample* yColumns = vRow + chromaSpan;
    Sample* uColumns = yColumns + width;
    Sample* vColumns = uColumns + width;
    std::vector<uint32_t> rowPixels(width);
    for (uint32_t row = begin; row < end; ++row) {
        const Tap& ly = s.lumaY[row];
        // Both rows are read from texel lumaLo on, lumaSpan texels long, which is what the run
        // offsets and the subtraction of lumaLo in the column pass assume.
        Passes::rows(luma.row(ly.first) + lumaLo, luma.row(ly.second) + lumaLo, Passes::weight(ly.weight),
                     yRow, lumaSpan);
        const Tap& cy = s.chromaY[row];
        const uint8_t* ca = chroma.row(cy.first) + 2 * static_cast<size_t>(chromaLo);
        const uint8_t* cb = chroma.row(cy.second) + 2 * static_cast<size_t>(chromaLo);
        Passes::chromaRows(ca, cb, Passes::weight(cy.weight), uRow, vRow, chromaSpan);
        const Sample* ys = yRow;
        // A row that is not a plain copy is done in three pieces: gathered columns before the run,
        // the contiguous run, and gathered columns after it. With an empty run the first two do
        // nothing and the last covers the full width.
        if (!band.lumaStraight) {
            Passes::columns(yRow, s.lumaX.data(), lumaLo, yColumns, lumaRun.begin);
            Passes::columnsRun(yRow, lumaRun.offset[0], Passes::weight(lumaRun.weight[0]), yColumns,
                               lumaRun.begin, lumaRun.end);
            // The taps and the output move forward together, but yRow does not, because the taps
            // hold plane indices and not positions relative to a column.
            Passes::columns(yRow, s.lumaX.data() + lumaRun.end, lumaLo, yColumns + lumaRun.end,
                            width - lumaRun.end);
            ys = yColumns;
        }
        Passes::chromaColumns(uRow, vRow, s.chromaX.data(), chromaLo, uColumns, vColumns, chromaRun.begin);
        // Inside this loop row names a chroma buffer and hides the number of the target row.
        for (auto [row, out] : {std::pair{uRow, uColumns}, std::pair{vRow, vColumns}}) {
            Passes::chromaRun(row, chromaRun.offset[0], chromaRun.offset[1],
                              Passes::weight(chromaRun.weight[0]), Passes::weight(chromaRun.weight[1]), out,
                              chromaRun.begin, chromaRun.end);
        }
        Passes::chromaColumns(uRow, vRow, s.chromaX.data() + chromaRun.end, chromaLo,
                              uColumns + chromaRun.end, vColumns + chromaRun.end, width - chromaRun.end);
        uint8_t* out =
            band.target->row(static_cast<uint32_t>(band.top) + row) + static_cast<size_t>(band.left) * 4;
        // The matrix pass writes whole uint32_t words, which need an aligned address. A target
        // whose rows are not aligned to four bytes gets its pixels by way of rowPixels and a byte
        // copy.
        if (reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0) {
            Passes::matrix(m, band.lumaScale, ys, uColumns, vColumns, reinterpret_cast<uint32_t*>(out),
                           width);
        } else {
            Passes::matrix(m, band.lumaScale, ys, uColumns, vColumns, rowPixels.data(), width);
            std::memcpy(out, rowPixels.data(), static_cast<size_t>(width) * 4);
        }
    }
}

// The always-inline band is compiled again here with these instruction sets allowed. Calling it on
// a processor that lacks one of them would raise an illegal instruction, so convertRows checks
// machineInstructionSet first.
template <typename Passes>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,bmi,bmi2"))) void convertBandAvx512(
    const Band& band, uint32_t begin, uint32_t end) {
    convertBand<Passes>(band, begin, end);
}

// The same band for processors with AVX2 but without the full set of AVX-512 features named above.
template <typename Passes>
__attribute__((target("avx2,fma,bmi,bmi2"))) void convertBandAvx2(const Band& band, uint32_t begin,
                                                                  uint32_t end) {
    convertBand<Passes>(band, begin, end);
}

template <typename Passes>
void convertBandBase(const Band& band, uint32_t begin, uint32_t end) {
    convertBand<Passes>(band, begin, end);
}

// An upper limit and not a request: it is combined with what the processor reports by taking the
// smaller of the two, so the highest value means no limit.
std::atomic<InstructionSet> g_widest{InstructionSet::avx512};

// NV12 → B, G, R, X over the target's width × height at (left, top), rows split over the pool.
template <typename Passes>
void convertRows(ComputePool& pool, const Plane& luma, const Plane& chroma, const Sampling& s,
                 const Plane& target, int32_t left, int32_t top, const FastMatrix& m) {
    // Everything that does not change from row to row is worked out once here, before the work is
    // split, and the bands then share it.
    Band band;
    band.luma = &luma;
    band.chroma = &chroma;
    band.s = &s;
    band.target = &target;
    band.left = left;
    band.top = top;
    band.m = &m;
    band.width = static_cast<uint32_t>(s.lumaX.size());
    uint32_t lumaHi = 0, chromaHi = 0;
    span(s.lumaX, &band.lumaLo, &lumaHi);
    span(s.chromaX, &band.chromaLo, &chromaHi);
    band.lumaStraight = straight(s.lumaX, band.lumaLo);
    // Luma has one column pattern; chroma gets a period of 2, because two neighbouring target
    // columns usually fall on different positions within one chroma texel.
    band.lumaRun = periodic(s.lumaX, 1, band.lumaLo, lumaHi);
    band.chromaRun = periodic(s.chromaX, 2, band.chromaLo, chromaHi);
    band.lumaSpan = lumaHi - band.lumaLo + 1;
    band.chromaSpan = chromaHi - band.chromaLo + 1;
    // Depends on lumaStraight, as a skipped horizontal blend leaves integer luma in quarters and
    // not in sixteenths. The two must be changed together.
    band.lumaScale = Passes::lumaScale(band.lumaStraight);
    void (*run)(const Band&, uint32_t, uint32_t) = convertBandBase<Passes>;
    // std::min relies on the enumerators being ordered from base up to the widest set. The variant
    // is picked once per conversion, so all bands of a picture run the same code.
    switch (std::min(machineInstructionSet(), g_widest.load())) {
        case InstructionSet::avx512:
            run = convertBandAvx512<Passes>;
            break;
        case InstructionSet::avx2:
            run = convertBandAvx2<Passes>;
            break;
        case InstructionSet::base:
            break;
    }
    // A band writes nothing but its own target rows, so the rows can be split at any point and an
    // alignment of 1 is enough.
    pool.run(static_cast<uint32_t>(s.lumaY.size()), 1,
             [&band, run](uint32_t begin, uint32_t end) { run(band, begin, end); });
}

void fastConvert(ComputePool& pool, const Plane& luma, const Plane& chroma, const Sampling& s,
                 const Plane& target, int32_t left, int32_t top, const FastMatrix& m) {
    // One axis with another weight, for example 1/3 in a scaled picture, sends the whole
    // conversion to the float passes, since all rows of a band share one sample type.
    if (quarters(s.lumaX) && quarters(s.lumaY) && quarters(s.chromaX) && quarters(s.chromaY)) {
        convertRows<QuarterPasses>(pool, luma, chroma, s, target, left, top, m);
    } else {
        convertRows<FloatPasses>(pool, luma, chroma, s, target, left, top, m);
    }
}

// Returns the raw byte from 0 to 255 without any bounds check; callers clamp or test the
// coordinates first.
double texel(const Plane& p, int32_t x, int32_t y, uint32_t channel) {
    return p.row(static_cast<uint32_t>(y))[static_cast<uint32_t>(x) * p.channels + channel];
}

// Bilinear at texel coordinates (texel centres at whole numbers), clamped to [x0, x1] × [y0, y1].
double bilinear(const Plane& p, double tx, double ty, uint32_t channel, int32_t x0, int32_t x1, int32_t y0,
                int32_t y1) {
    // The fraction comes from the unclamped coordinate, so at a border both texels are the same
    // one and the weights still add up to 1. Unlike linearTap nothing is snapped, which is one
    // source of the small differences between the paths.
    double fx = tx - std::floor(tx);
    double fy = ty - std::floor(ty);
    int32_t xa = std::clamp(static_cast<int32_t>(std::floor(tx)), x0, x1);
    int32_t xb = std::clamp(static_cast<int32_t>(std::floor(tx)) + 1, x0, x1);
    int32_t ya = std::clamp(static_cast<int32_t>(std::floor(ty)), y0, y1);
    int32_t yb = std::clamp(static_cast<int32_t>(std::floor(ty)) + 1, y0, y1);
    double top = texel(p, xa, ya, channel) * (1 - fx) + texel(p, xb, ya, channel) * fx;
    double bottom = texel(p, xa, yb, channel) * (1 - fx) + texel(p, xb, yb, channel) * fx;
    // The texels are bytes; dividing at the end gives the 0 to 1 range that applyMatrix works in.
    return (top * (1 - fy) + bottom * fy) / 255.0;
}

// A sampler with linear filtering and clamping, at normalised coordinates. Unbound: zero.
double sample(const Plane* p, double u, double v, uint32_t channel) {
    if (!p || !p->data) {
        return 0;
    }
    // Texel centres lie at half steps, so u = 0.5 / width hits texel 0 exactly. u = 0 gives −0.5,
    // where both neighbours clamp to texel 0.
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

// Rounds towards minus infinity for a positive b, where plain division would round towards zero.
// floorDiv(−1, 2) is −((1 + 1) / 2) = −1, so a position left of the texture stays outside and load
// returns zero for it.
int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Reads twelve floats: nine factors row by row, then the three offsets.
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

// Stores a value from 0 to 1 as one byte. Values above 1 are cut off by unitToByte, which bounds
// the features that the second pass can read back.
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
    // Without two constants the stretch is 0. Each pixel then samples the top left corner, and the
    // fast path is ruled out by its test for a positive stretch.
    double stretchX = b.constantFloats >= 2 ? b.constants[0] : 0.0;
    double stretchY = b.constantFloats >= 2 ? b.constants[1] : 0.0;
    // Thread counts come in blocks of 16 and can pass the picture's edge: for a height of 1080, 68
    // groups make 1088 threads, and the last 8 have nothing to write.
    uint32_t width = std::min(threadsX, out->width);
    uint32_t height = std::min(threadsY, out->height);

    bool planes =
        luma && luma->data && luma->channels == 1 && chroma && chroma->data && chroma->channels == 2;
    FastMatrix fixed;
    // The taps describe a full target, so the dispatch has to cover it. A stretch of at most 1
    // keeps u and v below 1, which means that the fast path needs no counterpart to the skip in
    // the loop below.
    if (conversionPath() == ConversionPath::fast && planes && width == out->width && height == out->height &&
        stretchX > 0 && stretchX <= 1 && stretchY > 0 && stretchY <= 1 && fastMatrix(matrix, &fixed)) {
        auto axis = [](uint32_t count, uint32_t outSize, double stretch, uint32_t size) {
            std::vector<Tap> taps(count);
            for (uint32_t i = 0; i < count; ++i) {
                // The position is the pixel's corner, without half a pixel added. At the source's
                // own size t × size − 0.5 is i − 0.5, so luma gets weight 1/2; chroma at half size
                // alternates between 1/2 and 0.
                double t = static_cast<double>(i) / outSize * stretch;
                taps[i] = linearTap(t * size - 0.5, 0, static_cast<int32_t>(size) - 1);
            }
            return taps;
        };
        Sampling s{axis(width, out->width, stretchX, luma->width),
                   axis(height, out->height, stretchY, luma->height),
                   axis(width, out->width, stretchX, chroma->width),
                   axis(height, out->height, stretchY, chroma->height)};
        fastConvert(pool, *luma, *chroma, s, *out, 0, 0, fixed);
        return;
    }
    pool.run(height, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                double u = static_cast<double>(x) / out->width * stretchX;
                double v = static_cast<double>(y) / out->height * stretchY;
                // Pixels past the end of the source keep what the target held before.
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
    // The constants hold nine luma weights and a bias, then 2 × 18 chroma weights and two biases,
    // 48 floats in total.
    const float* w = shader.constants.data();
    const float* lumaWeights = w;
    float lumaBias = w[9];
    const float* chromaWeights = w + 10;  // [k][d][channel]
    const float* chromaBias = w + 46;
    const Plane* luma = b.srv[0];
    const Plane* chroma = b.srv[1];
    const Plane* featuresY = b.uav[0];
    const Plane* featuresUv = b.uav[1];
    // Thread (tx, ty) writes a 2 × 2 block of luma features and one chroma feature texel. Row ty
    // owns luma rows 2ty and 2ty + 1, so bands never write to the same row.
    pool.run(threadsY, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t ty = begin; ty < end; ++ty) {
            for (uint32_t tx = 0; tx < threadsX; ++tx) {
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 2; ++i) {
                        int64_t px = 2 * int64_t{tx} + i;
                        int64_t py = 2 * int64_t{ty} + j;
                        double sum = lumaBias;
                        for (int d = 0; d < 9; ++d) {
                            // d walks the 3 × 3 neighbourhood row by row: d = 5 is the texel one
                            // to the right, as 5 % 3 − 1 = 1 and 5 / 3 − 1 = 0. Neighbours outside
                            // the plane add zero.
                            sum += lumaWeights[d] * load(luma, px + d % 3 - 1, py + d / 3 - 1, 0);
                        }
                        storeUnit(featuresY, px, py, 0, std::max(0.0, sum));
                    }
                }
                for (uint32_t k = 0; k < 2; ++k) {
                    double sum = chromaBias[k];
                    for (int d = 0; d < 9; ++d) {
                        for (uint32_t c = 0; c < 2; ++c) {
                            // Each output sees both chroma channels of all nine neighbours. For k
                            // = 1, d = 4 and c = 1 the weight is number 18 + 8 + 1 = 27.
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
    // The constants are read as 162 first-layer weights and 3 biases, 9 second-layer weights and 3
    // biases, and a colour matrix of 12 floats, 189 in total.
    const float* w = shader.constants.data();
    const float* w1 = w;        // [3][54]
    const float* b1 = w + 162;  // [3]
    const float* w2 = w + 165;  // [3][3]
    const float* b2 = w + 174;  // [3]
    ColorMatrix edge = matrixFrom(w + 177);
    const Plane* luma = b.srv[0];
    const Plane* chroma = b.srv[1];
    const Plane* watermark = b.srv[2];
    // These are the planes that ostrel2xPass1 stores into, so its dispatch has to come first with
    // the same bindings for this pass to read the current picture.
    const Plane* featuresY = b.uav[0];
    const Plane* featuresUv = b.uav[1];
    double stretchX = b.constantFloats >= 2 ? b.constants[0] : 0.0;
    double stretchY = b.constantFloats >= 2 ? b.constants[1] : 0.0;
    // A plane that is not bound counts as size 0. Its coordinates then become 0, and load returns
    // zero for them.
    double lumaW = luma && luma->data ? luma->width : 0;
    double lumaH = luma && luma->data ? luma->height : 0;
    double chromaW = chroma && chroma->data ? chroma->width : 0;
    double chromaH = chroma && chroma->data ? chroma->height : 0;
    uint32_t width = std::min(threadsX, out->width);
    uint32_t height = std::min(threadsY, out->height);
    // Inputs that no weight reads cannot change the sums (every load is finite): skip them.
    std::vector<int> usedInputs;
    // The 54 inputs are nine neighbours with six values each, so i / 6 is the neighbour: input 27
    // belongs to neighbour 4. One whose six inputs all have zero weights is not even loaded.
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
                // A frame of four pixels skips the network and converts the nearest texels with
                // the edge matrix. On an output narrower than 4 the unsigned subtraction wraps
                // around, but x < 4 already holds there.
                if (x < 4 || y < 4 || x >= out->width - 4 || y >= out->height - 4) {
                    auto lx = static_cast<int64_t>(std::floor(x * lumaW * stretchX / out->width));
                    auto ly = static_cast<int64_t>(std::floor(y * lumaH * stretchY / out->height));
                    auto cx = static_cast<int64_t>(std::floor(x * chromaW * stretchX / out->width));
                    auto cy = static_cast<int64_t>(std::floor(y * chromaH * stretchY / out->height));
                    double yuv[3] = {load(luma, lx, ly, 0), load(chroma, cx, cy, 0), load(chroma, cx, cy, 1)};
                    applyMatrix(edge, yuv, rgb);
                } else {
                    // Positions are counted in half luma texels. With luma 960 wide, an output of
                    // 1920 and stretch 1, x = 101 gives 101; dividing by 2 gives luma texel 50,
                    // and dividing by 4 gives chroma texel 25.
                    auto qx = static_cast<int64_t>(std::floor(2.0 * x * lumaW * stretchX / out->width));
                    auto qy = static_cast<int64_t>(std::floor(2.0 * y * lumaH * stretchY / out->height));
                    double inputs[54] = {};
                    for (int d = 0; d < 9; ++d) {
                        if (!neighbourUsed[d]) {
                            continue;
                        }
                        int64_t gx = qx + d % 3 - 1;
                        int64_t gy = qy + d / 3 - 1;
                        // Several neighbours may fall on the same texel, since a step of one here
                        // is only half a luma texel and a quarter of a chroma texel.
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
                        // Negative sums become zero before the second layer. The outputs of that
                        // layer are not clamped here; storePixel does it when the pixel is stored.
                        hidden[k] = std::max(0.0, sum);
                    }
                    for (int c = 0; c < 3; ++c) {
                        rgb[c] = b2[c] + w2[c * 3] * hidden[0] + w2[c * 3 + 1] * hidden[1] +
                                 w2[c * 3 + 2] * hidden[2];
                    }
                }
                if (watermark && watermark->data && watermark->channels == 4) {
                    // The image repeats over the target by the remainder of x and y. Its bytes are
                    // B, G, R, A, so m[2] goes to red.
                    const uint8_t* m = watermark->row(y % watermark->height) + (x % watermark->width) * 4;
                    double alpha = m[3] / 255.0;
                    // Adds to the picture without dimming it first, so a bright spot can pass 1
                    // and is cut to full level on storing.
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

// Rows give R, G and B, columns take Y, Cb and Cr. Chroma byte 128 is neutral: after the offset it
// is zero, and all three channels equal the luma.
ColorMatrix bt709FullRange() {
    return {{{1.0f, 0.0f, 1.5748f}, {1.0f, -0.1873f, -0.4681f}, {1.0f, 1.8556f, 0.0f}},
            {0.0f, 128 / 255.0f, 128 / 255.0f}};
}

ColorMatrix bt709LimitedRange() {
    return {{{1.1644f, 0.0f, 1.7927f}, {1.1644f, -0.2132f, -0.5329f}, {1.1644f, 2.1124f, 0.0f}},
            {16 / 255.0f, 128 / 255.0f, 128 / 255.0f}};
}

// Full-range luma passes with factor 1 and no offset; only the chroma factors differ from the
// BT.709 version.
ColorMatrix bt601FullRange() {
    return {{{1.0f, 0.0f, 1.402f}, {1.0f, -0.344136f, -0.714136f}, {1.0f, 1.772f, 0.0f}},
            {0.0f, 128 / 255.0f, 128 / 255.0f}};
}

// Same luma offset as the limited BT.709 matrix, with 219 × 1.164 giving about 254.9, which rounds
// to 255.
ColorMatrix bt601LimitedRange() {
    return {{{1.164f, 0.0f, 1.596f}, {1.164f, -0.392f, -0.813f}, {1.164f, 2.017f, 0.0f}},
            {16 / 255.0f, 128 / 255.0f, 128 / 255.0f}};
}

// Applies to the whole process and to conversions that start later; those already running have
// made their choice.
void setConversionPath(ConversionPath path) {
    g_path = path;
}

ConversionPath conversionPath() {
    return g_path;
}

// The detection runs once, on the first call, and C++ makes that initialisation wait for other
// threads. Later calls return the stored answer.
InstructionSet machineInstructionSet() {
    // Each build's target list, feature by feature: the AVX-512 build includes the AVX2 one's.
    static const InstructionSet widest = [] {
        __builtin_cpu_init();
        // All four features are tested, because the AVX2 build may use instructions from any of
        // them; having avx2 alone would not be enough to call it.
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
        if (!avx2) {
            return InstructionSet::base;
        }
        const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
        return avx512 ? InstructionSet::avx512 : InstructionSet::avx2;
    }();
    return widest;
}

// Can lower the set that conversions use but not raise it above what the processor has, as
// convertRows takes the smaller of the two.
void limitConversionInstructions(InstructionSet widest) {
    g_widest = widest;
}

bool transferFits(const uint8_t* const planes[3], uint32_t width, uint32_t height, const Plane& luma,
                  const Plane& chroma) {
    // Chroma sizes round up, so a picture 5 wide needs 3 chroma columns. Planes larger than the
    // picture are accepted. The strides are not part of the check and remain the caller's duty.
    return planes[0] && planes[1] && planes[2] && luma.data && chroma.data && width != 0 && height != 0 &&
           width <= luma.width && height <= luma.height && (width + 1) / 2 <= chroma.width &&
           (height + 1) / 2 <= chroma.height && luma.channels == 1 && chroma.channels == 2;
}

// Copies Y and interleaves the separate U and V planes into the single chroma plane. False means
// that the sizes did not fit, in which case nothing was written, or that libyuv reported an error.
bool transferI420ToNv12(const uint8_t* const planes[3], const int strides[3], uint32_t width, uint32_t height,
                        const Plane& luma, const Plane& chroma) {
    if (!transferFits(planes, width, height, luma, chroma)) {
        return false;
    }
    return libyuv::I420ToNV12(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], luma.data,
                              static_cast<int>(luma.pitch), chroma.data, static_cast<int>(chroma.pitch),
                              static_cast<int>(width), static_cast<int>(height)) == 0;
}

namespace convert {

void videoProcess(ComputePool& pool, const Plane& luma, const Plane& chroma, const Rect& source,
                  const Plane& target, const Rect& targetRect, const ColorMatrix& matrix, bool filtered) {
    // Both rectangles are cut to their planes first, and an empty result leaves the target as it
    // was. The scale below comes from the cut rectangles, so the remaining source fills the
    // remaining target.
    Rect src{std::max(0, source.left), std::max(0, source.top),
             std::min(source.right, static_cast<int32_t>(luma.width)),
             std::min(source.bottom, static_cast<int32_t>(luma.height))};
    Rect dst{std::max(0, targetRect.left), std::max(0, targetRect.top),
             std::min(targetRect.right, static_cast<int32_t>(target.width)),
             std::min(targetRect.bottom, static_cast<int32_t>(target.height))};
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) {
        return;
    }
    double scaleX = static_cast<double>(src.width()) / dst.width();
    double scaleY = static_cast<double>(src.height()) / dst.height();
    int32_t chromaX0 = src.left / 2;
    // Index of the last chroma texel that belongs to the source: with right = 7 the last luma
    // column is 6 and its chroma column 3. Clamping to these limits keeps colour from outside the
    // rectangle out of the blend.
    int32_t chromaX1 = (src.right - 1) / 2;
    int32_t chromaY0 = src.top / 2;
    int32_t chromaY1 = (src.bottom - 1) / 2;
    FastMatrix fixed;
    if (conversionPath() == ConversionPath::fast && fastMatrix(matrix, &fixed)) {
        auto axis = [&](int32_t count, int32_t first, int32_t last, double scale, int32_t chromaFirst,
                        int32_t chromaLast, std::vector<Tap>* lumaTaps, std::vector<Tap>* chromaTaps) {
            lumaTaps->resize(static_cast<size_t>(count));
            chromaTaps->resize(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                if (filtered) {
                    // Maps pixel centres to texel centres. At scale 1 the first pixel gives t = 0,
                    // luma texel 0 exactly, and the chroma position (0 + 0.5) / 2 − 0.5 = −0.25.
                    double t = first + (i + 0.5) * scale - 0.5;
                    (*lumaTaps)[i] = linearTap(t, first, last - 1);
                    (*chromaTaps)[i] = linearTap((t + 0.5) / 2 - 0.5, chromaFirst, chromaLast);
                } else {
                    // Takes the texel under the pixel's centre. Halving 8 columns to 4 has scale
                    // 2, so the pixels read columns 1, 3, 5 and 7, and chroma columns 0, 1, 2 and
                    // 3.
                    auto t = static_cast<int32_t>(first + std::floor((i + 0.5) * scale));
                    (*lumaTaps)[i] = nearestTap(t);
                    (*chromaTaps)[i] = nearestTap(t / 2);
                }
            }
        };
        Sampling s;
        axis(dst.width(), src.left, src.right, scaleX, chromaX0, chromaX1, &s.lumaX, &s.chromaX);
        axis(dst.height(), src.top, src.bottom, scaleY, chromaY0, chromaY1, &s.lumaY, &s.chromaY);
        fastConvert(pool, luma, chroma, s, target, dst.left, dst.top, fixed);
        return;
    }
    // Reference path, with the same positions and clamps as the taps above. A change to the
    // sampling has to be made in both places, or the two paths drift apart.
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

// Works on the calling thread and writes just the visible width of each row, so any padding up to
// the pitch is left alone. Copying through memcpy puts no demand on the rows' alignment.
void fill(const Plane& target, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    const uint8_t texel[4] = {b, g, r, a};
    uint32_t word = 0;
    std::memcpy(&word, texel, 4);
    for (uint32_t y = 0; y < target.height; ++y) {
        uint8_t* p = target.row(y);
        for (uint32_t x = 0; x < target.width; ++x) {
            std::memcpy(p + static_cast<size_t>(x) * 4, &word, 4);
        }
    }
}

void scale(const Plane& source, const Plane& target) {
    // Equal sizes need no filter. The copy goes row by row, because the two planes may have
    // different pitches; both must have four bytes per pixel.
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
    // A group is 16 × 16 threads, so the thread counts are multiples of 16 and may exceed the
    // picture. The conversion passes cut them to the output, while the first network pass relies
    // on storeUnit dropping what lies outside.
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
        // Other shader kinds are not compute conversions; they leave the bindings untouched.
        default:
            break;
    }
}

void drawQuad(ComputePool& pool, const QuadVertex (&vertices)[4], const Viewport& viewport, const Plane& luma,
              const Plane& chroma, const ColorMatrix& matrix, const Plane& target) {
    if (!target.data || target.channels != 4 || viewport.width <= 0 || viewport.height <= 0) {
        return;
    }
    // The quad is treated as the upright rectangle around its four vertices, so their order does
    // not matter. A quad without width or height draws nothing, which also keeps the divisions by
    // xMax − xMin and yMax − yMin valid.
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
        // Comparing floats for equality works here because each limit is a copy of some vertex's
        // value, so at least one vertex matches. Where several do, the last one sets the texture
        // coordinate.
        if (v.x == xMin)
            uLeft = v.u;
        if (v.x == xMax)
            uRight = v.u;
        if (v.y == yMax)
            vTop = v.v;
        if (v.y == yMin)
            vBottom = v.v;
    }
    // The fast path fills the target from edge to edge, so it requires a viewport and a quad that
    // cover all of it exactly. Anything else goes through the per-pixel loop, which can leave
    // pixels out.
    bool wholeTarget = viewport.topLeftX == 0 && viewport.topLeftY == 0 &&
                       viewport.width == static_cast<float>(target.width) &&
                       viewport.height == static_cast<float>(target.height) && xMin == -1 && xMax == 1 &&
                       yMin == -1 && yMax == 1;
    bool planes = luma.data && luma.channels == 1 && chroma.data && chroma.channels == 2;
    FastMatrix fixed;
    if (conversionPath() == ConversionPath::fast && wholeTarget && planes && fastMatrix(matrix, &fixed)) {
        Sampling s;
        s.lumaX.resize(target.width);
        s.chromaX.resize(target.width);
        s.lumaY.resize(target.height);
        s.chromaY.resize(target.height);
        for (uint32_t px = 0; px < target.width; ++px) {
            // Goes from the pixel's centre to device coordinates from −1 to 1, then to u across
            // the quad. With u from 0 to 1 and luma as wide as the target, pixel 0 has u = 0.5 /
            // width, which is texel 0 with weight 0.
            double ndcX = (px + 0.5 - viewport.topLeftX) / viewport.width * 2.0 - 1.0;
            double u = uLeft + (ndcX - xMin) / (xMax - xMin) * (uRight - uLeft);
            s.lumaX[px] = linearTap(u * luma.width - 0.5, 0, static_cast<int32_t>(luma.width) - 1);
            s.chromaX[px] = linearTap(u * chroma.width - 0.5, 0, static_cast<int32_t>(chroma.width) - 1);
        }
        for (uint32_t py = 0; py < target.height; ++py) {
            // Device y points up while rows count down, hence 1 minus the term: row 0 lies near y
            // = 1 and reads close to vTop.
            double ndcY = 1.0 - (py + 0.5 - viewport.topLeftY) / viewport.height * 2.0;
            double v = vBottom + (ndcY - yMin) / (yMax - yMin) * (vTop - vBottom);
            s.lumaY[py] = linearTap(v * luma.height - 0.5, 0, static_cast<int32_t>(luma.height) - 1);
            s.chromaY[py] = linearTap(v * chroma.height - 0.5, 0, static_cast<int32_t>(chroma.height) - 1);
        }
        fastConvert(pool, luma, chroma, s, target, 0, 0, fixed);
        return;
    }
    // Cuts the viewport to the target. The coordinate formulas below still use the full viewport,
    // so clipping hides pixels without shifting the picture.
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
            // Pixels whose centre falls outside the quad keep their old content; the same test for
            // columns follows in the inner loop.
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
                // sample returns zero for a plane without data, so a missing plane still gives a
                // defined colour on this path, while the fast path demands both planes.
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
