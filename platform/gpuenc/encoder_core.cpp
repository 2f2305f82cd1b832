/*
 * Turns BGRA pictures into H.264 or H.265 access units on the CPU. create checks the settings and
 * opens a libavcodec context; each encode call then converts its picture into that context's one
 * reusable frame, hands the frame to the codec and takes one packet back. While the codec works, a
 * second thread measures how far the luma lies from the previous picture, whose copy is kept
 * between calls. reconfigure either changes the rate of the running context or swaps in a new one
 * and asks for an IDR. Encoder state is changed without a lock, so calls on one encoder must not
 * overlap.
 */
#include "gpuenc/encoder_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "gpu/compute_pool.h"
#include "gpuenc/seam.h"

namespace gpuenc {

namespace {

constexpr uint32_t kMaxSide = 8192;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Callers may pass a null error when they do not want the reason, so messages go through here
// instead of being assigned directly.
void fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

const char* encoderName(Codec codec) {
    return codec == Codec::h264 ? "libx264" : "libx265";
}

// Sum of the absolute 4 × 4 Hadamard coefficients of a difference block.
uint32_t hadamard4x4(const int d[16]) {
    // Rows are transformed first and columns second, with sums and differences only. Sixteen
    // differences of 1 leave a single coefficient of 16, so a flat offset counts once; the largest
    // coefficient, 16 × 255 = 4080, is far inside an int.
    int m[16];
    for (int i = 0; i < 4; ++i) {
        const int a = d[i * 4 + 0] + d[i * 4 + 1], b = d[i * 4 + 0] - d[i * 4 + 1];
        const int c = d[i * 4 + 2] + d[i * 4 + 3], e = d[i * 4 + 2] - d[i * 4 + 3];
        m[i * 4 + 0] = a + c;
        m[i * 4 + 1] = b + e;
        m[i * 4 + 2] = a - c;
        m[i * 4 + 3] = b - e;
    }
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        const int a = m[0 + i] + m[4 + i], b = m[0 + i] - m[4 + i];
        const int c = m[8 + i] + m[12 + i], e = m[8 + i] - m[12 + i];
        sum += uint32_t(std::abs(a + c) + std::abs(b + e) + std::abs(a - c) + std::abs(b - e));
    }
    return sum;
}

// Row pairs [begin, end) of BGRA to I420, eight lumas and four chroma pairs a step in SSE2 with
// the same integer arithmetic as the scalar tail (16-bit pixels, 32-bit sums); the results stay
// within 16…240 for any input, so nothing is clamped. Byte-wise pixel loops are not instrumented
// by ThreadSanitizer (they cost a check per byte); the pool's hand-over around them still is.
__attribute__((no_sanitize_thread)) void convertRowPairs(const uint8_t* bgra, size_t pitch, uint32_t width,
                                                         uint32_t begin, uint32_t end, uint8_t* y, size_t yPitch,
                                                         uint8_t* u, uint8_t* v, size_t uvPitch) {
    const __m128i zero = _mm_setzero_si128();
    // Weights stand in the pixels' memory order B, G, R, A, with 0 dropping alpha. The luma
    // weights add up to 220, so white gives ((220 × 255 + 128) >> 8) + 16 = 235 and black gives
    // 16.
    const __m128i lumaCoefficients = _mm_setr_epi16(16, 157, 47, 0, 16, 157, 47, 0);
    // Each chroma row adds up to 0, so any grey, whatever its brightness, comes out as exactly
    // 128.
    const __m128i uCoefficients = _mm_setr_epi16(113, -87, -26, 0, 113, -87, -26, 0);
    const __m128i vCoefficients = _mm_setr_epi16(-10, -102, 112, 0, -10, -102, 112, 0);
    // Four pixels' weighted sums, each from its [b·cb + g·cg, r·cr] pair.
    auto lumas = [&](__m128i pixels) {
        const __m128 lo = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), lumaCoefficients));
        const __m128 hi = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), lumaCoefficients));
        // The float shuffle only moves bits: it gathers the four b + g partial sums into one
        // register and the four r sums into the other, so that one addition finishes four pixels.
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        // 128 is half of 256 and makes the shift round to nearest. A logical shift is enough
        // because luma weights and pixels are never negative.
        return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), _mm_set1_epi32(128)), 8);
    };
    for (uint32_t pair = begin; pair < end; ++pair) {
        for (uint32_t r = 0; r < 2; ++r) {
            const uint8_t* in = bgra + pitch * (pair * 2 + r);
            uint8_t* out = y + yPitch * (pair * 2 + r);
            uint32_t x = 0;
            // A step reads 32 bytes, exactly eight pixels, and runs only while eight remain, so
            // nothing past the row's width is read or written; the tail takes the other 0 to 7
            // pixels.
            for (; x + 8 <= width; x += 8) {
                const __m128i a = lumas(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(x) * 4)));
                const __m128i b = lumas(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(x) * 4 + 16)));
                // Both narrowing steps saturate, but the values are at most 219 before the offset
                // and 235 after it, so they pass through unchanged.
                const __m128i words = _mm_add_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(16));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
            }
            for (; x < width; ++x) {
                const int b = in[x * 4], g = in[x * 4 + 1], red = in[x * 4 + 2];
                out[x] = uint8_t(((47 * red + 157 * g + 16 * b + 128) >> 8) + 16);
            }
        }
        const uint8_t* top = bgra + pitch * (pair * 2);
        const uint8_t* bottom = top + pitch;
        uint8_t* cu = u + uvPitch * pair;
        uint8_t* cv = v + uvPitch * pair;
        uint32_t x = 0;
        // Here x counts chroma samples: each covers two pixels, or 8 bytes, per row, and a step of
        // two samples loads 16 bytes from both rows.
        for (; x + 2 <= width / 2; x += 2) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + size_t(x) * 8));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + size_t(x) * 8));
            // Bytes are widened before they are added, since four of them reach 1020; that still
            // fits the signed 16-bit inputs of the multiply-add.
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(d, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(d, zero));
            // Each 2 × 2 block's B, G, R sums, two blocks side by side.
            const __m128i blocks =
                _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
            for (int plane = 0; plane < 2; ++plane) {
                const __m128i m = _mm_madd_epi16(blocks, plane == 0 ? uCoefficients : vCoefficients);
                // The multiply-add leaves each block's total split over two neighbouring lanes.
                // Adding the lanes swapped puts the full total into both, so the two results can
                // be read from lanes 0 and 2.
                const __m128i sums = _mm_add_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
                const __m128i values =
                    _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(512)), 10), _mm_set1_epi32(128));
                uint8_t* dst = plane == 0 ? cu : cv;
                dst[x] = uint8_t(_mm_cvtsi128_si32(values));
                dst[x + 1] = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(values, 8)));
            }
        }
        for (; x < width / 2; ++x) {
            const uint8_t* p = top + x * 8;
            const uint8_t* q = bottom + x * 8;
            const int b = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int red = p[2] + p[6] + q[2] + q[6];
            // The four pixels' sum carries two more bits: shift by 10 instead of 8.
            cu[x] = uint8_t(((-26 * red - 87 * g + 113 * b + 512) >> 10) + 128);
            cv[x] = uint8_t(((112 * red - 102 * g - 10 * b + 512) >> 10) + 128);
        }
    }
}

}  // namespace

