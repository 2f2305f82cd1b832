/*
 * Handles the pointer grab, window stacking and the foreground test, and keeps key and lock states
 * in tables indexed by virtual-key code. raiseWindow and ownsForeground share one X connection,
 * opened on first use and guarded by displayMutex, while the grab goes through Qt. The tables are
 * atomics and need no lock; for three lock keys isLockToggled also asks the keyboard.
 * virtualKeyFromKeysym and menuIdleChangeOf are plain translations that touch none of this state.
 */
#include "win/window_control.h"

#include <QPointer>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "display/keyboard.h"

namespace winplatform {

namespace {

// Held for the whole run of Xlib calls, not just while the connection is opened, so two threads
// never use it at once.
std::mutex displayMutex;
Display* sharedDisplay = nullptr;
bool displayTried = false;
// Turns null by itself when the widget is destroyed, so a dead widget is neither released nor
// reported as confining the pointer.
QPointer<QWidget> grabbing;

std::array<std::atomic<bool>, 256> keysDown{};
std::array<std::atomic<bool>, 256> locksOn{};

// The caller must hold displayMutex. The attempt is marked before it is made, so a failed open is
// not repeated and null stays the answer for the life of the process.
Display* display() {
    if (!displayTried) {
        displayTried = true;
        if (std::getenv("DISPLAY") != nullptr) {
            sharedDisplay = XOpenDisplay(nullptr);
        }
    }
    return sharedDisplay;
}

}  // namespace

int menuIdleChangeOf(const void* xcbEvent) {
    // xcb_focus_in_event_t and xcb_focus_out_event_t share this layout.
    struct FocusEvent {
        uint8_t responseType;
        uint8_t detail;
        uint16_t sequence;
        uint32_t window;
        uint8_t mode;
    };
    constexpr uint8_t kFocusIn = 9;
    constexpr uint8_t kFocusOut = 10;
    constexpr uint8_t kNotifyGrab = 1;
    constexpr uint8_t kNotifyUngrab = 2;
    if (xcbEvent == nullptr) {
        return -1;
    }
    const auto* event = static_cast<const FocusEvent*>(xcbEvent);
    // The top bit marks an event sent by another client through SendEvent; without the mask, 0x89
    // would not be recognised as focus-in 9.
    const uint8_t type = event->responseType & 0x7f;
    if (type == kFocusOut && event->mode == kNotifyGrab) {
        return 1;
    }
    if (type == kFocusIn && event->mode == kNotifyUngrab) {
        return 0;
    }
    return -1;
}

bool confinePointer(QWidget* window) {
    if (window == nullptr) {
        return false;
    }
    // The grab moves from one widget to another, so the earlier holder is released first.
    if (grabbing && grabbing != window) {
        grabbing->releaseMouse();
    }
    window->grabMouse();
    grabbing = window;
    return true;
}

void releasePointer() {
    if (grabbing) {
        grabbing->releaseMouse();
    }
    grabbing = nullptr;
}

bool isPointerConfined() { return !grabbing.isNull(); }

void raiseWindow(uint64_t window) {
    std::lock_guard<std::mutex> lock(displayMutex);
    Display* d = display();
    if (d == nullptr || window == 0) {
        return;
    }
    XRaiseWindow(d, static_cast<Window>(window));
    // XRaiseWindow only queues the request in this connection's buffer; the flush sends it now.
    XFlush(d);
}

// Doubt counts as foreground: each step that cannot be answered returns true, and false needs a
// readable process id that differs from ours.
bool ownsForeground() {
    std::lock_guard<std::mutex> lock(displayMutex);
    Display* d = display();
    if (d == nullptr) {
        return true;
    }
    // With only-if-exists set to True, a name nobody has registered on the server gives None
    // instead of a new atom.
    const Atom activeAtom = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (activeAtom == None || pidAtom == None) {
        return true;
    }
    auto readCardinal = [d](Window w, Atom property, Atom type, unsigned long* value) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(d, w, property, 0, 1, False, type, &actualType, &format, &items,
                                           &after, &data) == Success &&
                        data != nullptr && items == 1 && format == 32;
        // Xlib hands over format-32 items as unsigned long, which is 8 bytes on 64-bit Linux, so
        // the cast must not be narrowed to a 32-bit type.
        if (ok) {
            *value = *reinterpret_cast<unsigned long*>(data);
        }
        // A property that fails the checks can still come with a buffer, so freeing does not
        // depend on ok.
        if (data != nullptr) {
            XFree(data);
        }
        return ok;
    };
    unsigned long active = 0;
    // The window manager keeps the active window's id on the root window; 0 means none is active.
    if (!readCardinal(DefaultRootWindow(d), activeAtom, XA_WINDOW, &active) || active == 0) {
        return true;
    }
    unsigned long pid = 0;
    if (!readCardinal(static_cast<Window>(active), pidAtom, XA_CARDINAL, &pid)) {
        return true;
    }
    return pid == static_cast<unsigned long>(getpid());
}

