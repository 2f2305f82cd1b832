/*
 * Talks to the X server directly, so a test sees the display itself and not the toolkit's idea of
 * it. Pointer, button and shape calls share one Xlib connection, while pictures are read over a
 * second one. Both are opened on first use and kept; when opening fails, the calls do nothing or
 * return empty results.
 */
#include "OverlayScreen.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <vector>

#include "display/x11.h"

namespace OverlayScreen {

namespace {

Display* connection() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

bool mapped(Display* display, unsigned long window) {
    // IsViewable needs every ancestor mapped too, so a mapped child of an unmapped parent counts
    // as unmapped.
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

QRegion shape(unsigned long window, int kind) {
    Display* display = connection();
    if (display == nullptr || !mapped(display, window)) {
        return {};
    }
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
    QRegion region;
    for (int i = 0; i < count; ++i) {
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    if (rects != nullptr) {
        XFree(rects);
    }
    return region;
}

}  // namespace

void movePointer(QPoint global) {
    if (Display* display = connection()) {
        // Screen -1 stands for the screen the pointer is on. XSync then waits until the server has
        // processed the event, so a grab that follows comes after it.
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XSync(display, False);
    }
}

void pressButton(bool down) {
    if (Display* display = connection()) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }
}

QImage grab(const QRect& rect) {
    static std::unique_ptr<display::x11::Connection> screen = display::x11::Connection::open();
    if (!screen || rect.isEmpty()) {
        return {};
    }
    QImage image(rect.size(), QImage::Format_ARGB32);
    if (!screen->readScreen(rect.x(), rect.y(), static_cast<uint32_t>(rect.width()),
                            static_cast<uint32_t>(rect.height()), image.bits(),
                            static_cast<size_t>(image.bytesPerLine()))) {
        return {};
    }
    return image;
}

QRegion boundingShape(unsigned long window) {
    return shape(window, ShapeBounding);
}

QRegion inputShape(unsigned long window) {
    return shape(window, ShapeInput) & boundingShape(window);
}

}  // namespace OverlayScreen
