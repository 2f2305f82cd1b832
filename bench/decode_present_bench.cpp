// Per frame, the presenter's whole path (decode with the transfer into the decoder's surface, the
// conversion and the present) against FFmpeg's bare software decode of the same stream, measured
// first in the same run with the decoder's own thread setting and with one thread; and the stages
// apart. Streams are made in memory with the node's encoder from the moving test picture: 300 frames
// at 720p60 and 1080p60, 20 Mbit/s, H.264 and H.265, one IDR and then P-frames only, as a stream is
// coded. The bitrate the encoder produced is printed and counted (`kbps`); a stream more than 15 %
// off its target fails its benchmarks.
//
// The presenter's steps run on the benchmark thread. The layer's clock is a manual clock moved one
// vsync period before each present, so the swap chain is always ready; times are real time.
// Presents go to the window registry, or with $DISPLAY into an X window (XShm). The bare decode and
// the path each take the whole stream once untimed first: the first frames' one-time costs (buffer
// pools, surfaces and back buffers touched for the first time, threads started) would otherwise be
// the p99. The path's ratios then come from rounds that take turns: the whole stream through the
// bare decoder, then through the path, each from its IDR, five times; the percentiles are over all
// the rounds' frames, so a drift of the machine's speed during the run weighs on both sides alike.
//
// The device runs the decoder's copy, a conversion and a present on its queue while the caller
// goes on, as a GPU does: a path frame's time includes waiting for the frames before it wherever
// the next step needs that (a full queue, a back buffer still being put), and each stage's time
// lasts until its work is done. Beside the time per frame, the path reports each frame's latency,
// from its arrival at the presenter until its picture reached the window, and the load average.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "common/cloud_logger.h"
#include "common/time.h"
#include "display/windows.h"
#include "gpu/convert.h"
#include "gpu/d3d11.h"
#include "gpu/gpu_queue.h"
#include "gpu/swap_chain.h"
#include "gpu/texture.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "media.h"
#include "orvane.h"
#include "video/presenter/decoder/decoder_core.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d9_render.h"
#include "video/presenter/windows_presenter2.h"
#include "x11_test_window.h"

