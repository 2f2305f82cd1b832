#pragma once

#include <array>
#include <memory>

#include "gamepad/win/gamepad_instance.h"
#include "gamepad/xinput.h"

namespace corvell {

// The XInput pads, one object per user index 0 to 3. Every one is reported as 045e:028e, whatever
// pad sits on that index. No lock: only the poll thread writes the pads.
class XinputGamepadCollection : public GamepadDeviceCollectionWin {
public:
    // Loads the XInput library the first time in the process.
    XinputGamepadCollection();
    ~XinputGamepadCollection() override;

    // The first connected pad only; the device list shows at most one XInput pad.
    GamepadList getValidDeviceList() override;
    GamepadList getNewKeyList() override;
    void vibrate(uint16_t left, uint16_t right) override;
    void playHaptics(const std::vector<uint16_t>&) override {}

    // Forgets the library, so the next collection loads it again.
    static void unloadForTest();

private:
    bool connected(const gamepad::XInputTable& table, uint32_t index) const;

    std::shared_ptr<const gamepad::XInputTable> table_;
    std::array<std::shared_ptr<GamepadInstance>, gamepad::kXUserMaxCount> pads_;
};

}  // namespace corvell
