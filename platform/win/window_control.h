#pragma once

#include <cstdint>

class QWidget;

// Pointer confinement, stacking and the foreground test for native top-level windows. With no X
// display the X calls do nothing and the process counts as foreground.
namespace winplatform {

// Every pointer event goes to the window until releasePointer. The grab is made on the toolkit's
// own X connection: a grab of another connection would take the window's pointer events away.
bool confinePointer(QWidget* window);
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
// Lock-key toggles: Caps Lock, Num Lock and Scroll Lock from the X keyboard (or the table), the
// others from the table.
void setLockToggled(int virtualKey, bool on);
bool isLockToggled(int virtualKey);
void resetKeyStateForTest();

// What an X event (an xcb_generic_event_t) of a window says about the window manager holding the
// keyboard for its window menu or a move, as the system menu's idle loop does on Windows: 1 it took
// the keyboard (focus out by a grab), 0 it gave it back (focus in by the ungrab), -1 neither.
int menuIdleChangeOf(const void* xcbEvent);

// The Windows virtual-key code of an X keysym; 0 when it has none.
int virtualKeyFromKeysym(uint32_t keysym);

}  // namespace winplatform
