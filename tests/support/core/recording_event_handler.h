/*
 * Declares two receivers that a test plugs in where the client's own callbacks would go, so that
 * it can check afterwards what arrived. The callbacks are the writing side; the accessors return
 * whole vectors by value, so what a test holds does not change when later callbacks come in. One
 * general event log carries names and order, while payloads too big for one number and one text
 * have typed lists of their own. A test that cannot know whether a callback has arrived yet calls
 * waitFor or waitForResults first and reads the lists after it.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "api/corvell.h"

namespace CoreTestSupport {

// The client's session event handler as the core sees it: every event is recorded in arrival
// order, with copies of what the records and arrays held during the call. Safe from any thread.
class RecordingEventHandler : public corvell::IEventHandler {
public:
    // One call. `code` holds the event's code or its one number, `text` its text or name.
    struct Event {
        std::string name;
        long long code = 0;
        std::string text;
    };
    struct Ping {
        unsigned bandwidth = 0;
        std::vector<corvell::PingTestResult> records;
    };
    struct Statistics {
        corvell::StatisticInfo info{};  // its list pointers are cleared
        // Read the lists here and not through info: the memory its pointers referred to is only
        // certain to be there during the callback.
        std::vector<uint32_t> videoJanks;
        std::vector<uint32_t> audioJanks;
        std::vector<uint32_t> frameGaps;
    };
    struct Cursor {
        corvell::CursorInfo info{};  // its image pointer is cleared
        // Holds the pixels as bytes of its own, for the same reason as the lists in Statistics.
        std::vector<uint8_t> image;
    };
    struct Ime {
        bool activated = false;
        double x = 0;
        double y = 0;
        std::string text;
    };
    struct GameData {
        std::string name;
        std::string data;
    };
    // The fields have no default values, unlike the other records, so fill all of them or write
    // GamepadState{} to get zeros.
    struct GamepadState {
        uint16_t vendorId, productId, buttons;
        uint8_t leftTrigger, rightTrigger;
        int16_t leftThumbX, leftThumbY, rightThumbX, rightThumbY;
    };
    struct FrameDump {
        int64_t id = 0;
        std::vector<uint8_t> image;
    };

    // What onGamepadState answers; true unless set.
    void setGamepadStateAnswer(bool forward);

    void onPingResult(unsigned bandwidth, const corvell::PingTestResult* records, unsigned count) override;
    void onConnectedFailed(int code, const char* message) override;
    void onConnectSucc(int code, const char* message) override;
    void onDisconnected(int code, const char* message) override;
    void onGameStop(int code, const char* message) override;
    void onGameInfo(int code, const char* text) override;
    void onGameData(const char* name, const char* data, unsigned size) override;
    void onFirstFrame() override;
    void onStatisticInfo(const corvell::StatisticInfo& info) override;
    void onConnectionInfo(const corvell::ConnectionInfo& info) override;
    void onCursorInfo(const corvell::CursorInfo& info) override;
    void onImeStatus(const corvell::ImeStatus& status) override;
    void onClipboardData(const corvell::ClipboardData& data) override;
    void onRenderQueueSkipped() override;
    bool onGamepadState(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                        uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY, int16_t rightThumbX,
                        int16_t rightThumbY) override;
    // The two arrays run in parallel: vendorIds[i] and productIds[i] describe one device, and
    // count is the length of both. Each call is kept as a list of its own.
    void onGamepadDevices(const uint16_t* vendorIds, const uint16_t* productIds, unsigned count) override;
    void onImuFeedback(bool on) override;
    void onGamepadExtra1(int value) override;
    void onGamepadExtra2(int value) override;
    void onGamepadExtra3(int value) override;
    void onDetectorResult1(bool reachable) override;
    void onDetectorResult2(uint32_t rttMs) override;
    void onDetectorResult3(int result) override;
    void onVideoFrameDumped(int64_t id, const std::vector<uint8_t>& image) override;

    std::vector<Event> events() const;
    std::vector<std::string> names() const;
    std::size_t count(const std::string& name) const;
    // Waits until `name` arrived `times` times; false when `limit` passes first. The limit only
    // keeps a broken test from hanging.
    bool waitFor(const std::string& name, std::size_t times,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    std::vector<Ping> pings() const;
    std::vector<Statistics> statistics() const;
    std::vector<corvell::ConnectionInfo> connectionInfos() const;
    std::vector<Cursor> cursors() const;
    std::vector<Ime> imeStatuses() const;
    std::vector<std::string> clipboardTexts() const;
    std::vector<GameData> gameData() const;
    std::vector<GamepadState> gamepadStates() const;
    std::vector<std::vector<corvell::GamepadId>> gamepadDeviceLists() const;
    std::vector<FrameDump> frameDumps() const;

private:
    // Takes the caller's lock by reference, so a callback can store its payload and its event
    // under one hold of the mutex.
    void add(std::unique_lock<std::mutex>& lock, std::string name, long long code = 0, std::string text = {});

    // Mutable, as is the condition variable, because the const accessors and waitFor must lock and
    // wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    bool forwardGamepadState_ = true;
    // No member removes events, so counts run over the object's whole life: to wait for a second
    // event of one name, pass 2, not 1 again.
    std::vector<Event> events_;
    std::vector<Ping> pings_;
    std::vector<Statistics> statistics_;
    std::vector<corvell::ConnectionInfo> connectionInfos_;
    std::vector<Cursor> cursors_;
    std::vector<Ime> imeStatuses_;
    std::vector<std::string> clipboardTexts_;
    std::vector<GameData> gameData_;
    std::vector<GamepadState> gamepadStates_;
    std::vector<std::vector<corvell::GamepadId>> gamepadDeviceLists_;
    std::vector<FrameDump> frameDumps_;
};

// The client's graphics self-test observer: records every result.
class RecordingPrismetObserver : public corvell::Win32PrismetObserver {
public:
    RecordingPrismetObserver() = default;
    ~RecordingPrismetObserver() = default;

    void onDiagnoseResult(int error) override;
    std::vector<int> results() const;
    // Here too `count` is a total since construction, not the number of results since the previous
    // wait.
    bool waitForResults(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<int> results_;
};

}  // namespace CoreTestSupport
