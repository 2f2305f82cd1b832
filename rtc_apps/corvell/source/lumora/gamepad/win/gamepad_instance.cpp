/*
 * Zeroes small trigger and stick values in a copy of the new state, then stores that copy if it
 * differs from the last one.
 */
#include "gamepad/win/gamepad_instance.h"

#include <cstdlib>

namespace corvell {
namespace {

constexpr int kTriggerDeadZone = 38;
constexpr int kThumbDeadZone = 8191;

// 8190 becomes 0, while 8191 and -8191 pass through without rescaling.
int16_t thumb(int16_t value) {
    // Each axis on its own; -32768 counts as 32768.
    return std::abs(int(value)) < kThumbDeadZone ? 0 : value;
}

}  // namespace

bool GamepadInstance::updateState(gamepad::XInputState state) {
    gamepad::XInputGamepad& pad = state.gamepad;
    if (pad.leftTrigger < kTriggerDeadZone) {
        pad.leftTrigger = 0;
    }
    if (pad.rightTrigger < kTriggerDeadZone) {
        pad.rightTrigger = 0;
    }
    pad.thumbLX = thumb(pad.thumbLX);
    pad.thumbLY = thumb(pad.thumbLY);
    pad.thumbRX = thumb(pad.thumbRX);
    pad.thumbRY = thumb(pad.thumbRY);

    const gamepad::XInputGamepad& stored = lastState_.gamepad;
    // Compared after filtering: a trigger moving from 10 to 20 is 0 both times and reports no
    // change.
    if (pad.buttons == stored.buttons && pad.leftTrigger == stored.leftTrigger &&
        pad.rightTrigger == stored.rightTrigger && pad.thumbLX == stored.thumbLX &&
        pad.thumbLY == stored.thumbLY && pad.thumbRX == stored.thumbRX && pad.thumbRY == stored.thumbRY) {
        return false;
    }
    lastState_ = state;
    return true;
}

}  // namespace corvell
