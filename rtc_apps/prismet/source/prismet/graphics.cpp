#include "prismet/graphics.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <optional>

#include "common/time.h"
#include "display/windows.h"
#include "prismet/gpu_blacklist.h"
#include "prismet/log.h"

namespace diagnose {

namespace {

constexpr size_t kMaxPath = 1024;
constexpr uint32_t kVideoWidth = 1920;
constexpr uint32_t kVideoHeight = 1080;
constexpr int64_t kWatchdogTickNs = 50 * 1000000LL;
constexpr uint32_t kStallMs = 3000;
constexpr uint32_t kCompareEvery = 10;
constexpr int kSimilarityThreshold = 76;
// A reference picture past this size is refused before its pixels are read.
constexpr uint32_t kMaxPictureSide = 8192;

constexpr const char* kProcFunction = "diagnose::PrismetImpl::diagonoseProc";

std::string filePrefix(uint32_t width, uint32_t height) {
    return std::to_string(width) + "X" + std::to_string(height);
}

// The top-left width × height of a PNG file as BGRA; false for a file that is missing, broken, not
// a PNG, or smaller than that.
bool readPicture(const std::string& path, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        png_image_free(&image);
        return false;
    }
    if (image.width < width || image.height < height || image.width > kMaxPictureSide ||
        image.height > kMaxPictureSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> whole(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, whole.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    const size_t row = size_t(width) * 4;
    const size_t stride = size_t(image.width) * 4;
    out.resize(row * height);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(out.data() + row * y, whole.data() + stride * y, row);
    }
    return true;
}

// The next unsigned decimal integer of an index file; none at its end or at text that is not one.
// A number past 2^64 - 1 reads as the largest value, which no stream file can hold.
std::optional<uint64_t> readLength(std::istream& in) {
    while (in.peek() != EOF && std::isspace(in.peek())) {
        in.get();
    }
    if (in.peek() == EOF || !std::isdigit(in.peek())) {
        return std::nullopt;
    }
    uint64_t value = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    while (in.peek() != EOF && std::isdigit(in.peek())) {
        const auto digit = uint64_t(in.get() - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

}  // namespace

struct PrismetImpl::Run {
    std::atomic<bool> stop{false};
    // The object is gone: its destructor ran on this run's worker, inside the observer's call.
    std::atomic<bool> destroyed{false};
    std::filesystem::path resources;
    WindowHandle window = nullptr;
    std::shared_ptr<orvane::IWin32DefaultGraphicsCapbility> capability;
    orvane::IWin32DefaultGraphicsCapbility::Configuration configuration;
};

namespace {

// What a run's two workers share. The decoding worker owns a reference, so none of it goes away
// while a worker the run gave up on is still inside a decode call.
struct RunState {
    PrismetImpl::Frames pictures;
    PrismetImpl::Frames frames;
    uint32_t width = 0;
    uint32_t height = 0;
    std::shared_ptr<orvane::IWin32DefaultGraphicsCapbility> capability;
    std::shared_ptr<std::atomic<bool>> stop;
    EngineFunctions engine;

    std::atomic<bool> decoding{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> abandoned{false};
    std::atomic<uint64_t> progress{0};
    // Read by the run worker only after joining the decoding worker.
    uint8_t result = 0;
    std::vector<float> psnr, ssimY, ssimU, ssimV;
    std::promise<void> started;

    std::mutex mutex;
    std::condition_variable changed;

    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }

    // Until the time source reaches the deadline, or sooner when the decoding worker finishes.
    void waitUntil(int64_t deadlineNs) {
        const std::shared_ptr<common::TimeSource> clock = common::timeSource();
        const uint64_t waker = clock->addWaker([this] {
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            int64_t now = clock->nowNs();
            while (!finished && now < deadlineNs) {
                if (clock->manual()) {
                    changed.wait(lock);
                } else {
                    changed.wait_for(lock, std::chrono::nanoseconds(deadlineNs - now));
                }
                now = clock->nowNs();
            }
        }
        clock->removeWaker(waker);
    }
};

// The decoding worker: every frame through the decoder, every tenth one mapped and compared.
void decodeFrames(std::shared_ptr<RunState> run) {
    run->started.set_value();
    const size_t count = run->frames.size();
    for (size_t i = 0; i < count; ++i) {
        if (*run->stop) {
            break;
        }
        run->decoding = true;
        std::shared_ptr<orvane::VideoDecoder> decoder = run->capability->decoder();
        const int64_t number = decoder ? decoder->decode(run->frames[i]) : -1;
        run->decoding = false;
        if (run->abandoned) {
            return;  // the run reported a stall and has ended without this worker
        }
        if (number < 0) {
            PRISMET_LOG_AS(kProcFunction, kLogError, "failed to decode");
            run->result = 4;
            break;
        }
        ++run->progress;
        if ((i + 1) % kCompareEvery != 0) {
            continue;
        }
        std::vector<uint8_t> frame;
        if (!decoder->mapToMemory(number, frame)) {
            PRISMET_LOG_AS(kProcFunction, kLogError, "failed to map frame");
            run->result = 5;
            break;
        }
        if (run->abandoned) {
            return;
        }
        // Three equal runs of frames, one per picture; the frames past the last full run (when the
        // count is not a multiple of 3) belong to the third picture.
        const size_t k = std::min<size_t>(i / (count / 3), run->pictures.size() - 1);
        const std::vector<uint8_t>& picture = run->pictures[k];
        const double psnr = run->engine.getPSNR(picture, frame, run->width, run->height);
        std::vector<double> s = run->engine.getMSSIM(picture, frame, run->width, run->height);
        s.resize(3, 0.0);
        run->psnr.push_back(float(psnr));
        run->ssimY.push_back(float(s[2]));
        run->ssimU.push_back(float(s[1]));
        run->ssimV.push_back(float(s[0]));
        PRISMET_LOG_AS(kProcFunction, kLogInfo, "psnr: %.2f, ssim[R(Y):%.2F, G(U):%.2f, B(V):%.2f]", psnr, s[2], s[1],
                       s[0]);
    }
    run->finish();
}

float smallest(const std::vector<float>& values) {
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

PrismetImpl::PrismetImpl(Observer* observer, CapabilityFactory capabilityFactory, EngineFunctions engine)
    : observer_(observer),
      run_(std::make_shared<Run>()),
      capabilityFactory_(std::move(capabilityFactory)),
      engine_(std::move(engine)) {
    PRISMET_LOG(kLogInfo, "%s", "diagnose::PrismetImpl::PrismetImpl");
}

PrismetImpl::~PrismetImpl() {
    PRISMET_LOG(kLogInfo, "%s", "diagnose::PrismetImpl::~PrismetImpl");
    // Inside the observer's call on the run worker (it dropped the last reference), stopDiagnose
    // detaches the worker, which then releases its run's window and pair without this object.
    if (worker_ && worker_->get_id() == std::this_thread::get_id()) {
        run_->destroyed = true;
    }
    stopDiagnose();
}

uint8_t PrismetImpl::init() {
    PRISMET_LOG(kLogTrace, "%s", "diagnose::PrismetImpl::init");
    if (!programPathForTest_.empty()) {
        executablePath_ = programPathForTest_;
    } else {
        char path[kMaxPath] = {};
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        executablePath_ = length > 0 ? std::string(path, size_t(length)) : std::string();
    }
    if (!engine_.initHardwareEnv()) {
        return 1;
    }
    engine_.applyGpuBlackList(filterGpuBlackList(engine_.getGpuIdentities()));
    switch (engine_.checkHardwareEnv()) {
        case 0:
            return 0;
        case 2:
            return 8;
        case 3:
            return 9;
        default:
            return 1;
    }
}

void PrismetImpl::startDiagnose() {
    PRISMET_LOG(kLogInfo, "call %s", "diagnose::PrismetImpl::startDiagnose");
    stopDiagnose();
    // Each run has its own state: a worker detached from an earlier run keeps the one it had. The
    // paths are taken here, so an init during the run does not change what it reads.
    run_ = std::make_shared<Run>();
    run_->resources = resourceFolder();
    std::shared_ptr<Run> run = run_;
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    // The run may end in the observer dropping the last reference, whose destructor reads worker_:
    // the worker starts once worker_ holds it.
    auto assigned = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = assigned->get_future().share();
    worker_ = std::make_unique<std::thread>([this, run, started, held] {
        held.wait();
        PRISMET_LOG_AS("diagnose::PrismetImpl::startDiagnose", kLogInfo, "start diagnose...");
        started->set_value();
        runWorker(run);
    });
    assigned->set_value();
    running.wait();
}

// After the report nothing of this object is touched: the observer may have dropped the last
// reference, or started the next run, which then owns the object's state.
void PrismetImpl::runWorker(std::shared_ptr<Run> run) {
    if (!initDiagnose(*run)) {
        report(1);
        releaseRun(*run);
        return;
    }
    const uint8_t code = diagonoseProc(run);
    PRISMET_LOG_AS("diagnose::PrismetImpl::startDiagnose", kLogInfo, "diagnose finished, ret:%u", unsigned(code));
    report(run->stop ? 7 : code);
    if (run->destroyed) {
        releaseRun(*run);
    } else {
        uninitDiagnose(*run);
    }
}

void PrismetImpl::report(uint8_t code) {
    if (observer_ != nullptr) {
        observer_->onPrismetResult(code);
    }
}

void PrismetImpl::stopDiagnose() {
    run_->stop = true;
    PRISMET_LOG(kLogTrace, "enter %s", "diagnose::PrismetImpl::stopDiagnose");
    if (worker_ && worker_->joinable()) {
        // Called by the observer on the run worker itself: joining would wait for ever.
        if (worker_->get_id() == std::this_thread::get_id()) {
            worker_->detach();
        } else {
            worker_->join();
        }
    }
    worker_.reset();
    PRISMET_LOG(kLogTrace, "exit %s", "diagnose::PrismetImpl::stopDiagnose");
}

bool PrismetImpl::initDiagnose(Run& run) {
    PRISMET_LOG(kLogTrace, "%s", "diagnose::PrismetImpl::initDiagnose");
    const uint8_t codec = engine_.isH265DecoderSupported() ? 2 : 1;
    run.window = display::createHiddenWindow(kVideoWidth, kVideoHeight);
    run.capability = capabilityFactory_ ? capabilityFactory_() : nullptr;
    run.configuration = orvane::IWin32DefaultGraphicsCapbility::Configuration{};
    run.configuration.window = run.window;
    run.configuration.renderWidth = kVideoWidth;
    run.configuration.renderHeight = kVideoHeight;
    run.configuration.videoWidth = kVideoWidth;
    run.configuration.videoHeight = kVideoHeight;
    run.configuration.codec = codec;
    if (!run.capability || run.capability->init(run.configuration) != 0) {
        return false;
    }
    return run.capability->decoder() != nullptr;
}

uint8_t PrismetImpl::diagonoseProc(const std::shared_ptr<Run>& owner) {
    auto run = std::make_shared<RunState>();
    const orvane::IWin32DefaultGraphicsCapbility::Configuration& configuration = owner->configuration;
    run->width = configuration.videoWidth;
    run->height = configuration.videoHeight;
    if (!loadPictures(owner->resources, run->width, run->height, run->pictures)) {
        PRISMET_LOG(kLogError, "failed to load png files");
        return 2;
    }
    const bool h264 = configuration.codec == 1;
    const bool loaded =
        h264 ? loadFrames(owner->resources, "diagnose::PrismetImpl::loadH264Files", ".h264.bin", ".h264.indexes.bin",
                          run->width, run->height, run->frames)
             : loadFrames(owner->resources, "diagnose::PrismetImpl::loadH265Files", ".h265.bin", ".h265.indexes.bin",
                          run->width, run->height, run->frames);
    if (!loaded) {
        PRISMET_LOG(kLogError, h264 ? "failed to load h264 files" : "failed to load h265 files");
        return 2;
    }
    if (run->frames.empty()) {
        return 2;
    }
    run->capability = owner->capability;
    run->stop = std::shared_ptr<std::atomic<bool>>(owner, &owner->stop);
    run->engine = engine_;
    std::future<void> started = run->started.get_future();

    const std::shared_ptr<common::TimeSource> clock = common::timeSource();
    // The first wait counts from before the decoding worker starts, so a decode that blocks at
    // once is a stall from that moment on.
    int64_t waitBegan = clock->nowNs();
    std::thread decoding(decodeFrames, run);
    started.wait();

    uint64_t remembered = 0;
    uint32_t stallMs = 0;
    while (!run->finished) {
        ++watchdogWaits_;
        run->waitUntil(waitBegan + kWatchdogTickNs);
        waitBegan = clock->nowNs();
        const uint64_t progress = run->progress;
        if (!run->finished && progress == remembered && run->decoding) {
            stallMs += 50;
            if (stallMs >= kStallMs) {
                run->abandoned = true;
                decoding.detach();
                return 3;
            }
        } else {
            remembered = progress;
            stallMs = 0;
        }
    }
    decoding.join();
    if (run->result != 0) {
        return run->result;
    }
    if (run->psnr.empty() || run->ssimY.empty() || run->ssimU.empty() || run->ssimV.empty()) {
        PRISMET_LOG(kLogTrace, "EXIT %s", "diagnose::PrismetImpl::diagonoseProc");
        return 0;
    }
    const float psnr = smallest(run->psnr);
    const float y = smallest(run->ssimY);
    const float u = smallest(run->ssimU);
    const float v = smallest(run->ssimV);
    for (float similarity : {y, u, v}) {
        if (int(similarity * 100.0f) < kSimilarityThreshold) {
            PRISMET_LOG(kLogInfo, "psnr: %.2f, ssim[R:%.2F, G:%.2f, B:%.2f]", psnr, y, u, v);
            return 6;
        }
    }
    PRISMET_LOG(kLogTrace, "EXIT %s", "diagnose::PrismetImpl::diagonoseProc");
    return 0;
}

void PrismetImpl::uninitDiagnose(Run& run) {
    PRISMET_LOG_AS("diagnose::PrismetImpl::uninitDiagnose", kLogTrace, "%s", "diagnose::PrismetImpl::uninitDiagnose");
    releaseRun(run);
}

void PrismetImpl::releaseRun(Run& run) {
    run.capability.reset();
    if (run.window != nullptr) {
        display::destroyWindow(run.window);
        run.window = nullptr;
    }
}

std::filesystem::path PrismetImpl::resourceFolder() const {
    if (executablePath_.empty()) {
        return "sdk_resources";
    }
    return std::filesystem::path(executablePath_).parent_path() / "sdk_resources";
}

void PrismetImpl::setProgramPathForTest(const std::string& path) {
    programPathForTest_ = path;
    executablePath_ = path;
}

bool PrismetImpl::loadPngFiles(uint32_t width, uint32_t height, Frames& pictures) {
    return loadPictures(resourceFolder(), width, height, pictures);
}

bool PrismetImpl::loadPictures(const std::filesystem::path& folder, uint32_t width, uint32_t height,
                               Frames& pictures) {
    for (int n = 1; n <= 3; ++n) {
        const std::string path = (folder / (filePrefix(width, height) + "-" + std::to_string(n) + ".png")).string();
        std::vector<uint8_t> picture;
        if (!readPicture(path, width, height, picture)) {
            PRISMET_LOG_AS("diagnose::PrismetImpl::loadPngFiles", kLogError, "failed to load image:%s", path.c_str());
            return false;
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}

bool PrismetImpl::loadH264Files(uint32_t width, uint32_t height, Frames& frames) {
    return loadFrames(resourceFolder(), "diagnose::PrismetImpl::loadH264Files", ".h264.bin", ".h264.indexes.bin",
                      width, height, frames);
}

bool PrismetImpl::loadH265Files(uint32_t width, uint32_t height, Frames& frames) {
    return loadFrames(resourceFolder(), "diagnose::PrismetImpl::loadH265Files", ".h265.bin", ".h265.indexes.bin",
                      width, height, frames);
}

bool PrismetImpl::loadFrames(const std::filesystem::path& folder, const char* function, const char* streamSuffix,
                             const char* indexSuffix, uint32_t width, uint32_t height, Frames& frames) {
    const std::string prefix = filePrefix(width, height);
    std::ifstream stream(folder / (prefix + streamSuffix), std::ios::binary);
    std::ifstream index(folder / (prefix + indexSuffix));
    if (!stream || !index) {
        return false;
    }
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (end < 0 || !stream) {
        return false;
    }
    const auto size = uint64_t(end);
    uint64_t offset = 0;
    size_t loaded = 0;
    for (;;) {
        const std::optional<uint64_t> length = readLength(index);
        if (!length) {
            return loaded > 0;
        }
        // Checked against the file before anything is allocated for it.
        if (*length == 0 || *length > size - offset) {
            PRISMET_LOG_AS(function, kLogError, "unknown error");
            return false;
        }
        std::vector<uint8_t> unit(*length);
        stream.read(reinterpret_cast<char*>(unit.data()), std::streamsize(unit.size()));
        if (uint64_t(stream.gcount()) != *length) {
            PRISMET_LOG_AS(function, kLogError, "unknown error");
            return false;
        }
        offset += *length;
        frames.push_back(std::move(unit));
        ++loaded;
    }
}

}  // namespace diagnose
