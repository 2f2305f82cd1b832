/*
 * Appends each logged line to one list under a mutex and returns copies of it, so a test can read
 * or search while other threads go on logging.
 */
#include "recording_logger.h"

namespace CoreTestSupport {

void RecordingLogger::log(Type type, const char* text, int length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A zero or negative length is kept as an empty text; cast directly, -1 would become a huge
    // size.
    lines_.push_back({type, std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0)});
}

std::vector<RecordingLogger::Line> RecordingLogger::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<RecordingLogger::Line> RecordingLogger::linesContaining(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Line> found;
    for (const Line& line : lines_) {
        if (line.text.find(fragment) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

void RecordingLogger::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

}  // namespace CoreTestSupport
