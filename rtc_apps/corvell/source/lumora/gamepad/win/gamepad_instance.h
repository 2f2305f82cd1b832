#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gamepad/xinput.h"

namespace corvell {

// Pad type codes.
enum GamepadType : uint8_t {
    kGamepadUnknown = 0,
    kGamepadXinput = 1,
    kGamepadPs4 = 2,
    kGamepadPs5 = 3,
};

// One pad with the state it reported last, in the XInput layout.
class GamepadInstance {
public:
    GamepadInstance(uint16_t vendorId, uint16_t productId, uint8_t typeCode)
        : vendorId_(vendorId), productId_(productId), typeCode_(typeCode) {}
    virtual ~GamepadInstance() = default;
    GamepadInstance(const GamepadInstance&) = delete;
    GamepadInstance& operator=(const GamepadInstance&) = delete;

    virtual void playHaptics(const std::vector<uint16_t>& /*packet*/) {}
    // 0..65535 each; left is the low-frequency motor.
    virtual void vibrate(uint16_t /*left*/, uint16_t /*right*/) {}
    // True when a report changed the filtered state.
    virtual bool readState() { return false; }

    // Applies the dead zones to a freshly read state and stores it when buttons, triggers or
    // sticks differ from the stored ones; true then.
    bool updateState(gamepad::XInputState state);

    uint16_t vendorId() const { return vendorId_; }
    uint16_t productId() const { return productId_; }
    uint8_t typeCode() const { return typeCode_; }
    const gamepad::XInputState& lastState() const { return lastState_; }

private:
    uint16_t vendorId_;
    uint16_t productId_;
    uint8_t typeCode_;
    gamepad::XInputState lastState_;
};

using GamepadList = std::vector<std::shared_ptr<GamepadInstance>>;

// A pad family.
class BaseGamepadDeviceCollection {
public:
    virtual void playHaptics(const std::vector<uint16_t>& packet) = 0;
    virtual void vibrate(uint16_t left, uint16_t right) = 0;
    virtual ~BaseGamepadDeviceCollection() = default;
};

class GamepadDeviceCollectionWin : public BaseGamepadDeviceCollection {
public:
    // The pads present now.
    virtual GamepadList getValidDeviceList() = 0;
    // The pads whose filtered state changed since the last call.
    virtual GamepadList getNewKeyList() = 0;
};

}  // namespace corvell
