/*
 * Feeds hand-built X focus events to menuIdleChangeOf, which answers 1 when the menu idle state
 * begins, 0 when it ends and -1 when the event does not concern it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "win/window_control.h"

namespace {

// The bytes of an X focus event as the X server sends it: type, detail, sequence, window, mode.
std::array<uint8_t, 32> focusEvent(uint8_t type, uint8_t mode) {
    std::array<uint8_t, 32> bytes{};
    bytes[0] = type;
    bytes[1] = 3;  // NotifyNonlinear
    bytes[8] = mode;
    return bytes;
}

TEST(WindowState, TheWindowManagersKeyboardGrabIsTheMenuIdleLoop) {
    constexpr uint8_t kFocusIn = 9;
    constexpr uint8_t kFocusOut = 10;
    constexpr uint8_t kKeyPress = 2;
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t mode;
        int change;
    };
    // In the X protocol mode 1 is a grab, 2 an ungrab and 3 a change while grabbed. SendEvent sets
    // the top bit of the type, so 10 arrives as 138 and must still count as focus out.
    const Case cases[] = {
        {"focus out to a grab (window menu, keyboard move)", kFocusOut, 1, 1},
        {"focus out to a grab, sent by SendEvent", kFocusOut | 0x80, 1, 1},
        {"focus back at the ungrab", kFocusIn, 2, 0},
        {"plain focus out (another window)", kFocusOut, 0, -1},
        {"plain focus in", kFocusIn, 0, -1},
        {"focus out while grabbed", kFocusOut, 3, -1},
        {"any other event", kKeyPress, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<uint8_t, 32> event = focusEvent(c.type, c.mode);
        EXPECT_EQ(winplatform::menuIdleChangeOf(event.data()), c.change);
    }
    EXPECT_EQ(winplatform::menuIdleChangeOf(nullptr), -1);
}

}  // namespace
