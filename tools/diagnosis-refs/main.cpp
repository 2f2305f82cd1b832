// Writes the graphics self-test's reference files into a folder:
//   1920X1080-1.png … 1920X1080-3.png    three pictures, far apart from each other;
//   1920X1080.h264.bin, 1920X1080.h265.bin  30 access units each, end to end;
//   1920X1080.h264.indexes.bin, …h265…    the units' byte lengths, one a line.
// Picture n is the node's test picture for frame n with a texture of its own over it (vertical
// stripes, horizontal stripes, rings), so every 8×8 window has structure and no two pictures look
// alike. Frames 0 to 9 of a stream show picture 1, 10 to 19 picture 2, 20 to 29 picture 3.
//
//   diagnosis-refs <folder>
// Exit codes: 0 written, 1 bad arguments or a file error, 2 an encoder missing or failing.

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media.h"

namespace {

namespace fs = std::filesystem;
namespace media = nodesim::media;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 3;
constexpr int kFramesPerPicture = 10;
constexpr int kFps = 30;
// High enough that every compared frame stays at an SSIM of 0.99 or more against its picture.
constexpr int kBitrateKbps = 40000;
constexpr double kAmplitude = 48.0;
constexpr double kPi = 3.14159265358979323846;

const std::string kPrefix = std::to_string(kWidth) + "X" + std::to_string(kHeight);

// The texture of picture n at a pixel, in steps of 8-bit colour.
double texture(int n, int x, int y) {
    switch (n) {
        case 1:
            return kAmplitude * std::sin(2 * kPi * x / 10.0);
        case 2:
            return kAmplitude * std::sin(2 * kPi * y / 12.0);
        default: {
            const double r = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0);
            return kAmplitude * std::sin(2 * kPi * r / 11.0);
        }
    }
}

uint8_t clamp8(double value) {
    return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

// BGRA, rows packed.
std::vector<uint8_t> makePicture(int n) {
    media::I420Image pattern(kWidth, kHeight);
    media::drawPattern(pattern, static_cast<uint64_t>(n));
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    libyuv::I420ToARGB(pattern.y(), kWidth, pattern.u(), kWidth / 2, pattern.v(), kWidth / 2, bgra.data(), kWidth * 4,
                       kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bgra.data() + size_t(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            const double t = texture(n, x, y);
            for (int c = 0; c < 3; ++c) {
                row[x * 4 + c] = clamp8(row[x * 4 + c] + t);
            }
            row[x * 4 + 3] = 255;
        }
    }
    return bgra;
}

// Written under a temporary name and renamed, so an interrupted run leaves no half file.
bool commit(const fs::path& temporary, const fs::path& path) {
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "diagnosis-refs: cannot write %s: %s\n", path.c_str(), error.message().c_str());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

bool writePng(const fs::path& path, const std::vector<uint8_t>& bgra) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_BGRA;
    const fs::path temporary = path.string() + ".part";
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, bgra.data(), 0, nullptr)) {
        std::fprintf(stderr, "diagnosis-refs: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return commit(temporary, path);
}

bool writeBytes(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "diagnosis-refs: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    return commit(temporary, path);
}

// 0 written, 1 a file error, 2 the encoder.
int writeStream(const fs::path& folder, media::Codec codec, const std::array<media::I420Image, kPictures>& pictures) {
    media::EncoderSettings settings;
    settings.codec = codec;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = kFps;
    settings.bitrateKbps = kBitrateKbps;
    settings.threads = 2;
    media::Error error;
    std::unique_ptr<media::Encoder> encoder = media::Encoder::create(settings, error);
    if (!encoder) {
        std::fprintf(stderr, "diagnosis-refs: %s\n", error.text.c_str());
        return 2;
    }
    std::string stream;
    std::string index;
    for (int frame = 0; frame < kPictures * kFramesPerPicture; ++frame) {
        std::vector<uint8_t> unit;
        bool keyFrame = false;
        if (!encoder->encode(pictures[size_t(frame / kFramesPerPicture)], unit, keyFrame, error) || unit.empty()) {
            std::fprintf(stderr, "diagnosis-refs: frame %d: %s\n", frame, error.text.c_str());
            return 2;
        }
        stream.append(reinterpret_cast<const char*>(unit.data()), unit.size());
        index += std::to_string(unit.size()) + "\n";
    }
    const std::string name = kPrefix + "." + media::codecName(codec);
    if (!writeBytes(folder / (name + ".bin"), stream) || !writeBytes(folder / (name + ".indexes.bin"), index)) {
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: diagnosis-refs <folder>\n");
        return 1;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "diagnosis-refs: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    media::quietCodecLogs();
    std::array<media::I420Image, kPictures> pictures;
    for (int n = 1; n <= kPictures; ++n) {
        const std::vector<uint8_t> bgra = makePicture(n);
        if (!writePng(folder / (kPrefix + "-" + std::to_string(n) + ".png"), bgra)) {
            return 1;
        }
        // The streams carry what the self-test compares against: the picture's own I420.
        media::I420Image& picture = pictures[size_t(n - 1)];
        picture.resize(kWidth, kHeight);
        libyuv::ARGBToI420(bgra.data(), kWidth * 4, picture.y(), kWidth, picture.u(), kWidth / 2, picture.v(),
                           kWidth / 2, kWidth, kHeight);
    }
    for (media::Codec codec : {media::Codec::H264, media::Codec::H265}) {
        if (const int code = writeStream(folder, codec, pictures)) {
            return code;
        }
    }
    return 0;
}
