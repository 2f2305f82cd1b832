// The test picture and the readers that find it again in a decoded or presented image.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media.h"

namespace nodesim::media {

namespace {

// Draws a numbered test frame into an I420 image and measures it again in an I420 or BGRX image of
// any size. Drawing and reading both take their rectangles from patternLayout, so a change there
// moves both sides together. The readers turn those rectangles into fractions of the drawn
// picture's size, average the middle of each over the image, and yield the frame number or the bar
// colours, which barError compares with the reference table. No state is kept between calls; a
// frame depends only on its size, number and mode.
constexpr uint8_t kDark = 16;
constexpr uint8_t kLight = 235;
// Lies between the two thresholds below, so a reader that lands beside the blocks gets no number
// instead of a false bit.
constexpr uint8_t kStripGrey = 128;
constexpr uint8_t kBandGrey = 64;
constexpr uint8_t kNeutral = 128;
// Pixels the noise block moves per frame; even, so the block stays aligned with the half-size
// chroma planes.
constexpr int kNoiseStep = 16;
// A block reads as a bit only when its mean is clearly on one side.
constexpr int kDarkBelow = 96;
// Means from 96 to 160 inclusive are undecided: 95 reads as 0, 161 as 1. The gap fits raw luma (16
// and 235) as well as converted RGB, where dark and light spread towards 0 and 255.
constexpr int kLightAbove = 160;

// A rectangle as fractions of the picture, so it can be laid over an image of any size.
struct Area {
    double x0, y0, x1, y1;
};

// Keeps the middle half of each side, away from edges that scaling and compression blur. For x 100
// and width 40 in a picture 1000 wide, the span is 0.11 to 0.13.
Area innerHalf(const Rect& r, int pictureWidth, int pictureHeight) {
    return {(r.x + r.width * 0.25) / pictureWidth, (r.y + r.height * 0.25) / pictureHeight,
            (r.x + r.width * 0.75) / pictureWidth, (r.y + r.height * 0.75) / pictureHeight};
}

// The pixel range [first, last) of an area's span on an axis of `length` pixels; at least one pixel.
void pixelRange(double from, double to, int length, int& first, int& last) {
    // Stopping at length - 1 leaves room for one pixel, so the lower bound of the next clamp
    // cannot exceed its upper one. On 10 pixels, 0.11 to 0.13 rounds to 1 and 1, which becomes [1,
    // 2).
    first = std::clamp(static_cast<int>(std::lround(from * length)), 0, length - 1);
    last = std::clamp(static_cast<int>(std::lround(to * length)), first + 1, length);
}

// Mean of one byte per pixel (`step` bytes apart, at `channel`) over an area of a plane.
int planeMean(const uint8_t* plane, int stride, int width, int height, int step, int channel,
              const Area& area) {
    int x0, x1, y0, y1;
    pixelRange(area.x0, area.x1, width, x0, x1);
    pixelRange(area.y0, area.y1, height, y0, y1);
    uint64_t sum = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = x0; x < x1; ++x)
            sum += row[x * step + channel];
    }
    const uint64_t count = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
    // Adding half the count rounds to the nearest level: a sum of 7 over 2 pixels gives 4. The
    // count is at least 1 because pixelRange never returns an empty range.
    return static_cast<int>((sum + count / 2) / count);
}

bool usable(const I420View& image) {
    return image.y && image.u && image.v && image.width > 0 && image.height > 0;
}
// The stride must cover four bytes per pixel, which also turns away bottom-up images with a
// negative stride.
bool usable(const BgrxView& image) {
    return image.data && image.width > 0 && image.height > 0 && image.stride >= image.width * 4;
}

// Chroma has half the resolution of luma, so only even bounds fall on whole chroma samples.
int evenFloor(int value) {
    return value & ~1;
}

