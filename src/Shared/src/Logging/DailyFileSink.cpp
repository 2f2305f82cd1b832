/*
 * Writes log lines to a file named after the local date and deletes the oldest files beyond a
 * limit. The rotation check runs when a message arrives, using the message's own time, so a quiet
 * night creates no file. Opening a file sets the next rotation time and then prunes. The writing
 * and flushing hooks run with the base sink's mutex already held.
 */
#include "DailyFileSink.h"

#include <spdlog/details/os.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <tuple>

namespace Logging {

namespace fs = std::filesystem;

namespace {

std::tm localTime(spdlog::log_clock::time_point tp) {
    return spdlog::details::os::localtime(spdlog::log_clock::to_time_t(tp));
}

spdlog::log_clock::time_point nextMidnight(spdlog::log_clock::time_point tp) {
    std::tm date = localTime(tp);
    date.tm_hour = 0;
    date.tm_min = 0;
    date.tm_sec = 0;
    // mktime normalises the overflow, so 31 January becomes day 32 and then 1 February. The -1
    // below makes it work out daylight saving for the new date.
    date.tm_mday += 1;
    date.tm_isdst = -1;
    return spdlog::log_clock::from_time_t(std::mktime(&date));
}

// Makes a file name match literally: "my.app" becomes "my\.app", so the dot does not match other
// characters.
std::string escapeRegex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

DailyFileSink::DailyFileSink(std::string basePath, std::size_t maxFiles, spdlog::log_clock::time_point now)
    : basePath_(std::move(basePath)), maxFiles_(maxFiles) {
    openFor(now);
}

// "logs/app.log" on 5 March 2024 gives "logs/app_2024-03-05.log".
std::string DailyFileSink::fileNameFor(const std::string& basePath, spdlog::log_clock::time_point tp) {
    auto [stem, ext] = spdlog::details::file_helper::split_by_extension(basePath);
    const std::tm date = localTime(tp);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return stem + stamp + ext;
}

std::vector<std::string> DailyFileSink::datedFiles(const std::string& basePath) {
    auto [stem, ext] = spdlog::details::file_helper::split_by_extension(basePath);
    const fs::path stemPath(stem);
    const fs::path folder = stemPath.has_parent_path() ? stemPath.parent_path() : fs::path(".");
    const std::regex pattern(escapeRegex(stemPath.filename().string()) + R"(_\d{4}-\d{2}-\d{2})" +
                             escapeRegex(ext));
    std::vector<std::string> found;
    std::error_code ec;
    // A folder that cannot be read sets ec and yields an empty list instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && std::regex_match(name, pattern)) {
            found.push_back(it->path().string());
        }
    }
    // The dated names sort by date.
    std::sort(found.begin(), found.end());
    return found;
}

std::string DailyFileSink::currentFileName() {
    // The mutex is not recursive, so code already running under it, such as removeOldFiles, reads
    // file_ directly.
    std::lock_guard<std::mutex> lock(mutex_);
    return file_.filename();
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (msg.time >= nextRotation_) {
        openFor(msg.time);
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_.write(formatted);
}

void DailyFileSink::flush_() { file_.flush(); }

void DailyFileSink::openFor(spdlog::log_clock::time_point tp) {
    // Passing false appends instead of truncating. If opening throws, nextRotation_ keeps its old
    // value and the next message tries again.
    file_.open(fileNameFor(basePath_, tp), false);
    nextRotation_ = nextMidnight(tp);
    removeOldFiles();
}

void DailyFileSink::removeOldFiles() {
    if (maxFiles_ == 0) {
        return;
    }
    std::vector<std::string> files = datedFiles(basePath_);
    const std::string current = file_.filename();
    std::error_code ec;
    // With 32 files and a limit of 30, indexes 0 and 1 go. Adding instead of subtracting avoids
    // unsigned wrap-around when there are fewer files than the limit.
    for (std::size_t i = 0; i + maxFiles_ < files.size(); ++i) {
        if (files[i] != current) {
            fs::remove(files[i], ec);
        }
    }
}

}  // namespace Logging
