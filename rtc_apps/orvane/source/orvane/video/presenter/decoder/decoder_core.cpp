/*
 * Drives FFmpeg decoding over a fixed ring of slots and leaves the device work to virtual steps
 * that a derived class fills in. init must succeed once before decode is used; it fills the ring,
 * then tries the qualifying hardware configurations until a codec opens. decode takes the front
 * slot, sends one packet, receives one picture, has place put it in the slot's surface and returns
 * a serial number. That serial is the key with which frontFrame, mapToMemory and popFrame find the
 * picture later.
 */
#include "video/presenter/decoder/decoder_core.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "gpu/hw_config.h"
#include "log.h"
#include "video/presenter/renderer/d3d_render.h"

namespace orvane::decoder {

// hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread; 16 cores
// give 4.
int decodeThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void routeAvLog(const char* function, int level, const char* format, va_list args) {
    int type = kLogInfo;
    switch (level) {
        case AV_LOG_PANIC:
        case AV_LOG_FATAL:
        case AV_LOG_ERROR:
            type = kLogError;
            break;
        case AV_LOG_WARNING:
            type = kLogWarning;
            break;
        case AV_LOG_VERBOSE:
        case AV_LOG_DEBUG:
        case AV_LOG_TRACE:
            return;
        default:
            break;
    }
    // Longer messages are cut to 1023 characters and a terminator, and a null format gives an
    // empty text.
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    ORVANE_LOG_AS(function, type, "ffmpeg[%d] %s", level, text);
}

DecoderCore::DecoderCore(std::string className, LogCallback logCallback, uint64_t slotCount)
    : className_(std::move(className)),
      initName_(function("init")),
      decodeName_(function("decode")),
      mapName_(function("mapToMemory")),
      logCallback_(logCallback),
      slotCount_(slotCount) {}

DecoderCore::~DecoderCore() {
    for (PictureSlot& slot : ring_) {
        av_frame_free(&slot.frame);
        av_packet_free(&slot.packet);
    }
    ring_.clear();
    avcodec_free_context(&context_);
    pictures_.clear();
}

uint32_t DecoderCore::alignedWidth() const {
    return alignedVideoSize(configuration_.width, configuration_.codec);
}

uint32_t DecoderCore::alignedHeight() const {
    return alignedVideoSize(configuration_.height, configuration_.codec);
}

// Refused once a decoder is open. A failed call may be repeated; slots already in the ring are
// kept, so the loop below adds only what is lacking.
bool DecoderCore::init(const VideoDecoderConfiguration& configuration) {
    if (!hasDevice() || initialized_) {
        return false;
    }
    configuration_ = configuration;
    AVCodecID codecId;
    if (configuration.codec == 1) {
        codecId = AV_CODEC_ID_H264;
    } else if (configuration.codec == 2) {
        codecId = AV_CODEC_ID_HEVC;
    } else {
        return false;
    }
    av_log_set_callback(logCallback_);
    ORVANE_LOG_AS(initName_.c_str(), kLogInfo, "ffmpeg av_log current level: %d", av_log_get_level());

    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec) {
        return false;
    }
    while (ring_.size() < slotCount_) {
        PictureSlot slot;
        slot.frame = av_frame_alloc();
        if (!slot.frame) {
            break;
        }
        slot.packet = av_packet_alloc();
        if (!slot.packet) {
            // This slot is not in the ring yet, so the destructor would not find its frame.
            av_frame_free(&slot.frame);
            break;
        }
        // The index stays with the slot as the ring rotates, so it keeps naming the same surface.
        slot.index = static_cast<uint32_t>(ring_.size());
        ring_.push_back(slot);
    }
    // If an allocation failed, the decoder goes on with the shorter ring.
    slotCount_ = ring_.size();

    if (!prepare()) {
        return false;
    }
    for (const AVCodecHWConfig& config : gpu::hwConfigs(codecId)) {
        if (!qualifies(config)) {
            continue;
        }
        // Set before the codec is opened, because getFormat reads it to decide which format to
        // accept.
        hwConfig_ = config;
        if (!buildDeviceObjects()) {
            dropDeviceObjects();
            continue;
        }
        context_ = avcodec_alloc_context3(codec);
        if (!context_) {
            dropDeviceObjects();
            continue;
        }
        // decode expects a picture right after each packet, so low delay is requested. Slice
        // threading fits this, while frame threading would hold pictures back by about one per
        // extra thread.
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
        context_->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = decodeThreads();
        context_->width = static_cast<int>(configuration_.width);
        context_->height = static_cast<int>(configuration_.height);
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->get_format = &DecoderCore::getFormat;
        // getFormat is static and finds its decoder again through this pointer.
        context_->opaque = this;
        if (avcodec_open2(context_, codec, nullptr) >= 0) {
            ORVANE_LOG_AS(initName_.c_str(), kLogInfo, openedText(), configuration_.width,
                          configuration_.height, static_cast<unsigned>(configuration_.codec));
            initialized_ = true;
            return true;
        }
        avcodec_free_context(&context_);
        dropDeviceObjects();
    }
    hwConfig_.reset();
    noConfigurationLeft();
    return false;
}

// Accepts just the software format that belongs to the chosen hardware configuration, or the
// context's current format when none is set. Returning AV_PIX_FMT_NONE makes FFmpeg give up on the
// stream setup.
AVPixelFormat DecoderCore::getFormat(AVCodecContext* context, const AVPixelFormat* formats) {
    auto* self = static_cast<DecoderCore*>(context->opaque);
    AVPixelFormat wanted =
        self && self->hwConfig_ ? gpu::softwareFormatFor(self->hwConfig_->pix_fmt) : context->pix_fmt;
    for (const AVPixelFormat* format = formats; format && *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == wanted) {
            if (self) {
                self->formatChosen();
            }
            return *format;
        }
    }
    return AV_PIX_FMT_NONE;
}

