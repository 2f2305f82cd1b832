/*
 * Turns records into JSON lines and keeps them for readers on other threads. add stamps a record,
 * writes it to the file if one is open, stores it in memory and wakes the waiters, with one mutex
 * guarding both stores so that their order agrees.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>

#include "common/time.h"

namespace nodesim {

namespace {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", unsigned(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string jsonLine(const Record& record) {
    std::string line = "{\"t_us\":" + std::to_string(record.tUs) + ",\"conn\":" + std::to_string(record.conn) +
                       ",\"kind\":";
    appendJsonString(line, record.kind);
    if (record.cmd >= 0) {
        line += ",\"cmd\":" + std::to_string(record.cmd);
    }
    if (record.type >= 0) {
        line += ",\"type\":" + std::to_string(record.type);
    }
    // The message goes in unescaped, so it must already be valid JSON.
    line += ",\"message\":" + (record.message.empty() ? std::string("{}") : record.message) + "}";
    return line;
}

Recorder::~Recorder() {
    if (file_) {
        std::fclose(file_);
    }
}

bool Recorder::open(const std::string& path, std::string& error) {
    // Opened before the old file is closed, so a failed open leaves recording as it was.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
        error = "cannot open the record file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
        std::fclose(file_);
    }
    file_ = file;
    return true;
}

void Recorder::add(Record record) {
    if (record.tUs == 0) {
        record.tUs = common::Timestamp::now(common::Timestamp::kMicroseconds);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
        const std::string line = jsonLine(record) + "\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        // Flushed per line, so another process can follow the file while the node runs.
        std::fflush(file_);
    }
    if (records_.size() >= kMaxRecords) {
        // Drops a tenth at once, 10000 of 100000, so the costly shift of the vector happens once
        // per 10000 adds.
        records_.erase(records_.begin(), records_.begin() + kMaxRecords / 10);
    }
    records_.push_back(std::move(record));
    changed_.notify_all();
}

std::vector<Record> Recorder::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

bool Recorder::waitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                       std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so it must not call back into this recorder, or it
    // would deadlock.
    return changed_.wait_for(lock, bound, [&] { return predicate(records_); });
}

}  // namespace nodesim
