#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// XInput for the core: the four entry points the gamepad code takes from the XInput library. On
// Linux the library is, in this order: a table installed with setXInputTable, the C functions
// XInputGetState, XInputGetCapabilities (and XInputEnable, XInputSetState) that a module of the
// process exports (a test program's scripted pads), or the evdev back end (evdev.h).
namespace gamepad {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorDeviceNotConnected = 1167;
constexpr uint32_t kXInputFlagGamepad = 1;
constexpr uint8_t kXInputDevTypeGamepad = 1;
constexpr uint8_t kXInputDevSubtypeGamepad = 1;
constexpr uint32_t kXUserMaxCount = 4;

// XINPUT_GAMEPAD.
struct XInputGamepad {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// XINPUT_STATE.
struct XInputState {
    uint32_t packetNumber = 0;
    XInputGamepad gamepad;
};

// XINPUT_VIBRATION: 0..65535, left the low-frequency motor.
struct XInputVibration {
    uint16_t leftMotorSpeed = 0;
    uint16_t rightMotorSpeed = 0;
};

// XINPUT_CAPABILITIES.
struct XInputCapabilities {
    uint8_t type = 0;
    uint8_t subType = 0;
    uint16_t flags = 0;
    XInputGamepad gamepad;
    XInputVibration vibration;
};

// The entry points by their XInput names; an empty one was not found in the library.
struct XInputTable {
    std::function<void(int enable)> enable;
    std::function<uint32_t(uint32_t userIndex, XInputState* state)> getState;
    std::function<uint32_t(uint32_t userIndex, XInputVibration* vibration)> setState;
    std::function<uint32_t(uint32_t userIndex, uint32_t flags, XInputCapabilities* capabilities)>
        getCapabilities;

    bool empty() const { return !enable && !getState && !setState && !getCapabilities; }
};

// LoadLibrary and GetProcAddress of an XInput library ("Xinput1_4.dll", "Xinput9_1_0.dll"): the
// installed table, or null when the library does not load (a table without any entry).
std::shared_ptr<const XInputTable> loadXInput(const char* libraryName);

// What every XInput library loads from now on; null restores the evdev back end.
void setXInputTable(std::shared_ptr<const XInputTable> table);

}  // namespace gamepad