void DecoderCore::releaseSlot(PictureSlot& slot) {
    av_packet_unref(slot.packet);
    av_frame_unref(slot.frame);
}

// Returns the new picture's serial, or -1. The ring rotates only on success, so after a failure
// the next call uses the same slot again.
int64_t DecoderCore::decode(const std::vector<uint8_t>& bytes) {
    const char* fn = decodeName_.c_str();
    if (ring_.empty() || !context_) {
        ORVANE_LOG_AS(fn, kLogError, "avcodec fail to send packet, err: %d", AVERROR(EINVAL));
        return -1;
    }
    PictureSlot& slot = ring_.front();
    releaseSlot(slot);
    // From here the picture that last used this slot can no longer be found by frontFrame, even if
    // this decode fails.
    slot.serial = 0;

    // FFmpeg's bit readers read a little past the end of a packet, so the bytes go into a padded
    // packet of FFmpeg's own. An empty packet would put the decoder into draining for good.
    int result = AVERROR(EINVAL);
    if (!bytes.empty() && bytes.size() <= static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        result = av_new_packet(slot.packet, static_cast<int>(bytes.size()));
        if (result >= 0) {
            std::memcpy(slot.packet->data, bytes.data(), bytes.size());
            result = avcodec_send_packet(context_, slot.packet);
        }
    }
    if (result < 0) {
        ORVANE_LOG_AS(fn, kLogError, "avcodec fail to send packet, err: %d", result);
        av_packet_unref(slot.packet);
        return -1;
    }
    // Exactly one receive follows each send. Any negative result counts as a failure, including
    // the EAGAIN that FFmpeg returns when it needs more input.
    result = avcodec_receive_frame(context_, slot.frame);
    if (result < 0) {
        ORVANE_LOG_AS(fn, kLogError, receiveFailedText(), result);
        releaseSlot(slot);
        return -1;
    }
    const AVFrame& frame = *slot.frame;
    bool planar420 = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
    // A frame larger than the aligned surface would not fit the slot, so it is refused before
    // place sees it.
    if (!planar420 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<uint32_t>(frame.width) > alignedWidth() ||
        static_cast<uint32_t>(frame.height) > alignedHeight()) {
        ORVANE_LOG_AS(fn, kLogError, "unsupported decoded frame, format: %d, %d * %d, surface: %u * %u",
                      frame.format, frame.width, frame.height, alignedWidth(), alignedHeight());
        releaseSlot(slot);
        return -1;
    }
    DecodedPicture picture;
    if (!place(slot, frame, picture)) {
        releaseSlot(slot);
        return -1;
    }
    // The picture now lives in the slot's surface; FFmpeg's buffers go back to its pool at once.
    releaseSlot(slot);

    int64_t serial = ++serial_;
    picture.serial = serial;
    // The configured size is recorded, not the frame's, which may include padding.
    picture.width = configuration_.width;
    picture.height = configuration_.height;
    pictures_.emplace(serial, picture);
    slot.serial = serial;
    // Copied first because slot refers to the front element, which pop_front destroys. With eight
    // slots, this one is at the front again after seven more successes, and the decode after that
    // overwrites it.
    PictureSlot used = slot;
    ring_.pop_front();
    ring_.push_back(used);
    return serial;
}

// A picture must pass two tests: a slot still carries its serial, so its pixels have not been
// replaced, and popFrame has not erased its record. The returned pointer is valid until that
// record is erased.
DecodedPicture* DecoderCore::frontFrame(int64_t serial) {
    bool held = std::any_of(ring_.begin(), ring_.end(),
                            [serial](const PictureSlot& s) { return s.serial == serial; });
    if (!held) {
        return nullptr;
    }
    auto found = pictures_.find(serial);
    return found == pictures_.end() ? nullptr : &found->second;
}

// Drops the given picture and all older ones: with 3, 4 and 5 held, popFrame(4) leaves 5. decode
// never removes records, so callers must pop to keep the map from growing.
void DecoderCore::popFrame(int64_t serial) {
    pictures_.erase(pictures_.begin(), pictures_.upper_bound(serial));
}

bool DecoderCore::mapToMemory(int64_t serial, std::vector<uint8_t>& out) {
    DecodedPicture* picture = frontFrame(serial);
    if (!picture) {
        ORVANE_LOG_AS(mapName_.c_str(), kLogError, "can not find frame, %lld",
                      static_cast<long long>(serial));
        return false;
    }
    std::vector<uint8_t> rows;
    uint32_t surfaceWidth = 0;
    uint32_t surfaceHeight = 0;
    if (!readSurface(*picture, rows, surfaceWidth, surfaceHeight)) {
        return false;
    }
    const size_t w = configuration_.width;
    const size_t h = configuration_.height;
    // With no padding to remove, the buffer is handed over without another copy.
    if (w * h == static_cast<size_t>(surfaceWidth) * surfaceHeight) {
        out = std::move(rows);
        return true;
    }
    // For 1920 by 1080 in a 1920 by 1088 surface, 1080 luma rows are taken, then 540 chroma rows
    // starting at row 1088, which makes 3110400 bytes.
    out.resize(w * h + w * (h / 2));
    uint8_t* to = out.data();
    for (size_t r = 0; r < h; ++r, to += w) {
        std::memcpy(to, rows.data() + r * surfaceWidth, w);
    }
    for (size_t r = 0; r < h / 2; ++r, to += w) {
        std::memcpy(to, rows.data() + (surfaceHeight + r) * surfaceWidth, w);
    }
    return true;
}

}  // namespace orvane::decoder
