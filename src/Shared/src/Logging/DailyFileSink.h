#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace Logging {

// Daily log file "<base>_YYYY-MM-DD<ext>", opened for appending and switched at local midnight.
// The number of files kept is counted over the whole folder, not only over consecutive days.
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    DailyFileSink(std::string basePath, std::size_t maxFiles,
                  spdlog::log_clock::time_point now = spdlog::log_clock::now());

    std::string currentFileName();
    static std::string fileNameFor(const std::string& basePath, spdlog::log_clock::time_point tp);
    // Dated files of basePath in its folder, oldest first.
    static std::vector<std::string> datedFiles(const std::string& basePath);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void openFor(spdlog::log_clock::time_point tp);
    void removeOldFiles();

    std::string basePath_;
    std::size_t maxFiles_;
    spdlog::details::file_helper file_;
    spdlog::log_clock::time_point nextRotation_;
};

}  // namespace Logging
