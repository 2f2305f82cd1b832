#pragma once

#include <cstdint>
#include <vector>

#include "api/corvell.h"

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

// Reads no pad yet: the pads come with the gamepad work. It keeps what it was asked, so the core's
// use of it can be seen.
class GamepadManagerWin : public IGamepadManager {
public:
    explicit GamepadManagerWin(GamepadManagerCallback* callback) : callback_(callback) {}

    void start(int, int) override { ++starts_; }
    void stop() override { ++stops_; }
    void playHaptics(const std::vector<uint16_t>&) override {}
    void vibrate(uint16_t, uint16_t) override {}
    void requestDeviceList() override {}

    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    GamepadManagerCallback* callback_;
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace corvell
