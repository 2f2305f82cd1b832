/*
 * Records callbacks so that a test can wait for them and inspect them from another thread. Each
 * event handler callback appends a named event with a code and a text, and those with richer data
 * first store a copy of it in a list of their own. Both steps happen under one hold of the mutex,
 * so a thread that sees the event also finds its details. Readers return copies, which later
 * callbacks cannot change. The observer at the end follows the same pattern with a plain list of
 * results.
 */
#include "recording_event_handler.h"

#include <cstring>

namespace CoreTestSupport {
namespace {

// A null pointer becomes an empty string, since building a std::string from null is undefined.
std::string textOf(const char* text) { return text ? text : ""; }

// Copies the values out of the caller's array; a null array gives an empty list whatever the count
// says.
std::vector<uint32_t> listOf(const uint32_t* values, uint32_t count) {
    return values ? std::vector<uint32_t>(values, values + count) : std::vector<uint32_t>{};
}

}  // namespace

// Sets what onGamepadState returns from now on. The lock is needed because that callback may be
// running on another thread.
void RecordingEventHandler::setGamepadStateAnswer(bool forward) {
    std::lock_guard<std::mutex> lock(mutex_);
    forwardGamepadState_ = forward;
}

// The last step of each handler callback. It expects the mutex to be held through the given lock
// and returns with it released, so callers must finish with the shared lists, and read whatever
// they still need, before calling it.
void RecordingEventHandler::add(std::unique_lock<std::mutex>& lock, std::string name, long long code,
                                std::string text) {
    events_.push_back({std::move(name), code, std::move(text)});
    // Released before notifying, so that a woken thread does not at once block on the mutex. All
    // waiters are woken because they may be waiting for different names.
    lock.unlock();
    arrived_.notify_all();
}

void RecordingEventHandler::onPingResult(unsigned bandwidth, const corvell::PingTestResult* records,
                                         unsigned count) {
    std::unique_lock<std::mutex> lock(mutex_);
    Ping ping;
    ping.bandwidth = bandwidth;
    // With null records the ping is still stored, with an empty list, while the event below
    // carries the count as it was passed.
    if (records) {
        ping.records.assign(records, records + count);
    }
    pings_.push_back(std::move(ping));
    add(lock, "onPingResult", count);
}

void RecordingEventHandler::onConnectedFailed(int code, const char* message) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onConnectedFailed", code, textOf(message));
}

void RecordingEventHandler::onConnectSucc(int code, const char* message) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onConnectSucc", code, textOf(message));
}

void RecordingEventHandler::onDisconnected(int code, const char* message) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onDisconnected", code, textOf(message));
}

void RecordingEventHandler::onGameStop(int code, const char* message) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onGameStop", code, textOf(message));
}

void RecordingEventHandler::onGameInfo(int code, const char* text) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onGameInfo", code, textOf(text));
}

void RecordingEventHandler::onGameData(const char* name, const char* data, unsigned size) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The data is copied by size and not up to a zero byte, so binary content survives whole. The
    // event below holds just the name and the size.
    gameData_.push_back({textOf(name), data ? std::string(data, size) : std::string()});
    add(lock, "onGameData", size, textOf(name));
}

void RecordingEventHandler::onFirstFrame() {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onFirstFrame");
}

void RecordingEventHandler::onStatisticInfo(const corvell::StatisticInfo& info) {
    std::unique_lock<std::mutex> lock(mutex_);
    Statistics copy;
    // The plain copy still points at the caller's arrays, so their contents are copied into
    // vectors that the record owns.
    copy.info = info;
    copy.videoJanks = listOf(info.videoJanks, info.videoJankCount);
    copy.audioJanks = listOf(info.audioJanks, info.audioJankCount);
    copy.frameGaps = listOf(info.frameGaps, info.frameGapCount);
    // The borrowed pointers are cleared so that a test cannot follow them once the callback has
    // returned; the vectors hold the values instead.
    copy.info.videoJanks = copy.info.audioJanks = copy.info.frameGaps = nullptr;
    statistics_.push_back(std::move(copy));
    add(lock, "onStatisticInfo");
}

void RecordingEventHandler::onConnectionInfo(const corvell::ConnectionInfo& info) {
    std::unique_lock<std::mutex> lock(mutex_);
    connectionInfos_.push_back(info);
    // The address is read up to its first zero byte, or 256 characters if there is none before
    // that. The port becomes the event's code.
    add(lock, "onConnectionInfo", info.serverPort, std::string(info.serverAddress, strnlen(info.serverAddress, 256)));
}

void RecordingEventHandler::onCursorInfo(const corvell::CursorInfo& info) {
    std::unique_lock<std::mutex> lock(mutex_);
    Cursor copy;
    copy.info = info;
    // The image bytes are copied into the record; a cursor without image data keeps an empty
    // image.
    if (info.imageData) {
        copy.image.assign(info.imageData, info.imageData + info.imageSize);
    }
    // Cleared for the same reason as the statistics pointers: it is the caller's memory, and the
    // copy is in image.
    copy.info.imageData = nullptr;
    cursors_.push_back(std::move(copy));
    add(lock, "onCursorInfo");
}

void RecordingEventHandler::onImeStatus(const corvell::ImeStatus& status) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The text is turned into an owned string, so the record does not depend on the status object
    // afterwards.
    imeStatuses_.push_back({status.activated, status.x, status.y, textOf(status.text)});
    add(lock, "onImeStatus", status.activated);
}

void RecordingEventHandler::onClipboardData(const corvell::ClipboardData& data) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The length decides how much is copied, so zero bytes inside the text are kept. The string
    // goes both into its own list and into the event, which is why it is moved only at the second
    // use.
    std::string text = data.text ? std::string(data.text, data.length) : std::string();
    clipboardTexts_.push_back(text);
    add(lock, "onClipboardData", data.length, std::move(text));
}