void setKeyDown(int virtualKey, bool down) {
    // The range is checked before the cast, as -1 would turn into a huge index.
    if (virtualKey >= 0 && virtualKey < 256) {
        keysDown[static_cast<size_t>(virtualKey)].store(down);
    }
}

bool isKeyDown(int virtualKey) {
    return virtualKey >= 0 && virtualKey < 256 && keysDown[static_cast<size_t>(virtualKey)].load();
}

void setLockToggled(int virtualKey, bool on) {
    if (virtualKey >= 0 && virtualKey < 256) {
        locksOn[static_cast<size_t>(virtualKey)].store(on);
    }
}

bool isLockToggled(int virtualKey) {
    constexpr int kCapital = 0x14;
    constexpr int kNumLock = 0x90;
    constexpr int kScroll = 0x91;
    if (virtualKey < 0 || virtualKey >= 256) {
        return false;
    }
    // For the three lock keys below, either source is enough: the key counts as on when the
    // keyboard or the table says so.
    const bool table = locksOn[static_cast<size_t>(virtualKey)].load();
    switch (virtualKey) {
    case kCapital: return display::capsLockOn() || table;
    case kNumLock: return display::numLockOn() || table;
    case kScroll: return display::scrollLockOn() || table;
    default: return table;
    }
}

void resetKeyStateForTest() {
    for (auto& key : keysDown) {
        key.store(false);
    }
    for (auto& key : locksOn) {
        key.store(false);
    }
}

// Letters, digits and function keys run without gaps in both codings, so the offset carries over:
// XK_F5 is XK_F1 + 4 and gives 0x74, XK_KP_7 gives 0x67. Both letter cases share one code, so XK_q
// and XK_Q give 'Q'.
int virtualKeyFromKeysym(uint32_t keysym) {
    if (keysym >= XK_a && keysym <= XK_z) {
        return static_cast<int>('A' + (keysym - XK_a));
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        return static_cast<int>('A' + (keysym - XK_A));
    }
    if (keysym >= XK_0 && keysym <= XK_9) {
        return static_cast<int>('0' + (keysym - XK_0));
    }
    if (keysym >= XK_F1 && keysym <= XK_F24) {
        return static_cast<int>(0x70 + (keysym - XK_F1));
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return static_cast<int>(0x60 + (keysym - XK_KP_0));
    }
    switch (keysym) {
    case XK_BackSpace: return 0x08;
    // X usually reports Shift+Tab as XK_ISO_Left_Tab, so it has to map to the same key.
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    // Left and right modifiers fold into one code, so callers cannot tell the sides apart from the
    // result.
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return 0x12;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior: return 0x21;
    case XK_Next: return 0x22;
    case XK_End: return 0x23;
    case XK_Home: return 0x24;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert: return 0x2D;
    case XK_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    // From here on the plain and shifted symbols of a US-layout key share a code, so holding Shift
    // does not change the key reported.
    case XK_semicolon: case XK_colon: return 0xBA;
    case XK_equal: case XK_plus: return 0xBB;
    case XK_comma: case XK_less: return 0xBC;
    case XK_minus: case XK_underscore: return 0xBD;
    case XK_period: case XK_greater: return 0xBE;
    case XK_slash: case XK_question: return 0xBF;
    case XK_grave: case XK_asciitilde: return 0xC0;
    case XK_bracketleft: case XK_braceleft: return 0xDB;
    case XK_backslash: case XK_bar: return 0xDC;
    case XK_bracketright: case XK_braceright: return 0xDD;
    case XK_apostrophe: case XK_quotedbl: return 0xDE;
    default: return 0;
    }
}

}  // namespace winplatform