// Matrix results can fall outside a byte, so they are limited after rounding; a plain cast would
// not saturate them.
uint8_t clampByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Reads the strip with `mean(area)` giving a block's brightness on a 0…255 scale.
template <typename Mean>
std::optional<uint32_t> readStrip(int pictureWidth, int pictureHeight, Mean mean) {
    // This is the size the picture was drawn at, not the image's; patternLayout itself does not
    // check it.
    if (!validPictureSize(pictureWidth, pictureHeight))
        return std::nullopt;
    // The mode does not matter here, since it only changes the part below the band.
    const PatternLayout layout = patternLayout(pictureWidth, pictureHeight);
    uint32_t number = 0;
    for (int bit = 0; bit < kStripBlocks; ++bit) {
        const int level = mean(innerHalf(layout.block(bit), pictureWidth, pictureHeight));
        if (level > kLightAbove)
            number |= uint32_t{1} << bit;
        else if (level >= kDarkBelow)
            return std::nullopt;
    }
    // Block 0 is the lowest bit, so light blocks 0 and 2 alone give 5. A single undecided block
    // discards the whole number.
    return number;
}

}  // namespace

// Limited-range BT.601 codes, left to right. Decoding them with a BT.709 matrix gives visibly
// different colours, which is how a wrong matrix shows up in barError.
const std::array<Yuv, kBarCount> kBarColours = {{
    {235, 128, 128},  // white
    {210, 16, 146},   // yellow
    {170, 166, 16},   // cyan
    {145, 54, 34},    // green
    {106, 202, 222},  // magenta
    {81, 90, 240},    // red
    {41, 240, 110},   // blue
    {16, 128, 128},   // black
}};

// The error is optional and stays untouched on success. Even sides are required because each
// chroma sample covers 2×2 pixels.
bool validPictureSize(int width, int height, Error* error) {
    const bool ok = width >= kMinWidth && width <= kMaxWidth && height >= kMinHeight &&
                    height <= kMaxHeight && width % 2 == 0 && height % 2 == 0;
    if (!ok && error) {
        error->code = ErrorCode::InvalidArgument;
        error->encoder.clear();
        error->text = "picture size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is not even or not within " + std::to_string(kMinWidth) + "x" +
                      std::to_string(kMinHeight) + " to " + std::to_string(kMaxWidth) + "x" +
                      std::to_string(kMaxHeight);
    }
    return ok;
}

void I420Image::resize(int width, int height) {
    width_ = width;
    height_ = height;
    // One luma byte per pixel plus two quarter-size chroma planes: 1280×720 needs 921600 + 2 ×
    // 230400 = 1382400 bytes. The casts make the products size_t rather than int.
    bytes_.resize(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2));
}

// The planes have no row padding, so strides equal widths. The view borrows the image's bytes and
// must not be used after a resize or after the image is gone.
I420View I420Image::view() const {
    return {y(), u(), v(), width_, width_ / 2, width_ / 2, width_, height_};
}

// Stacks strip, band and bars from top to bottom at full width, with the field under the bars in
// moving mode only. Callers must pass a valid size.
PatternLayout patternLayout(int width, int height, PatternMode mode) {
    PatternLayout layout;
    layout.width = width;
    layout.height = height;
    // A picture too narrow for all blocks side by side gets two rows of half as many, which
    // doubles the strip's height and pushes everything else down.
    layout.blocksPerRow = width >= kStripBlocks * kBlockSize ? kStripBlocks : kStripBlocks / 2;
    const int stripHeight = kStripBlocks / layout.blocksPerRow * kBlockSize;
    layout.strip = {0, 0, layout.blocksPerRow * kBlockSize, stripHeight};
    layout.band = {0, stripHeight, width, kBoxSize};
    layout.bars = {0, stripHeight + kBoxSize, width, height - stripHeight - kBoxSize};
    if (mode == PatternMode::moving) {
        // The bars' height is rounded down to even and the field takes the rest: 598 rows split
        // into 298 and 300.
        const int barsHeight = evenFloor(layout.bars.height / 2);
        layout.field = {0, layout.bars.y + barsHeight, width, layout.bars.height - barsHeight};
        layout.bars.height = barsHeight;
    }
    return layout;
}

// Bits run left to right, then down: with 16 blocks per row, bit 17 is in column 1 of row 1.
Rect PatternLayout::block(int bit) const {
    return {bit % blocksPerRow * kBlockSize, strip.y + bit / blocksPerRow * kBlockSize, kBlockSize,
            kBlockSize};
}

