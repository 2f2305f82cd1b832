/*
 * Stands in for the account SDK and keeps its state at file scope, so the objects made by
 * GetClassObject and the exported GameDataSdk functions share one log, one set of callbacks and
 * one list of handed-out strings. Commands through the interface add to the log and store
 * callbacks; the exported functions read the log or run a stored callback on a new thread and join
 * it. The mutex is not recursive, so helpers that lock it are called while it is free.
 */
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ostrelsdk/ostrel_sdk.h"

// An account SDK for the game-data channel's tests: records every command, answers an invoke only when
// the test asks, and raises web-view messages and notifications when the test asks, each from a thread
// of its own.
namespace {

std::mutex mutex;
std::vector<std::string> calls;
std::map<std::string, ostrel_sdk::Callback> pending;
ostrel_sdk::TwoTextCallback webViewCallback;
ostrel_sdk::Callback notificationCallback;
// Addresses handed out by give and not yet taken back.
std::set<const void*> given;
bool nullCall = false;

void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(line);
}

std::string text(const char* value) {
    return value != nullptr ? std::string(value) : std::string("<null>");
}

// Copies the text to the heap and passes it to the caller, who returns it through takeBack. The
// value must not be null, since strlen reads it.
char* give(const char* value) {
    char* copy = static_cast<char*>(std::malloc(std::strlen(value) + 1));
    std::strcpy(copy, value);
    std::lock_guard<std::mutex> lock(mutex);
    given.insert(copy);
    return copy;
}

// Erasing from the set both looks the pointer up and strikes it out, so returning one pointer
// twice logs "freeResult given" and then "freeResult unknown", with a single free. The inner block
// drops the lock before record takes it again.
void takeBack(const char* what, const void* value) {
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        known = given.erase(value) == 1;
    }
    record(std::string(what) + (known ? " given" : " unknown"));
    if (known) {
        std::free(const_cast<void*>(value));
    }
}

class GameDataSdk final : public ostrel_sdk::IOstrelSDK {
public:
    void init(const char*, const char*, const char*, const char*, int) override {}
    // The callback is dropped without being run, so a caller gets no sign here that initialization
    // ended.
    void initialize(ostrel_sdk::Callback) override {}
    const char* call(const char* name, const char* param) override {
        record("call " + text(name) + " " + text(param));
        bool answerNull = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            answerNull = nullCall;
        }
        return answerNull ? nullptr : give("call-answer");
    }
    void freeResult(const char* result) override { takeBack("freeResult", result); }
    void invoke(const char* name, const char* param, ostrel_sdk::Callback callback) override {
        record("invoke " + text(name) + " " + text(param));
        std::lock_guard<std::mutex> lock(mutex);
        // A second invoke of the same name replaces the callback of the first.
        pending[text(name)] = std::move(callback);
    }
    bool registerInterface(const char*, ostrel_sdk::IOstrelSDKUIBase*) override { return true; }
    void setNotificationCallback(ostrel_sdk::Callback callback) override {
        std::lock_guard<std::mutex> lock(mutex);
        notificationCallback = std::move(callback);
    }
    void reserved() override {}
    void* invokeWebView(const char* name, const char* param, ostrel_sdk::Callback callback) override {
        // Notes just whether a callback came with the call; it is neither kept nor run.
        record("invokeWebView " + text(name) + " " + text(param) + (callback ? " callback" : " no-callback"));
        return give(R"({"ret":0})");
    }
    void freeWebViewResult(void* result) override { takeBack("freeWebViewResult", result); }
    void setWebViewCallback(ostrel_sdk::TwoTextCallback callback) override {
        record(callback ? "setWebViewCallback set" : "setWebViewCallback empty");
        std::lock_guard<std::mutex> lock(mutex);
        webViewCallback = std::move(callback);
    }
    void setGameWindowHandle(ostrel_sdk::NativeWindowHandle handle) override {
        record("setGameWindowHandle " + std::to_string(handle));
    }
    ostrel_sdk::IOstrelSDKInternalPlugin* plugin(const char*) override { return nullptr; }
};

}  // namespace

// Returns -1 and leaves out untouched when a pointer is null or the class id differs. The object
// is cast to the interface before it becomes a void*, so the caller can cast straight back to
// IOstrelSDK*.
extern "C" int GetClassObject(const char* guid, void** out) {
    if (out == nullptr || guid == nullptr || std::strcmp(guid, ostrel_sdk::kSdkClassGuid) != 0) {
        return -1;
    }
    *out = static_cast<ostrel_sdk::IOstrelSDK*>(new GameDataSdk());
    return 0;
}

// The recorded commands, one a line; valid until the next call.
extern "C" __attribute__((visibility("default"))) const char* GameDataSdkCalls() {
    static std::string joined;
    std::lock_guard<std::mutex> lock(mutex);
    joined.clear();
    for (const std::string& line : calls) {
        joined += line + "\n";
    }
    return joined.c_str();
}

// The web-view and notification callbacks stay set, and strings given out earlier stay listed so
// that they can still be freed.
extern "C" __attribute__((visibility("default"))) void GameDataSdkReset() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    pending.clear();
    nullCall = false;
}

extern "C" __attribute__((visibility("default"))) void GameDataSdkSetNullCall(bool answerNull) {
    std::lock_guard<std::mutex> lock(mutex);
    nullCall = answerNull;
}

// Answers the last invoke of the command from a thread of its own, and waits for it; false when the
// command is not pending. A null answer is passed as null.
extern "C" __attribute__((visibility("default"))) bool GameDataSdkAnswer(const char* command,
                                                                         const char* answer) {
    ostrel_sdk::Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = pending.find(text(command));
        if (found == pending.end()) {
            return false;
        }
        // Copied, not removed: the command stays pending and can be answered again until
        // GameDataSdkReset. The copy also lets the callback run with the mutex free, so it may
        // call back into the SDK.
        callback = found->second;
    }
    // Null and an empty string both end up as an empty copy, so the flag keeps them apart.
    const bool isNull = answer == nullptr;
    const std::string copy = answer != nullptr ? answer : "";
    std::thread sdkThread([&] {
        if (callback) {
            callback(isNull ? nullptr : copy.c_str());
        }
    });
    // The lambda refers to locals, so the thread must end before they go. A callback that waits
    // for the calling thread would block here for good.
    sdkThread.join();
    return true;
}

// Raises a web-view message from a thread of its own; false without a callback.
extern "C" __attribute__((visibility("default"))) bool GameDataSdkRaiseWebView(const char* function,
                                                                               const char* param) {
    ostrel_sdk::TwoTextCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = webViewCallback;
    }
    if (!callback) {
        return false;
    }
    const std::string f = function, p = param;
    std::thread sdkThread([&] { callback(f.c_str(), p.c_str()); });
    sdkThread.join();
    return true;
}

// Works like GameDataSdkRaiseWebView, with one text: false when no callback is set, otherwise true
// once the callback has returned.
extern "C" __attribute__((visibility("default"))) bool GameDataSdkNotify(const char* notification) {
    ostrel_sdk::Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = notificationCallback;
    }
    if (!callback) {
        return false;
    }
    const std::string copy = notification;
    std::thread sdkThread([&] { callback(copy.c_str()); });
    sdkThread.join();
    return true;
}
