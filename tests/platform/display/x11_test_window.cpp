/*
 * Gives a test a real X11 window on its own connection, with ways to resize, destroy and read it
 * and to move the pointer or set Caps Lock. Each change ends in XSync, so when a method returns
 * the server has handled it and other connections can see the result. The object owns the
 * connection and the window, and apart from ok(), id() and destroy() its methods need a
 * constructor that succeeded.
 */
#include "x11_test_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}
}  // namespace

X11TestWindow::X11TestWindow(int x, int y, uint32_t width, uint32_t height, const char* displayName) {
    Display* d = XOpenDisplay(displayName);
    // Both members then keep their zero values, so ok() is false and the destructor has nothing to
    // do.
    if (!d) {
        return;
    }
    display_ = d;
    int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, screen);
    attributes.override_redirect = True;  // placed where asked, also under a window manager
    attributes.event_mask = StructureNotifyMask;
    window_ = XCreateWindow(d, RootWindow(d, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(d, window_);
    XEvent event;
    // Mapping is asynchronous, and the contents of a window can be read only once it is viewable.
    // The MapNotify awaited here arrives because the event mask was set at creation.
    do {
        XWindowEvent(d, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSync(d, False);
}

X11TestWindow::~X11TestWindow() {
    // The window must go first, since destroying it needs the open connection.
    destroy();
    if (display_) {
        XCloseDisplay(dpy(display_));
    }
}

void X11TestWindow::resize(uint32_t width, uint32_t height) {
    XResizeWindow(dpy(display_), window_, width, height);
    XSync(dpy(display_), False);
}

void X11TestWindow::destroy() {
    if (window_) {
        XDestroyWindow(dpy(display_), window_);
        XSync(dpy(display_), False);
        // Clearing the id makes a second call harmless, including the one from the destructor.
        window_ = 0;
    }
}

std::vector<uint32_t> X11TestWindow::pixels(uint32_t* width, uint32_t* height) const {
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy(display_), window_, &attributes);
    *width = static_cast<uint32_t>(attributes.width);
    *height = static_cast<uint32_t>(attributes.height);
    XImage* image = XGetImage(dpy(display_), window_, 0, 0, *width, *height, AllPlanes, ZPixmap);
    std::vector<uint32_t> result;
    if (!image) {
        return result;
    }
    result.reserve(static_cast<size_t>(*width) * *height);
    for (uint32_t y = 0; y < *height; ++y) {
        for (uint32_t x = 0; x < *width; ++x) {
            // The mask drops the unused top byte, so results compare directly with values such as
            // 0x3366CC.
            result.push_back(
                static_cast<uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y))) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return result;
}

void X11TestWindow::warpPointer(int x, int y) {
    Display* d = dpy(display_);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
}

void X11TestWindow::lockCaps(bool on) {
    // Only the Lock bit is named in the mask, so other modifiers keep their state.
    XkbLockModifiers(dpy(display_), XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(dpy(display_), False);
}
