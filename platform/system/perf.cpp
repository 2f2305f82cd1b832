/*
 * Answers a few Windows performance counter paths from the proc file system. addCounter maps a
 * path to a kind and hands back its index; collect reads the sources into one sample and keeps the
 * sample before it; the formatted calls then compute from these two without reading files. Memory
 * needs one collect, while processor load and traffic are differences and need two. The test
 * settings are shared under a mutex, but a query's samples have no lock, so threads sharing a
 * query must take turns.
 */
#include "system/perf.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "common/time.h"

namespace sys {

namespace {

struct Seam {
    std::mutex mutex;
    std::string procRoot;
    bool failOpen = false;
    std::vector<std::string> added;
};

Seam& seam() {
    static Seam s;
    return s;
}

std::string procPath(const std::string& name) {
    // The mutex is not recursive, so callers must not hold it already.
    std::lock_guard<std::mutex> lock(seam().mutex);
    return (seam().procRoot.empty() ? std::string("/proc") : seam().procRoot) + "/" + name;
}

enum class Kind { Cpu, Memory, Received, Sent };

// The separate read flags tell a source that could not be read from one whose value is truly zero.
struct Sample {
    bool valid = false;
    int64_t us = 0;
    uint64_t cpuTotal = 0, cpuIdle = 0;
    bool cpuRead = false;
    long availableMB = 0;
    bool memRead = false;
    uint64_t received = 0, sent = 0;
    bool netRead = false;
};

void readCpu(Sample& sample) {
    std::ifstream in(procPath("stat"));
    std::string label;
    // The first line sums up all processors and is labelled exactly "cpu"; single cores have a
    // number added.
    if (!(in >> label) || label != "cpu") {
        return;
    }
    uint64_t value = 0, total = 0, idle = 0;
    // Stops after eight fields because the guest times that follow are already contained in the
    // user and nice times and would count twice.
    for (int i = 0; i < 8 && in >> value; ++i) {
        total += value;
        if (i == 3 || i == 4) {  // idle and iowait
            idle += value;
        }
    }
    sample.cpuTotal = total;
    sample.cpuIdle = idle;
    sample.cpuRead = total > 0;
}

void readMemory(Sample& sample) {
    std::ifstream in(procPath("meminfo"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            // 13 is the length of "MemAvailable:".
            std::istringstream fields(line.substr(13));
            long kb = 0;
            if (fields >> kb) {
                // Whole megabytes, rounded down: 2047 kB gives 1.
                sample.availableMB = kb / 1024;
                sample.memRead = true;
            }
            return;
        }
    }
}

void readNet(Sample& sample) {
    std::ifstream in(procPath("net/dev"));
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        // The heading lines have no colon and are skipped here.
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        // Interface names are padded with spaces on the left, which would defeat the comparison
        // with "lo".
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream fields(line.substr(colon + 1));
        // Eight receive columns come before the transmit columns, so v[0] holds bytes received and
        // v[8] bytes sent.
        uint64_t v[9] = {};
        for (uint64_t& f : v) {
            fields >> f;
        }
        if (!fields) {
            continue;
        }
        // Set before loopback is skipped, so a machine with no other interface reports zero
        // traffic instead of invalid data.
        any = true;
        if (name == "lo") {
            continue;
        }
        sample.received += v[0];
        sample.sent += v[8];
    }
    sample.netRead = any;
}

class ProcPerfQuery final : public PerfQuery {
public:
    PdhStatus addCounter(const std::string& path, int* counter) override {
        {
            std::lock_guard<std::mutex> lock(seam().mutex);
            // Noted before the path is examined, so refused paths appear in the list as well.
            seam().added.push_back(path);
        }
        Kind kind;
        // Refused for the whole object, whichever counter follows, and with a status different
        // from that of an unknown path.
        if (path.rfind("\\Processor Information(", 0) == 0) {
            return kPdhNoObject;
        } else if (path == "\\Processor(_Total)\\% Processor Time") {
            kind = Kind::Cpu;
        } else if (path == "\\Memory\\Available MBytes") {
            kind = Kind::Memory;
        } else if (path == "\\Network Interface(*)\\Bytes Received/sec") {
            kind = Kind::Received;
        } else if (path == "\\Network Interface(*)\\Bytes Sent/sec") {
            kind = Kind::Sent;
        } else {
            return kPdhNoCounter;
        }
        // Kinds are never removed, so an index stays valid for the life of the query. Adding the
        // same path twice gives two indexes.
        kinds_.push_back(kind);
        if (counter) {
            *counter = int(kinds_.size() - 1);
        }
        return kPdhOk;
    }

