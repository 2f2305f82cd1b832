#pragma once

// What the node received, one record per message, kept in memory and optionally appended to a
// file as JSON lines. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nodesim {

struct Record {
    int64_t tUs = 0;        // the time source's steady microseconds at receipt
    uint64_t conn = 0;      // the connection's id (the engine's id on "/rtc"), 0 for UDP
    std::string kind;       // connection, control, data, game_data, keyframe_request, udp_ping, ping_test,
                            // bandwidth
    int cmd = -1;           // command id of a control or ping packet
    int type = -1;          // data-channel message type
    std::string message;    // the message as protobuf JSON (an object), "{}" when it has none
};

// A JSON string literal of the text.
std::string jsonString(const std::string& text);

// {"t_us":…,"conn":…,"kind":…,"cmd":…,"type":…,"message":{…}}; cmd and type only when set.
std::string jsonLine(const Record& record);

class Recorder {
public:
    // Records at most this many in memory (the oldest go first); the file keeps every one.
    static constexpr size_t kMaxRecords = 100000;

    ~Recorder();
    // Appends to the file from now on. False with a reason when it cannot be opened.
    bool open(const std::string& path, std::string& error);
    void add(Record record);
    std::vector<Record> records() const;
    // Waits until the predicate holds for the records, at most `bound`; the predicate's last value.
    bool waitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                 std::chrono::milliseconds bound) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Record> records_;
    std::FILE* file_ = nullptr;
};

}  // namespace nodesim
