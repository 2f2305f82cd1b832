#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "display/display_export.h"

// The X11 side of the display layer. Xlib's headers stay inside the library.
//
// One query connection, behind a mutex, answers window, monitor and keyboard questions. Each
// swap chain opens a Connection of its own and uses it from its thread only, so no XInitThreads is
// needed. X errors are caught per connection: an error on one (a window that is gone) fails that
// connection's call and reaches nobody else, and never ends the process.
namespace display::x11 {

// An X display can be opened ($DISPLAY, or the name set by overrideDisplayForTest).
PLATFORM_DISPLAY_API bool available();

// Points the layer at another display: an empty name means "no display"; no value goes back to
// $DISPLAY. Closes the query connection; connections already open stay on their display.
PLATFORM_DISPLAY_API void overrideDisplayForTest(std::optional<std::string> name);

// Lets new connections use MIT-SHM (the default) or forces XPutImage.
PLATFORM_DISPLAY_API void setShmEnabledForTest(bool enabled);

class Connection;

// A 32-bit B, G, R, X image in memory that the X server shares (MIT-SHM), so that what is drawn
// into it reaches a window without a copy. The pixels stay valid for as long as the image is held,
// also after its connection closed. Release it on its connection's thread, or after the
// connection is gone.
class PLATFORM_DISPLAY_API SharedImage {
public:
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    uint8_t* data() const { return data_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t pitch() const { return pitch_; }

private:
    friend class Connection;
    struct Segment;
    explicit SharedImage(std::unique_ptr<Segment> segment);
    std::unique_ptr<Segment> segment_;
    uint8_t* data_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t pitch_ = 0;
};

class PLATFORM_DISPLAY_API Connection {
public:
    // Null when no display can be opened.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The window's size; false when it does not exist (or the connection is broken).
    bool windowSize(unsigned long window, uint32_t* width, uint32_t* height);

    // Puts a 32-bit B, G, R, X image of the window's exact size at its origin and waits until the
    // server has it. False when the window is gone, the sizes differ, or the visual is not 24-bit
    // true colour.
    bool putImage(unsigned long window, const uint8_t* pixels, uint32_t width, uint32_t height,
                  size_t stride);

    // A shared image of the given size, with rows of width × 4 bytes, for the window's visual. Null
    // without MIT-SHM (or when the server cannot attach it), or when the window is gone or not 24-bit
    // true colour.
    std::shared_ptr<SharedImage> createSharedImage(unsigned long window, uint32_t width, uint32_t height);

    // Puts a shared image of this connection, of the window's exact size, at its origin and waits
    // until the server has read it, so the image may be drawn into again. False as putImage.
    bool putSharedImage(unsigned long window, const SharedImage& image);

    // Reads a rectangle of the root window (desktop coordinates) as 32-bit B, G, R, A with A 255:
    // XShmGetImage, XGetImage without MIT-SHM. False when the rectangle leaves the screen or the
    // root is not 24-bit true colour.
    bool readScreen(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t* pixels, size_t stride);
    // The pointer's position on the root window (XQueryPointer).
    bool pointerPosition(int32_t* x, int32_t* y);

    // Whether the last putImage or putSharedImage went through shared memory.
    bool usedShm() const;
    // The server went away; every later call fails.
    bool broken() const;

private:
    struct Impl;
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace display::x11
