/*
 * Opens its own X connection for one query, unites the rectangles of a window's bounding shape
 * into a QRegion, then closes the connection.
 */
#include "WindowShape.h"

// After every Qt header: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace InstallerTest {

QRegion windowShape(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return QRegion();
    }
    QRegion region;
    // Starts at 0 so that a null result from XShapeGetRectangles leaves the loop nothing to read.
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, Window(window), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        region += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    }
    if (rectangles != nullptr) {
        XFree(rectangles);
    }
    XCloseDisplay(display);
    return region;
}

}  // namespace InstallerTest