void bgraToI420Bt709(gpu::ComputePool* pool, const uint8_t* bgra, size_t pitch, uint32_t width, uint32_t height,
                     uint8_t* y, uint8_t* u, uint8_t* v) {
    // Planes without padding: a luma row is width bytes long and a chroma row half of that.
    bgraToI420Bt709(pool, bgra, pitch, width, height, y, width, u, v, width / 2);
}

void bgraToI420Bt709(gpu::ComputePool* pool, const uint8_t* bgra, size_t pitch, uint32_t width, uint32_t height,
                     uint8_t* y, size_t yPitch, uint8_t* u, uint8_t* v, size_t uvPitch) {
    const uint32_t pairs = height / 2;
    // Byte-wise pixel loops are not instrumented by ThreadSanitizer (they cost a check per byte);
    // the pool's hand-over around them still is.
    auto rows = [&](uint32_t begin, uint32_t end) {
        // A row pair writes two luma rows and one chroma row of its own, so ranges handed to
        // different threads never touch the same output and need no lock.
        convertRowPairs(bgra, pitch, width, begin, end, y, yPitch, u, v, uvPitch);
    };
    if (pool) {
        pool->run(pairs, 1, rows);
    } else {
        rows(0, pairs);
    }
}

// Owns the libavcodec objects of one opened encoder. The free functions accept null members, so a
// context abandoned halfway through openContext is released the same way as a complete one.
struct CoreEncoder::Context {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Counts pictures from 0 for each context, so a newly opened encoder starts its timestamps
    // afresh.
    int64_t pts = 0;

