#include "prismet/ssim.h"

#include <libyuv/compare.h>
#include <libyuv/convert.h>

#include <climits>
#include <optional>

#include "prismet/log.h"

namespace diagnose {
namespace {

// Both images as I420 planes. Chroma planes are (width + 1) / 2 × (height + 1) / 2, the size libyuv
// writes, so an odd size cannot run past them.
struct Planes {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t chromaWidth = 0;
    std::vector<uint8_t> pictureLuma, pictureChroma, frameLuma, frameChroma;

    size_t chromaPlane() const { return pictureChroma.size() / 2; }
    uint8_t* u(std::vector<uint8_t>& chroma) { return chroma.data(); }
    uint8_t* v(std::vector<uint8_t>& chroma) { return chroma.data() + chromaPlane(); }
};

// Converts both images; none, with the failing conversion's line, when either fails. A buffer
// shorter than its size needs fails like an empty one, before libyuv reads it.
std::optional<Planes> toI420(const char* function, const std::vector<uint8_t>& picture,
                             const std::vector<uint8_t>& frame, uint32_t width, uint32_t height) {
    // libyuv takes sizes and strides as int; a row of BGRA must fit.
    const bool sizeFits = width >= 1 && height >= 1 && width <= INT_MAX / 4 && height <= INT_MAX;
    const size_t n = size_t(width) * height;
    const size_t chromaWidth = (size_t(width) + 1) / 2;
    const size_t chroma = chromaWidth * ((size_t(height) + 1) / 2);
    if (!sizeFits || picture.size() < n * 4) {
        PRISMET_LOG_AS(function, kLogError, "bgra to i420 failed");
        return std::nullopt;
    }
    // NV12: chroma rows of width bytes, or of width + 1 for an odd width.
    if (frame.size() < n + chroma * 2) {
        PRISMET_LOG_AS(function, kLogError, "nv12 to i420 failed");
        return std::nullopt;
    }
    Planes planes;
    planes.width = width;
    planes.height = height;
    planes.chromaWidth = uint32_t(chromaWidth);
    planes.pictureLuma.assign(n, 0);
    planes.pictureChroma.assign(chroma * 2, 0);
    planes.frameLuma.assign(n, 0);
    planes.frameChroma.assign(chroma * 2, 0);
    const int w = int(width);
    const int h = int(height);
    const int cw = int(chromaWidth);
    if (libyuv::ARGBToI420(picture.data(), w * 4, planes.pictureLuma.data(), w, planes.u(planes.pictureChroma), cw,
                           planes.v(planes.pictureChroma), cw, w, h) < 0) {
        PRISMET_LOG_AS(function, kLogError, "bgra to i420 failed");
        return std::nullopt;
    }
    if (libyuv::NV12ToI420(frame.data(), w, frame.data() + n, cw * 2, planes.frameLuma.data(), w,
                           planes.u(planes.frameChroma), cw, planes.v(planes.frameChroma), cw, w, h) < 0) {
        PRISMET_LOG_AS(function, kLogError, "nv12 to i420 failed");
        return std::nullopt;
    }
    return planes;
}

}  // namespace

double GraphicsCompare::getPSNR(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frame,
                                uint32_t width, uint32_t height) {
    std::optional<Planes> p = toI420("diagnose::GraphicsCompare::getPSNR", picture, frame, width, height);
    if (!p) {
        return 0.0;
    }
    const int cw = int(p->chromaWidth);
    return libyuv::I420Psnr(p->pictureLuma.data(), int(width), p->u(p->pictureChroma), cw, p->v(p->pictureChroma),
                            cw, p->frameLuma.data(), int(width), p->u(p->frameChroma), cw, p->v(p->frameChroma), cw,
                            int(width), int(height));
}

std::vector<double> GraphicsCompare::getMSSIM(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& frame,
                                              uint32_t width, uint32_t height) {
    std::optional<Planes> p = toI420("diagnose::GraphicsCompare::getMSSIM", picture, frame, width, height);
    if (!p) {
        return {0.0, 0.0, 0.0};
    }
    const int cw = int(p->chromaWidth);
    const double s = libyuv::I420Ssim(p->pictureLuma.data(), int(width), p->u(p->pictureChroma), cw,
                                      p->v(p->pictureChroma), cw, p->frameLuma.data(), int(width),
                                      p->u(p->frameChroma), cw, p->v(p->frameChroma), cw, int(width), int(height));
    return {s, s, s};
}

}  // namespace diagnose
