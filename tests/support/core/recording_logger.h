#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "api/corvell.h"

namespace CoreTestSupport {

// The client's log sink as the core sees it: keeps a copy of exactly `length` bytes of every
// line with its type, from any thread.
class RecordingLogger : public corvell::IClientLogger {
public:
    struct Line {
        Type type;
        std::string text;
    };

    void log(Type type, const char* text, int length) override;

    std::vector<Line> lines() const;
    // The lines whose text contains `fragment`.
    std::vector<Line> linesContaining(const std::string& fragment) const;
    std::size_t count(const std::string& fragment) const { return linesContaining(fragment).size(); }
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace CoreTestSupport
