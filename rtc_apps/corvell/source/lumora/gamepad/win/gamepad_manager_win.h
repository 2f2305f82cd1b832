#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/corvell.h"
#include "gamepad/win/clock_wait.h"
#include "gamepad/win/gamepad_instance.h"

namespace corvell {

// What the gamepad manager reports to the core object.
class GamepadManagerCallback {
public:
    virtual ~GamepadManagerCallback() = default;
    virtual void onGamepadPressed(uint16_t vendorId, uint16_t productId, uint16_t buttons,
                                  uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftThumbX,
                                  int16_t leftThumbY, int16_t rightThumbX, int16_t rightThumbY) = 0;
    virtual void onGamepadDevices(std::vector<GamepadId> devices) = 0;
    // Never called by the manager; the core passes them on to the client unchanged.
    virtual void onGamepadExtra1(int value) = 0;
    virtual void onGamepadExtra2(int value) = 0;
    virtual void onGamepadExtra3(int value) = 0;
};

class IGamepadManager {
public:
    virtual ~IGamepadManager() = default;
    // Each family is enabled by a value of exactly 1.
    virtual void start(int enableXbox, int enablePs) = 0;
    virtual void stop() = 0;
    virtual void playHaptics(const std::vector<uint16_t>& packet) = 0;
    virtual void vibrate(uint16_t left, uint16_t right) = 0;
    virtual void requestDeviceList() = 0;
};

// Polls the pad families on its own thread, about every 2 ms of the time source, and reports the
// device list when it changes (or was asked for) and every pad whose state changed.
//
// Threads: start and stop come from one thread (the core's engine thread); vibrate and
// playHaptics from the thread that handles the server's feedback, which must not overlap stop:
// the collection list changes only in start, before the poll thread runs, and in stop, after it
// has been joined.
class GamepadManagerWin : public IGamepadManager {
public:
    explicit GamepadManagerWin(GamepadManagerCallback* callback);
    ~GamepadManagerWin() override;
    GamepadManagerWin(const GamepadManagerWin&) = delete;
    GamepadManagerWin& operator=(const GamepadManagerWin&) = delete;

    void start(int enableXbox, int enablePs) override;
    void stop() override;
    void playHaptics(const std::vector<uint16_t>& packet) override;
    void vibrate(uint16_t left, uint16_t right) override;
    void requestDeviceList() override;

    // One pass of the poll thread: the device list, then the key reports.
    void pollOnce();

    const std::vector<std::shared_ptr<GamepadDeviceCollectionWin>>& collectionsForTest() const {
        return collections_;
    }
    bool threadRunningForTest() const { return thread_ != nullptr; }
    uint64_t passesForTest() const;
    // Waits (bounded) until the poll thread has finished `passes` passes and is pausing.
    bool waitForPassesForTest(uint64_t passes) const;

private:
    void pollLoop();

    GamepadManagerCallback* callback_;
    std::atomic<bool> running_{false};
    bool xboxEnabled_ = false;
    bool psEnabled_ = false;
    std::unique_ptr<std::thread> thread_;
    std::atomic<bool> listRequested_{false};
    std::vector<std::shared_ptr<GamepadDeviceCollectionWin>> collections_;
    std::vector<GamepadId> lastDeviceList_;

    ClockWait pause_;
    mutable std::mutex passMutex_;
    mutable std::condition_variable passDone_;
    uint64_t passes_ = 0;
};

}  // namespace corvell
