#pragma once

#include <cstdint>

// Pointer confinement, stacking and the foreground test for native top-level windows, by their
// native id. With no X display every call does nothing and the process counts as foreground.
namespace winplatform {

// Keeps the pointer inside the window until releasePointer; false when the server refuses.
bool confinePointer(uint64_t window);
void releasePointer();
bool isPointerConfined();

// Puts the window on top of the stacking order without keeping it there.
void raiseWindow(uint64_t window);

// True when no window is active, its owner cannot be told, or it belongs to this process.
bool ownsForeground();

// The key-state table the game window keeps from its key events: a stand-in for the physical key
// state of Windows virtual-key codes (0..255).
void setKeyDown(int virtualKey, bool down);
bool isKeyDown(int virtualKey);
// Lock-key toggles: Caps Lock from the keyboard indicator, the others from the table.
void setLockToggled(int virtualKey, bool on);
bool isLockToggled(int virtualKey);
void resetKeyStateForTest();

// The Windows virtual-key code of an X keysym; 0 when it has none.
int virtualKeyFromKeysym(uint32_t keysym);

}  // namespace winplatform
