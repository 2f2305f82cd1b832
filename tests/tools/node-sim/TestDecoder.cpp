/*
 * Decodes H.264 or H.265 access units one at a time with libavcodec and converts the pictures with
 * libswscale. Each decode call reuses the same frame, which picture and pictureDamaged then read,
 * so both are meaningful only after a Picture result and until the next decode. toBgrx and scaled
 * write a picture at a chosen size into an image with its own memory, sharing one helper.
 */
#include "TestDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <stdexcept>

// libx265 3.5 leaks a little at every encoder it closes (its frame filter when SAO is off, as in preset
// ultrafast, and copied parameter strings); LeakSanitizer is told to leave that library out.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

namespace nodesim::test {

TestDecoder::TestDecoder(media::Codec codec) {
    const AVCodec* decoder =
        avcodec_find_decoder(codec == media::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!decoder)
        return;
    context_ = avcodec_alloc_context3(decoder);
    // Frame threads would hold pictures back, while decode looks for one right after each access
    // unit.
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context_->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    if (avcodec_open2(context_, decoder, nullptr) < 0) {
        // Also sets context_ to null, which makes each later decode answer Error.
        avcodec_free_context(&context_);
        return;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

TestDecoder::~TestDecoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

TestDecoder::Result TestDecoder::decode(const std::vector<uint8_t>& accessUnit) {
    if (!context_ || av_new_packet(packet_, static_cast<int>(accessUnit.size())) < 0)
        return Result::Error;
    // Copied because the decoder may read past the end of its input, and av_new_packet allocates
    // the padding for that.
    std::memcpy(packet_->data, accessUnit.data(), accessUnit.size());
    const int sent = avcodec_send_packet(context_, packet_);
    // Released before the result is checked, so a failed send leaves nothing behind in the reused
    // packet.
    av_packet_unref(packet_);
    if (sent < 0)
        return Result::Error;
    const int received = avcodec_receive_frame(context_, frame_);
    // Not a failure: the decoder took the data but needs more before it can give a picture.
    if (received == AVERROR(EAGAIN))
        return Result::NoPicture;
    if (received < 0)
        return Result::Error;
    // Both formats have the same three-plane layout; picture() would describe any other wrongly.
    if (frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P)
        return Result::Error;
    return Result::Picture;
}

// The view points into frame_ and copies nothing, so it must not outlive the next decode or the
// decoder.
media::I420View TestDecoder::picture() const {
    return {frame_->data[0],     frame_->data[1],     frame_->data[2], frame_->linesize[0],
            frame_->linesize[1], frame_->linesize[2], frame_->width,   frame_->height};
}

// Needed because the context is set to output corrupt frames, so decode can answer Picture for a
// damaged one.
bool TestDecoder::pictureDamaged() const {
    return frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

namespace {

void scale(const media::I420View& picture, AVPixelFormat format, int width, int height,
           uint8_t* const* planes, const int* strides) {
    SwsContext* sws = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, width, height, format,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        throw std::runtime_error("swscale context");
    const uint8_t* source[] = {picture.y, picture.u, picture.v};
    const int sourceStrides[] = {picture.strideY, picture.strideU, picture.strideV};
    sws_scale(sws, source, sourceStrides, 0, picture.height, planes, strides);
    sws_freeContext(sws);
}

}  // namespace

BgrxImage toBgrx(const media::I420View& picture, int width, int height) {
    BgrxImage image;
    // Four bytes a pixel without row padding: 320×180 takes rows of 1280 bytes, 230400 in all. The
    // cast comes first so that the product is not computed in int.
    image.bytes.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* planes[] = {image.bytes.data()};
    const int strides[] = {width * 4};
    scale(picture, AV_PIX_FMT_BGR0, width, height, planes, strides);
    image.view = {image.bytes.data(), width * 4, width, height};
    return image;
}

media::I420Image scaled(const media::I420View& picture, int width, int height) {
    media::I420Image image(width, height);
    uint8_t* planes[] = {image.y(), image.u(), image.v()};
    // Chroma rows are half as wide: 320 gives strides of 320, 160 and 160.
    const int strides[] = {width, width / 2, width / 2};
    scale(picture, AV_PIX_FMT_YUV420P, width, height, planes, strides);
    return image;
}

}  // namespace nodesim::test
