/*
 * Builds numbered test pictures into encoded streams, decodes such streams in software to tightly
 * packed NV12, and drives the same units through one of four hardware decoder and renderer pairs.
 * A rig builds a hidden window, then a renderer on it, then a decoder on that renderer or its
 * device, and tears them down in the opposite order. Calls to the rig go to whichever decoder
 * generation its kind selected. Luma from a decoded picture, whether a Direct3D 9 surface or a
 * slice of a Direct3D 11 texture, can be read for the frame number it carries.
 */
#include "decoder_test_support.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "TestDecoder.h"
#include "display/windows.h"
#include "gpu/vsync.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_d3d11va_deprecated.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"
#include "video/presenter/decoder/hard_decoder_dxva_deprecated.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d11_render_deprecated.h"
#include "video/presenter/renderer/d3d9_render.h"
#include "video/presenter/renderer/d3d9_render_deprecated.h"

namespace orvane_test {

namespace media = nodesim::media;

// Frame numbers start at 1, both in the drawn pattern and in keyFrames, while the result is
// indexed from 0: with keyFrames {1, 4}, the requests come just before frames[0] and frames[3] are
// encoded. Numbers outside 1 to frames are ignored. An encoder that can't be created, or a picture
// that fails to encode, throws with the encoder's error text, so no partial stream is returned.
Stream encodeStream(media::Codec codec, int width, int height, int frames,
                    const std::vector<int>& keyFrames) {
    media::EncoderSettings settings;
    settings.codec = codec;
    settings.width = width;
    settings.height = height;
    settings.fps = 30;
    settings.bitrateKbps = 2000;
    media::Error error;
    std::unique_ptr<media::Encoder> encoder = media::Encoder::create(settings, error);
    if (!encoder) {
        throw std::runtime_error(error.text);
    }
    Stream stream{codec, width, height, {}};
    media::I420Image picture(width, height);
    for (int n = 1; n <= frames; ++n) {
        media::drawPattern(picture, static_cast<uint64_t>(n));
        if (std::find(keyFrames.begin(), keyFrames.end(), n) != keyFrames.end()) {
            // The request has to come before encode, since it is meant for the picture about to be
            // submitted.
            encoder->requestKeyFrame();
        }
        std::vector<uint8_t> unit;
        bool key = false;
        if (!encoder->encode(picture, unit, key, error)) {
            throw std::runtime_error(error.text);
        }
        stream.frames.push_back(std::move(unit));
    }
    return stream;
}

// Returns one entry per unit, so index i in the result matches stream.frames[i]. A unit that
// yields no picture leaves an empty vector: if only the third of five does so, the result still
// has five entries and entry 2 is empty.
std::vector<std::vector<uint8_t>> softwareNv12(const Stream& stream) {
    nodesim::test::TestDecoder decoder(stream.codec);
    std::vector<std::vector<uint8_t>> pictures;
    for (const std::vector<uint8_t>& frame : stream.frames) {
        if (decoder.decode(frame) != nodesim::test::TestDecoder::Result::Picture) {
            pictures.emplace_back();
            continue;
        }
        media::I420View p = decoder.picture();
        // Luma takes width * height bytes and chroma half as many: a 320x240 picture needs 76800 +
        // 38400 = 115200 bytes.
        std::vector<uint8_t> nv12(static_cast<size_t>(p.width) * p.height * 3 / 2);
        uint8_t* to = nv12.data();
        // Copying row by row drops the padding that strideY may add beyond the visible width.
        for (int y = 0; y < p.height; ++y, to += p.width) {
            std::copy(p.y + y * p.strideY, p.y + y * p.strideY + p.width, to);
        }
        // The two quarter-size chroma planes are merged into U, V pairs; a 4x2 picture ends with
        // the four bytes U0 V0 U1 V1. The pointer carries on from the end of the luma, so this
        // loop must run second.
        for (int y = 0; y < p.height / 2; ++y) {
            for (int x = 0; x < p.width / 2; ++x) {
                *to++ = p.u[y * p.strideU + x];
                *to++ = p.v[y * p.strideV + x];
            }
        }
        pictures.push_back(std::move(nv12));
    }
    return pictures;
}

std::optional<uint32_t> frameNumberOf(const uint8_t* luma, size_t pitch, int width, int height) {
    // The reader samples only the luma strip; the chroma planes it is given are never read.
    static const uint8_t grey[1] = {128};
    media::I420View view{luma, grey, grey, static_cast<int>(pitch), 0, 0, width, height};
    return media::readFrameNumber(view, width, height);
}

// The d3d11 flag decides how the untyped surface pointer is cast, so it must match the decoder
// that produced the picture.
std::optional<uint32_t> frameNumberOf(const orvane::DecodedPicture& picture, bool d3d11) {
    gpu::Plane luma;
    if (d3d11) {
        auto* texture = static_cast<gpu::Texture2D*>(picture.surface);
        // The slice picks this picture's texture within the array, and the single-channel format
        // selects its luma plane. If the plane can't be obtained, the result is empty.
        if (!texture->plane(gpu::Format::r8Unorm, static_cast<uint32_t>(picture.slice), &luma)) {
            return std::nullopt;
        }
    } else {
        luma = static_cast<gpu::Surface9*>(picture.surface)->luma();
    }
    return frameNumberOf(luma.data, luma.pitch, static_cast<int>(picture.width),
                         static_cast<int>(picture.height));
}

std::string kindName(DecoderKind kind) {
    switch (kind) {
        case DecoderKind::dxva:
            return "Dxva";
        case DecoderKind::d3d11va:
            return "D3d11Va";
        case DecoderKind::deprecatedDxva:
            return "DeprecatedDxva";
        case DecoderKind::deprecatedD3d11va:
            return "DeprecatedD3d11Va";
    }
    return "";
}

// ok_ records only whether the renderer initialised; the decoder is initialised separately through
// init.
DecoderRig::DecoderRig(DecoderKind kind, uint8_t codec, uint32_t width, uint32_t height, ManualTime& time)
    : kind_(kind), time_(time) {
    window_ = display::createHiddenWindow(width, height);
    orvane::RenderConfiguration c;
    c.window = window_;
    c.width = width;
    c.height = height;
    c.codec = codec;
    c.videoWidth = width;
    c.videoHeight = height;
    switch (kind) {
        case DecoderKind::dxva: {
            auto render = std::make_unique<orvane::D3d9Render>();
            ok_ = render->init(c);
            decoder_ =
                std::make_unique<orvane::HardDecoderDxva>(static_cast<gpu::Device9*>(render->device()));
            render_ = std::move(render);
            break;
        }
        case DecoderKind::d3d11va: {
            auto render = std::make_unique<orvane::D3d11Render>();
            ok_ = render->init(c);
            // The decoder gets a raw pointer to the renderer. Moving the unique_ptr into render_
            // transfers ownership without moving the object, so that pointer stays valid.
            decoder_ = std::make_unique<orvane::HardDecoderD3d11Va>(render.get());
            render_ = std::move(render);
            break;
        }
        case DecoderKind::deprecatedDxva: {
            auto render = std::make_unique<orvane::DeprecatedD3d9Render>();
            ok_ = render->init(c);
            oldDecoder_ = std::make_unique<orvane::DeprecatedHardDecoderDxva>(
                static_cast<gpu::Device9*>(render->device()));
            oldRender_ = std::move(render);
            break;
        }
        case DecoderKind::deprecatedD3d11va: {
            auto render = std::make_unique<orvane::DeprecatedD3d11Render>();
            ok_ = render->init(c);
            oldDecoder_ = std::make_unique<orvane::DeprecatedHardDecoderD3d11Va>(render.get());
            oldRender_ = std::move(render);
            break;
        }
    }
}

DecoderRig::~DecoderRig() {
    // Decoders go first because they were built on the renderer or its device.
    decoder_.reset();
    oldDecoder_.reset();
    render_.reset();
    if (oldRender_) {
        // The older Direct3D 11 renderer joins its vsync thread after the next vertical blank, which
        // only a move of the manual clock brings; the release runs apart while the clock moves.
        std::promise<void> done;
        std::future<void> released = done.get_future();
        std::thread releaser([this, &done] {
            oldRender_.reset();
            done.set_value();
        });
        // The clock moves one period at least once, then again after each millisecond in which the
        // release hasn't finished, so a wait that begins after an earlier step still gets its
        // blank.
        do {
            time_.advanceUs(gpu::VsyncClock::periodUs());
        } while (released.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
        // The thread uses the local promise by reference, so it must end before this scope does.
        releaser.join();
    }
    display::destroyWindow(window_);
}

std::string DecoderRig::className() const {
    switch (kind_) {
        case DecoderKind::dxva:
            return "orvane::HardDecoderDxva";
        case DecoderKind::d3d11va:
            return "orvane::HardDecoderD3d11Va";
        case DecoderKind::deprecatedDxva:
            return "orvane::DeprecatedHardDecoderDxva";
        case DecoderKind::deprecatedD3d11va:
            return "orvane::DeprecatedHardDecoderD3d11Va";
    }
    return "";
}

// The constructor fills exactly one of decoder_ and oldDecoder_, so a null decoder_ means the
// older one is in use. The forwarding methods below rely on the same rule.
bool DecoderRig::init(const orvane::VideoDecoderConfiguration& configuration) {
    return decoder_ ? decoder_->init(configuration) : oldDecoder_->init(configuration);
}

int64_t DecoderRig::decode(const std::vector<uint8_t>& bytes) {
    return decoder_ ? decoder_->decode(bytes) : oldDecoder_->decode(bytes);
}

orvane::DecodedPicture* DecoderRig::frontFrame(int64_t serial) {
    return decoder_ ? decoder_->frontFrame(serial) : oldDecoder_->frontFrame(serial);
}

void DecoderRig::popFrame(int64_t serial) {
    decoder_ ? decoder_->popFrame(serial) : oldDecoder_->popFrame(serial);
}

uint64_t DecoderRig::frameCapacity() {
    return decoder_ ? decoder_->frameCapacity() : oldDecoder_->frameCapacity();
}

}  // namespace orvane_test
