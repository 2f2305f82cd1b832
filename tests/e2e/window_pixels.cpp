/*
 * Opens a display connection of its own for a single read, copies the window row by row from the
 * top left, and closes it again. The sizes are written once the attributes are known, so they can
 * be set even when the image fails and the result is empty.
 */
#include "window_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<uint32_t> windowPixels(unsigned long window, int* width, int* height) {
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return pixels;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        *width = attributes.width;
        *height = attributes.height;
        if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(*width),
                                      static_cast<unsigned>(*height), AllPlanes, ZPixmap)) {
            pixels.reserve(static_cast<size_t>(*width) * static_cast<size_t>(*height));
            for (int y = 0; y < *height; ++y) {
                for (int x = 0; x < *width; ++x) {
                    // The mask clears the unused top byte, so equal colours give equal words.
                    pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return pixels;
}
