#pragma once

#include <cstdint>
#include <vector>

// A real, mapped X11 window on its own connection, for tests under Xvfb; and the pixels the server
// shows in it (XGetImage), as B, G, R, X words.
class X11TestWindow {
public:
    // Opens the display named (else $DISPLAY); ok() is false without one.
    X11TestWindow(int x, int y, uint32_t width, uint32_t height, const char* displayName = nullptr);
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    bool ok() const { return window_ != 0; }
    unsigned long id() const { return window_; }
    void resize(uint32_t width, uint32_t height);
    void destroy();
    std::vector<uint32_t> pixels(uint32_t* width, uint32_t* height) const;
    // Moves the pointer to a place of the root window.
    void warpPointer(int x, int y);
    // Sets (or clears) the Caps Lock state of the core keyboard.
    void lockCaps(bool on);

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};
