#pragma once

#include <memory>

#include "api/corvell.h"

namespace spdlog {
class logger;
}

namespace NimbraSDKWrapperSpace {

// Writes the core libraries' lines to corvell.log in the client's log folder. Called on any core
// thread; the logger's sinks are the thread-safe kind.
class NimbraClientLogger : public corvell::IClientLogger {
public:
    NimbraClientLogger();
    ~NimbraClientLogger() override;
    NimbraClientLogger(const NimbraClientLogger&) = delete;
    NimbraClientLogger& operator=(const NimbraClientLogger&) = delete;

    void log(corvell::IClientLogger::Type type, const char* text, int length) override;

private:
    std::shared_ptr<spdlog::logger> logger;
};

}  // namespace NimbraSDKWrapperSpace
