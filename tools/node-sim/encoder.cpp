// H.264 and H.265 encoding through libavcodec's libx264 and libx265.

#include <algorithm>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "media.h"

namespace nodesim::media {

namespace {

// Encodes I420 pictures one at a time through libavcodec, each giving one access unit at once.
// Encoder::create checks the settings and opens a Context, which owns the codec context and a
// frame and packet that are reused for each picture. The setters and requestKeyFrame only leave
// pending values under pendingLock_, and encode() collects them before it codes. Some changes go
// into the running context, others open a new one that replaces it only on success. The context
// and settings_ are outside the lock, so calls of encode() must not overlap, nor settings() run
// beside one.
constexpr int kGopFrames = 600;
// H.264 slices a picture, so a decoder's slice threads have work. H.265 keeps one slice (more would hold
// pictures back): x265's wavefront rows, on by default, give FFmpeg's slice threads their work.
constexpr int kSlices = 4;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

Error encoderError(ErrorCode code, const std::string& name, const std::string& text) {
    Error error;
    error.code = code;
    error.encoder = name;
    error.text = text;
    return error;
}

int threadsFor(const EncoderSettings& settings) {
    if (settings.threads > 0)
        return settings.threads;
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1;
    // 16 cores give 4.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
}

bool validSettings(const EncoderSettings& settings, Error& error) {
    if (!validPictureSize(settings.width, settings.height, &error))
        return false;
    if (settings.codec != Codec::H264 && settings.codec != Codec::H265) {
        error = encoderError(ErrorCode::InvalidArgument, "",
                             "unknown codec " + std::to_string(int(settings.codec)));
        return false;
    }
    // Zero threads passes because threadsFor reads it as an automatic choice.
    if (settings.fps < kMinFps || settings.fps > kMaxFps || settings.bitrateKbps < kMinBitrateKbps ||
        settings.bitrateKbps > kMaxBitrateKbps || settings.threads < 0 || settings.threads > 64) {
        error = encoderError(ErrorCode::InvalidArgument, "",
                             "frame rate " + std::to_string(settings.fps) + ", bitrate " +
                                 std::to_string(settings.bitrateKbps) + " kbit/s or threads " +
                                 std::to_string(settings.threads) + " out of range");
        return false;
    }
    return true;
}

// ABR with a VBV: x264 changes its rate at run time only when a VBV is set.
void setRate(AVCodecContext* context, int kbps) {
    // Widened before the multiplication so the product is formed in 64 bits. For 8000 kbit/s the
    // average and the peak rate are both 8,000,000 bit/s, and the buffer is 4,000,000 bits, half a
    // second at that rate.
    context->bit_rate = int64_t{kbps} * 1000;
    context->rc_max_rate = context->bit_rate;
    context->rc_buffer_size = kbps * 500;
}

}  // namespace

struct Encoder::Context {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Counts pictures in units of the time base, one per frame. It starts again at 0 whenever a
    // new context is opened.
    int64_t pts = 0;

    // The three free functions accept null pointers, so a context that open() gave up on halfway
    // is released the same way.
    ~Context() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }

    static std::unique_ptr<Context> open(const EncoderSettings& settings, Error& error);
};

