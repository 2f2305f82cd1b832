#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/common_export.h"

namespace common {

struct SlsLogConfig {
    std::string stsTokenUrl;
    std::string project;
    std::string logstore;
    std::string endpoint;
    std::string topic;
    // When set, every record is also appended to this file as one JSON object a line.
    std::string localFile;
};

// One cloud-log record as kept in memory.
struct SlsRecord {
    std::string kind;     // "action", "tag", "tags_cleared", "session_enter", "session_leave"
    int type = 0;         // action records: 1 milestone, 3 failure
    std::string text;     // action text, tag key, or session name
    std::string value;    // tag value
    std::string session;  // innermost open session at the time of the record
    std::map<std::string, std::string> tags;  // action records: the tags at the time
    std::string time;
};

// The cloud log. Nothing is uploaded and no socket is opened: records stay in memory, bounded
// to the newest kMaxRecords, and go to the local file when the configuration names one.
class COMMON_API SlsLogger {
public:
    static constexpr size_t kMaxRecords = 2000;

    // 0 when started; -1 when the local file cannot be opened (records then stay in memory).
    static int startAliSlsLog(const SlsLogConfig& config);
    // Undoes a start: the configuration is forgotten and the local file closed. Records made
    // afterwards stay in memory only.
    static void stopAliSlsLog();
    static void addSlsLogTag(const std::string& key, const std::string& value);
    static void clearSlsLogTag();
    static void postActionLog(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The hook every LogStream record goes through; an empty function removes it.
    static void setExternalLogger(std::function<void(int, const char*, size_t)> logger);
    // The same for the record types whose bit (1 << type) is set; the others are not formatted.
    static void setExternalLogger(std::function<void(int, const char*, size_t)> logger, uint32_t typeMask);
    static void setUtcTime(bool utc);
    static void enterLogSession(const std::string& name);
    // Leaves the innermost open session; nothing happens when none is open.
    static void leaveLogSession();

    static std::vector<SlsRecord> recordsForTest();
    static std::map<std::string, std::string> tagsForTest();
    static std::vector<std::string> sessionsForTest();
    // Back to the state of a fresh process (no tags, sessions, records, file or logger).
    static void resetForTest();
};

}  // namespace common
