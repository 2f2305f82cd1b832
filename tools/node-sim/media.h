#pragma once

// The node's video: the test picture and its readers, the H.264/H.265 encoder over libavcodec, Annex-B
// access units, and the two frame sources the node streams from (the encoded test picture, a prepared
// Annex-B file).
//
// Threads: a source or an encoder is driven by one thread (`next`, `encode`). Its control calls
// (`requestKeyFrame`, `setBitrate`, `setFrameRate`) may come from any thread; they take effect at the
// next frame. The free functions keep no state.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nodesim::media {

// ---------------------------------------------------------------------------------------------------
// Codecs and errors

// The streaming protocol's codec numbers.
enum class Codec : uint8_t { H264 = 1, H265 = 2 };

const char* codecName(Codec codec);    // "h264", "h265"
const char* encoderName(Codec codec);  // the libavcodec encoder: "libx264", "libx265"

enum class ErrorCode {
    None,
    InvalidArgument,  // a size, rate or codec out of range
    EncoderMissing,   // libavcodec has no encoder of that name (the node then ends with exit code 2)
    EncoderFailed,    // the encoder would not open, or failed on a frame
    FileError,        // a file could not be read or written
    InvalidStream,    // the data is not an H.264/H.265 Annex-B stream this module can use
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string text;     // one line, fit for a log or stderr; names the encoder where there is one
    std::string encoder;  // the encoder's name for EncoderMissing and EncoderFailed
    explicit operator bool() const { return code != ErrorCode::None; }
};

// ---------------------------------------------------------------------------------------------------
// Pictures

// Picture sizes the test picture and the encoder take: even (4:2:0), large enough for the strip, the
// box band and a band of bars, and bounded.
constexpr int kMinWidth = 256;
constexpr int kMinHeight = 144;
constexpr int kMaxWidth = 7680;
constexpr int kMaxHeight = 4320;
bool validPictureSize(int width, int height, Error* error = nullptr);

struct Yuv {
    uint8_t y = 0, u = 0, v = 0;
};
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Read-only views of a decoded or presented image.
struct I420View {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int strideY = 0, strideU = 0, strideV = 0;
    int width = 0, height = 0;  // of the luma plane; chroma planes are (width+1)/2 × (height+1)/2
};
struct BgrxView {
    const uint8_t* data = nullptr;  // 4 bytes a pixel: B, G, R, unused
    int stride = 0;                 // bytes per row
    int width = 0, height = 0;
};

