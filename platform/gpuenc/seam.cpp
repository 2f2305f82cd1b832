/*
 * Holds the process-wide state through which the encoding runtimes are steered and observed. One
 * side sets failures, scripted results, versions and switches; the runtimes ask for them during a
 * call and note back what they were given, such as calls, settings, regions and object counts.
 * Everything lives in one State behind one mutex, and results are returned as copies, so they do
 * not change after they are read. The mutex is not recursive, so a function here must not call
 * another one while holding it.
 */
#include "gpuenc/seam.h"

#include <deque>
#include <map>
#include <mutex>

#include "gpuenc/nvenc_api.h"

namespace gpuenc::seam {

namespace {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    // Lasting results by function name, used for every call until removed. Runtimes build the name
    // themselves, for example "qcs:" followed by the entry.
    std::map<std::string, int> failures;
    // Results used up one per call, ahead of those in failures.
    std::map<std::string, std::deque<int>> scripts;
    std::map<std::string, int> loads;
    std::map<std::string, int> frees;
    uint32_t maxVersion = nvenc::kRequiredMaxVersion;
    bool neverComplete = false;
    bool withoutData = false;
    int runtimeObjects = 0;
    // Tells whether nvencParams and nvencConfig hold settings noted since the last reset.
    bool haveNvenc = false;
    nvenc::NV_ENC_INITIALIZE_PARAMS nvencParams;
    nvenc::NV_ENC_CONFIG nvencConfig;
    QpMap qpMap;
    CoreSettings coreSettings;
    uint32_t qcsMajor = 0;
    uint16_t qcsMinor = 54;
    uint16_t qcsPatch = 0;
    int qcsObjects = 0;
    std::vector<uint8_t> qcsRecord;
    std::vector<QcsRegion> qcsRegions;
    int qcsIdrs = 0;
};

State& state() {
    // Built on the first call, so load hooks can use it however early they run.
    static State* s = new State;  // outlives the runtime libraries' unload hooks
    return *s;
}

}  // namespace

// Restores the defaults between uses. The load and free counts and both object counts are kept,
// because libraries and objects that are still alive will be counted down later; zeroing them here
// would drive the counts negative.
void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.failures.clear();
    s.scripts.clear();
    s.maxVersion = nvenc::kRequiredMaxVersion;
    s.neverComplete = false;
    s.withoutData = false;
    // The stored parameters are left as they are; clearing the flag is what marks them as out of
    // date.
    s.haveNvenc = false;
    s.qpMap = QpMap{};
    s.coreSettings = CoreSettings{};
    s.qcsMajor = 0;
    s.qcsMinor = 54;
    s.qcsPatch = 0;
    s.qcsRecord.clear();
    s.qcsRegions.clear();
    s.qcsIdrs = 0;
}

std::vector<Call> calls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

// Filters a snapshot from calls, which takes and drops the lock itself. An empty function name
// matches every call of the runtime.
std::vector<Call> callsOf(const std::string& runtime, const std::string& function) {
    std::vector<Call> out;
    for (const Call& call : calls()) {
        if (call.runtime == runtime && (function.empty() || call.function == function)) {
            out.push_back(call);
        }
    }
    return out;
}

void clearCalls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
}

void setNvencMaxVersion(uint32_t version) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.maxVersion = version;
}

// Makes the function return this status on each call from now on. Zero removes the entry.
void failCall(const std::string& function, int status) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (status == 0) {
        s.failures.erase(function);
    } else {
        s.failures[function] = status;
    }
}

// Replaces whatever was left of an earlier script for the function. An empty list therefore ends
// the script.
void scriptResults(const std::string& function, const std::vector<int>& results) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts[function] = std::deque<int>(results.begin(), results.end());
}

void setCompletionNeverComes(bool never) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.neverComplete = never;
}

void setOutputWithoutData(bool without) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.withoutData = without;
}

int liveRuntimeObjects() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.runtimeObjects;
}

int loads(const std::string& runtime) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Indexing adds a zero entry for a runtime that was never loaded, so the answer is 0 and not
    // an error.
    return s.loads[runtime];
}

