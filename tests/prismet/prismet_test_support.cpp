/*
 * Gives tests control over what the self-test logs, reads, decodes and reports, and lets them
 * follow a run on another thread. Doubles called from a worker keep their state in atomics or
 * under a mutex and signal a condition variable, so a test waits with a bound instead of sleeping.
 * LogCapture and ManualTime install themselves in a global hook and clear it when destroyed, so
 * two of a kind must not overlap. ScriptedDecoder takes the first byte of a unit as its frame
 * index, which is what ProgramFolder::writeStream puts there: the two must change together.
 */
#include "prismet_test_support.h"

#include <libyuv/convert_from_argb.h>
#include <png.h>

#include <cstring>
#include <fstream>

#include "common/cloud_logger.h"

namespace prismet_test {

namespace fs = std::filesystem;

// The predicate runs on the calling thread, over and over, and is tried before the clock is read,
// so one that already holds succeeds even with a bound of zero. The steady clock is not moved by a
// ManualTime.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

namespace {

// "[time][tid][file:line][function] message"
LogCapture::Record parse(int type, const std::string& line) {
    LogCapture::Record record;
    record.type = type;
    // The whole line serves as the message until all four fields are found, so a line of another
    // shape can still be searched; its file and function stay empty.
    record.message = line;
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 4 && at < line.size() && line[at] == '[') {
        // The fourth field ends only at a bracket followed by a space, so a function name may
        // contain "]" itself. "[t][7][graphics.cpp:12][load] ok" gives file "graphics.cpp",
        // function "load" and message "ok".
        const size_t end = line.find(fields.size() == 3 ? "] " : "]", at);
        if (end == std::string::npos) {
            return record;
        }
        fields.push_back(line.substr(at + 1, end - at - 1));
        at = end + (fields.size() == 4 ? 2 : 1);
    }
    if (fields.size() != 4) {
        return record;
    }
    // Cuts at the last colon, so earlier colons in the path survive; without a colon the whole
    // field is the file.
    record.file = fields[2].substr(0, fields[2].rfind(':'));
    record.function = fields[3];
    record.message = line.substr(at);
    return record;
}

}  // namespace

LogCapture::LogCapture() {
    // The callback holds this object's address, which is why the destructor has to take it out
    // again. It may run on whichever thread logs, hence the lock.
    common::SlsLogger::setExternalLogger([this](int type, const char* text, size_t length) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(parse(type, std::string(text, length)));
        }
        arrived_.notify_all();
    });
}

LogCapture::~LogCapture() {
    common::SlsLogger::setExternalLogger(nullptr);
}

// Returns a copy, so that matching can walk the records while other threads go on logging.
std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<LogCapture::Record> LogCapture::matching(const std::string& text, int type) const {
    std::vector<Record> out;
    for (const Record& record : records()) {
        if ((type < 0 || record.type == type) && record.message.find(text) != std::string::npos) {
            out.push_back(record);
        }
    }
    return out;
}

bool LogCapture::waitFor(const std::string& text, size_t wanted) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts in records_ directly: records() would lock the mutex this thread already holds.
    // Records from before the call count too, so call clear() first to wait for new ones.
    return arrived_.wait_for(lock, kPatience, [&] {
        size_t n = 0;
        for (const Record& record : records_) {
            n += record.message.find(text) != std::string::npos ? 1 : 0;
        }
        return n >= wanted;
    });
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

ManualTime::ManualTime() : clock_(std::make_shared<common::ManualClock>()) {
    common::setTimeSource(clock_);
}

ManualTime::~ManualTime() {
    common::setTimeSource(nullptr);
}

std::vector<uint8_t> flatPicture(uint32_t width, uint32_t height, uint8_t b, uint8_t g, uint8_t r) {
    // Widened before multiplying, so the product is not computed in 32 bits.
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = b;
        bgra[i + 1] = g;
        bgra[i + 2] = r;
        bgra[i + 3] = 255;
    }
    return bgra;
}

bool writePng(const fs::path& path, const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    png_image image;
    // libpng wants the structure zeroed before its fields are set. In the call below, a row stride
    // of 0 means that rows follow each other without padding.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> toNv12(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    // A full-size brightness plane is followed by interleaved chroma at half size: 2073600 and
    // 1036800 bytes for 1920 by 1080. Width and height must be even, or the chroma needs more room
    // than this. What libyuv calls ARGB lies in memory as B, G, R, A.
    std::vector<uint8_t> nv12(size_t(width) * height * 3 / 2);
    libyuv::ARGBToNV12(bgra.data(), int(width) * 4, nv12.data(), int(width), nv12.data() + size_t(width) * height,
                       int(width), int(width), int(height));
    return nv12;
}

fs::path shippedResources() {
    return fs::path(NIMBRA_BINARY_DIR) / "bin" / "sdk_resources";
}

ProgramFolder::ProgramFolder() {
    fs::create_directories(resources());
}

