#pragma once

// Doubles and fixtures of the self-test's tests: log records, a manual clock, reference folders,
// a scripted renderer-and-decoder pair and a recording observer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/time.h"
#include "prismet/graphics.h"
#include "prismet/prismet.h"
#include "temp_dir.h"

namespace prismet_test {

// What a bounded wait in these tests gives a worker, even on a loaded machine with sanitizers.
constexpr std::chrono::seconds kPatience{120};

// Waits until the predicate holds; false after the bound.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds bound = kPatience);

// The records of common's log stream while it lives.
class LogCapture {
public:
    struct Record {
        int type = 0;
        std::string file;  // the source unit, "graphics.cpp"
        std::string function;
        std::string message;
    };

    LogCapture();
    ~LogCapture();

    std::vector<Record> records() const;
    // Records whose message contains text, of the type unless it is -1.
    std::vector<Record> matching(const std::string& text, int type = -1) const;
    size_t count(const std::string& text, int type = -1) const { return matching(text, type).size(); }
    bool waitFor(const std::string& text, size_t count = 1) const;
    void clear();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Record> records_;
};

// A manual clock installed for the life of the object.
class ManualTime {
public:
    ManualTime();
    ~ManualTime();
    void advanceMs(int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }

private:
    std::shared_ptr<common::ManualClock> clock_;
};

// BGRA pictures and PNG files of them.
std::vector<uint8_t> flatPicture(uint32_t width, uint32_t height, uint8_t b, uint8_t g, uint8_t r);
bool writePng(const std::filesystem::path& path, const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height);
// NV12 of a BGRA picture, through libyuv's BT.601 conversion.
std::vector<uint8_t> toNv12(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height);

// The folder build/bin/sdk_resources the build writes.
std::filesystem::path shippedResources();

// A program folder of its own: "<root>/program" is the program's path, "<root>/sdk_resources" its
// reference folder.
class ProgramFolder {
public:
    ProgramFolder();
    std::string programPath() const { return (dir_.path() / "program").string(); }
    std::filesystem::path resources() const { return dir_.path() / "sdk_resources"; }
    std::filesystem::path file(const std::string& name) const { return resources() / name; }
    // The shipped files, copied.
    void copyShipped();
    // Three flat 1920 × 1080 pictures, whose blue channel is 1, 2 and 3.
    void writeFlatPictures();
    // A stream of that many one-byte access units, under both codecs' names.
    void writeStream(size_t units);

private:
    CoreTestSupport::TempDir dir_;
};

// The decoder of the scripted pair. Frame i (from 0) decodes to picture number i + 1 unless the
// script says otherwise; a mapped frame is a small buffer naming its picture number.
class ScriptedDecoder : public orvane::VideoDecoder {
public:
    bool init(const orvane::VideoDecoderConfiguration&) override { return true; }
    const orvane::VideoDecoderConfiguration* configuration() override { return nullptr; }
    int64_t decode(const std::vector<uint8_t>& bytes) override;
    bool mapToMemory(int64_t serial, std::vector<uint8_t>& out) override;
    orvane::DecodedPicture* frontFrame(int64_t) override { return nullptr; }
    void popFrame(int64_t) override {}
    uint64_t frameCapacity() override { return 0; }

    // The frame index whose decode gives -1, or whose mapping fails; -1 for none.
    std::atomic<int64_t> failDecodeAt{-1};
    std::atomic<int64_t> failMapAt{-1};
    // The frame index whose decode waits until release() (each time it comes to it).
    std::atomic<int64_t> blockAt{-1};

    void release();
    // Blocks until a decode waits at blockAt.
    bool waitBlocked() const;
    size_t decodes() const { return decodes_.load(); }
    bool returnedLate() const { return returnedLate_.load(); }

private:
    std::atomic<size_t> decodes_{0};
    std::atomic<bool> returnedLate_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool blocked_ = false;
    bool released_ = false;
};

// The capability object's double: init answers the script, decoder() the scripted decoder.
class ScriptedCapability : public orvane::IWin32DefaultGraphicsCapbility {
public:
    struct Shared {
        std::atomic<int> initCode{0};
        std::atomic<bool> noDecoder{false};
        // init waits until this is cleared.
        std::atomic<bool> holdInit{false};
        std::atomic<bool> initEntered{false};
        std::atomic<int> made{0};
        std::atomic<int> alive{0};
        std::mutex mutex;
        std::vector<orvane::IWin32DefaultGraphicsCapbility::Configuration> configurations;
        std::shared_ptr<ScriptedDecoder> decoder = std::make_shared<ScriptedDecoder>();
    };

    explicit ScriptedCapability(std::shared_ptr<Shared> shared);
    ~ScriptedCapability() override;
    int init(const Configuration& configuration) override;
    std::shared_ptr<orvane::D3dRender> render() override { return nullptr; }
    std::shared_ptr<orvane::VideoDecoder> decoder() override;

private:
    std::shared_ptr<Shared> shared_;
};

// Records every result.
class RecordingObserver : public diagnose::Observer {
public:
    RecordingObserver() = default;
    // Waits for a call still running on the run worker.
    ~RecordingObserver();
    void onPrismetResult(uint8_t code) override;
    std::vector<int> codes() const;
    bool waitFor(size_t count) const;
    // Until no result call is running (bounded; false on the bound).
    bool waitForReturn() const;
    // Runs inside the next result, on the run worker.
    std::function<void()> onResult;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<int> codes_;
    int inside_ = 0;  // result calls running
};

}  // namespace prismet_test