// Returns either a fully opened context or null with `error` filled. The unique_ptr frees what was
// allocated on each early return.
std::unique_ptr<Encoder::Context> Encoder::Context::open(const EncoderSettings& settings, Error& error) {
    const std::string name = settings.encoder.empty() ? encoderName(settings.codec) : settings.encoder;
    const AVCodec* found = avcodec_find_encoder_by_name(name.c_str());
    if (!found) {
        error = encoderError(ErrorCode::EncoderMissing, name,
                             "encoder " + name + " is not available in libavcodec");
        return nullptr;
    }
    auto context = std::make_unique<Context>();
    context->codec = avcodec_alloc_context3(found);
    context->frame = av_frame_alloc();
    context->packet = av_packet_alloc();
    if (!context->codec || !context->frame || !context->packet) {
        error = encoderError(ErrorCode::EncoderFailed, name, "encoder " + name + ": out of memory");
        return nullptr;
    }
    AVCodecContext* c = context->codec;
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which is why encode() can advance pts by 1.
    c->time_base = {1, settings.fps};
    c->framerate = {settings.fps, 1};
    // Without a request, a key frame is due only every 600 pictures, which is 20 seconds at 30
    // fps.
    c->gop_size = kGopFrames;
    // A B-frame waits for a later picture, but encode() needs the packet of each picture before
    // the next goes in.
    c->max_b_frames = 0;
    // x264's sliced threads code one slice a thread: 4 of them give the 4 slices.
    c->thread_count = settings.codec == Codec::H264 ? kSlices : threadsFor(settings);
    setRate(c, settings.bitrateKbps);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    if (settings.codec == Codec::H264) {
        // repeat-headers puts the parameter sets in front of each key frame in the stream itself,
        // so no separate header has to be delivered.
        const std::string params = "repeat-headers=1:slices=" + std::to_string(kSlices);
        av_dict_set(&options, "x264-params", params.c_str(), 0);
    } else {
        // One frame thread, so each picture comes out as soon as it went in.
        const std::string params =
            "repeat-headers=1:bframes=0:keyint=" + std::to_string(kGopFrames) +
            ":min-keyint=1:open-gop=0:frame-threads=1:pools=" + std::to_string(threadsFor(settings)) +
            ":log-level=error";
        av_dict_set(&options, "x265-params", params.c_str(), 0);
    }
    const int result = avcodec_open2(c, found, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary. The first key left
    // is copied because the next line frees the entry.
    const AVDictionaryEntry* left = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unused = left ? left->key : "";
    av_dict_free(&options);
    if (result < 0) {
        error = encoderError(ErrorCode::EncoderFailed, name,
                             "encoder " + name + " would not open: " + avError(result));
        return nullptr;
    }
    // An ignored option would otherwise go unnoticed, and settings such as zerolatency are what
    // the one-picture-in, one-packet-out rule rests on.
    if (!unused.empty()) {
        error = encoderError(ErrorCode::EncoderFailed, name,
                             "encoder " + name + " does not take option " + unused);
        return nullptr;
    }

    // av_frame_get_buffer sizes the planes from these three fields, so they must be set before it.
    context->frame->format = c->pix_fmt;
    context->frame->width = c->width;
    context->frame->height = c->height;
    const int buffers = av_frame_get_buffer(context->frame, 0);
    if (buffers < 0) {
        error = encoderError(ErrorCode::EncoderFailed, name, "encoder " + name + ": " + avError(buffers));
        return nullptr;
    }
    return context;
}

Encoder::Encoder(const EncoderSettings& settings) : settings_(settings) {}

Encoder::~Encoder() = default;

std::unique_ptr<Encoder> Encoder::create(const EncoderSettings& settings, Error& error) {
    if (!validSettings(settings, error))
        return nullptr;
    std::unique_ptr<Encoder> encoder(new Encoder(settings));
    encoder->context_ = Context::open(settings, error);
    if (!encoder->context_)
        return nullptr;
    return encoder;
}

EncoderSettings Encoder::settings() const {
    return settings_;
}

// Only sets a flag, so several requests before the next picture give one key frame.
void Encoder::requestKeyFrame() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pendingKeyFrame_ = true;
}

// The last value before the next picture wins. Out-of-range rates are clamped here, whereas
// create() refuses them.
void Encoder::setBitrate(int kbps) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pendingBitrate_ = std::clamp(kbps, kMinBitrateKbps, kMaxBitrateKbps);
}

void Encoder::setFrameRate(int fps) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pendingFps_ = std::clamp(fps, kMinFps, kMaxFps);
}

