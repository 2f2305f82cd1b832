#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gamepad/xinput.h"

// The XInput table over Linux input devices: gamepads under /dev/input (event devices with
// gamepad buttons and sticks) take the user indexes 0 to 3 in the order they are found, their
// events are mapped onto the XInput layout, and rumble goes out as force feedback. Without access
// to the devices every index is disconnected.
namespace gamepad::evdev {

std::shared_ptr<const XInputTable> table();

// Devices whose USB ids this answers true for are left out (the HID family reads them itself).
void setExcludedDevices(std::function<bool(uint16_t vendorId, uint16_t productId)> excluded);

// Where event devices are looked for ("/dev/input" unless set); devices found are closed again.
void setDeviceDirectory(const std::string& directory);

// Folds one pad's input events into the XInput state.
class PadMapper {
public:
    // Linux ABS_* codes the mapper reads.
    static constexpr uint16_t kAbsX = 0x00, kAbsY = 0x01, kAbsZ = 0x02, kAbsRx = 0x03, kAbsRy = 0x04,
                              kAbsRz = 0x05, kAbsGas = 0x09, kAbsBrake = 0x0a, kAbsHat0X = 0x10,
                              kAbsHat0Y = 0x11;

    // The range the device reports for an axis; an axis without one is ignored.
    void setRange(uint16_t absCode, int32_t minimum, int32_t maximum);
    // One input_event. EV_SYN reports close a packet and advance the packet number when the state
    // changed since the last one.
    void apply(uint16_t type, uint16_t code, int32_t value);
    XInputState state() const;

private:
    struct Range {
        int32_t minimum = 0;
        int32_t maximum = 0;
        bool known = false;
        int32_t value = 0;
    };
    // 0..65535 over the axis' range.
    static uint32_t scaled(const Range& range);
    XInputGamepad compose() const;

    Range ranges_[0x12];
    uint16_t buttonBits_ = 0;
    uint16_t dpadButtonBits_ = 0;
    bool digitalLeftTrigger_ = false;
    bool digitalRightTrigger_ = false;
    uint32_t packetNumber_ = 0;
    XInputGamepad reported_;
};

}  // namespace gamepad::evdev
