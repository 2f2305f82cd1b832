#pragma once

// Collects the records of the common log stream for the duration of a test.

#include <mutex>
#include <string>
#include <vector>

#include "common/cloud_logger.h"

class CoreLogCapture {
public:
    CoreLogCapture() {
        common::SlsLogger::setExternalLogger([this](int type, const char* text, size_t length) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(std::to_string(type) + " " + std::string(text, length));
        });
    }
    ~CoreLogCapture() { common::SlsLogger::setExternalLogger(nullptr); }

    // A record holding the text, of the given type (any type when -1).
    bool contains(const std::string& text, int type = -1) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string prefix = std::to_string(type) + " ";
        for (const std::string& line : lines_) {
            if ((type < 0 || line.rfind(prefix, 0) == 0) && line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