    PdhStatus collect() override {
        Sample sample;
        // One time stamp serves all the sources; read treats it as microseconds.
        sample.us = common::Timestamp::now(2);
        readCpu(sample);
        readMemory(sample);
        readNet(sample);
        sample.valid = true;
        // The samples shift even if a source failed, so one failed read makes its rates invalid
        // for this collect and the next.
        previous_ = last_;
        last_ = sample;
        // The sample is kept even without counters, so a counter added later can already use it.
        return kinds_.empty() ? kPdhNoData : kPdhOk;
    }

    PdhStatus formattedDouble(int counter, double* value) override {
        double v = 0;
        const PdhStatus status = read(counter, v);
        // On failure the caller's value is left as it was.
        if (status == kPdhOk && value) {
            *value = v;
        }
        return status;
    }

    PdhStatus formattedLong(int counter, long* value) override {
        double v = 0;
        const PdhStatus status = read(counter, v);
        // The conversion drops the fraction: 99.9 becomes 99.
        if (status == kPdhOk && value) {
            *value = long(v);
        }
        return status;
    }

private:
    PdhStatus read(int counter, double& value) const {
        if (counter < 0 || size_t(counter) >= kinds_.size() || !last_.valid) {
            return kPdhInvalidData;
        }
        const Kind kind = kinds_[size_t(counter)];
        if (kind == Kind::Memory) {
            if (!last_.memRead) {
                return kPdhInvalidData;
            }
            value = double(last_.availableMB);
            return kPdhOk;
        }
        if (!previous_.valid) {
            return kPdhInvalidData;
        }
        if (kind == Kind::Cpu) {
            // Equal totals would mean a division by zero, and a smaller total would wrap around in
            // the unsigned subtraction.
            if (!last_.cpuRead || !previous_.cpuRead || last_.cpuTotal <= previous_.cpuTotal) {
                return kPdhInvalidData;
            }
            const double total = double(last_.cpuTotal - previous_.cpuTotal);
            const double idle = double(last_.cpuIdle - previous_.cpuIdle);
            // If the total grew by 400 ticks and idle by 300, the load is 100 * (400 - 300) / 400
            // = 25 percent.
            value = 100.0 * (total - idle) / total;
            return kPdhOk;
        }
        if (!last_.netRead || !previous_.netRead || last_.us <= previous_.us) {
            return kPdhInvalidData;
        }
        const uint64_t now = kind == Kind::Received ? last_.received : last_.sent;
        const uint64_t before = kind == Kind::Received ? previous_.received : previous_.sent;
        // A counter that went back (an interface gone) counts as no traffic.
        const double bytes = now >= before ? double(now - before) : 0.0;
        // Scales to bytes per second: 500000 bytes over 2000000 microseconds give 250000.
        value = bytes * 1e6 / double(last_.us - previous_.us);
        return kPdhOk;
    }

    std::vector<Kind> kinds_;
    Sample previous_, last_;
};

}  // namespace

PdhStatus PerfQuery::open(std::unique_ptr<PerfQuery>* query) {
    {
        std::lock_guard<std::mutex> lock(seam().mutex);
        if (seam().failOpen) {
            return kPdhNoMemory;
        }
    }
    // A null query is accepted: nothing is created and the status is still kPdhOk.
    if (query) {
        *query = std::make_unique<ProcPerfQuery>();
    }
    return kPdhOk;
}

// An empty root means the real proc folder. The root is looked up for each file read, so queries
// already open follow the change at their next collect.
void setProcRootForTest(std::string root) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().procRoot = std::move(root);
}

void failPerfOpenForTest(bool fail) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().failOpen = fail;
}

std::vector<std::string> addedCountersForTest() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().added;
}

// Clears the settings shared by all queries; samples and counters inside an open query remain.
void resetPerfForTest() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().procRoot.clear();
    seam().failOpen = false;
    seam().added.clear();
}

}  // namespace sys