int frees(const std::string& runtime) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.frees[runtime];
}

void record(const std::string& runtime, const std::string& function, const std::string& detail) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(Call{runtime, function, detail});
}

// With the script 0, -6 the first call passes, the second returns -6 and the third falls back to
// the lasting failure, or to 0 if there is none. A scripted 0 lets a call through even while a
// lasting failure is set.
int scripted(const std::string& function) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto script = s.scripts.find(function);
    if (script != s.scripts.end() && !script->second.empty()) {
        const int result = script->second.front();
        script->second.pop_front();
        return result;
    }
    auto failure = s.failures.find(function);
    return failure == s.failures.end() ? 0 : failure->second;
}

uint32_t nvencMaxVersion() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.maxVersion;
}

bool completionNeverComes() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.neverComplete;
}

bool outputWithoutData() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.withoutData;
}

void noteLoad(const std::string& runtime) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.loads[runtime];
}

void noteFree(const std::string& runtime) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.frees[runtime];
}

void noteRuntimeObjects(int delta) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.runtimeObjects += delta;
}

// Either pointer may be null to skip that part. The outputs are filled even when the result is
// false, so check the result before using them.
bool lastNvencSettings(nvenc::NV_ENC_INITIALIZE_PARAMS* params, nvenc::NV_ENC_CONFIG* config) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (params) {
        *params = s.nvencParams;
        // The noted copy still carries the pointer its sender used, which may no longer be valid,
        // so it is cleared in the copy handed out. The configuration comes back through the other
        // argument.
        params->encodeConfig = nullptr;
    }
    if (config) {
        *config = s.nvencConfig;
    }
    return s.haveNvenc;
}

void noteNvencSettings(const nvenc::NV_ENC_INITIALIZE_PARAMS& params, const nvenc::NV_ENC_CONFIG& config) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.haveNvenc = true;
    s.nvencParams = params;
    s.nvencConfig = config;
}

QpMap lastNvencQpMap() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.qpMap;
}

// Null offsets mean that no map was used and leave an empty one with default dimensions. Otherwise
// cols times rows values are copied, so the caller's array must be at least that long.
void noteNvencQpMap(const int8_t* offsets, uint32_t cols, uint32_t rows) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.qpMap = QpMap{};
    if (offsets) {
        s.qpMap.offsets.assign(offsets, offsets + size_t(cols) * rows);
        s.qpMap.cols = cols;
        s.qpMap.rows = rows;
    }
}

CoreSettings lastCoreSettings() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.coreSettings;
}

void noteCoreSettings(const CoreSettings& settings) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.coreSettings = settings;
}

void setQcsVersion(uint32_t major, uint16_t minor, uint16_t patch) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.qcsMajor = major;
    s.qcsMinor = minor;
    s.qcsPatch = patch;
}

// All three pointers must be valid. The parts are read under one lock, so a concurrent
// setQcsVersion cannot produce a mixed version.
void qcsVersion(uint32_t* major, uint16_t* minor, uint16_t* patch) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    *major = s.qcsMajor;
    *minor = s.qcsMinor;
    *patch = s.qcsPatch;
}

int liveQcsObjects() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.qcsObjects;
}

// Called with 1 when a runtime object is constructed and -1 when it is destroyed, so the count
// returns to its former value once every reference is released.
void noteQcsObjects(int delta) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.qcsObjects += delta;
}

std::vector<uint8_t> lastQcsRecord() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.qcsRecord;
}

// Copies the bytes, so the caller may reuse its record at once. Each new record replaces the one
// before.
void noteQcsRecord(const uint8_t* record, size_t size) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.qcsRecord.assign(record, record + size);
}

std::vector<QcsRegion> lastQcsRegions() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.qcsRegions;
}

void noteQcsRegions(const std::vector<QcsRegion>& regions) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.qcsRegions = regions;
}

int qcsForcedIdrs() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.qcsIdrs;
}

void noteQcsForcedIdr() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.qcsIdrs;
}

}  // namespace gpuenc::seam
