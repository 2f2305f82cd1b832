// The fast NV12 → B, G, R, X conversion against the double-precision reference kernel: every
// conversion entry point, at the source's size and scaled, odd sizes, both ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/compute_pool.h"
#include "gpu/convert.h"
#include "gpu/shader_code.h"

namespace {

using namespace gpu;

// An NV12 picture of random texels: the harshest edges there are, for luma and chroma alike.
struct Nv12 {
    // Odd sizes round up in the chroma plane: a width of 67 gives 34 U, V pairs, so 68 bytes to a
    // row. Both planes point into these vectors, so the picture must outlive them.
    uint32_t width, height;
    std::vector<uint8_t> y, uv;
    Plane luma() { return {y.data(), width, height, width, 1}; }
    Plane chroma() { return {uv.data(), (width + 1) / 2, (height + 1) / 2, ((width + 1) / 2) * 2, 2}; }
};

// The same seed gives the same picture, so a difference between two runs of a case comes from the
// conversion and not from its input.
Nv12 randomPicture(uint32_t width, uint32_t height, bool limited, uint32_t seed) {
    Nv12 p{width, height, std::vector<uint8_t>(size_t(width) * height),
           std::vector<uint8_t>(size_t((width + 1) / 2) * 2 * ((height + 1) / 2))};
    uint32_t state = seed;
    auto next = [&](int lo, int hi) {
        // A linear congruential generator that wraps at 32 bits. Its low bits repeat after short
        // periods, so the value is taken from bit 8 up; next(16, 235) reduces it modulo 220 and
        // adds 16, which makes both ends reachable.
        state = state * 1664525u + 1013904223u;
        return uint8_t(lo + int((state >> 8) % uint32_t(hi - lo + 1)));
    };
    for (uint8_t& v : p.y) {
        v = limited ? next(16, 235) : next(0, 255);
    }
    for (uint8_t& v : p.uv) {
        v = limited ? next(16, 240) : next(0, 255);
    }
    return p;
}

struct Target {
    uint32_t width, height;
    std::vector<uint8_t> bytes;
    // The fill of 0x5a (90) marks the pixels that were not drawn: an alpha of 90 can't be mistaken
    // for a drawn 255.
    explicit Target(uint32_t w, uint32_t h) : width(w), height(h), bytes(size_t(w) * h * 4, 0x5a) {}
    Plane plane() { return {bytes.data(), width, height, size_t(width) * 4, 4}; }
};

enum class Entry { blit, stretch, quad, compute };

struct Case {
    const char* name;
    Entry entry;
    uint32_t sourceWidth, sourceHeight;
    // Right and bottom are exclusive: {3, 1, 66, 38} is 63 × 37 texels. Quad and compute read only
    // right and bottom, so their rectangles have to start at 0, 0.
    Rect source;  // blit and stretch; the visible part for quad and compute
    uint32_t targetWidth, targetHeight;
    Rect targetRect;  // blit and stretch
    ColorMatrix (*matrix)();
    // Chooses the range of the random texels apart from the matrix. Full-range texels under a
    // limited-range matrix push results below 0 and above 255, which puts the clamping to the
    // test.
    bool limitedPicture;
};

// What an entry point draws into a fresh target on the current path.
std::vector<uint8_t> draw(const Case& c, Nv12& picture) {
    ComputePool pool;
    Target target(c.targetWidth, c.targetHeight);
    const ColorMatrix matrix = c.matrix();
    switch (c.entry) {
        case Entry::blit:
        case Entry::stretch:
            // Blit and stretch share this call and differ in its last argument alone.
            convert::videoProcess(pool, picture.luma(), picture.chroma(), c.source, target.plane(),
                                  c.targetRect, matrix, c.entry == Entry::blit);
            break;
        case Entry::quad: {
            // The visible part as a share of the surface: 36 of 48 rows gives v = 0.75, so the
            // texture coordinates end where the picture does.
            const float u = float(c.source.right) / float(c.sourceWidth);
            const float v = float(c.source.bottom) / float(c.sourceHeight);
            // The corners run top left, top right, bottom left, bottom right. y = 1 is the top
            // edge and pairs with v = 0, which keeps the picture upright.
            const convert::QuadVertex quad[4] = {{-1, 1, 0, 0}, {1, 1, u, 0}, {-1, -1, 0, v}, {1, -1, u, v}};
            convert::Viewport viewport{0, 0, float(c.targetWidth), float(c.targetHeight)};
            convert::drawQuad(pool, quad, viewport, picture.luma(), picture.chroma(), matrix, target.plane());
            break;
        }
        case Entry::compute: {
            ShaderCode shader{ShaderKind::nv12Compute, {}};
            // The shader takes twelve floats in a fixed order: the nine coefficients row by row,
            // then the three offsets.
            for (auto& row : matrix.m) {
                shader.constants.insert(shader.constants.end(), row, row + 3);
            }
            shader.constants.insert(shader.constants.end(), matrix.offset, matrix.offset + 3);
            const float stretch[2] = {float(c.source.right) / float(c.sourceWidth),
                                      float(c.source.bottom) / float(c.sourceHeight)};
            Plane luma = picture.luma();
            Plane chroma = picture.chroma();
            Plane out = target.plane();
            convert::ComputeBindings bindings;
            // Luma is read from slot 0, chroma from slot 1, and the output is slot 2. The bindings
            // hold pointers to these locals, which therefore have to live until dispatch returns.
            bindings.srv[0] = &luma;
            bindings.srv[1] = &chroma;
            bindings.uav[2] = &out;
            bindings.constants = stretch;
            bindings.constantFloats = 2;
            // Group counts round up so that a partial group at the edge still runs: 99 columns
            // need 7 groups of 16. These span 112 columns, 13 of them outside the target.
            convert::dispatch(pool, shader, bindings, (c.targetWidth + 15) / 16, (c.targetHeight + 15) / 16);
            break;
        }
    }
    return target.bytes;
}

// A matrix far from the standard ones: large gains, every coefficient used.
ColorMatrix largeGain() {
    return {{{1.5f, 0.9f, 1.8f}, {1.2f, -0.8f, -0.9f}, {1.1f, 2.6f, 0.2f}}, {16 / 255.0f, 0.5f, 0.5f}};
}

const Case kCases[] = {
    {"blit_full_range_same_size",
     Entry::blit,
     64,
     36,
     {0, 0, 64, 36},
     64,
     36,
     {0, 0, 64, 36},
     bt709FullRange,
     false},
    {"blit_odd_sizes_part_of_source",
     Entry::blit,
     67,
     39,
     {3, 1, 66, 38},
     63,
     37,
     {0, 0, 63, 37},
     bt709FullRange,
     false},
    {"blit_scaled_up_into_a_rectangle",
     Entry::blit,
     65,
     33,
     {0, 0, 65, 33},
     150,
     97,
     {7, 5, 143, 91},
     bt709LimitedRange,
     true},
    {"blit_scaled_down",
     Entry::blit,
     129,
     71,
     {0, 0, 129, 71},
     61,
     29,
     {0, 0, 61, 29},
     bt601FullRange,
     false},
    {"stretch_nearest_scaled",
     Entry::stretch,
     67,
     35,
     {1, 1, 67, 35},
     97,
     53,
     {0, 0, 97, 53},
     bt709FullRange,
     false},
    {"quad_limited_same_size", Entry::quad, 64, 48, {0, 0, 64, 36}, 64, 36, {}, bt709LimitedRange, true},
    {"quad_limited_scaled_odd", Entry::quad, 66, 48, {0, 0, 65, 37}, 131, 75, {}, bt709LimitedRange, true},
    {"compute_limited_same_size",
     Entry::compute,
     64,
     48,
     {0, 0, 64, 36},
     64,
     36,
     {},
     bt601LimitedRange,
     true},
    {"compute_limited_scaled_odd",
     Entry::compute,
     66,
     48,
     {0, 0, 65, 37},
     99,
     57,
     {},
     bt601LimitedRange,
     true},
    {"blit_limited_odd_width_many_blocks",
     Entry::blit,
     203,
     9,
     {0, 0, 203, 9},
     203,
     9,
     {0, 0, 203, 9},
     bt709LimitedRange,
     true},
    {"blit_twice_the_size", Entry::blit, 71, 13, {0, 0, 71, 13}, 142, 26, {0, 0, 142, 26}, bt601FullRange, false},
    {"blit_half_the_size", Entry::blit, 142, 26, {0, 0, 142, 26}, 71, 13, {0, 0, 71, 13}, bt709FullRange, false},
    {"blit_matrix_with_a_large_gain", Entry::blit, 67, 9, {0, 0, 67, 9}, 67, 9, {0, 0, 67, 9}, largeGain, false},
    // The decoder's surface is 16-row aligned: 1080 of 1088 rows shown, a stretch just short of 1.
    {"compute_1080_of_1088_rows",
     Entry::compute,
     98,
     1088,
     {0, 0, 98, 1080},
     98,
     1080,
     {},
     bt709LimitedRange,
     true},
    {"compute_full_range_colours_limited_matrix",
     Entry::compute,
     64,
     36,
     {0, 0, 64, 36},
     80,
     45,
     {},
     bt601LimitedRange,
     false},
};

class FastConversion : public ::testing::TestWithParam<Case> {
protected:
    // The path and the instruction limit outlast a test, and a failed ASSERT leaves the body
    // early, so both are put back here and not at the end of the test.
    void TearDown() override {
        setConversionPath(ConversionPath::fast);
        limitConversionInstructions(InstructionSet::avx512);
    }
};

// Every build of the fast path this processor can run, the widest last.
std::vector<InstructionSet> runnableInstructionSets() {
    std::vector<InstructionSet> sets;
    // The comparison below relies on the enumerators rising from base to avx512.
    for (InstructionSet set : {InstructionSet::base, InstructionSet::avx2, InstructionSet::avx512}) {
        if (set <= machineInstructionSet()) {
            sets.push_back(set);
        }
    }
    return sets;
}

// The reference is drawn once; each runnable instruction set then converts the same picture and is
// held against it, so an error common to the fast builds still shows.
TEST_P(FastConversion, EveryChannelWithinOneLevelOfTheReference) {
    const Case& c = GetParam();
    Nv12 picture = randomPicture(c.sourceWidth, c.sourceHeight, c.limitedPicture, 7);
    setConversionPath(ConversionPath::reference);
    const std::vector<uint8_t> reference = draw(c, picture);
    setConversionPath(ConversionPath::fast);
    for (InstructionSet set : runnableInstructionSets()) {
        SCOPED_TRACE("instruction set " + std::to_string(static_cast<int>(set)));
        limitConversionInstructions(set);
        const std::vector<uint8_t> fast = draw(c, picture);
        ASSERT_EQ(fast.size(), reference.size());
        int worst = 0;
        size_t drawn = 0;
        size_t exact = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            const int difference = std::abs(int(fast[i]) - int(reference[i]));
            // Byte 3 of a pixel must match exactly. Besides alpha, this shows that both paths drew
            // the same pixels, since one left alone keeps 0x5a there.
            if (i % 4 == 3) {
                ASSERT_EQ(fast[i], reference[i]) << "alpha (or an untouched pixel) at byte " << i;
                drawn += reference[i] == 255;
                continue;
            }
            // Allows one level for rounding. The message turns the byte index back into a place:
            // with a width of 64, byte 261 is pixel 65, so column 1 of row 1, channel 1.
            ASSERT_LE(difference, 1) << "pixel " << (i / 4) % c.targetWidth << "," << (i / 4) / c.targetWidth
                                     << " channel " << i % 4;
            worst = std::max(worst, difference);
            exact += difference == 0;
        }
        // The key is the same for each instruction set, so the report keeps the value of the last
        // one.
        RecordProperty("worst", worst);
        // Rounding differs now and then; a bias would move many channels by one.
        const size_t channels = fast.size() / 4 * 3;
        // At 64 × 36 there are 6912 colour channels, of which at least 6220 must be equal.
        EXPECT_GE(exact, channels * 9 / 10) << "channels equal to the reference";
        EXPECT_GT(drawn, size_t(0)) << "the reference drew nothing";
    }
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FastConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
