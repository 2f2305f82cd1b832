#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gamepad/hid_api.h"
#include "gamepad/win/gamepad_instance.h"

namespace corvell {

class HapticFeedbackPS5;

struct ControllerTypeEntry {
    uint32_t key;  // vendor id << 16 | product id
    uint32_t type;
};
extern const ControllerTypeEntry controllerTypeTable[];
extern const size_t controllerTypeTableSize;

// The table's code for a pad (first match), 0 for a pair it does not hold.
uint8_t controllerType(uint16_t vendorId, uint16_t productId);
// PS4-class or PS5-class.
bool isPsGamepad(uint16_t vendorId, uint16_t productId);

// A Sony-class pad read over HID.
class PsGamepadInstance : public GamepadInstance {
public:
    PsGamepadInstance(uint16_t vendorId, uint16_t productId, std::shared_ptr<gamepad::HidApi> hid);
    ~PsGamepadInstance() override;

    // Opens the device for non-blocking reads.
    virtual bool init(const std::string& path);

    bool bluetooth() const { return bluetooth_; }
    bool canVibrate() const { return canVibrate_; }

    // The input fields from `start` in the XInput layout, unfiltered: the PS4 layout, or the PS5
    // one with the triggers first. False when the report is shorter than the layout.
    static bool mapReport(const uint8_t* report, int length, int start, bool ps5Full,
                          gamepad::XInputState* state);

protected:
    // One report into `buffer`, zeroed first; the count hidapi gave.
    int readReport(uint8_t* buffer, size_t size, int timeoutMs);
    int readTimeout() const { return nonblocking_ ? 0 : -1; }
    // Maps and filters a report; false for one that changed nothing or is shorter than its layout.
    bool parseReport(const uint8_t* report, int length, int start, bool ps5Full);

    std::shared_ptr<gamepad::HidApi> hid_;
    bool bluetooth_ = false;
    gamepad::HidDevice* device_ = nullptr;
    bool canVibrate_ = false;
    bool nonblocking_ = false;
};

class HidGamepadPS4 : public PsGamepadInstance {
public:
    using PsGamepadInstance::PsGamepadInstance;

    bool readState() override;
    // The rumble report, over USB or Bluetooth by the link the pad's reports showed.
    void vibrate(uint16_t left, uint16_t right) override;
};

class HidGamepadPS5 : public PsGamepadInstance {
public:
    using PsGamepadInstance::PsGamepadInstance;
    // Replaces the shared haptic renderer, which may belong to this pad's endpoint.
    ~HidGamepadPS5() override;

    bool init(const std::string& path) override;
    bool readState() override;
    void playHaptics(const std::vector<uint16_t>& packet) override;

private:
    // The shared renderer, made and started when there is none; null when no endpoint takes it.
    // The caller holds the renderer's process-wide lock.
    HapticFeedbackPS5* getHapticFeedback();
    void reinitHapticFeedback();

    std::mutex mutex_;
};

}  // namespace corvell