Rect PatternLayout::bar(int index) const {
    // Both edges use the same formula, so neighbouring bars meet without gaps. At width 1284, bar
    // 1 spans 160 to 320, and the last bar runs from 1122 to the full width, taking up the
    // rounding.
    const int x0 = evenFloor(index * width / kBarCount);
    const int x1 = index + 1 == kBarCount ? width : evenFloor((index + 1) * width / kBarCount);
    return {x0, bars.y, x1 - x0, bars.height};
}

Rect PatternLayout::box(uint64_t frameNumber) const {
    // The box jumps back to the left edge once its offset reaches this value. The width must
    // exceed kBoxSize, as this is a divisor.
    const uint64_t travel = static_cast<uint64_t>(width - kBoxSize);
    return {static_cast<int>(frameNumber * kBoxStep % travel), band.y, kBoxSize, kBoxSize};
}

Rect PatternLayout::noiseBlock(uint64_t frameNumber) const {
    const int blockWidth = evenFloor(field.width / 4);
    // At width 1280 the block is 320 wide and travels 960, so at 16 pixels a frame it starts over
    // every 60 frames. The minimum of 2 keeps the divisor from being zero.
    const uint64_t travel = static_cast<uint64_t>(std::max(2, field.width - blockWidth));
    return {evenFloor(static_cast<int>(frameNumber * kNoiseStep % travel)), field.y, blockWidth,
            field.height};
}

