#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gamepad/hid_api.h"
#include "gamepad/win/gamepad_instance.h"
#include "gamepad/win/ps_gamepad.h"

namespace corvell {

// The Sony-class pads over HID: at most two open at a time, found by an enumeration that runs at
// most every half second, one new pad per enumeration.
//
// Threads: the poll thread enumerates and reads; vibrate and playHaptics come from the core's
// feedback thread. The mutex guards the pads.
class HidPsGamepadCollection : public GamepadDeviceCollectionWin {
public:
    static constexpr int64_t kEnumerationIntervalUs = 500000;
    static constexpr size_t kMaxPads = 2;

    HidPsGamepadCollection();
    ~HidPsGamepadCollection() override;

    GamepadList getValidDeviceList() override;
    GamepadList getNewKeyList() override;
    void vibrate(uint16_t left, uint16_t right) override;
    // Only the first PS5-class pad gets the packet.
    void playHaptics(const std::vector<uint16_t>& packet) override;

private:
    GamepadList copyPads() const;

    mutable std::mutex mutex_;
    // By device path, in the order they were added.
    std::vector<std::pair<std::string, std::shared_ptr<PsGamepadInstance>>> pads_;
    int64_t lastEnumeration_ = 0;
    std::shared_ptr<gamepad::HidApi> hid_;
};

}  // namespace corvell
