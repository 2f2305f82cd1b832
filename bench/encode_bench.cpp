// Per frame, a factory encoder's whole path (shared-handle texture, keyed mutex, QP map, BGRA to
// I420 conversion, encode, copy of the coded bytes) against bare libx264 or libx265 through
// libavcodec with the settings the runtime stand-in applied (read back from it), I420 in (the same
// pixels the path's encoder gets), measured first in the same process so that a filtered run has
// its ratio too; and the conversion alone.
// Pictures change every frame: the node's moving test picture (a scrolling field with fresh noise
// beside the bars), 1080p60 at 12 Mbit/s and 720p60 at 6 Mbit/s. Both sides use the thread count
// the stand-in gives its core encoder. Times are real time; the producer's drawing is not counted.
//
// Counters: p50_ms, p99_ms, kbps (what the coded frames add up to at 60 fps) and, for the path,
// ratio = path mean / bare mean of the same codec and size.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/cloud_logger.h"
#include "gpu/adapters.h"
#include "gpu/compute_pool.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"
#include "gpuenc/encoder_core.h"
#include "gpuenc/seam.h"
#include "media.h"
#include "video/encoder/roi_model.h"
#include "video/encoder/video_encoder.h"

namespace {

namespace media = nodesim::media;
using Clock = std::chrono::steady_clock;

// Sends the same numbered test pictures through two encoders and compares the mean time per frame.
// A factory encoder is created once per stream just to learn its core settings; BareEncoder opens
// libavcodec with them, and the mean of its run is cached as the divisor for the path's ratio. The
// path benchmark draws into a keyed-mutex texture and hands over only the shared handle. The
// adapter table and the recorded settings are reached through free functions, not through a Rig,
// so two Rigs must not overlap. Each run codes 240 frames, four seconds at 60 fps.
constexpr int kFrames = 240;

// The bitrate is in bits per second. The name is part of the key under which bare means are
// cached, so two sizes must not share one.
struct Size {
    uint32_t width, height, bitrate;
    const char* name;
};
constexpr Size k1080{1920, 1080, 12000000, "1080"};
constexpr Size k720{1280, 720, 6000000, "720"};

// The id is put on the only adapter a Rig offers; the name serves just for the benchmark's name.
struct Vendor {
    uint32_t id;
    const char* name;
};
constexpr Vendor kVendors[] = {{0x10DE, "nvenc"}, {0x1002, "amf"}, {0x8086, "qcs"}};

const char* codecName(uint8_t codec) {
    return codec == 1 ? "h264" : "h265";
}

// Frame times in ms and coded bytes of one run.
struct Samples {
    // One entry per coded or converted frame. The conversion benchmark leaves bytes at 0 and
    // therefore sets its counters itself instead of calling report().
    std::vector<double> ms;
    uint64_t bytes = 0;
    double mean() const {
        double sum = 0;
        for (double m : ms) {
            sum += m;
        }
        return ms.empty() ? 0 : sum / double(ms.size());
    }
    double percentile(double p) const {
        if (ms.empty()) {
            return 0;
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // Takes the sample at index p * count, without interpolation: of 240 samples p50 is index
        // 120 and p99 index 237, the third largest. The min keeps p = 1 inside the array.
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    void report(benchmark::State& state) const {
        state.counters["p50_ms"] = percentile(0.5);
        state.counters["p99_ms"] = percentile(0.99);
        // Bits per frame times 60 frames a second: 6,000,000 bytes over 240 frames give 12,000
        // kbit/s. The 60 has to match the frame rate in configurationOf().
        state.counters["kbps"] = ms.empty() ? 0 : double(bytes) * 8 * 60 / double(ms.size()) / 1000;
    }
};

void picture(uint64_t n, const Size& size, media::I420Image& image) {
    image.resize(int(size.width), int(size.height));
    media::drawPattern(image, n, media::PatternMode::moving);
}

void toBgra(const media::I420Image& image, uint8_t* bgra, size_t pitch) {
    const int w = image.width();
    const int h = image.height();
    // The chroma strides of w / 2 assume an even width. libyuv's ARGB lies in memory as B, G, R,
    // A, which is the texture's format, and the BT.709 constants pair with the BT.709 conversion
    // back to I420.
    libyuv::I420ToARGBMatrix(image.y(), w, image.u(), w / 2, image.v(), w / 2, bgra, int(pitch),
                             &libyuv::kYuvH709Constants, w, h);
}

// The I420 picture the path's encoder gets: the test picture through BGRA and the stand-in's
// conversion, so that both sides code the same pixels.
void bareInput(uint64_t n, const Size& size, media::I420Image& image, std::vector<uint8_t>& bgra) {
    picture(n, size, image);
    bgra.resize(size_t(size.width) * size.height * 4);
    toBgra(image, bgra.data(), size.width * 4);
    // Writes back over the picture the BGRA copy was made from, which works because that copy is
    // already complete. Callers do this outside the timed span, so its cost does not reach the
    // bare figures.
    gpuenc::bgraToI420Bt709(nullptr, bgra.data(), size.width * 4, size.width, size.height, image.y(), image.u(),
                            image.v());
}

// A device on a one-adapter table of the vendor.
struct Rig {
    explicit Rig(uint32_t vendor) {
        gpu::Adapter adapter;
        adapter.vendorId = vendor;
        gpu::setAdapterTable(std::vector<gpu::Adapter>{adapter});
        gpu::DxgiFactory* factory = nullptr;
        gpu::DxgiFactory::create(&factory);
        gpu::DxgiAdapter* dxgi = nullptr;
        factory->enumAdapters1(0, &dxgi);
        // Direct3D 11 wants the unknown driver type whenever an adapter is passed. The adapter and
        // factory references are dropped right after; the Rig owns only the device and its
        // context.
        gpu::createDevice11(dxgi, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion, &device,
                            nullptr, &context);
        dxgi->release();
        factory->release();
    }
    ~Rig() {
        gpu::safeRelease(context);
        gpu::safeRelease(device);
        // Drops the one-adapter table for the whole process, so a Rig destroyed inside another's
        // lifetime would take the outer one's table with it.
        gpu::setAdapterTable(std::nullopt);
    }
    gpu::Device11* device = nullptr;
    gpu::Context11* context = nullptr;
};

orvane::IVideoEncoder::Configuration configurationOf(uint8_t codec, const Size& size) {
    orvane::IVideoEncoder::Configuration c;
    c.width = size.width;
    c.height = size.height;
    c.frameRate = 60;
    c.bitrate = size.bitrate;
    c.codec = orvane::VideoCodingFormat(codec);
    return c;
}

// The settings the NVENC runtime's core encoder gets for this stream.
gpuenc::CoreSettings standInSettings(uint8_t codec, const Size& size) {
    // One vendor's settings serve as the bare side for all three vendors' paths. The Rig and the
    // handler are declared before the encoder is created, so both outlive it.
    Rig rig(0x10DE);
    orvane::IVideoEncodedFrameHandler handler;
    const orvane::IVideoEncoder::Configuration c = configurationOf(codec, size);
    // Clearing the record first ensures that what is read below comes from the encoder created
    // here. The settings are copied out before that encoder is released.
    gpuenc::seam::reset();
    orvane::IVideoEncoder* encoder = orvane::VideoEncoderFactory::createVideoEncoder(&c, rig.device, &handler);
    const gpuenc::CoreSettings settings = gpuenc::seam::lastCoreSettings();
    orvane::VideoEncoderFactory::releaseVideoEncoder(encoder);
    return settings;
}

// libx264 or libx265 opened as the stand-in opens its core encoder.
struct BareEncoder {
    explicit BareEncoder(const gpuenc::CoreSettings& s) : settings(s) {
        const AVCodec* codec = avcodec_find_encoder_by_name(s.codec == gpuenc::Codec::h264 ? "libx264" : "libx265");
        context = avcodec_alloc_context3(codec);
        context->width = int(s.width);
        context->height = int(s.height);
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, 1/60 s at 60 fps, which is why encode() can simply count pts up
        // by one.
        context->time_base = {int(s.fpsDen), int(s.fpsNum)};
        context->framerate = {int(s.fpsNum), int(s.fpsDen)};
        // Far longer than a run, so only the first frame is coded as a key frame and the rest are
        // P-frames.
        context->gop_size = 100000;
        context->max_b_frames = 0;
        // A count of 0 would let libavcodec choose the number of threads itself, so at least 1 is
        // passed.
        context->thread_count = int(std::max<uint32_t>(1, s.threads));
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->color_range = AVCOL_RANGE_MPEG;
        // A limit of 0 means none was set, and libavcodec's default stays in force.
        if (s.minQp != 0) {
            context->qmin = int(s.minQp);
        }
        if (s.maxQp != 0) {
            context->qmax = int(s.maxQp);
        }
        context->bit_rate = s.bitrate;
        // The peak rate is never below the average, so a maxBitrate of 0 gives a constant rate. An
        // unset buffer becomes half a second of stream: 6,000,000 bits at 12 Mbit/s.
        context->rc_max_rate = std::max<int64_t>(s.bitrate, s.maxBitrate);
        context->rc_buffer_size = int(s.vbvBuffer != 0 ? s.vbvBuffer : s.bitrate / 2);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "forced-idr", "1", 0);
        // libavcodec's x264 and x265 wrappers skip regions of interest while adaptive quantization
        // is off, and the ultrafast preset turns it off. Mode 1 switches it back on, and the low
        // strength keeps its own effect on the QP small.
        const std::string aq = s.qpOffsets ? ":aq-mode=1:aq-strength=0.1" : "";
        if (s.codec == gpuenc::Codec::h264) {
            av_dict_set(&options, "x264-params", ("repeat-headers=1" + aq).c_str(), 0);
        } else {
            av_dict_set(&options, "x265-params",
                        ("repeat-headers=1:bframes=0:keyint=100000:min-keyint=1:open-gop=0:frame-threads=1:pools=1:"
                         "log-level=error" +
                         aq)
                            .c_str(),
                        0);
        }
        avcodec_open2(context, codec, &options);
        av_dict_free(&options);
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = int(s.width);
        frame->height = int(s.height);
        av_frame_get_buffer(frame, 0);
        packet = av_packet_alloc();
        // The same per-block offsets the encoder path hands the runtime.
        const uint32_t block = s.codec == gpuenc::Codec::h264 ? 16 : 32;
        // Rounded up so that a partial block at the edge gets an entry: 1920x1080 gives 120 x 68
        // blocks of 16 for H.264 and 60 x 34 blocks of 32 for H.265. The map is built once and
        // reused for every frame.
        cols = (s.width + block - 1) / block;
        rows = (s.height + block - 1) / block;
        offsets.resize(size_t(cols) * rows);
        orvane::buildQpDeltaMap(orvane::kRoiModel, offsets.data(), cols, rows);
    }
    ~BareEncoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
    void load(const media::I420Image& image) {
        // The encoder may still hold a reference to the last frame's buffer; this gives the frame
        // a buffer of its own before it is overwritten.
        av_frame_make_writable(frame);
        const uint32_t w = settings.width;
        const uint32_t h = settings.height;
        // Copied row by row because the frame's line size may be padded beyond the width, while
        // the picture's rows are tightly packed.
        for (uint32_t r = 0; r < h; ++r) {
            std::memcpy(frame->data[0] + size_t(frame->linesize[0]) * r, image.y() + size_t(w) * r, w);
        }
        for (uint32_t r = 0; r < h / 2; ++r) {
            std::memcpy(frame->data[1] + size_t(frame->linesize[1]) * r, image.u() + size_t(w / 2) * r, w / 2);
            std::memcpy(frame->data[2] + size_t(frame->linesize[2]) * r, image.v() + size_t(w / 2) * r, w / 2);
        }
    }
    size_t encode() {
        frame->pts = pts++;
        // The same AVFrame is sent each time and new side data is appended to it, so without the
        // removal the region arrays would pile up from frame to frame.
        av_frame_remove_side_data(frame, AV_FRAME_DATA_REGIONS_OF_INTEREST);
        if (settings.qpOffsets) {
            const size_t count = offsets.size();
            AVFrameSideData* data =
                av_frame_new_side_data(frame, AV_FRAME_DATA_REGIONS_OF_INTEREST, sizeof(AVRegionOfInterest) * count);
            auto* regions = reinterpret_cast<AVRegionOfInterest*>(data->data);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t bx = uint32_t(i % cols);
                const uint32_t by = uint32_t(i / cols);
                regions[i].self_size = sizeof(AVRegionOfInterest);
                // Edges are scaled to the picture instead of being multiples of the block size.
                // With 68 rows over 1080 lines, row 0 ends at 15, where row 1 starts, and the last
                // row ends at exactly 1080, so the regions leave no gap and never pass the border.
                regions[i].left = int(bx * settings.width / cols);
                regions[i].right = int((bx + 1) * settings.width / cols);
                regions[i].top = int(by * settings.height / rows);
                regions[i].bottom = int((by + 1) * settings.height / rows);
                // The offset is given as a fraction of the QP range, so -5 becomes -5/51 and the
                // wrapper scales it back to about -5. Negative values mean finer quantization.
                regions[i].qoffset = AVRational{offsets[i], 51};
            }
        }
        size_t bytes = 0;
        // Without B-frames or lookahead the packet for a frame is ready right after the frame is
        // sent. If either call fails, the frame counts as 0 bytes, though callers still record its
        // time.
        if (avcodec_send_frame(context, frame) >= 0 && avcodec_receive_packet(context, packet) >= 0) {
            // The path also delivers its coded bytes in a buffer of its own; without this copy the
            // bare side would be spared that work.
            std::vector<uint8_t> copy(packet->data, packet->data + packet->size);
            bytes = copy.size();
            av_packet_unref(packet);
        }
        return bytes;
    }
    gpuenc::CoreSettings settings;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t pts = 0;
    uint32_t cols = 0, rows = 0;
    std::vector<int8_t> offsets;
};

Samples runBare(uint8_t codec, const Size& size, int frames) {
    BareEncoder encoder(standInSettings(codec, size));
    media::I420Image image;
    std::vector<uint8_t> bgra;
    Samples samples;
    for (int n = 0; n < frames; ++n) {
        bareInput(uint64_t(n), size, image, bgra);
        encoder.load(image);
        // The clock starts after drawing, conversion and load(), so the sample covers the region
        // side data, the encode and the copy of the packet.
        const auto start = Clock::now();
        samples.bytes += encoder.encode();
        samples.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return samples;
}

// The bare mean of each stream, measured once per process before any path that needs it.
double bareMean(uint8_t codec, const Size& size) {
    static std::map<std::string, double> means;
    const std::string key = std::string(codecName(codec)) + "/" + size.name;
    auto found = means.find(key);
    if (found == means.end()) {
        // The first request for a key such as "h264/1080" codes all 240 frames; later ones return
        // the stored mean, so every vendor's ratio has the same divisor.
        found = means.emplace(key, runBare(codec, size, kFrames).mean()).first;
    }
    return found->second;
}

void bmBare(benchmark::State& state, uint8_t codec, Size size) {
    // Fills the cache before this benchmark's own run. Reported beside that run's figures, the
    // earlier mean shows how far the machine's speed moved between the two.
    const double mean = bareMean(codec, size);
    BareEncoder encoder(standInSettings(codec, size));
    media::I420Image image;
    std::vector<uint8_t> bgra;
    Samples samples;
    uint64_t n = 0;
    for (auto _ : state) {
        bareInput(n++, size, image, bgra);
        encoder.load(image);
        const auto start = Clock::now();
        samples.bytes += encoder.encode();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        samples.ms.push_back(ms);
        // The library takes manual times in seconds, hence the division.
        state.SetIterationTime(ms / 1000);
    }
    samples.report(state);
    state.counters["first_mean_ms"] = mean;
}

void bmPath(benchmark::State& state, Vendor vendor, uint8_t codec, Size size) {
    // Must come before the Rig below: on a first call it builds and destroys a Rig of its own,
    // which would clear this one's adapter table.
    const double bare = bareMean(codec, size);
    Rig rig(vendor.id);
    gpuenc::seam::reset();
    orvane::IVideoEncodedFrameHandler handler;
    const orvane::IVideoEncoder::Configuration c = configurationOf(codec, size);
    orvane::IVideoEncoder* encoder = orvane::VideoEncoderFactory::createVideoEncoder(&c, rig.device, &handler);
    if (!encoder) {
        state.SkipWithError("no encoder");
        return;
    }
    gpu::Texture2DDesc desc;
    desc.width = size.width;
    desc.height = size.height;
    desc.format = gpu::Format::b8g8r8a8Unorm;
    desc.bindFlags = gpu::kBindRenderTarget | gpu::kBindShaderResource;
    desc.miscFlags = gpu::kResourceMiscSharedKeyedMutex | gpu::kResourceMiscSharedNtHandle;
    gpu::Texture2D* texture = nullptr;
    rig.device->createTexture2D(&desc, nullptr, &texture);
    uint64_t handle = 0;
    texture->getSharedHandle(&handle);
    gpu::KeyedMutex* mutex = nullptr;
    texture->queryKeyedMutex(&mutex);
    media::I420Image image;
    Samples samples;
    uint64_t n = 0;
    for (auto _ : state) {
        picture(n++, size, image);
        // The mutex passes the texture back and forth: key 0 is the producer's turn, key 1 the
        // encoder's. The encoder has to release it with key 0 again for the next acquire to
        // succeed, as a timeout of 0 does not wait.
        mutex->acquireSync(0, 0);
        toBgra(image, texture->sliceData(0), texture->rowPitch());
        mutex->releaseSync(1);
        orvane::RawVideoFrame in;
        in.width = size.width;
        in.height = size.height;
        in.sharedHandle = handle;
        orvane::EncodedVideoFrame out;
        const auto start = Clock::now();
        const int result = encoder->encodeFrame(in, out);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (result != 0) {
            // SkipWithError does not leave the loop by itself, so the break is needed; the failed
            // frame enters neither the times nor the bytes.
            state.SkipWithError("encodeFrame failed");
            break;
        }
        samples.bytes += out.data.size();
        samples.ms.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    samples.report(state);
    // A path mean of 6 ms over a bare mean of 5 ms gives 1.2; a bare mean of 0 reports 0 instead
    // of dividing by it.
    state.counters["ratio"] = bare > 0 ? samples.mean() / bare : 0;
    mutex->release();
    texture->release();
    // Released while the handler and the Rig's device still exist; those go when the function
    // returns.
    orvane::VideoEncoderFactory::releaseVideoEncoder(encoder);
}

void bmConvert(benchmark::State& state) {
    media::I420Image image;
    picture(1, k1080, image);
    std::vector<uint8_t> bgra(size_t(k1080.width) * k1080.height * 4);
    toBgra(image, bgra.data(), k1080.width * 4);
    std::vector<uint8_t> planes(size_t(k1080.width) * k1080.height * 3 / 2);
    gpu::ComputePool pool;
    uint8_t* y = planes.data();
    // The three planes share one buffer of 3,110,400 bytes: luma takes the first 2,073,600, U
    // starts there and V follows 518,400 bytes later.
    uint8_t* u = y + size_t(k1080.width) * k1080.height;
    uint8_t* v = u + size_t(k1080.width / 2) * (k1080.height / 2);
    Samples samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        gpuenc::bgraToI420Bt709(&pool, bgra.data(), k1080.width * 4, k1080.width, k1080.height, y, u, v);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        samples.ms.push_back(ms);
        state.SetIterationTime(ms / 1000);
        benchmark::DoNotOptimize(planes.data());
    }
    state.counters["p50_ms"] = samples.percentile(0.5);
    state.counters["p99_ms"] = samples.percentile(0.99);
}

void registerAll() {
    for (const uint8_t codec : {uint8_t(1), uint8_t(2)}) {
        for (const Size& size : {k1080, k720}) {
            const std::string stream = std::string(codecName(codec)) + "/" + size.name;
            // The fixed count makes this run and the path code the same 240 pictures as
            // bareMean(), each from its first key frame; a count chosen by the library would
            // change the mix of frames behind the ratio.
            benchmark::RegisterBenchmark(("BM_Bare/" + stream).c_str(), bmBare, codec, size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kFrames);
            for (const Vendor& vendor : kVendors) {
                benchmark::RegisterBenchmark(("BM_Path/" + std::string(vendor.name) + "/" + stream).c_str(), bmPath,
                                             vendor, codec, size)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(kFrames);
            }
        }
    }
    // The same picture is converted each time, so the number of iterations does not alter the work
    // and is left to the library.
    benchmark::RegisterBenchmark("BM_Stage/convert", bmConvert)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // The encoders' log lines would bury the table.
    common::SlsLogger::setExternalLogger([](int, const char*, size_t) {});
    // Registering runs no encoder. Bare means are measured only when a selected benchmark asks for
    // them, so a filtered run pays just for its own streams.
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