// An I420 picture in one buffer: the Y plane (width × height), then U, then V (width/2 × height/2 each).
class I420Image {
public:
    I420Image() = default;
    I420Image(int width, int height) { resize(width, height); }
    void resize(int width, int height);  // even sizes; contents undefined afterwards

    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t* y() { return bytes_.data(); }
    uint8_t* u() { return y() + static_cast<size_t>(width_) * height_; }
    uint8_t* v() { return u() + static_cast<size_t>(width_ / 2) * (height_ / 2); }
    const uint8_t* y() const { return bytes_.data(); }
    const uint8_t* u() const { return y() + static_cast<size_t>(width_) * height_; }
    const uint8_t* v() const { return u() + static_cast<size_t>(width_ / 2) * (height_ / 2); }
    I420View view() const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------------------------------------------
// The test picture
//
// Laid out in the picture's own pixels, from the top:
//   strip  x 0, y 0: 32 blocks of 16×16 in row-major order, 32 to a row when the width is at least 512,
//          else 16 to a row in two rows. Block i carries bit i of the frame number (bit 0 first):
//          Y 235 for 1, Y 16 for 0, U = V = 128. The rest of the strip's rows is grey (Y 128).
//   band   the 64 rows below the strip, dark grey (Y 64): a 64×64 white box (Y 235) at
//          x = (8 × frame number) mod (width − 64), moving 8 px a frame and wrapping.
//   bars   every row below the band: 8 vertical bars of kBarColours, left to right; bar i spans
//          x = floor(i × width / 8) to floor((i + 1) × width / 8), each bound rounded down to even.
// U and V follow the same bounds at half resolution. `patternLayout` gives these rectangles.
//
// The readers take the size of the picture that was drawn and the image they look at: the whole picture
// and nothing else, scaled to any size (a window): positions scale by image size / picture size in
// each direction.
// They sample the inner half of each block and bar, so edges blurred by coding or scaling do not count.

constexpr int kStripBlocks = 32;
constexpr int kBlockSize = 16;
constexpr int kBoxSize = 64;
constexpr int kBoxStep = 8;
constexpr int kBarCount = 8;

// White, yellow, cyan, green, magenta, red, blue, black: BT.601 limited-range 100 % bars.
extern const std::array<Yuv, kBarCount> kBarColours;

// The still picture is the one above. The moving one keeps the strip and the band, gives the bars the
// upper half of their rows and fills the lower half with the field: a textured field that scrolls
// 3 px right and 1 px down a frame, with a block of fresh noise (a quarter of the width, even bounds)
// moving 16 px a frame across it, so that the encoder finds new detail in every frame and spends the
// bitrate it is given.
enum class PatternMode { still, moving };

struct PatternLayout {
    int width = 0, height = 0;
    int blocksPerRow = 0;
    Rect strip, band, bars;
    Rect field;                            // empty in the still picture
    Rect block(int bit) const;             // bit 0 … 31
    Rect bar(int index) const;             // 0 … 7
    Rect box(uint64_t frameNumber) const;  // inside the band
    Rect noiseBlock(uint64_t frameNumber) const;  // inside the field
};
// For a valid picture size.
PatternLayout patternLayout(int width, int height, PatternMode mode = PatternMode::still);

// Draws the test picture for a frame number into an image of a valid size.
void drawPattern(I420Image& image, uint64_t frameNumber, PatternMode mode = PatternMode::still);

// The low 32 bits of the frame number shown in the strip. None when a block is neither clearly dark nor
// clearly light (no picture, a broken one, or the wrong picture size given); an all-black image reads 0.
// `pictureWidth` × `pictureHeight` is the size the picture was drawn at.
std::optional<uint32_t> readFrameNumber(const I420View& image, int pictureWidth, int pictureHeight);
std::optional<uint32_t> readFrameNumber(const BgrxView& image, int pictureWidth, int pictureHeight);

// The mean colour of each bar's inner half.
std::array<Yuv, kBarCount> sampleBars(const I420View& image, int pictureWidth, int pictureHeight,
                                      PatternMode mode = PatternMode::still);
std::array<Rgb, kBarCount> sampleBars(const BgrxView& image, int pictureWidth, int pictureHeight,
                                      PatternMode mode = PatternMode::still);

// How a presenter turned YUV into RGB: BT.601 or BT.709 coefficients, limited range (Y 16…235 to
// 0…255) or full range (Y taken as it is).
enum class ColourMatrix { Bt601Limited, Bt709Limited, Bt709Full };
Rgb toRgb(Yuv colour, ColourMatrix matrix);

// The largest difference of any channel of any bar from kBarColours (for RGB samples, from kBarColours
// turned into RGB with the matrix). A decoded picture of the pattern stays within a few steps.
int barError(const std::array<Yuv, kBarCount>& samples);
int barError(const std::array<Rgb, kBarCount>& samples, ColourMatrix matrix);

// ---------------------------------------------------------------------------------------------------
// Annex-B access units

struct NalUnit {
    size_t offset = 0;  // of the first byte after the start code
    size_t size = 0;    // up to the next start code, trailing zero bytes left out
    uint8_t type = 0;   // nal_unit_type
};

// The NAL units of Annex-B data (start codes 00 00 01 and 00 00 00 01).
std::vector<NalUnit> nalUnits(const uint8_t* data, size_t size, Codec codec);
// True when the data holds an IDR slice (H.264) or an IRAP slice (H.265).
bool isKeyFrame(const uint8_t* data, size_t size, Codec codec);
// True when the data holds the parameter sets that let a decoder start (SPS and PPS; VPS too for H.265).
bool hasParameterSets(const uint8_t* data, size_t size, Codec codec);
// The codec of an Annex-B stream, from its first NAL units; none when neither fits.
std::optional<Codec> detectCodec(const uint8_t* data, size_t size);

// An access unit's place in a stream: from the first byte of its first start code (with a leading
// zero byte) up to where the next one starts, so the units laid end to end are the stream again.
struct Span {
    size_t offset = 0;
    size_t size = 0;
};
// Cuts a stream into access units: a unit starts at an access-unit delimiter, a parameter set or a
// prefix SEI that follows a slice, or at the first slice of a new picture.
std::vector<Span> splitAccessUnits(const uint8_t* data, size_t size, Codec codec);

// A damaged copy of an access unit for fault tests: parameter sets and SEI stay whole, every slice is
// cut to its NAL header and two bytes, so no picture can be decoded from it (the decoder reports an
// error or gives no picture), while the next key frame decodes as usual.
std::vector<uint8_t> cutAccessUnit(const std::vector<uint8_t>& accessUnit, Codec codec);

// Reads a whole Annex-B file (at most kMaxStreamFileBytes) and gives its access units in order.
constexpr size_t kMaxStreamFileBytes = size_t{256} << 20;
class AnnexBReader {
public:
    // `codec` none: taken from the stream (detectCodec).
    bool open(const std::string& path, Error& error, std::optional<Codec> codec = std::nullopt);
    Codec codec() const { return codec_; }
    size_t count() const { return units_.size(); }
    // The next access unit; false at the end of the file.
    bool next(std::vector<uint8_t>& accessUnit);
    void rewind() { position_ = 0; }

private:
    Codec codec_ = Codec::H264;
    std::vector<uint8_t> bytes_;
    std::vector<Span> units_;
    size_t position_ = 0;
};

// Writes access units end to end as an Annex-B file (replacing the file).
bool writeAnnexBFile(const std::string& path, const std::vector<std::vector<uint8_t>>& accessUnits,
                     Error& error);

// ---------------------------------------------------------------------------------------------------
// The encoder

constexpr int kMinFps = 1;
constexpr int kMaxFps = 240;
constexpr int kMinBitrateKbps = 50;
constexpr int kMaxBitrateKbps = 200000;

struct EncoderSettings {
    Codec codec = Codec::H264;
    int width = 1280;
    int height = 720;
    int fps = 60;
    int bitrateKbps = 8000;
    int threads = 0;      // 0: up to 4, as the machine has cores; H.265 only (H.264 runs 4 slice threads)
    std::string encoder;  // empty: encoderName(codec); another name only where a test needs a missing one
};

// libx264 (preset ultrafast, tune zerolatency, repeat-headers, gop 600, no B-frames, 4 slices on 4
// slice threads) or libx265 (preset ultrafast, tune zerolatency, repeat-headers, bframes 0, keyint
// 600, closed GOP, one frame thread, one slice in wavefront rows). One picture in gives one Annex-B
// access unit out at once. Every key frame is an IDR and carries the
// parameter sets (SPS and PPS; VPS too for H.265). Rate control is ABR with a VBV of the target rate and
// half a second of buffer.
class Encoder {
public:
    // None with the error when the encoder is missing (EncoderMissing, naming it), the settings are out of
    // range (InvalidArgument) or the encoder would not open (EncoderFailed).
    static std::unique_ptr<Encoder> create(const EncoderSettings& settings, Error& error);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // The settings the last picture was encoded with; changes still pending come in at the next
    // `encode`. From the encoding thread only.
    EncoderSettings settings() const;

