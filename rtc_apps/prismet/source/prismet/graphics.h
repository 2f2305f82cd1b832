#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/window_handle.h"
#include "orvane.h"
#include "prismet/prismet.h"
#include "prismet/prismet_export.h"
#include "prismet/ssim.h"
#include "video/presenter/win32_graphics_checker.h"

namespace diagnose {

// The video engine's functions the self-test calls, each the engine's own unless a test scripts it.
struct EngineFunctions {
    std::function<bool()> initHardwareEnv = &orvane::initHardwareEnv;
    std::function<std::vector<orvane::GpuIdentity>()> getGpuIdentities = &orvane::getGpuIdentities;
    std::function<void(const std::vector<orvane::BadGpu>&)> applyGpuBlackList = &orvane::applyGpuBlackList;
    std::function<int()> checkHardwareEnv = &orvane::checkHardwareEnv;
    std::function<bool()> isH265DecoderSupported = &orvane::isH265DecoderSupported;
    std::function<double(const std::vector<uint8_t>&, const std::vector<uint8_t>&, uint32_t, uint32_t)> getPSNR =
        &GraphicsCompare::getPSNR;
    std::function<std::vector<double>(const std::vector<uint8_t>&, const std::vector<uint8_t>&, uint32_t, uint32_t)>
        getMSSIM = &GraphicsCompare::getMSSIM;
};

// The self-test over the video engine. init prepares the engine's hardware environment and its
// block list; a run decodes the reference stream on a hidden 1920 × 1080 window with the engine's
// renderer and decoder pair, compares every tenth frame with its reference picture and reports one
// code to the observer, on the run worker.
//
// A run is two threads: the run worker (preparation, the watchdog, the report) and the decoding
// worker. What the decoding worker touches is held by the run in shared ownership, so a worker left
// behind after a stall outlives nothing it uses, and it neither compares nor reports once the run
// has given up on it.
class PRISMET_API PrismetImpl : public Prismet {
public:
    using CapabilityFactory = std::function<std::shared_ptr<orvane::IWin32DefaultGraphicsCapbility>()>;
    using Frames = std::vector<std::vector<uint8_t>>;

    explicit PrismetImpl(Observer* observer,
                         CapabilityFactory capabilityFactory = &orvane::IWin32DefaultGraphicsCapbility::create,
                         EngineFunctions engine = {});
    ~PrismetImpl() override;

    uint8_t init() override;
    void startDiagnose() override;
    void stopDiagnose() override;

    // The three pictures, BGRA, the top-left width × height of each file.
    bool loadPngFiles(uint32_t width, uint32_t height, Frames& pictures);
    // The stream's access units, cut by the lengths of its index file.
    bool loadH264Files(uint32_t width, uint32_t height, Frames& frames);
    bool loadH265Files(uint32_t width, uint32_t height, Frames& frames);

    // "sdk_resources" beside the program init found, or in the working folder before any init.
    std::filesystem::path resourceFolder() const;
    const std::string& executablePath() const { return executablePath_; }

    // Makes init (and the loaders at once) take this as the program's path, so that a run reads a
    // fixture folder's "sdk_resources".
    void setProgramPathForTest(const std::string& path);
    // Waits the watchdog has begun during the current or last run (one every 50 ms).
    uint64_t watchdogWaitsForTest() const { return watchdogWaits_.load(); }

private:
    struct Run;

    void runWorker(std::shared_ptr<Run> run);
    bool initDiagnose(Run& run);
    uint8_t diagonoseProc(const std::shared_ptr<Run>& run);
    static void uninitDiagnose(Run& run);
    static void releaseRun(Run& run);
    void report(uint8_t code);
    bool loadPictures(const std::filesystem::path& folder, uint32_t width, uint32_t height, Frames& pictures);
    bool loadFrames(const std::filesystem::path& folder, const char* function, const char* streamSuffix,
                    const char* indexSuffix, uint32_t width, uint32_t height, Frames& frames);

    Observer* observer_;
    std::string executablePath_;
    // The current run: its stop flag, the window, capability object and configuration it made, and
    // the reference folder it read at its start. Each run releases only its own, so a run started
    // from inside the observer's call is left alone by the one that called it.
    std::shared_ptr<Run> run_;
    std::unique_ptr<std::thread> worker_;

    CapabilityFactory capabilityFactory_;
    EngineFunctions engine_;
    std::string programPathForTest_;
    std::atomic<uint64_t> watchdogWaits_{0};
};

}  // namespace diagnose