namespace {

namespace media = nodesim::media;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
constexpr int kRounds = 5;  // turns of the bare decode and the path

struct Size {
    int width;
    int height;
    int kbps;
    const char* name;
};
constexpr Size k720p{1280, 720, 20000, "720p"};
constexpr Size k1080p{1920, 1080, 20000, "1080p"};

std::string keyOf(media::Codec codec, const Size& size) {
    return std::string(media::codecName(codec)) + "/" + size.name;
}

struct Stream {
    std::vector<std::vector<uint8_t>> frames;
    double kbps = 0;  // what the encoder produced
    int keyFrames = 0;
    bool fit = false;  // within 15 % of the target, one key frame
};

// The encoded stream, made once per codec and size.
const Stream& encoded(media::Codec codec, const Size& size) {
    static std::map<std::string, Stream> streams;
    Stream& stream = streams[keyOf(codec, size)];
    if (!stream.frames.empty()) {
        return stream;
    }
    media::EncoderSettings settings;
    settings.codec = codec;
    settings.width = size.width;
    settings.height = size.height;
    settings.fps = 60;
    settings.bitrateKbps = size.kbps;
    media::Error error;
    std::unique_ptr<media::Encoder> encoder = media::Encoder::create(settings, error);
    if (!encoder) {
        std::fprintf(stderr, "decode_present_bench: %s\n", error.text.c_str());
        std::exit(1);
    }
    media::I420Image picture(size.width, size.height);
    size_t bytes = 0;
    for (int n = 1; n <= kFrames; ++n) {
        media::drawPattern(picture, uint64_t(n), media::PatternMode::moving);
        std::vector<uint8_t> unit;
        bool key = false;
        if (!encoder->encode(picture, unit, key, error)) {
            std::fprintf(stderr, "decode_present_bench: %s\n", error.text.c_str());
            std::exit(1);
        }
        stream.keyFrames += key ? 1 : 0;
        bytes += unit.size();
        stream.frames.push_back(std::move(unit));
    }
    stream.kbps = double(bytes) * 8 * settings.fps / kFrames / 1000;
    stream.fit = std::abs(stream.kbps - size.kbps) <= 0.15 * size.kbps && stream.keyFrames == 1;
    std::fprintf(stderr,
                 "decode_present_bench: %s: %d kbit/s asked, %.0f kbit/s coded (%+.1f %%), %d key frame(s)\n",
                 keyOf(codec, size).c_str(), size.kbps, stream.kbps,
                 100.0 * (stream.kbps - size.kbps) / size.kbps, stream.keyFrames);
    return stream;
}

const std::vector<std::vector<uint8_t>>& stream(media::Codec codec, const Size& size) {
    return encoded(codec, size).frames;
}

// Fails a benchmark whose stream is not the one asked for; else counts its bitrate.
bool checkStream(benchmark::State& state, media::Codec codec, const Size& size) {
    const Stream& s = encoded(codec, size);
    state.counters["kbps"] = s.kbps;
    if (!s.fit) {
        state.SkipWithError("the stream is more than 15 % off its bitrate or has more than one key frame");
        return false;
    }
    return true;
}

// Per-frame times of one benchmark, in milliseconds.
struct Times {
    std::vector<double> ms;
    double mean() const {
        return ms.empty() ? 0 : std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    }
    double percentile(double p) const {
        if (ms.empty()) {
            return 0;
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    void report(benchmark::State& state) const {
        state.counters["p50_ms"] = percentile(0.5);
        state.counters["p99_ms"] = percentile(0.99);
        state.counters["fps"] = mean() > 0 ? 1000.0 / mean() : 0;
    }
};

double elapsedMs(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The machine's load over the last minute, beside each figure: the others' work weighs on it.
double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// When each present reached its window, in order, while it lives.
class PutTimes {
public:
    PutTimes() {
        gpu::setPresentListener([this](WindowHandle) {
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            times_.push_back(now);
        });
    }
    ~PutTimes() { gpu::setPresentListener(nullptr); }
    std::vector<Clock::time_point> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(times_);
    }

private:
    std::mutex mutex_;
    std::vector<Clock::time_point> times_;
};

// FFmpeg's software decoder with the flags the presenter's decoders use.
class BareDecoder {
public:
    BareDecoder(media::Codec codec, int threads) {
        const AVCodec* decoder =
            avcodec_find_decoder(codec == media::Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        context_ = avcodec_alloc_context3(decoder);
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
        context_->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = threads;
        avcodec_open2(context_, decoder, nullptr);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~BareDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    // One access unit in; true when a picture came out.
    bool decode(const std::vector<uint8_t>& unit) {
        av_new_packet(packet_, int(unit.size()));
        std::copy(unit.begin(), unit.end(), packet_->data);
        const int sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        return sent == 0 && avcodec_receive_frame(context_, frame_) == 0;
    }
    const AVFrame* frame() const { return frame_; }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// Bare decode times, by stream and thread count, for the ratios.
std::map<std::string, Times>& bareTimes() {
    static std::map<std::string, Times> times;
    return times;
}

// One timed pass of the whole stream through a warm bare decoder, from its IDR.
void bareRound(BareDecoder& decoder, const std::vector<std::vector<uint8_t>>& frames, Times& times) {
    for (const std::vector<uint8_t>& unit : frames) {
        const Clock::time_point start = Clock::now();
        decoder.decode(unit);
        times.ms.push_back(elapsedMs(start));
    }
}

Times bareRun(benchmark::State* state, media::Codec codec, const Size& size, int threads) {
    const auto& frames = stream(codec, size);
    BareDecoder decoder(codec, threads);
    for (const std::vector<uint8_t>& unit : frames) {
        decoder.decode(unit);
    }
    Times times;
    if (!state) {
        bareRound(decoder, frames, times);
        return times;
    }
    size_t i = 0;
    const auto one = [&] {
        const Clock::time_point start = Clock::now();
        if (!decoder.decode(frames[i++ % frames.size()])) {
            state->SkipWithError("the bare decoder gave no picture");
        }
        const double ms = elapsedMs(start);
        times.ms.push_back(ms);
        return ms;
    };
    for (auto _ : *state) {
        state->SetIterationTime(one() / 1000.0);
    }
    return times;
}

const Times& bare(media::Codec codec, const Size& size, int threads) {
    const std::string key = keyOf(codec, size) + "/" + std::to_string(threads);
    auto it = bareTimes().find(key);
    if (it == bareTimes().end()) {
        it = bareTimes().emplace(key, bareRun(nullptr, codec, size, threads)).first;
    }
    return it->second;
}

void BM_Bare(benchmark::State& state, media::Codec codec, Size size, int threads) {
    if (!checkStream(state, codec, size)) {
        return;
    }
    Times times = bareRun(&state, codec, size, threads);
    times.report(state);
    bareTimes()[keyOf(codec, size) + "/" + std::to_string(threads)] = times;
}

// The game window: an X window when there is a display, else a registry window.
class BenchWindow {
public:
    BenchWindow(uint32_t width, uint32_t height) {
        if (std::getenv("DISPLAY")) {
            x11_ = std::make_unique<X11TestWindow>(0, 0, width, height);
        }
        if (x11_ && x11_->ok()) {
            handle_ = display::windowHandleFromId(x11_->id());
        } else {
            x11_.reset();
            handle_ = display::createHiddenWindow(width, height);
        }
    }
    ~BenchWindow() {
        if (!x11_) {
            display::destroyWindow(handle_);
        }
    }
    WindowHandle handle() const { return handle_; }

private:
    std::unique_ptr<X11TestWindow> x11_;
    WindowHandle handle_ = nullptr;
};

// The layer's clock for one benchmark: manual, moved a vsync period at a time.
class VsyncSteps {
public:
    VsyncSteps() { common::setTimeSource(clock_); }
    ~VsyncSteps() { common::setTimeSource(nullptr); }
    void next() { clock_->advance(std::chrono::microseconds(gpu::VsyncClock::periodUs())); }

private:
    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
};

bool probed() {
    static const bool ok = orvane::initHardwareEnv();
    return ok;
}

void BM_Path(benchmark::State& state, media::Codec codec, Size size) {
    const auto& frames = stream(codec, size);
    if (!checkStream(state, codec, size)) {
        return;
    }
    const int threads = orvane::decoder::decodeThreads();
    const Times& bareOne = bare(codec, size, 1);
    if (!probed()) {
        state.SkipWithError("no adapter");
        return;
    }
    BenchWindow window(uint32_t(size.width), uint32_t(size.height));
    VsyncSteps vsync;
    orvane::IVideoPresenter::WindowConfiguration configuration;
    configuration.window = window.handle();
    configuration.width = uint32_t(size.width);
    configuration.height = uint32_t(size.height);
    orvane::WindowsPresenter2 presenter(configuration, nullptr);
    if (presenter.initDevice(orvane::VideoDecoderConfiguration{
            uint8_t(codec), uint32_t(size.width), uint32_t(size.height)}) != orvane::ErrorCode::ok) {
        state.SkipWithError("the presenter found no device");
        return;
    }
    BareDecoder bareDecoder(codec, threads);
    for (const std::vector<uint8_t>& unit : frames) {
        bareDecoder.decode(unit);
    }
    Times times;
    Times bareSame;
    // A frame's latency: from its arrival (the push) until its present reached the window. The
    // presents of a round are matched to its rendered frames in order, once the round's work is done.
    Times latency;
    PutTimes puts;
    std::vector<Clock::time_point> arrivals;
    bool matched = true;
    const auto collect = [&] {
        gpu::finishGpuWork();
        const std::vector<Clock::time_point> shown = puts.take();
        if (shown.size() != arrivals.size()) {
            matched = false;
        }
        for (size_t k = 0; k < std::min(shown.size(), arrivals.size()); ++k) {
            latency.ms.push_back(std::chrono::duration<double, std::milli>(shown[k] - arrivals[k]).count());
        }
        arrivals.clear();
    };
    size_t i = 0;
    // One frame through the presenter; its time, or a negative one when nothing was rendered.
    const auto pass = [&] {
        const std::vector<uint8_t>& unit = frames[i++ % frames.size()];
        orvane::IVideoPresenter::EncodedFrame frame;
        frame.frameNumber = i;
        frame.timestamp = int64_t(i) * 16666;
        frame.data = unit.data();
        frame.size = unit.size();
        vsync.next();
        const Clock::time_point start = Clock::now();
        presenter.pushFrame(frame);
        const bool rendered = presenter.routinePass();
        const double ms = elapsedMs(start);
        if (rendered) {
            arrivals.push_back(start);
        }
        return rendered ? ms : -1.0;
    };
    while (i < frames.size()) {
        pass();
    }
    gpu::finishGpuWork();
    puts.take();
    arrivals.clear();
    for (auto _ : state) {
        if (i % frames.size() == 0) {
            // The path's queued work ends before the bare round, which then has the machine alone.
            collect();
            bareRound(bareDecoder, frames, bareSame);
        }
        const double ms = pass();
        if (ms < 0) {
            state.SkipWithError("a pass rendered nothing");
            break;
        }
        times.ms.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    collect();
    if (!matched) {
        state.SkipWithError("the presents did not match the rendered frames");
    }
    times.report(state);
    // Against the bare decode with the decoder's own threads; beside it, against one thread.
    const auto ratio = [&](double path, double bareFigure) { return bareFigure > 0 ? path / bareFigure : 0; };
    state.counters["threads"] = threads;
    state.counters["bare_p50_ms"] = bareSame.percentile(0.5);
    state.counters["bare_p99_ms"] = bareSame.percentile(0.99);
    state.counters["ratio"] = ratio(times.percentile(0.5), bareSame.percentile(0.5));
    state.counters["p99_ratio"] = ratio(times.percentile(0.99), bareSame.percentile(0.99));
    state.counters["ratio_1thread"] = ratio(times.percentile(0.5), bareOne.percentile(0.5));
    state.counters["latency_p50_ms"] = latency.percentile(0.5);
    state.counters["latency_p99_ms"] = latency.percentile(0.99);
    state.counters["load1"] = loadAverage();
    presenter.releaseDevices();
}

// The decoder's transfer: a decoded 4:2:0 picture into an NV12 surface of the aligned size.
void BM_StageTransfer(benchmark::State& state, media::Codec codec, Size size) {
    BareDecoder decoder(codec, 1);
    if (!decoder.decode(stream(codec, size)[0])) {
        state.SkipWithError("no picture");
        return;
    }
    const uint32_t width = orvane::alignedVideoSize(uint32_t(size.width), uint8_t(codec));
    const uint32_t height = orvane::alignedVideoSize(uint32_t(size.height), uint8_t(codec));
    std::vector<uint8_t> lumaBytes(size_t(width) * height), chromaBytes(size_t(width) * height / 2);
    gpu::Plane luma{lumaBytes.data(), width, height, width, 1};
    gpu::Plane chroma{chromaBytes.data(), width / 2, height / 2, width, 2};
    const AVFrame* frame = decoder.frame();
    const uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    Times times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool ok = gpu::transferI420ToNv12(planes, strides, uint32_t(frame->width),
                                                uint32_t(frame->height), luma, chroma);
        const double ms = elapsedMs(start);
        benchmark::DoNotOptimize(ok);
        times.ms.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    times.report(state);
}

std::map<std::string, double>& presentMeans() {
    static std::map<std::string, double> means;
    return means;
}

// The present alone: a swap chain of the picture's size shows its back buffer in the window.
void BM_StagePresent(benchmark::State& state, Size size) {
    if (!probed()) {
        state.SkipWithError("no adapter");
        return;
    }
    BenchWindow window(uint32_t(size.width), uint32_t(size.height));
    VsyncSteps vsync;
    orvane::D3d11Render render;  // for its device
    orvane::RenderConfiguration configuration;
    configuration.window = display::createHiddenWindow(16, 16);
    configuration.width = configuration.videoWidth = 16;
    configuration.height = configuration.videoHeight = 16;
    configuration.codec = 1;
    gpu::DxgiFactory* factory = nullptr;
    gpu::SwapChain* chain = nullptr;
    gpu::SwapChainDesc1 desc;
    desc.width = uint32_t(size.width);
    desc.height = uint32_t(size.height);
    desc.format = gpu::Format::r8g8b8a8Unorm;
    desc.sampleDesc = {1, 0};
    desc.bufferUsage = gpu::kDxgiUsageRenderTargetOutput;
    desc.bufferCount = 2;
    desc.swapEffect = gpu::SwapEffect::flipSequential;
    desc.flags = gpu::kSwapChainFlagFrameLatencyWaitableObject;
    if (!render.init(configuration) || gpu::failed(gpu::DxgiFactory::create(&factory)) ||
        gpu::failed(factory->createSwapChainForHwnd(static_cast<gpu::Device11*>(render.device()),
                                                    window.handle(), &desc, nullptr, nullptr, &chain))) {
        state.SkipWithError("no swap chain");
    } else {
        Times times;
        for (auto _ : state) {
            vsync.next();
            const Clock::time_point start = Clock::now();
            const gpu::HResult hr = chain->present(1, gpu::kPresentDoNotWait);
            gpu::finishGpuWork();
            const double ms = elapsedMs(start);
            if (gpu::failed(hr)) {
                state.SkipWithError("the present failed");
                break;
            }
            times.ms.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
        }
        times.report(state);
        presentMeans()[size.name] = times.mean();
    }
    gpu::safeRelease(chain);
    gpu::safeRelease(factory);
    render.uninit();
    display::destroyWindow(configuration.window);
}

// A renderer's render of one decoded picture, again and again: the conversion and the present.
template <class Render, class Decoder>
void renderStage(benchmark::State& state, Size size, bool d3d11) {
    if (!probed()) {
        state.SkipWithError("no adapter");
        return;
    }
    BenchWindow window(uint32_t(size.width), uint32_t(size.height));
    VsyncSteps vsync;
    orvane::RenderConfiguration configuration;
    configuration.window = window.handle();
    configuration.width = configuration.videoWidth = uint32_t(size.width);
    configuration.height = configuration.videoHeight = uint32_t(size.height);
    configuration.codec = 1;
    auto render = std::make_unique<Render>();
    if (!render->init(configuration)) {
        state.SkipWithError("no renderer");
        return;
    }
    std::unique_ptr<Decoder> decoder;
    if constexpr (std::is_same_v<Decoder, orvane::HardDecoderD3d11Va>) {
        decoder = std::make_unique<Decoder>(render.get());
    } else {
        decoder = std::make_unique<Decoder>(static_cast<gpu::Device9*>(render->device()));
    }
    const int64_t serial = decoder->init(orvane::VideoDecoderConfiguration{1, configuration.videoWidth,
                                                                           configuration.videoHeight})
                               ? decoder->decode(stream(media::Codec::H264, size)[0])
                               : -1;
    orvane::DecodedPicture* picture = serial > 0 ? decoder->frontFrame(serial) : nullptr;
    if (!picture) {
        state.SkipWithError("no decoded picture");
        return;
    }
    Times times;
    for (auto _ : state) {
        vsync.next();
        const Clock::time_point start = Clock::now();
        const bool ok = render->render(picture->surface, picture->width, picture->height, picture->slice);
        gpu::finishGpuWork();
        const double ms = elapsedMs(start);
        if (!ok) {
            state.SkipWithError("the render failed");
            break;
        }
        times.ms.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    times.report(state);
    if (d3d11) {
        auto present = presentMeans().find(size.name);
        state.counters["convert_ms"] = present == presentMeans().end() ? 0 : times.mean() - present->second;
    }
    decoder.reset();
    render.reset();
}

void BM_StageConvert(benchmark::State& state, Size size) {
    renderStage<orvane::D3d11Render, orvane::HardDecoderD3d11Va>(state, size, true);
}

// The Direct3D 9 path: the BT.709 blit and its present.
void BM_StageD3d9(benchmark::State& state, Size size) {
    renderStage<orvane::D3d9Render, orvane::HardDecoderDxva>(state, size, false);
}

void registerAll() {
    const media::Codec codecs[] = {media::Codec::H264, media::Codec::H265};
    const Size sizes[] = {k720p, k1080p};
    for (media::Codec codec : codecs) {
        for (const Size& size : sizes) {
            const std::string key = keyOf(codec, size);
            std::vector<int> threadCounts{orvane::decoder::decodeThreads()};
            if (threadCounts[0] != 1) {
                threadCounts.push_back(1);
            }
            for (int threads : threadCounts) {
                benchmark::RegisterBenchmark(
                    ("BM_Bare/" + key + "/threads:" + std::to_string(threads)).c_str(), BM_Bare, codec, size,
                    threads)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(kFrames);
            }
            benchmark::RegisterBenchmark(("BM_Path/" + key).c_str(), BM_Path, codec, size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kFrames * kRounds);
            benchmark::RegisterBenchmark(("BM_Stage/transfer/" + key).c_str(), BM_StageTransfer, codec, size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kFrames);
        }
    }
    for (const Size& size : sizes) {
        benchmark::RegisterBenchmark((std::string("BM_Stage/present/") + size.name).c_str(), BM_StagePresent,
                                     size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kFrames);
        benchmark::RegisterBenchmark((std::string("BM_Stage/convert/") + size.name).c_str(), BM_StageConvert,
                                     size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kFrames);
        benchmark::RegisterBenchmark((std::string("BM_Stage/d3d9/") + size.name).c_str(), BM_StageD3d9, size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kFrames);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The core's log lines would bury the table.
    common::SlsLogger::setExternalLogger([](int, const char*, size_t) {});
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