    // Encodes one picture of the settings' size. False with the error when the encoder fails. A rate
    // change whose new encoder would not open is reported here too; the running encoder then stays, with
    // its settings, for the next call.
    bool encode(const I420Image& picture, std::vector<uint8_t>& accessUnit, bool& keyFrame, Error& error);

    // The next picture becomes an IDR with parameter sets.
    void requestKeyFrame();
    // Clamped to kMinBitrateKbps … kMaxBitrateKbps. H.264 changes the running encoder; H.265 starts a new
    // one, whose first picture is an IDR.
    void setBitrate(int kbps);
    // Clamped to kMinFps … kMaxFps. Starts a new encoder (first picture an IDR) when the rate differs.
    void setFrameRate(int fps);

private:
    struct Context;
    explicit Encoder(const EncoderSettings& settings);
    bool applyPending(Error& error);

    EncoderSettings settings_;
    std::unique_ptr<Context> context_;
    mutable std::mutex pendingLock_;
    std::optional<int> pendingBitrate_;
    std::optional<int> pendingFps_;
    bool pendingKeyFrame_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Frame sources

// Frame numbers start at 1. The timestamp of frame n is n × 10^6 / fps µs; after a rate change the
// steps follow the new rate from the last timestamp on, so timestamps keep growing.
class FrameClock {
public:
    explicit FrameClock(int fps) : fps_(fps) {}
    // Takes the next frame's number and timestamp.
    void advance(uint64_t& number, int64_t& timestampUs);
    // The timestamp frame `number` (after the last one) would get at the current rate.
    int64_t timestampOf(uint64_t number) const;
    void setFrameRate(int fps);
    int frameRate() const { return fps_; }
    uint64_t lastNumber() const { return number_; }

private:
    int fps_;
    uint64_t number_ = 0;
    uint64_t baseNumber_ = 0;  // the frame at which the rate last changed
    int64_t baseUs_ = 0;       // and its timestamp
};

struct EncodedFrame {
    uint64_t number = 0;
    int64_t timestampUs = 0;
    bool keyFrame = false;
    std::vector<uint8_t> data;  // one Annex-B access unit
};

// What the node streams from: one thread calls `next` at the frame rate; the control calls may come
// from any thread and take effect at the next frame.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual Codec codec() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The rate last asked for: the node paces its frames by it.
    virtual int frameRate() const = 0;
    // The next frame. False with the error when none can be made.
    virtual bool next(EncodedFrame& frame, Error& error) = 0;
    virtual void requestKeyFrame() = 0;
    virtual void setBitrate(int kbps) = 0;
    virtual void setFrameRate(int fps) = 0;
};

// The test picture, drawn for each frame number and encoded.
class PatternSource : public FrameSource {
public:
    static std::unique_ptr<PatternSource> create(const EncoderSettings& settings, Error& error,
                                                 PatternMode mode = PatternMode::still);