namespace {

// A repeatable hash in wrapping unsigned arithmetic, so a frame number always draws the same
// picture. The constant added to y keeps all-zero input from hashing to zero.
uint32_t mix(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// The field's texture at texture coordinates: 8×8 cells of random level with fine grain on top, so
// it has edges at every scale; its chroma varies by cell.
void drawField(I420Image& image, const PatternLayout& layout, uint64_t frameNumber) {
    const int w = image.width();
    const Rect& f = layout.field;
    const Rect noise = layout.noiseBlock(frameNumber);
    // The texture drifts 3 pixels right and 1 down per frame, motion an encoder can follow. The
    // noise block is salted with the frame number instead, so its content is new each time.
    const auto dx = static_cast<uint32_t>(frameNumber * 3);
    const auto dy = static_cast<uint32_t>(frameNumber);
    const auto salt = static_cast<uint32_t>(frameNumber);
    for (int y = f.y; y < f.y + f.height; ++y) {
        uint8_t* row = image.y() + static_cast<size_t>(y) * w;
        // Wraps below zero once the drift exceeds y. The 8-pixel cells stay whole across the wrap
        // because 2^32 is a multiple of 8.
        const uint32_t ty = static_cast<uint32_t>(y) - dy;
        for (int x = f.x; x < f.x + f.width; ++x) {
            if (x >= noise.x && x < noise.x + noise.width) {
                // Gives 16 to 235, the limited luma range.
                row[x] = static_cast<uint8_t>(16 + mix(x, y, salt) % 220);
                continue;
            }
            const uint32_t tx = static_cast<uint32_t>(x) - dx;
            const uint32_t cell = mix(tx >> 3, ty >> 3, 0);
            const uint32_t grain = mix(tx, ty, 1);
            // Gives at most 40 + 149 + 23 = 212, so the sum never overflows the byte.
            row[x] = static_cast<uint8_t>(40 + cell % 150 + grain % 24);
        }
    }
    const int cw = w / 2;
    for (int y = f.y / 2; y < (f.y + f.height) / 2; ++y) {
        uint8_t* u = image.u() + static_cast<size_t>(y) * cw;
        uint8_t* v = image.v() + static_cast<size_t>(y) * cw;
        // Chroma rows are doubled to luma coordinates, so the colour cells line up with the
        // brightness cells and drift with them.
        const uint32_t ty = static_cast<uint32_t>(2 * y) - dy;
        for (int x = f.x / 2; x < (f.x + f.width) / 2; ++x) {
            if (2 * x >= noise.x && 2 * x < noise.x + noise.width) {
                const uint32_t h = mix(x, y, salt ^ 0xA5A5u);
                u[x] = static_cast<uint8_t>(64 + h % 128);
                // Taking higher bits of the same hash lets v vary apart from u without a second
                // mix.
                v[x] = static_cast<uint8_t>(64 + (h >> 8) % 128);
                continue;
            }
            const uint32_t cell = mix((static_cast<uint32_t>(2 * x) - dx) >> 3, ty >> 3, 2);
            u[x] = static_cast<uint8_t>(88 + cell % 80);
            v[x] = static_cast<uint8_t>(88 + (cell >> 8) % 80);
        }
    }
}

}  // namespace

// The image must already have a valid size. Every byte is overwritten, so a reused image leaves no
// trace of the previous frame.
void drawPattern(I420Image& image, uint64_t frameNumber, PatternMode mode) {
    const int w = image.width();
    const int h = image.height();
    const PatternLayout layout = patternLayout(w, h, mode);
    uint8_t* yPlane = image.y();
    auto fillY = [&](const Rect& r, uint8_t value) {
        for (int y = r.y; y < r.y + r.height; ++y)
            std::memset(yPlane + static_cast<size_t>(y) * w + r.x, value, r.width);
    };
    // The grey goes down before the blocks, and the band before the box, because later fills cover
    // earlier ones.
    fillY({0, 0, w, layout.strip.height}, kStripGrey);
    for (int bit = 0; bit < kStripBlocks; ++bit)
        fillY(layout.block(bit), (frameNumber >> bit) & 1 ? kLight : kDark);
    fillY(layout.band, kBandGrey);
    fillY(layout.box(frameNumber), kLight);

    // Chroma: neutral above the bars, the bars' own below (every bound is even).
    const int cw = w / 2;
    // Chroma row where the bars begin; the rows above it in both planes are set to neutral in one
    // run.
    const int barsRow = layout.bars.y / 2;
    std::memset(image.u(), kNeutral, static_cast<size_t>(cw) * barsRow);
    std::memset(image.v(), kNeutral, static_cast<size_t>(cw) * barsRow);
    for (int i = 0; i < kBarCount; ++i) {
        const Rect bar = layout.bar(i);
        fillY(bar, kBarColours[i].y);
        for (int y = barsRow; y < (layout.bars.y + layout.bars.height) / 2; ++y) {
            std::memset(image.u() + static_cast<size_t>(y) * cw + bar.x / 2, kBarColours[i].u, bar.width / 2);
            std::memset(image.v() + static_cast<size_t>(y) * cw + bar.x / 2, kBarColours[i].v, bar.width / 2);
        }
    }
    if (mode == PatternMode::moving)
        drawField(image, layout, frameNumber);
}

std::optional<uint32_t> readFrameNumber(const I420View& image, int pictureWidth, int pictureHeight) {
    if (!usable(image))
        return std::nullopt;
    return readStrip(pictureWidth, pictureHeight, [&](const Area& area) {
        return planeMean(image.y, image.strideY, image.width, image.height, 1, 0, area);
    });
}

std::optional<uint32_t> readFrameNumber(const BgrxView& image, int pictureWidth, int pictureHeight) {
    if (!usable(image))
        return std::nullopt;
    // Averages blue, green and red and skips the fourth byte of each pixel. Blocks are grey, so
    // the mean stands in for luma whatever the conversion matrix.
    return readStrip(pictureWidth, pictureHeight, [&](const Area& area) {
        int sum = 0;
        for (int channel = 0; channel < 3; ++channel)
            sum += planeMean(image.data, image.stride, image.width, image.height, 4, channel, area);
        return sum / 3;
    });
}

std::array<Yuv, kBarCount> sampleBars(const I420View& image, int pictureWidth, int pictureHeight,
                                      PatternMode mode) {
    // Stays all zero for an unusable image or size; barError then reports 240, so a failed read
    // cannot pass for a match.
    std::array<Yuv, kBarCount> samples{};
    if (!usable(image) || !validPictureSize(pictureWidth, pictureHeight))
        return samples;
    // The mode must be the one drawn: bars are about half as tall in moving mode, and the still
    // layout would sample the field too.
    const PatternLayout layout = patternLayout(pictureWidth, pictureHeight, mode);
    // Rounds up so that an image with an odd side still counts its last chroma column or row. The
    // fractional area applies to these planes unchanged.
    const int cw = (image.width + 1) / 2;
    const int ch = (image.height + 1) / 2;
    for (int i = 0; i < kBarCount; ++i) {
        const Area area = innerHalf(layout.bar(i), pictureWidth, pictureHeight);
        samples[i].y =
            static_cast<uint8_t>(planeMean(image.y, image.strideY, image.width, image.height, 1, 0, area));
        samples[i].u = static_cast<uint8_t>(planeMean(image.u, image.strideU, cw, ch, 1, 0, area));
        samples[i].v = static_cast<uint8_t>(planeMean(image.v, image.strideV, cw, ch, 1, 0, area));
    }
    return samples;
}

std::array<Rgb, kBarCount> sampleBars(const BgrxView& image, int pictureWidth, int pictureHeight,
                                      PatternMode mode) {
    std::array<Rgb, kBarCount> samples{};
    if (!usable(image) || !validPictureSize(pictureWidth, pictureHeight))
        return samples;
    const PatternLayout layout = patternLayout(pictureWidth, pictureHeight, mode);
    for (int i = 0; i < kBarCount; ++i) {
        const Area area = innerHalf(layout.bar(i), pictureWidth, pictureHeight);
        auto channel = [&](int c) {
            return static_cast<uint8_t>(
                planeMean(image.data, image.stride, image.width, image.height, 4, c, area));
        };
        // Bytes are stored blue, green, red, so channel 2 is red.
        samples[i] = {channel(2), channel(1), channel(0)};
    }
    return samples;
}

// The limited cases stretch luma 16 to 235 over 0 to 255 with 1.164; the full case takes luma as
// it is, so white at 235 stays 235.
Rgb toRgb(Yuv colour, ColourMatrix matrix) {
    const double u = colour.u - 128.0;
    const double v = colour.v - 128.0;
    switch (matrix) {
        case ColourMatrix::Bt601Limited: {
            const double y = 1.164 * (colour.y - 16.0);
            // Bar red (81, 90, 240) has y 75.66, u -38 and v 112, which gives 254, 0 and 0 once
            // the small negatives are clamped.
            return {clampByte(y + 1.596 * v), clampByte(y - 0.392 * u - 0.813 * v), clampByte(y + 2.017 * u)};
        }
        case ColourMatrix::Bt709Limited: {
            const double y = 1.164 * (colour.y - 16.0);
            return {clampByte(y + 1.793 * v), clampByte(y - 0.213 * u - 0.533 * v), clampByte(y + 2.112 * u)};
        }
        case ColourMatrix::Bt709Full: {
            const double y = colour.y;
            return {clampByte(y + 1.5748 * v), clampByte(y - 0.1873 * u - 0.4681 * v),
                    clampByte(y + 1.8556 * u)};
        }
    }
    return {};
}

// Returns the largest difference in a single component, not an average, so one wrong bar is not
// hidden by seven good ones.
int barError(const std::array<Yuv, kBarCount>& samples) {
    int worst = 0;
    for (int i = 0; i < kBarCount; ++i) {
        worst =
            std::max({worst, std::abs(samples[i].y - kBarColours[i].y),
                      std::abs(samples[i].u - kBarColours[i].u), std::abs(samples[i].v - kBarColours[i].v)});
    }
    return worst;
}

int barError(const std::array<Rgb, kBarCount>& samples, ColourMatrix matrix) {
    int worst = 0;
    for (int i = 0; i < kBarCount; ++i) {
        // The reference goes through the matrix the caller expects of the image's converter, so a
        // mismatch between the two counts as error.
        const Rgb want = toRgb(kBarColours[i], matrix);
        worst = std::max({worst, std::abs(samples[i].r - want.r), std::abs(samples[i].g - want.g),
                          std::abs(samples[i].b - want.b)});
    }
    return worst;
}

}  // namespace nodesim::media