    ~Context() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

namespace {

// Used both before opening and on a running H.264 encoder. A maximum below the bitrate, 0
// included, is raised to it: 8000000 with both other fields 0 gives a maximum of 8000000 and a
// buffer of 4000000 bits.
void applyRate(AVCodecContext* c, const CoreSettings& s) {
    c->bit_rate = s.bitrate;
    c->rc_max_rate = std::max(s.bitrate, s.maxBitrate);
    c->rc_buffer_size = int(s.vbvBuffer != 0 ? s.vbvBuffer : s.bitrate / 2);
}

// Returns a context ready for encode, or null with the reason in error. The unique_ptr owns the
// parts from the start, so each early return frees what was already allocated.
std::unique_ptr<CoreEncoder::Context> openContext(const CoreSettings& s, std::string* error) {
    const AVCodec* found = avcodec_find_encoder_by_name(encoderName(s.codec));
    if (!found) {
        fail(error, std::string("encoder ") + encoderName(s.codec) + " is not available in libavcodec");
        return nullptr;
    }
    auto context = std::make_unique<CoreEncoder::Context>();
    context->codec = avcodec_alloc_context3(found);
    context->frame = av_frame_alloc();
    context->packet = av_packet_alloc();
    if (!context->codec || !context->frame || !context->packet) {
        fail(error, "out of memory");
        return nullptr;
    }
    AVCodecContext* c = context->codec;
    c->width = int(s.width);
    c->height = int(s.height);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is the inverse of the frame rate, so adding 1 to the pts advances by one
    // picture.
    c->time_base = {int(s.fpsDen), int(s.fpsNum)};
    c->framerate = {int(s.fpsNum), int(s.fpsDen)};
    // Such a long interval leaves IDRs to the first picture and to requests; the x265 parameters
    // below repeat it as keyint.
    c->gop_size = 100000;
    // Without B pictures nothing is reordered, which encode relies on when it expects a packet
    // straight after each frame.
    c->max_b_frames = 0;
    // At least 1, because libavcodec reads 0 as a request to choose the thread count itself.
    c->thread_count = int(std::max<uint32_t>(1, s.threads));
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    if (s.minQp != 0) {
        c->qmin = int(s.minQp);
    }
    if (s.maxQp != 0) {
        c->qmax = int(s.maxQp);
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    if (s.constQp) {
        av_dict_set_int(&options, "qp", s.qp, 0);
    } else {
        applyRate(c, s);
    }
    // Offsets per block need adaptive quantisation switched on; ultrafast switches it off.
    const std::string aq = s.qpOffsets ? ":aq-mode=1:aq-strength=0.1" : "";
    if (s.codec == Codec::h264) {
        av_dict_set(&options, "x264-params", ("repeat-headers=1" + aq).c_str(), 0);
    } else {
        const std::string params =
            "repeat-headers=1:bframes=0:keyint=100000:min-keyint=1:open-gop=0:frame-threads=1:pools=1:log-level=error" +
            aq;
        av_dict_set(&options, "x265-params", params.c_str(), 0);
    }
    const int result = avcodec_open2(c, found, &options);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed before the
    // result is looked at, on success and failure alike.
    av_dict_free(&options);
    if (result < 0) {
        fail(error, std::string("encoder ") + encoderName(s.codec) + " would not open: " + avError(result));
        return nullptr;
    }
    // av_frame_get_buffer sizes the planes from these three fields, so they come first. It may pad
    // the rows, which is why encode works with linesize rather than the width.
    context->frame->format = c->pix_fmt;
    context->frame->width = c->width;
    context->frame->height = c->height;
    if (av_frame_get_buffer(context->frame, 0) < 0) {
        fail(error, "out of memory");
        return nullptr;
    }
    return context;
}

bool validSettings(const CoreSettings& s, std::string* error) {
    // Odd sides are refused because each chroma sample covers a 2 × 2 block of pixels.
    if (s.width < 16 || s.height < 16 || s.width > kMaxSide || s.height > kMaxSide || s.width % 2 || s.height % 2) {
        fail(error, "picture size " + std::to_string(s.width) + "x" + std::to_string(s.height) + " out of range");
        return false;
    }
    // The rate limit uses integer division, so 60000/1001 counts as 59. The bitrate is checked
    // only when it is used, while the QP fields are checked in either mode; a maxQp of 0 means no
    // limit and is left out of the comparison with minQp.
    if (s.fpsNum == 0 || s.fpsDen == 0 || s.fpsNum / s.fpsDen > 1000 || (!s.constQp && s.bitrate < 1000) ||
        s.qp > 51 || s.minQp > 51 || s.maxQp > 51 || (s.maxQp != 0 && s.minQp > s.maxQp)) {
        fail(error, "frame rate, rate or QP limits out of range");
        return false;
    }
    return true;
}

// Compares what is fixed when the encoder opens; sameRate takes the other three fields. Between
// them they cover the whole of CoreSettings, so a new field has to join one of them or reconfigure
// will treat a change to it as no change.
bool sameShape(const CoreSettings& a, const CoreSettings& b) {
    return a.codec == b.codec && a.width == b.width && a.height == b.height && a.fpsNum == b.fpsNum &&
           a.fpsDen == b.fpsDen && a.constQp == b.constQp && a.qp == b.qp && a.minQp == b.minQp &&
           a.maxQp == b.maxQp && a.qpOffsets == b.qpOffsets && a.threads == b.threads;
}

bool sameRate(const CoreSettings& a, const CoreSettings& b) {
    return a.bitrate == b.bitrate && a.maxBitrate == b.maxBitrate && a.vbvBuffer == b.vbvBuffer;
}

}  // namespace

CoreEncoder::CoreEncoder(const CoreSettings& settings) : settings_(settings), pool_(new gpu::ComputePool) {}

// Defined here because the header only forward-declares Context and gpu::ComputePool, and the
// unique_ptr members need the complete types to delete them.
CoreEncoder::~CoreEncoder() = default;

std::unique_ptr<CoreEncoder> CoreEncoder::create(const CoreSettings& settings, std::string* error) {
    if (!validSettings(settings, error)) {
        return nullptr;
    }
    std::unique_ptr<CoreEncoder> encoder(new CoreEncoder(settings));
    encoder->context_ = openContext(settings, error);
    if (!encoder->context_) {
        return nullptr;
    }
    // Reported only once the encoder has opened; reconfigure likewise reports settings only after
    // they have taken effect.
    seam::noteCoreSettings(settings);
    return encoder;
}

bool CoreEncoder::reconfigure(const CoreSettings& settings, std::string* error) {
    if (!validSettings(settings, error)) {
        return false;
    }
    // Repeating the current settings costs nothing and does not cause an IDR.
    if (sameShape(settings, settings_) && sameRate(settings, settings_)) {
        return true;
    }
    // Constant QP is left out because applyRate would switch on rate fields that mode was opened
    // without. On this path the stream goes on without an IDR and the timestamps keep counting.
    if (settings.codec == Codec::h264 && !settings.constQp && sameShape(settings, settings_)) {
        applyRate(context_->codec, settings);  // libx264 takes it before its next picture
        settings_ = settings;
        seam::noteCoreSettings(settings);
        return true;
    }
    // The new context is opened before the old one is given up, so a failure returns with the
    // running encoder and its settings untouched.
    std::unique_ptr<Context> context = openContext(settings, error);
    if (!context) {
        return false;
    }
    context_ = std::move(context);
    settings_ = settings;
    seam::noteCoreSettings(settings);
    // A new encoder has no reference pictures. The flag also makes encode ignore the luma kept
    // from the old encoder when it measures the difference.
    idrNext_ = true;
    return true;
}

bool CoreEncoder::encode(const uint8_t* bgra, size_t pitch, bool forceIdr, const int8_t* qpOffsets, uint32_t cols,
                         uint32_t rows, CodedPicture* out, std::string* error) {
    const uint32_t w = settings_.width;
    const uint32_t h = settings_.height;
    if (!bgra || pitch < size_t(w) * 4 || !out) {
        fail(error, "no picture");
        return false;
    }
    AVFrame* frame = context_->frame;
    // The codec may still hold a reference to the last picture's buffer; this call then gives the
    // frame a new one. The plane pointers are therefore read only after it.
    int result = av_frame_make_writable(frame);
    if (result < 0) {
        fail(error, avError(result));
        return false;
    }
    // Straight into the frame's padded planes.
    const size_t yPitch = size_t(frame->linesize[0]);
    const uint8_t* y = frame->data[0];
    bgraToI420Bt709(pool_.get(), bgra, pitch, w, h, frame->data[0], yPitch, frame->data[1], frame->data[2],
                    size_t(frame->linesize[1]));
    const bool idr = forceIdr || idrNext_;
    frame->pts = context_->pts++;
    // The frame is reused, so the type is written for each picture; otherwise one IDR request
    // would carry over to the next pictures.
    frame->pict_type = idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Regions attached for the previous picture would still be on the reused frame and would apply
    // to this one as well.
    av_frame_remove_side_data(frame, AV_FRAME_DATA_REGIONS_OF_INTEREST);
    if (qpOffsets && cols > 0 && rows > 0 && settings_.qpOffsets) {
        // One region per block; libavcodec scales the offset by the codec's QP range (51).
        const size_t count = size_t(cols) * rows;
        AVFrameSideData* data =
            av_frame_new_side_data(frame, AV_FRAME_DATA_REGIONS_OF_INTEREST, sizeof(AVRegionOfInterest) * count);
        // If the allocation fails, the picture is still coded, just without its offsets.
        if (data) {
            auto* regions = reinterpret_cast<AVRegionOfInterest*>(data->data);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t bx = uint32_t(i % cols);
                const uint32_t by = uint32_t(i / cols);
                regions[i].self_size = sizeof(AVRegionOfInterest);
                // The grid is stretched evenly over the picture and one block's right edge is the
                // next one's left, so there are no gaps. With h = 1080 and rows = 68 the last
                // block runs from 67 × 1080 / 68 = 1064 to 1080.
                regions[i].left = int(bx * w / cols);
                regions[i].right = int((bx + 1) * w / cols);
                regions[i].top = int(by * h / rows);
                regions[i].bottom = int((by + 1) * h / rows);
                regions[i].qoffset = AVRational{qpOffsets[i], 51};
            }
        }
    }
    // SATD against the previous picture (a picture asked to be an IDR, or a first one, against its own
    // mean), on a thread of its own while the codec codes the same read-only planes.
    const bool temporal = !idr && previousLuma_.size() == size_t(w) * h;
    uint64_t satd = 0;
    // The lambda reads locals and previousLuma_ by reference and writes satd, so none of them may
    // be changed, read for the result or go out of scope before the join.
    std::thread satdThread([&, temporal]() __attribute__((no_sanitize_thread)) {
        uint64_t mean = 0;
        if (!temporal) {
            for (uint32_t r = 0; r < h; ++r) {
                const uint8_t* row = y + yPitch * r;
                for (uint32_t x = 0; x < w; ++x) {
                    mean += row[x];
                }
            }
            mean /= size_t(w) * h;
        }
        const uint8_t* previous = previousLuma_.data();
        // Only whole 4 × 4 blocks count; a side that is not a multiple of 4 leaves its last two
        // rows or columns out.
        for (uint32_t by = 0; by + 4 <= h; by += 4) {
            for (uint32_t bx = 0; bx + 4 <= w; bx += 4) {
                int d[16];
                for (uint32_t r = 0; r < 4; ++r) {
                    const uint8_t* row = y + yPitch * (by + r) + bx;
                    const uint8_t* before = temporal ? previous + size_t(by + r) * w + bx : nullptr;
                    for (uint32_t c = 0; c < 4; ++c) {
                        d[r * 4 + c] = int(row[c]) - int(temporal ? before[c] : mean);
                    }
                }
                satd += hadamard4x4(d);
            }
        }
    });
    result = avcodec_send_frame(context_->codec, frame);
    // One packet is expected for each frame. An encoder that asks for more input returns a
    // negative code here, which is handled as a failure.
    if (result >= 0) {
        result = avcodec_receive_packet(context_->codec, context_->packet);
    }
    // Joined before the error return, because destroying a thread that is still joinable ends the
    // program.
    satdThread.join();
    if (result < 0) {
        fail(error, std::string(encoderName(settings_.codec)) + " failed: " + avError(result));
        return false;
    }
    AVPacket* packet = context_->packet;
    // The bytes are copied out because the packet gives up its buffer at the unref below.
    out->bytes.assign(packet->data, packet->data + packet->size);
    out->idr = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    out->averageQp = 0;
    size_t statsSize = 0;
    const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &statsSize);
    if (stats && statsSize >= 4) {
        uint32_t quality = 0;
        // The side data begins with the quality as a 32-bit lambda value, FF_QP2LAMBDA (118) per
        // QP step. Adding half a step rounds it: 3068 gives (3068 + 59) / 118 = 26. Without side
        // data averageQp stays 0.
        std::memcpy(&quality, stats, 4);
        out->averageQp = (quality + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA;
    }
    av_packet_unref(packet);

    out->satd = uint32_t(std::min<uint64_t>(satd / 2, 0xFFFFFFFFu));
    // Stored without the frame's row padding, matching the w-byte stride the SATD thread reads
    // with. A failed picture returns earlier, so the comparison is always with the last one coded
    // successfully.
    previousLuma_.resize(size_t(w) * h);
    for (uint32_t r = 0; r < h; ++r) {
        std::memcpy(previousLuma_.data() + size_t(w) * r, y + yPitch * r, w);
    }
    // Cleared only on success, so a pending IDR survives a failed call and is tried again with the
    // next picture.
    idrNext_ = false;
    return true;
}

}  // namespace gpuenc
