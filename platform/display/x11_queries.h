#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "display/keyboard.h"
#include "display/monitors.h"

// What the windows, monitors and keyboard parts ask the query connection. Empty results mean
// "no display" (or, for windows, no such window). Internal to the library.
namespace display::x11::detail {

std::optional<bool> windowExists(unsigned long window);
std::optional<Rect> windowRect(unsigned long window);
std::optional<std::vector<MonitorInfo>> queryMonitors();
std::optional<KeyboardState> queryKeyboard();
std::optional<uint64_t> windowOwner(unsigned long window);
std::optional<int> setWindowOwner(unsigned long window, unsigned long owner);
std::optional<bool> compositingManagerRunning();
// The keyboard state kept from the server's keyboard events; empty without a display.
std::optional<KeyboardState> cachedKeyboard();
// Closes the keyboard's connection (the display changed).
void forgetKeyboard();
// Drops the monitors kept from the server (the display changed).
void forgetMonitors();

}  // namespace display::x11::detail
