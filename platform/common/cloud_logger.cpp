/*
 * Keeps a process-wide event log in one locked state object. A recording call takes the lock,
 * changes the tags or sessions where it has to, fills in a record and passes it to keep(), which
 * adds the time and the innermost session, writes a JSON line when a file is open and stores the
 * record in a bounded queue. The external logger is a separate path: setting it only forwards to
 * the hook that LogStream feeds, and the records made here do not go through it.
 */
#include "common/cloud_logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>

#include <json/json.h>

#include "common/log_sink.h"

namespace common {

namespace {

struct CloudLog {
    std::mutex mutex;
    SlsLogConfig config;
    std::map<std::string, std::string> tags;
    std::vector<std::string> sessions;
    std::deque<SlsRecord> records;
    std::ofstream file;
    bool utc = false;
};

CloudLog& cloudLog() {
    static CloudLog log;
    return log;
}

std::string jsonLine(const SlsRecord& record) {
    Json::Value value(Json::objectValue);
    value["time"] = record.time;
    value["kind"] = record.kind;
    if (record.kind == "action") {
        value["type"] = record.type;
    }
    value["text"] = record.text;
    if (record.kind == "tag") {
        value["value"] = record.value;
    }
    value["session"] = record.session;
    if (!record.tags.empty()) {
        Json::Value tags(Json::objectValue);
        for (const auto& [key, tagValue] : record.tags) {
            tags[key] = tagValue;
        }
        value["tags"] = tags;
    }
    Json::StreamWriterBuilder builder;
    // An empty indentation keeps the object on one line, and line breaks inside strings are
    // written as escapes, so one record stays one line of the file.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// Caller holds the lock.
void keep(CloudLog& log, SlsRecord record) {
    record.time = detail::wallClockText(log.utc);
    record.session = log.sessions.empty() ? std::string() : log.sessions.back();
    if (log.file.is_open()) {
        // Comes before the push below, which moves the record away. The flush hands each line to
        // the system at once, so a later crash of the process does not lose it.
        log.file << jsonLine(record) << '\n';
        log.file.flush();
    }
    log.records.push_back(std::move(record));
    // With 2000 records held, the next one pushes out the oldest. Lines already in the file are
    // not touched.
    while (log.records.size() > SlsLogger::kMaxRecords) {
        log.records.pop_front();
    }
}

}  // namespace

int SlsLogger::startAliSlsLog(const SlsLogConfig& config) {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    // Stored even when the file then fails to open. A second start replaces the configuration and
    // closes the earlier file, while records, tags and sessions carry over.
    log.config = config;
    if (log.file.is_open()) {
        log.file.close();
    }
    if (config.localFile.empty()) {
        return 0;
    }
    log.file.open(config.localFile, std::ios::out | std::ios::app);
    return log.file.is_open() ? 0 : -1;
}

void SlsLogger::stopAliSlsLog() {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.config = SlsLogConfig();
    if (log.file.is_open()) {
        log.file.close();
    }
}

void SlsLogger::addSlsLogTag(const std::string& key, const std::string& value) {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.tags[key] = value;
    SlsRecord record;
    record.kind = "tag";
    record.text = key;
    record.value = value;
    keep(log, std::move(record));
}

void SlsLogger::clearSlsLogTag() {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.tags.clear();
    SlsRecord record;
    record.kind = "tags_cleared";
    keep(log, std::move(record));
}

// Formats before taking the lock, so a long text does not hold up other threads. A null format or
// a formatting error gives an empty text, and the record is still kept.
void SlsLogger::postActionLog(int type, const char* format, ...) {
    std::string text;
    if (format) {
        va_list args;
        va_start(args, format);
        va_list copy;
        // Measuring the length uses up an argument list, so it runs on a copy and leaves args for
        // the real formatting.
        va_copy(copy, args);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            // A text of 70000 bytes is cut to 65536. The size passed below is one larger because
            // vsnprintf counts the terminator, which lands on the string's own.
            text.resize(std::min<size_t>(size_t(n), 64 * 1024));
            std::vsnprintf(text.data(), text.size() + 1, format, args);
        }
        va_end(args);
    }
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    SlsRecord record;
    record.kind = "action";
    record.type = type;
    record.text = std::move(text);
    // A snapshot: later tag changes do not alter records already made.
    record.tags = log.tags;
    keep(log, std::move(record));
}

void SlsLogger::setExternalLogger(std::function<void(int, const char*, size_t)> logger) {
    detail::setExternalLogger(std::move(logger));
}

void SlsLogger::setExternalLogger(std::function<void(int, const char*, size_t)> logger, uint32_t typeMask) {
    detail::setExternalLogger(std::move(logger), typeMask);
}

// Changes the time of later records only. The time field of LogStream has its own switch in Alog.
void SlsLogger::setUtcTime(bool utc) {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.utc = utc;
}

void SlsLogger::enterLogSession(const std::string& name) {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.sessions.push_back(name);
    SlsRecord record;
    record.kind = "session_enter";
    record.text = name;
    keep(log, std::move(record));
}

void SlsLogger::leaveLogSession() {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.sessions.empty()) {
        return;
    }
    SlsRecord record;
    record.kind = "session_leave";
    record.text = log.sessions.back();
    // Recorded before the pop, so the record carries the session being left: with "a" and "b"
    // open, both its text and its session are "b".
    keep(log, std::move(record));
    log.sessions.pop_back();
}

std::vector<SlsRecord> SlsLogger::recordsForTest() {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return {log.records.begin(), log.records.end()};
}

std::map<std::string, std::string> SlsLogger::tagsForTest() {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.tags;
}

std::vector<std::string> SlsLogger::sessionsForTest() {
    CloudLog& log = cloudLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.sessions;
}

void SlsLogger::resetForTest() {
    {
        CloudLog& log = cloudLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.config = SlsLogConfig();
        log.tags.clear();
        log.sessions.clear();
        log.records.clear();
        if (log.file.is_open()) {
            log.file.close();
        }
        log.utc = false;
    }
    // Done after the block has released the log's lock, so that lock and the hook's are not held
    // together.
    detail::setExternalLogger(nullptr);
}

}  // namespace common