// Takes the pending values out under the lock and works on them outside it, so a slow reopen does
// not block the setters. A value whose reopen fails is already taken and is not tried again.
bool Encoder::applyPending(Error& error) {
    std::optional<int> bitrate, fps;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        bitrate.swap(pendingBitrate_);
        fps.swap(pendingFps_);
    }
    // Both changes gather in one copy, so a new bitrate and a new frame rate cost a single reopen.
    // A value equal to the current one costs none.
    EncoderSettings next = settings_;
    bool reopen = false;
    if (bitrate && *bitrate != settings_.bitrateKbps) {
        next.bitrateKbps = *bitrate;
        reopen = settings_.codec != Codec::H264;  // libx264 takes the new rate before its next picture
    }
    if (fps && *fps != settings_.fps) {
        next.fps = *fps;
        // The time base is fixed when the codec opens, so a new frame rate needs a new context,
        // whose first picture is a key frame.
        reopen = true;
    }
    if (reopen) {
        std::unique_ptr<Context> context = Context::open(next, error);
        if (!context)
            return false;  // the running encoder stays, with the settings it has
        context_ = std::move(context);
    } else if (next.bitrateKbps != settings_.bitrateKbps) {
        setRate(context_->codec, next.bitrateKbps);
    }
    // Reached only when nothing failed, so settings_ describes the context in use.
    settings_ = next;
    return true;
}

bool Encoder::encode(const I420Image& picture, std::vector<uint8_t>& accessUnit, bool& keyFrame,
                     Error& error) {
    if (!applyPending(error))
        return false;
    const std::string name = settings_.encoder.empty() ? encoderName(settings_.codec) : settings_.encoder;
    if (picture.width() != settings_.width || picture.height() != settings_.height) {
        error = encoderError(ErrorCode::InvalidArgument, name,
                             "picture " + std::to_string(picture.width()) + "x" +
                                 std::to_string(picture.height()) + " does not fit encoder of " +
                                 std::to_string(settings_.width) + "x" + std::to_string(settings_.height));
        return false;
    }
    bool forceKey = false;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Taken after the size check, so a picture of the wrong size does not use up a key frame
        // request.
        std::swap(forceKey, pendingKeyFrame_);
    }
    AVFrame* frame = context_->frame;
    // The codec may still hold a reference to the last picture's buffers; this gives the frame its
    // own before they are overwritten.
    int result = av_frame_make_writable(frame);
    if (result < 0) {
        error = encoderError(ErrorCode::EncoderFailed, name, "encoder " + name + ": " + avError(result));
        return false;
    }
    const int w = picture.width(), h = picture.height();
    // The source planes are packed without padding, while linesize may be wider than the picture.
    // For 1280x720 each chroma plane is 640x360.
    av_image_copy_plane(frame->data[0], frame->linesize[0], picture.y(), w, w, h);
    av_image_copy_plane(frame->data[1], frame->linesize[1], picture.u(), w / 2, w / 2, h / 2);
    av_image_copy_plane(frame->data[2], frame->linesize[2], picture.v(), w / 2, w / 2, h / 2);
    frame->pts = context_->pts++;
    // Written for each picture because the frame is reused; otherwise one forced key frame would
    // force all that follow.
    frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;

    result = avcodec_send_frame(context_->codec, frame);
    if (result >= 0)
        result = avcodec_receive_packet(context_->codec, context_->packet);
    // EAGAIN means the encoder wants more input before it gives a packet. That counts as a
    // failure, since the caller expects this picture's access unit now.
    if (result == AVERROR(EAGAIN)) {
        error = encoderError(ErrorCode::EncoderFailed, name, "encoder " + name + " held a picture back");
        return false;
    }
    if (result < 0) {
        error =
            encoderError(ErrorCode::EncoderFailed, name, "encoder " + name + " failed: " + avError(result));
        return false;
    }
    AVPacket* packet = context_->packet;
    // Copied before the unref below, which releases the packet's data but keeps the packet itself
    // for the next picture.
    accessUnit.assign(packet->data, packet->data + packet->size);
    keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet);
    return true;
}

}  // namespace nodesim::media
