/*
 * Reads and rumbles the XInput pads through a function table that the process loads once and all
 * collections share. The constructor takes its own reference to that table, and each query starts
 * by testing it, so without a library the lists come back empty and rumble does nothing. Slots are
 * probed again on every call, so a pad may come or go between polls while its GamepadInstance
 * stays and keeps its state.
 */
#include "gamepad/win/xinput_gamepad_collection.h"

#include <mutex>

#include "gamepad/evdev.h"
#include "gamepad/win/ps_gamepad.h"
#include "log.h"

namespace corvell {
namespace {

struct XinputLibrary {
    std::mutex mutex;
    bool loaded = false;
    std::shared_ptr<const gamepad::XInputTable> table;  // null: no library
};

// Allocated with new and not deleted, so the mutex and the table stay usable for a collection
// destroyed during static teardown.
XinputLibrary& library() {
    static XinputLibrary* instance = new XinputLibrary;
    return *instance;
}

}  // namespace

XinputGamepadCollection::XinputGamepadCollection() {
    constexpr const char* fn = "corvell::XinputGamepadCollection::XinputGamepadCollection";
    XinputLibrary& xinput = library();
    {
        std::lock_guard<std::mutex> lock(xinput.mutex);
        if (!xinput.loaded) {
            // Set before the attempt, so a failed load is remembered too: later collections get
            // the null table without another try until unloadForTest.
            xinput.loaded = true;
            // On Linux the Sony pads are also input devices; they belong to the HID family.
            gamepad::evdev::setExcludedDevices(&isPsGamepad);
            xinput.table = gamepad::loadXInput("Xinput1_4.dll");
            if (!xinput.table) {
                xinput.table = gamepad::loadXInput("Xinput9_1_0.dll");
            }
            if (xinput.table) {
                LUMORA_INFO(fn, "load xinput success.");
            } else {
                LUMORA_WARN(fn, "load xinput failed.");
            }
        }
        // The copy is made under the lock and keeps the table alive for this collection even if
        // unloadForTest drops the shared one.
        table_ = xinput.table;
    }
    for (auto& pad : pads_) {
        pad = std::make_shared<GamepadInstance>(0x045E, 0x028E, kGamepadXinput);
    }
    // enable is tested apart from the table because it is optional here; the queries work without
    // it.
    if (table_ && table_->enable) {
        table_->enable(1);
    }
}

XinputGamepadCollection::~XinputGamepadCollection() {
    if (table_ && table_->enable) {
        table_->enable(0);
    }
}

void XinputGamepadCollection::unloadForTest() {
    XinputLibrary& xinput = library();
    std::lock_guard<std::mutex> lock(xinput.mutex);
    xinput.loaded = false;
    xinput.table.reset();
}

// A slot counts when the capability query succeeds and both type and subtype say gamepad, so other
// XInput subtypes such as wheels are left out.
bool XinputGamepadCollection::connected(const gamepad::XInputTable& table, uint32_t index) const {
    gamepad::XInputCapabilities caps{};
    return table.getCapabilities(index, gamepad::kXInputFlagGamepad, &caps) == gamepad::kErrorSuccess &&
           caps.type == gamepad::kXInputDevTypeGamepad && caps.subType == gamepad::kXInputDevSubtypeGamepad;
}

GamepadList XinputGamepadCollection::getValidDeviceList() {
    if (!table_ || !table_->getCapabilities || !table_->getState) {
        return {};
    }
    // The lowest index wins: with pads on 1 and 3 the list holds pads_[1].
    for (uint32_t index = 0; index < gamepad::kXUserMaxCount; ++index) {
        if (connected(*table_, index)) {
            return {pads_[index]};
        }
    }
    return {};
}

GamepadList XinputGamepadCollection::getNewKeyList() {
    if (!table_ || !table_->getCapabilities || !table_->getState) {
        return {};
    }
    GamepadList changed;
    for (uint32_t index = 0; index < gamepad::kXUserMaxCount; ++index) {
        if (!connected(*table_, index)) {
            continue;
        }
        gamepad::XInputState state{};
        const uint32_t result = table_->getState(index, &state);
        if (result != gamepad::kErrorSuccess) {
            LUMORA_WARN("corvell::XinputGamepadCollection::getNewKeyList",
                        "xinput get_state[%d] failed, code:0x%lx", int(index),
                        static_cast<unsigned long>(result));
            // A failed read skips this slot for the current poll; the remaining slots are still
            // read.
            continue;
        }
        if (pads_[index]->updateState(state)) {
            changed.push_back(pads_[index]);
        }
    }
    return changed;
}

void XinputGamepadCollection::vibrate(uint16_t left, uint16_t right) {
    if (!table_ || !table_->getCapabilities || !table_->getState || !table_->setState) {
        return;
    }
    // Rumble goes to every connected slot, not just to the pad getValidDeviceList shows.
    for (uint32_t index = 0; index < gamepad::kXUserMaxCount; ++index) {
        if (connected(*table_, index)) {
            gamepad::XInputVibration vibration{left, right};
            table_->setState(index, &vibration);
        }
    }
}

}  // namespace corvell