void RecordingEventHandler::onRenderQueueSkipped() {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onRenderQueueSkipped");
}

bool RecordingEventHandler::onGamepadState(uint16_t vendorId, uint16_t productId, uint16_t buttons,
                                           uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftThumbX,
                                           int16_t leftThumbY, int16_t rightThumbX, int16_t rightThumbY) {
    std::unique_lock<std::mutex> lock(mutex_);
    gamepadStates_.push_back({vendorId, productId, buttons, leftTrigger, rightTrigger, leftThumbX, leftThumbY,
                              rightThumbX, rightThumbY});
    // Read while the mutex is still held: add releases it, and setGamepadStateAnswer could change
    // the member before the return.
    const bool forward = forwardGamepadState_;
    add(lock, "onGamepadState", buttons);
    return forward;
}

void RecordingEventHandler::onGamepadDevices(const uint16_t* vendorIds, const uint16_t* productIds,
                                             unsigned count) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<corvell::GamepadId> devices;
    // The two arrays are parallel, so entry i of both makes one device. If either is null, the
    // loop does not run and an empty list is recorded.
    for (unsigned i = 0; vendorIds && productIds && i < count; ++i) {
        devices.push_back({vendorIds[i], productIds[i]});
    }
    gamepadDeviceLists_.push_back(std::move(devices));
    add(lock, "onGamepadDevices", count);
}

void RecordingEventHandler::onImuFeedback(bool on) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is stored as a number: 1 for on, 0 for off.
    add(lock, "onImuFeedback", on);
}

void RecordingEventHandler::onGamepadExtra1(int value) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onGamepadExtra1", value);
}

void RecordingEventHandler::onGamepadExtra2(int value) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onGamepadExtra2", value);
}

void RecordingEventHandler::onGamepadExtra3(int value) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onGamepadExtra3", value);
}

void RecordingEventHandler::onDetectorResult1(bool reachable) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Reachable is recorded as code 1, unreachable as 0.
    add(lock, "onDetectorResult1", reachable);
}

void RecordingEventHandler::onDetectorResult2(uint32_t rttMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The event's code is a long long, so the full unsigned 32-bit range fits without turning
    // negative.
    add(lock, "onDetectorResult2", rttMs);
}

void RecordingEventHandler::onDetectorResult3(int result) {
    std::unique_lock<std::mutex> lock(mutex_);
    add(lock, "onDetectorResult3", result);
}

void RecordingEventHandler::onVideoFrameDumped(int64_t id, const std::vector<uint8_t>& image) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The image is copied, so the caller's vector may change or go away after the callback.
    frameDumps_.push_back({id, image});
    add(lock, "onVideoFrameDumped", id);
}

// Returns the events in the order in which the callbacks took the mutex.
std::vector<RecordingEventHandler::Event> RecordingEventHandler::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingEventHandler::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const Event& event : events_) {
        names.push_back(event.name);
    }
    return names;
}

std::size_t RecordingEventHandler::count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const Event& event : events_) {
        // The comparison adds 1 for an equal name and 0 otherwise; the whole name must match.
        n += event.name == name;
    }
    return n;
}

// Waits until the name has been recorded at least this many times in total, and returns false if
// the limit passes first. Earlier events count too: with two onGameInfo events recorded, asking
// for 2 returns at once, while asking for 3 waits for one more.
bool RecordingEventHandler::waitFor(const std::string& name, std::size_t times, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex while it sleeps, so callbacks can add events. The count is taken
    // afresh at each wake-up, which also covers spurious ones and events with other names.
    return arrived_.wait_for(lock, limit, [&] {
        std::size_t n = 0;
        for (const Event& event : events_) {
            n += event.name == name;
        }
        return n >= times;
    });
}

std::vector<RecordingEventHandler::Ping> RecordingEventHandler::pings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pings_;
}

// In the returned copies the array pointers inside info are null; the values are in the vectors
// beside it.
std::vector<RecordingEventHandler::Statistics> RecordingEventHandler::statistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statistics_;
}

std::vector<corvell::ConnectionInfo> RecordingEventHandler::connectionInfos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionInfos_;
}

std::vector<RecordingEventHandler::Cursor> RecordingEventHandler::cursors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursors_;
}

std::vector<RecordingEventHandler::Ime> RecordingEventHandler::imeStatuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return imeStatuses_;
}

std::vector<std::string> RecordingEventHandler::clipboardTexts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clipboardTexts_;
}

std::vector<RecordingEventHandler::GameData> RecordingEventHandler::gameData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gameData_;
}

std::vector<RecordingEventHandler::GamepadState> RecordingEventHandler::gamepadStates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gamepadStates_;
}

// One inner list for each callback, so an empty inner list means a report without usable devices.
std::vector<std::vector<corvell::GamepadId>> RecordingEventHandler::gamepadDeviceLists() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gamepadDeviceLists_;
}

std::vector<RecordingEventHandler::FrameDump> RecordingEventHandler::frameDumps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameDumps_;
}

void RecordingPrismetObserver::onDiagnoseResult(int error) {
    {
        // The inner block releases the mutex before the waiters are woken.
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(error);
    }
    arrived_.notify_all();
}

std::vector<int> RecordingPrismetObserver::results() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

// Counts all results since the observer was created, not just those that arrive during the call,
// and returns false when the limit passes with too few.
bool RecordingPrismetObserver::waitForResults(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return results_.size() >= count; });
}

}  // namespace CoreTestSupport
