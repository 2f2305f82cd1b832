// Frame numbering and the two frame sources.

#include "media.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace nodesim::media {

const char* codecName(Codec codec) {
    return codec == Codec::H265 ? "h265" : "h264";
}

const char* encoderName(Codec codec) {
    return codec == Codec::H265 ? "libx265" : "libx264";
}

void quietCodecLogs() {
    av_log_set_level(AV_LOG_ERROR);
}

int64_t FrameClock::timestampOf(uint64_t number) const {
    // Multiplying before dividing keeps rounding from adding up: with base 0 at 60 fps, frame 1
    // gets 16666 µs and frame 3 gets exactly 50000. The subtraction is unsigned, so number must
    // not be below baseNumber_.
    return baseUs_ + static_cast<int64_t>((number - baseNumber_) * 1000000 / static_cast<uint64_t>(fps_));
}

void FrameClock::advance(uint64_t& number, int64_t& timestampUs) {
    number = ++number_;
    timestampUs = timestampOf(number_);
}

void FrameClock::setFrameRate(int fps) {
    fps = std::clamp(fps, kMinFps, kMaxFps);
    if (fps == fps_)
        return;
    // The base must be taken while fps_ still holds the old rate. With 60 fps from the start,
    // frame 60 sits at 1000000 µs; after a change to 30 fps, frame 61 gets 1033333. Changing fps_
    // first would move the time of a frame already given out.
    baseUs_ = timestampOf(number_);
    baseNumber_ = number_;
    fps_ = fps;
}

// ---------------------------------------------------------------------------------------------------

PatternSource::PatternSource(std::unique_ptr<Encoder> encoder, const EncoderSettings& settings,
                             PatternMode mode)
    : encoder_(std::move(encoder)),
      codec_(settings.codec),
      mode_(mode),
      picture_(settings.width, settings.height),
      clock_(settings.fps),
      fps_(settings.fps) {}

std::unique_ptr<PatternSource> PatternSource::create(const EncoderSettings& settings, Error& error,
                                                     PatternMode mode) {
    // The encoder comes first because it checks the settings; the picture is allocated only once
    // they have passed.
    std::unique_ptr<Encoder> encoder = Encoder::create(settings, error);
    if (!encoder)
        return nullptr;
    return std::unique_ptr<PatternSource>(new PatternSource(std::move(encoder), settings, mode));
}

bool PatternSource::next(EncodedFrame& frame, Error& error) {
    // Control threads only write the atomic fps_; the clock itself has no lock and is touched by
    // the thread that calls next.
    clock_.setFrameRate(fps_.load());
    // The number is only looked up here and taken by advance after a successful encode, so a
    // failed frame leaves no gap: the next call draws the same number again.
    const uint64_t number = clock_.lastNumber() + 1;
    drawPattern(picture_, number, mode_);
    if (!encoder_->encode(picture_, frame.data, frame.keyFrame, error))
        return false;
    clock_.advance(frame.number, frame.timestampUs);
    return true;
}

void PatternSource::requestKeyFrame() {
    encoder_->requestKeyFrame();
}

void PatternSource::setBitrate(int kbps) {
    encoder_->setBitrate(kbps);
}

void PatternSource::setFrameRate(int fps) {
    fps = std::clamp(fps, kMinFps, kMaxFps);
    fps_ = fps;
    encoder_->setFrameRate(fps);
}

// ---------------------------------------------------------------------------------------------------

namespace {

// The picture size the stream's first parameter sets and slice give; 0 × 0 when none do.
void streamSize(AnnexBReader& reader, int& width, int& height) {
    width = height = 0;
    AVCodecParserContext* parser =
        av_parser_init(reader.codec() == Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    if (parser && context) {
        // Each unit from the reader is already a whole access unit, so the parser need not wait
        // for the next one to find where it ends.
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::vector<uint8_t> unit;
        while (width <= 0 && reader.next(unit)) {
            unit.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE);  // the parser reads ahead
            // The size passed on leaves out the zero padding just added, which is not stream data.
            const int size = static_cast<int>(unit.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser, context, &out, &outSize, unit.data(), size, AV_NOPTS_VALUE,
                             AV_NOPTS_VALUE, 0);
            if (parser->width > 0 && parser->height > 0) {
                width = parser->width;
                height = parser->height;
            }
        }
    }
    // The search has used up units, so the reader goes back to the start and the first frame sent
    // is the file's first unit.
    reader.rewind();
    avcodec_free_context(&context);
    if (parser)
        av_parser_close(parser);
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, int fps, Error& error,
                                             std::optional<Codec> codec) {
    if (fps < kMinFps || fps > kMaxFps) {
        error = {ErrorCode::InvalidArgument, "frame rate " + std::to_string(fps) + " out of range", ""};
        return nullptr;
    }
    std::unique_ptr<FileSource> source(new FileSource(fps));
    if (!source->reader_.open(path, error, codec))
        return nullptr;
    streamSize(source->reader_, source->width_, source->height_);
    // A size of 0 also covers a parser or context that could not be allocated. Only the upper
    // bounds apply here, not kMinWidth and kMinHeight.
    if (source->width_ <= 0 || source->height_ <= 0 || source->width_ > kMaxWidth ||
        source->height_ > kMaxHeight) {
        error = {ErrorCode::InvalidStream,
                 "stream file " + path + " gives no usable " + codecName(source->codec()) + " picture size",
                 ""};
        return nullptr;
    }
    return source;
}

bool FileSource::next(EncodedFrame& frame, Error&) {
    clock_.setFrameRate(fps_.load());
    if (!reader_.next(frame.data)) {
        // Only the reader starts over. The clock runs on, so numbers and timestamps keep growing
        // across the loop.
        reader_.rewind();
        reader_.next(frame.data);  // an open reader holds at least one unit
    }
    frame.keyFrame = isKeyFrame(frame.data.data(), frame.data.size(), codec());
    clock_.advance(frame.number, frame.timestampUs);
    return true;
}

void FileSource::setFrameRate(int fps) {
    fps_ = std::clamp(fps, kMinFps, kMaxFps);
}

}  // namespace nodesim::media
