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
    std::map<std::string, int> failures;
    std::map<std::string, std::deque<int>> scripts;
    std::map<std::string, int> loads;
    std::map<std::string, int> frees;
    uint32_t maxVersion = nvenc::kRequiredMaxVersion;
    bool neverComplete = false;
    bool withoutData = false;
    int runtimeObjects = 0;
};

State& state() {
    static State* s = new State;  // outlives the runtime libraries' unload hooks
    return *s;
}

}  // namespace

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.failures.clear();
    s.scripts.clear();
    s.maxVersion = nvenc::kRequiredMaxVersion;
    s.neverComplete = false;
    s.withoutData = false;
}

std::vector<Call> calls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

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

void failCall(const std::string& function, int status) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (status == 0) {
        s.failures.erase(function);
    } else {
        s.failures[function] = status;
    }
}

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

}  // namespace gpuenc::seam