    Codec codec() const override { return codec_; }
    int width() const override { return picture_.width(); }
    int height() const override { return picture_.height(); }
    int frameRate() const override { return fps_; }
    bool next(EncodedFrame& frame, Error& error) override;
    void requestKeyFrame() override;
    void setBitrate(int kbps) override;
    void setFrameRate(int fps) override;

private:
    PatternSource(std::unique_ptr<Encoder> encoder, const EncoderSettings& settings, PatternMode mode);

    std::unique_ptr<Encoder> encoder_;
    Codec codec_;
    PatternMode mode_;
    I420Image picture_;
    FrameClock clock_;
    std::atomic<int> fps_;
};

// A prepared Annex-B file, one access unit a frame, from the start again after the last. The key-frame
// flag comes from the units' NAL types; key-frame requests and bitrates cannot change a file and are
// ignored; the frame rate sets the timestamps.
class FileSource : public FrameSource {
public:
    // The size comes from the stream's first parameter sets and slice (libavcodec's parser).
    static std::unique_ptr<FileSource> open(const std::string& path, int fps, Error& error,
                                            std::optional<Codec> codec = std::nullopt);

    Codec codec() const override { return reader_.codec(); }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int frameRate() const override { return fps_; }
    bool next(EncodedFrame& frame, Error& error) override;
    void requestKeyFrame() override {}
    void setBitrate(int) override {}
    void setFrameRate(int fps) override;

private:
    explicit FileSource(int fps) : clock_(fps), fps_(fps) {}

    AnnexBReader reader_;
    int width_ = 0, height_ = 0;
    FrameClock clock_;
    std::atomic<int> fps_;
};

// Lowers libavcodec's log level to errors (process-wide), so the encoders' start-up lines stay off stderr.
void quietCodecLogs();

}  // namespace nodesim::media
