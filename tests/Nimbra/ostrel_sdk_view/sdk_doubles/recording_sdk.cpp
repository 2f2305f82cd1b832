#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrelsdk/ostrel_sdk.h"

// An SDK that records every call the client makes, one line each, and answers a command only when the
// test asks, from a thread of its own.
namespace {

std::mutex mutex;
std::vector<std::string> calls;
// Keyed by command name, so a second invoke of the same command replaces the callback of the
// first.
std::map<std::string, ostrel_sdk::Callback> pending;

void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(line);
}

std::string text(const char* value) {
    return value != nullptr ? std::string(value) : std::string("<null>");
}

class RecordingSdk final : public ostrel_sdk::IOstrelSDK {
public:
    ~RecordingSdk() override { record("destroyed"); }
    void init(const char* appDir, const char* productName, const char* makerName, const char* configDir,
              int clientKind) override {
        record("init " + text(appDir) + "|" + text(productName) + "|" + text(makerName) + "|" + text(configDir) +
               "|" + std::to_string(clientKind));
    }
    void initialize(ostrel_sdk::Callback) override { record("initialize"); }
    const char* call(const char* name, const char*) override {
        record("call " + text(name));
        // Comes from malloc because freeResult gives it back with free; the text needs 13 of the
        // 16 bytes, its end mark included.
        char* answer = static_cast<char*>(std::malloc(16));
        std::strcpy(answer, "recorded-key");
        given = answer;
        return answer;
    }
    void freeResult(const char* result) override {
        // Compared before the memory is freed. Only the pointer of the latest call() counts as
        // given; null is logged as "other", and free ignores it.
        record(result == given && result != nullptr ? "freeResult given" : "freeResult other");
        std::free(const_cast<char*>(result));
        given = nullptr;
    }
    void invoke(const char* name, const char* param, ostrel_sdk::Callback callback) override {
        // Recorded before the lock below is taken: record() locks the same mutex, which is not
        // recursive, so calling it under the lock would hang.
        record("invoke " + text(name) + " " + text(param) + (callback ? " callback" : " no-callback"));
        if (callback) {
            std::lock_guard<std::mutex> lock(mutex);
            pending[text(name)] = std::move(callback);
        }
    }
    bool registerInterface(const char* guid, ostrel_sdk::IOstrelSDKUIBase*) override {
        record("registerInterface " + text(guid));
        return true;
    }
    void setNotificationCallback(ostrel_sdk::Callback callback) override {
        // The callback is not kept, so no notification is ever sent through it.
        record(callback ? "setNotificationCallback set" : "setNotificationCallback empty");
    }
    void reserved() override {}
    void* invokeWebView(const char*, const char*, ostrel_sdk::Callback) override { return nullptr; }
    void freeWebViewResult(void*) override {}
    void setWebViewCallback(ostrel_sdk::TwoTextCallback) override {}
    void setGameWindowHandle(ostrel_sdk::NativeWindowHandle) override {}
    ostrel_sdk::IOstrelSDKInternalPlugin* plugin(const char* guid) override {
        if (guid != nullptr && std::strcmp(guid, ostrel_sdk::kTelemetryPluginGuid) == 0) {
            // Points to a member of this object, so it is valid only as long as the SDK object and
            // must not be deleted.
            return &telemetry;
        }
        return nullptr;
    }

private:
    class Telemetry final : public ostrel_sdk::ITelemetryPlugin {
    public:
        void setReportDirectory(const char* dir, const char* a, const char* b) override {
            record("setReportDirectory " + text(dir) + "|" + text(a) + "|" + text(b));
        }
        void unusedEntry() override {}
        void startKibanaReport(const char*) override {}
        void stopKibanaReport(const char*) override {}
        void kibanaReport(const char*, const char*, const char*, bool) override {}
        void startLogReport(const char*) override {}
        void stopLogReport(const char*) override {}
        void logReport(const char*, const char*, const char*, bool) override {}
    };
    Telemetry telemetry;
    const char* given = nullptr;
};

}  // namespace

extern "C" int GetClassObject(const char* guid, void** out) {
    // Any other class id gets -1 and leaves *out as it was. A match makes a new object on each
    // request; nothing here deletes it, and its deletion shows up as "destroyed".
    if (out == nullptr || guid == nullptr || std::strcmp(guid, ostrel_sdk::kSdkClassGuid) != 0) {
        return -1;
    }
    *out = static_cast<ostrel_sdk::IOstrelSDK*>(new RecordingSdk());
    return 0;
}

// The recorded calls, one a line; the text stays valid until the next call of this function.
extern "C" __attribute__((visibility("default"))) const char* RecordingSdkCalls() {
    static std::string joined;
    std::lock_guard<std::mutex> lock(mutex);
    joined.clear();
    for (const std::string& line : calls) {
        joined += line + "\n";
    }
    return joined.c_str();
}

extern "C" __attribute__((visibility("default"))) void RecordingSdkReset() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    pending.clear();
}

// Answers the last invoke of the command from a new thread and waits for that thread; false when the
// command is not pending.
extern "C" __attribute__((visibility("default"))) bool RecordingSdkAnswer(const char* command, const char* answer) {
    ostrel_sdk::Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = pending.find(text(command));
        if (found == pending.end()) {
            return false;
        }
        // Copied so that the lock is released before the callback runs: a callback that calls the
        // SDK again would otherwise block in record(). The entry stays in the map, so a command
        // can be answered more than once.
        callback = found->second;
    }
    // A null answer arrives as empty text. The copy outlives the thread because of the join below,
    // but a callback that wants the text later must copy it.
    const std::string copy = answer != nullptr ? answer : "";
    std::thread sdkThread([&] { callback(copy.c_str()); });
    sdkThread.join();
    return true;
}