// Tests that damage reference files work on these copies, so the build's own files stay as they
// are for the other tests.
void ProgramFolder::copyShipped() {
    for (const fs::directory_entry& entry : fs::directory_iterator(shippedResources())) {
        fs::copy_file(entry.path(), resources() / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

void ProgramFolder::writeFlatPictures() {
    // Written once for the whole run and copied: a flat picture is a few kilobytes of PNG.
    static CoreTestSupport::TempDir* made = [] {
        auto* dir = new CoreTestSupport::TempDir;
        for (int n = 1; n <= 3; ++n) {
            // Green and red are 50, 100 and 150, so the pictures differ clearly in brightness and
            // not just by one step of blue.
            const std::vector<uint8_t> bgra = flatPicture(1920, 1080, uint8_t(n), uint8_t(50 * n), uint8_t(50 * n));
            writePng(dir->path() / ("1920X1080-" + std::to_string(n) + ".png"), bgra, 1920, 1080);
        }
        return dir;
    }();
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "1920X1080-" + std::to_string(n) + ".png";
        fs::copy_file(made->path() / name, file(name), fs::copy_options::overwrite_existing);
    }
}

void ProgramFolder::writeStream(size_t units) {
    std::string stream;
    std::string index;
    for (size_t i = 0; i < units; ++i) {
        // The byte is the unit's number, which ScriptedDecoder::decode reads back as the frame
        // index. It wraps after 256 units, so unit 256 looks like frame 0 again.
        stream += char(i & 0xFF);
        index += "1\n";
    }
    for (const char* codec : {"h264", "h265"}) {
        CoreTestSupport::writeFile(file(std::string("1920X1080.") + codec + ".bin"), stream);
        CoreTestSupport::writeFile(file(std::string("1920X1080.") + codec + ".indexes.bin"), index);
    }
}

int64_t ScriptedDecoder::decode(const std::vector<uint8_t>& bytes) {
    ++decodes_;
    const int64_t index = bytes.empty() ? -1 : bytes[0];
    if (index == blockAt) {
        std::unique_lock<std::mutex> lock(mutex_);
        blocked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        returnedLate_ = true;
    }
    // Tested after the hold, so one frame can be both held and made to fail.
    if (index == failDecodeAt) {
        return -1;
    }
    return index + 1;
}

bool ScriptedDecoder::mapToMemory(int64_t serial, std::vector<uint8_t>& out) {
    // Serials count from 1 and script indexes from 0: frame 9 decodes to serial 10, and mapping
    // serial 10 is checked against failMapAt 9.
    if (serial - 1 == failMapAt) {
        return false;
    }
    out.assign(1, uint8_t(serial));
    return true;
}

void ScriptedDecoder::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    // Wakes all, since decode and waitBlocked wait on the same condition variable for different
    // flags.
    changed_.notify_all();
}

bool ScriptedDecoder::waitBlocked() const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return blocked_; });
}

ScriptedCapability::ScriptedCapability(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    // The counts live in the shared part, so a test can still check them after the run has
    // destroyed this object.
    ++shared_->made;
    ++shared_->alive;
}

ScriptedCapability::~ScriptedCapability() {
    --shared_->alive;
}

int ScriptedCapability::init(const Configuration& configuration) {
    // Its own reference: a run that lets go of this object during the hold fails the test, not the
    // double.
    const std::shared_ptr<Shared> shared = shared_;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->configurations.push_back(configuration);
    }
    // Set after the configuration is stored and the lock released: a test that sees the flag finds
    // the entry and can take the lock while init is still held.
    shared->initEntered = true;
    while (shared->holdInit) {
        std::this_thread::yield();
    }
    return shared->initCode;
}

std::shared_ptr<orvane::VideoDecoder> ScriptedCapability::decoder() {
    if (shared_->noDecoder) {
        return nullptr;
    }
    // Every capability object over one Shared hands out the same decoder, so its script and its
    // counters carry over from one to the next.
    return shared_->decoder;
}

RecordingObserver::~RecordingObserver() {
    // The worker may still be inside onPrismetResult, using the members that are about to be
    // destroyed.
    waitForReturn();
}

void RecordingObserver::onPrismetResult(uint8_t code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
        // Raised under the same lock that adds the code, so a thread that sees the code and then
        // calls waitForReturn waits for this call to end.
        ++inside_;
    }
    if (onResult) {
        // Moved out and cleared before it runs, so the action runs for one result only and may
        // itself set the next one. No lock is held meanwhile, so it can call codes().
        std::function<void()> action = std::move(onResult);
        onResult = nullptr;
        action();
    }
    // Notified under the lock: once the lock is free again the worker has left this object.
    std::lock_guard<std::mutex> lock(mutex_);
    --inside_;
    arrived_.notify_all();
}

bool RecordingObserver::waitForReturn() const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [this] { return inside_ == 0; });
}

std::vector<int> RecordingObserver::codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
}

bool RecordingObserver::waitFor(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, kPatience, [&] { return codes_.size() >= count; });
}

}  // namespace prismet_test
