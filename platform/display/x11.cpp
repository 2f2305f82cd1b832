/*
 * Talks to the X server over three kinds of connection. A shared one, reached through withQuery,
 * answers questions about windows and monitors under a mutex; a second one follows keyboard
 * events; and each Connection object has its own for drawing and reading the screen. After
 * opening, each is handed to watch(), which routes its protocol errors and its loss into flags of
 * its owner. Requests report errors late, so code clears the error flag, sends, calls XSync and
 * then reads the flag.
 */
#include "display/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "display/x11_queries.h"

namespace display::x11 {

namespace {

// Xlib has one process-wide error handler. Ours records an error on the connection it belongs to;
// errors of displays opened by others go to the handler that was there before.
struct ErrorTrap {
    // Guards both fields below, since an error can be reported on whichever thread is using Xlib.
    std::mutex mutex;
    std::unordered_map<Display*, std::atomic<int>*> errors;
    XErrorHandler previous = nullptr;
};

ErrorTrap& trap() {
    static ErrorTrap* t = new ErrorTrap;  // outlives every connection, also at exit
    return *t;
}

// Stores the code and carries on, where Xlib's default handler would end the process. The earlier
// handler is called after the lock is released, because it is foreign code that may not return or
// may lead back into this trap.
int onXError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(trap().mutex);
        auto it = trap().errors.find(display);
        if (it != trap().errors.end()) {
            it->second->store(event->error_code);
            return 0;
        }
        previous = trap().previous;
    }
    return previous ? previous(display, event) : 0;
}

void onIoErrorExit(Display*, void* data) {
    // Returning keeps the process alive; the connection is dead from here on.
    static_cast<std::atomic<bool>*>(data)->store(true);
}

// Both flags must stay at their addresses until unwatch() has run or the connection is gone.
// Setting the handler again for each connection also picks up one that was installed in the
// meantime. The comparison with onXError keeps the trap from chaining to itself, which would
// recurse without end.
void watch(Display* display, std::atomic<int>* error, std::atomic<bool>* broken) {
    std::lock_guard<std::mutex> lock(trap().mutex);
    XErrorHandler old = XSetErrorHandler(onXError);
    if (old != onXError) {
        trap().previous = old;  // someone installed a handler after us: keep chaining to it
    }
    trap().errors[display] = error;
    XSetIOErrorExitHandler(display, onIoErrorExit, broken);
}

// After XCloseDisplay another connection may already have the same address: only our entry goes.
void unwatch(Display* display, std::atomic<int>* error) {
    std::lock_guard<std::mutex> lock(trap().mutex);
    auto it = trap().errors.find(display);
    if (it != trap().errors.end() && it->second == error) {
        trap().errors.erase(it);
    }
}

struct Settings {
    std::mutex mutex;
    std::optional<std::string> displayOverride;
    bool shmEnabled = true;
};

Settings& settings() {
    static Settings* s = new Settings;
    return *s;
}

// An override decides alone, and an empty one means no display at all. Without an override the
// DISPLAY variable is used, where unset and empty both mean none.
std::optional<std::string> displayName() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    if (settings().displayOverride) {
        if (settings().displayOverride->empty()) {
            return std::nullopt;
        }
        return settings().displayOverride;
    }
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) {
        return std::nullopt;
    }
    return std::string(env);
}

Display* openDisplay() {
    std::optional<std::string> name = displayName();
    return name ? XOpenDisplay(name->c_str()) : nullptr;
}

// The shared connection for questions; every use holds its mutex.
struct QueryConnection {
    std::mutex mutex;
    Display* display = nullptr;
    bool tried = false;
    std::atomic<int> error{0};
    std::atomic<bool> broken{false};

    // The caller holds the mutex. Everything goes back to the unopened state, so the next use
    // tries to open a display again, possibly under another name.
    void closeLocked() {
        if (display) {
            if (!broken) {
                XCloseDisplay(display);
            }
            unwatch(display, &error);
        }
        display = nullptr;
        tried = false;
        broken = false;
    }
};

QueryConnection& query() {
    static QueryConnection* q = new QueryConnection;
    return *q;
}

// Runs fn on the shared connection, opening it on first use, with the mutex held throughout. The
// mutex is not recursive, so fn must not call withQuery or a function that does. An empty result
// means there is no display; failures of the question itself are for fn to express.
template <typename Result>
std::optional<Result> withQuery(const std::function<Result(Display*)>& fn) {
    QueryConnection& q = query();
    std::lock_guard<std::mutex> lock(q.mutex);
    // A connection lost during an earlier question is replaced here, so one lost server does not
    // end all later questions.
    if (q.broken) {
        q.closeLocked();
    }
    if (!q.tried) {
        // Set before the outcome is known, so a failed open is remembered and not repeated at each
        // question until closeLocked() clears it.
        q.tried = true;
        q.display = openDisplay();
        if (q.display) {
            watch(q.display, &q.error, &q.broken);
        }
    }
    if (!q.display) {
        return std::nullopt;
    }
    q.error = 0;
    return fn(q.display);
}

// For use inside a withQuery function, where the mutex is already held; it takes no lock itself.
std::atomic<int>& queryError() {
    return query().error;
}

// Asks the server about the window and waits for the answer, so an error is already recorded when
// the call returns. The attributes mean something only when the result is true. Window 0 is
// refused without a request and leaves the error flag as it was.
bool getAttributes(Display* display, std::atomic<int>& error, unsigned long window,
                   XWindowAttributes* attributes) {
    if (window == 0) {
        return false;
    }
    error = 0;
    Status ok = XGetWindowAttributes(display, window, attributes);
    return ok != 0 && error == 0;
}

// Reads the desktop's scaling from the resource string that Xlib fetched when the connection was
// opened, so a later change shows only on a new connection. The string belongs to Xlib and is not
// freed here.
uint32_t effectiveDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (!resources) {
        return 96;
    }
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    uint32_t dpi = 96;
    char* type = nullptr;
    XrmValue value;
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        // Parsed before the database is destroyed, because value.addr points into it. Text that is
        // no number parses as 0 and leaves 96; "143.6" is rounded to 144.
        double parsed = std::atof(value.addr);
        if (parsed > 0) {
            dpi = static_cast<uint32_t>(std::lround(parsed));
        }
    }
    if (db) {
        XrmDestroyDatabase(db);
    }
    return dpi;
}

// There are 25.4 mm to an inch: 1920 pixels over 508 mm give 1920 * 25.4 / 508 = 96. The result 0
// means the size is unknown, and callers put a fallback in its place.
uint32_t dpiFrom(int pixels, unsigned long millimetres) {
    if (pixels <= 0 || millimetres == 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::lround(pixels * 25.4 / static_cast<double>(millimetres)));
}

// Builds the list from the active RandR outputs, or from the whole screen when there are none. The
// result has at least one entry, with a primary one in front, as monitors() requires.
std::vector<MonitorInfo> readMonitors(Display* display) {
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int depth = DefaultDepth(display, screen);
    // Depth counts colour bits: pixels of depth 24 are reported with their usual storage size of
    // 32 bits, while other depths are passed on unchanged.
    uint32_t bits = depth == 24 ? 32u : static_cast<uint32_t>(depth);
    uint32_t effective = effectiveDpi(display);
    uint32_t screenDpi = dpiFrom(DisplayWidth(display, screen), DisplayWidthMM(display, screen));
    std::string description = std::string("X11 display ") + DisplayString(display);

    std::vector<MonitorInfo> list;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        // The Current variant returns what the server already knows and does not make it probe the
        // outputs again, which can be slow.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        RROutput primary = XRRGetOutputPrimary(display, root);
        for (int i = 0; resources && i < resources->noutput; ++i) {
            XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (!output) {
                continue;
            }
            // A connected output without a CRTC is switched off and has no place on the desktop,
            // so it is left out.
            if (output->connection == RR_Connected && output->crtc) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
                if (crtc) {
                    MonitorInfo info;
                    info.adapterName = output->name;
                    info.adapterDescription = description;
                    info.monitorName = output->name;
                    info.rect = {crtc->x, crtc->y, crtc->x + static_cast<int32_t>(crtc->width),
                                 crtc->y + static_cast<int32_t>(crtc->height)};
                    for (int m = 0; m < resources->nmode; ++m) {
                        const XRRModeInfo& mode = resources->modes[m];
                        if (mode.id == crtc->mode && mode.hTotal && mode.vTotal) {
                            // Refresh rate is the pixel clock divided by the pixels of a full
                            // frame, blanking included: 148500000 / (2200 * 1125) = 60. Modes with
                            // a zero total are skipped above, which avoids a division by zero and
                            // leaves the default of 60.
                            info.refreshHz = static_cast<uint32_t>(std::lround(
                                static_cast<double>(mode.dotClock) / (mode.hTotal * mode.vTotal)));
                        }
                    }
                    if (info.refreshHz == 0) {
                        info.refreshHz = 60;
                    }
                    info.bitsPerPixel = bits;
                    info.effectiveDpi = effective;
                    uint32_t raw = dpiFrom(static_cast<int>(crtc->width), output->mm_width);
                    // The output's own physical size comes first, then that of the whole screen,
                    // then 96 when neither is known.
                    info.rawDpi = raw ? raw : (screenDpi ? screenDpi : 96);
                    info.primary = resources->outputs[i] == primary;
                    list.push_back(info);
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(output);
        }
        if (resources) {
            XRRFreeScreenResources(resources);
        }
    }
    // Reached when RandR is absent or no output is active. The screen then counts as one monitor,
    // and refreshHz keeps its default.
    if (list.empty()) {
        MonitorInfo info;
        info.adapterName = "screen";
        info.adapterDescription = description;
        info.monitorName = "screen";
        info.rect = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
        info.bitsPerPixel = bits;
        info.effectiveDpi = effective;
        info.rawDpi = screenDpi ? screenDpi : 96;
        list.push_back(info);
    }
    auto primaryIt = std::find_if(list.begin(), list.end(), [](const MonitorInfo& m) { return m.primary; });
    // RandR may name no primary output, or one that was skipped above. The first entry then takes
    // the role, so front() is marked primary in each case.
    if (primaryIt == list.end()) {
        list.front().primary = true;
    } else {
        std::rotate(list.begin(), primaryIt, primaryIt + 1);
    }
    return list;
}

// The connection side of its shared images: the display while it is open, so that an image released
// before its connection closes is detached from the server first.
struct ImageLink {
    // Guards display and is held during a detach, so the connection cannot close in the middle of
    // one.
    std::mutex mutex;
    Display* display = nullptr;
    // Points into the Connection's Impl, so it may be read only while display is not null. Impl's
    // destructor clears display under the mutex before the flag goes away.
    const std::atomic<bool>* broken = nullptr;
};

// With these masks and the LSBFirst order checked elsewhere, a pixel lies in memory as blue,
// green, red and one unused byte. Callers' pixels are copied without conversion, so other visuals
// are refused.
bool trueColour24(const XWindowAttributes& a) {
    return a.depth == 24 && a.visual && a.visual->c_class == TrueColor && a.visual->red_mask == 0xFF0000 &&
           a.visual->green_mask == 0xFF00 && a.visual->blue_mask == 0xFF;
}

}  // namespace

// Opens the shared connection if that was not tried yet, so the first call may wait for the
// server.
bool available() {
    return withQuery<bool>([](Display*) { return true; }).value_or(false);
}

// Takes effect for connections opened from now on; Connection objects that are already open stay
// on their display.
void overrideDisplayForTest(std::optional<std::string> name) {
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        settings().displayOverride = std::move(name);
    }
    {
        // The query mutex is released before forgetMonitors() runs. monitors() takes its own mutex
        // first and the query mutex second, so holding this one while asking for the other could
        // deadlock.
        std::lock_guard<std::mutex> lock(query().mutex);
        query().closeLocked();
    }
    detail::forgetMonitors();
    detail::forgetKeyboard();
}

// Read once in Connection::open(), so connections that are already open keep their setting.
void setShmEnabledForTest(bool enabled) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().shmEnabled = enabled;
}

// Owns the four parts of a shared image: server attachment, image header, mapping and link. The
// destructor undoes only what was set up, so createSharedImage can return at any step and leave
// the cleanup to it.
struct SharedImage::Segment {
    std::shared_ptr<ImageLink> link;
    XImage* image = nullptr;
    XShmSegmentInfo info{};
    bool attached = false;

    ~Segment() {
        if (attached) {
            std::lock_guard<std::mutex> lock(link->mutex);
            // The display is tested first because the broken flag may be gone once it is null.
            if (link->display && !*link->broken) {
                XShmDetach(link->display, &info);
                XSync(link->display, False);
            }
        }
        if (image) {
            image->data = nullptr;  // the segment's, unmapped below
            XDestroyImage(image);
        }
        if (info.shmaddr) {
            shmdt(info.shmaddr);
        }
    }
};

// The other members are read from segment_, so it has to be declared before them in the class. The
// segment must already be mapped, or data_ would be null.
SharedImage::SharedImage(std::unique_ptr<Segment> segment)
    : segment_(std::move(segment)),
      data_(reinterpret_cast<uint8_t*>(segment_->image->data)),
      width_(static_cast<uint32_t>(segment_->image->width)),
      height_(static_cast<uint32_t>(segment_->image->height)),
      pitch_(static_cast<size_t>(segment_->image->bytes_per_line)) {}

// Defaulted here because deleting a Segment needs its full definition.
SharedImage::~SharedImage() = default;

struct Connection::Impl {
    Display* display = nullptr;
    std::atomic<int> error{0};
    std::atomic<bool> broken{false};
    // Cleared for the rest of the connection's life once the server refuses to attach a segment.
    bool shmAvailable = false;
    // Tells whether the latest put went through shared memory successfully.
    bool usedShm = false;
    std::shared_ptr<ImageLink> link = std::make_shared<ImageLink>();

    // The window that the cached attributes describe; 0 means none, which makes the next user ask
    // the server. While it matches, no round trip is made, so a resize is noticed only after
    // windowSize() is called again or a put fails.
    unsigned long attributesWindow = 0;
    XWindowAttributes attributes{};

    // The window that gc was made for.
    unsigned long gcWindow = 0;
    GC gc = nullptr;
    std::shared_ptr<SharedImage> staging;  // putImage's copy of the caller's pixels
    std::shared_ptr<SharedImage> screen;   // readScreen's copy of the root window

    ~Impl() {
        if (!display) {
            return;
        }
        // These go while the link still names the display, so their segments are properly
        // detached. They must also go before the mutex is taken below, because a Segment's
        // destructor locks the same mutex.
        staging.reset();
        screen.reset();
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->display = nullptr;  // images still held are detached by the server at the close
        }
        if (!broken) {
            if (gc) {
                XFreeGC(display, gc);
            }
            XCloseDisplay(display);
        }
        // Needed for a broken connection too: the trap holds a pointer to error, which is about to
        // disappear.
        unwatch(display, &error);
    }

    // The window's attributes fit an image of this size and the GC is the window's.
    bool prepare(Connection& connection, unsigned long window, uint32_t width, uint32_t height) {
        if (broken || width == 0 || height == 0) {
            return false;
        }
        uint32_t windowWidth = 0;
        uint32_t windowHeight = 0;
        // windowSize() is called for its side effect of filling attributes; the two sizes it
        // returns are not used.
        if (attributesWindow != window && !connection.windowSize(window, &windowWidth, &windowHeight)) {
            return false;
        }
        // The size must match exactly. An image of 800x600 for a window that is now 801x600 is
        // refused, and the caller has to come back with the new size.
        if (static_cast<uint32_t>(attributes.width) != width ||
            static_cast<uint32_t>(attributes.height) != height || !trueColour24(attributes)) {
            return false;
        }
        // A GC fits drawables of the same root and depth. Keeping one per window in use avoids
        // comparing them, and repeated puts to one window reuse it.
        if (gcWindow != window) {
            if (gc) {
                XFreeGC(display, gc);
            }
            gc = XCreateGC(display, window, 0, nullptr);
            gcWindow = window;
        }
        return true;
    }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() = default;

// Returns null when there is no display. The connection is private to the returned object and is
// closed by Impl's destructor.
std::unique_ptr<Connection> Connection::open() {
    Display* display = openDisplay();
    if (!display) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    // Comes before the extension query, so trouble from there on is already recorded. Impl sits on
    // the heap, so the two addresses stay valid when the pointer is moved into the Connection.
    watch(display, &impl->error, &impl->broken);
    bool shmEnabled;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        shmEnabled = settings().shmEnabled;
    }
    impl->shmAvailable = shmEnabled && XShmQueryExtension(display);
    impl->link->display = display;
    impl->link->broken = &impl->broken;
    return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

// Asks the server at each call and refreshes the cached attributes that the put and create
// functions rely on. The outputs are written only on success.
bool Connection::windowSize(unsigned long window, uint32_t* width, uint32_t* height) {
    Impl& d = *impl_;
    if (d.broken) {
        return false;
    }
    if (!getAttributes(d.display, d.error, window, &d.attributes) || d.broken) {
        // A failed request may leave the attributes stale or half filled, so they are marked as
        // belonging to no window.
        d.attributesWindow = 0;
        return false;
    }
    d.attributesWindow = window;
    *width = static_cast<uint32_t>(d.attributes.width);
    *height = static_cast<uint32_t>(d.attributes.height);
    return true;
}

// Makes an image whose pixels both this process and the server can reach. Null means shared memory
// cannot be used for this window; putImage and readScreen then fall back to plain requests. The
// image may outlive the connection, which is what the link is for.
std::shared_ptr<SharedImage> Connection::createSharedImage(unsigned long window, uint32_t width,
                                                           uint32_t height) {
    Impl& d = *impl_;
    if (!d.shmAvailable || d.broken || width == 0 || height == 0) {
        return nullptr;
    }
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    // The cached attributes may describe another window, and the visual and depth used below must
    // be those of this one.
    if (d.attributesWindow != window && !windowSize(window, &windowWidth, &windowHeight)) {
        return nullptr;
    }
    if (!trueColour24(d.attributes)) {
        return nullptr;
    }
    auto segment = std::make_unique<SharedImage::Segment>();
    segment->link = d.link;
    // Creates only the header; the pixel memory is attached further down. Xlib keeps the address
    // of info inside the image, so a Segment lives on the heap and only its pointer moves.
    segment->image =
        XShmCreateImage(d.display, d.attributes.visual, static_cast<unsigned>(d.attributes.depth), ZPixmap,
                        nullptr, &segment->info, width, height);
    XImage* image = segment->image;
    // Rows must be packed without padding, for example 1920 * 4 = 7680 bytes. A different layout
    // would not match the pixels that callers hand over.
    if (!image || image->bits_per_pixel != 32 || image->byte_order != LSBFirst ||
        static_cast<size_t>(image->bytes_per_line) != static_cast<size_t>(width) * 4) {
        return nullptr;
    }
    // The mode 0600 limits the segment to its owner. For 1920x1080 the size is 7680 * 1080 =
    // 8294400 bytes.
    int id = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (id < 0) {
        return nullptr;
    }
    void* address = shmat(id, nullptr, 0);
    // Done before the result of shmat is checked, so no path leaves a segment behind. On Linux the
    // server can still attach a segment marked this way while this process has it mapped.
    shmctl(id, IPC_RMID, nullptr);  // freed once both sides detach
    if (address == reinterpret_cast<void*>(-1)) {
        return nullptr;
    }
    segment->info.shmid = id;
    segment->info.shmaddr = image->data = static_cast<char*>(address);
    segment->info.readOnly = False;
    d.error = 0;
    XShmAttach(d.display, &segment->info);
    // The refusal of an attach arrives as a later error, so the check below means something only
    // after this round trip.
    XSync(d.display, False);
    if (d.error != 0 || d.broken) {
        d.shmAvailable = false;  // a server that cannot attach (another machine): XPutImage from now on
        return nullptr;
    }
    // Set only after the server has agreed, so the destructor does not detach what was never
    // attached.
    segment->attached = true;
    return std::shared_ptr<SharedImage>(new SharedImage(std::move(segment)));
}

// Sends no pixels over the connection: the server copies them from the shared segment into the
// window.
bool Connection::putSharedImage(unsigned long window, const SharedImage& image) {
    Impl& d = *impl_;
    d.usedShm = false;
    // The server knows the segment through the connection that attached it, so an image of another
    // connection is refused. Comparing links detects that.
    if (image.segment_->link != d.link || !d.prepare(*this, window, image.width(), image.height())) {
        return false;
    }
    d.error = 0;
    XShmPutImage(d.display, window, d.gc, image.segment_->image, 0, 0, 0, 0, image.width(), image.height(),
                 False);
    // Waits until the server has handled the copy. The caller may therefore overwrite the image as
    // soon as this returns, and errors have arrived by the check below.
    XSync(d.display, False);
    bool ok = d.error == 0 && !d.broken;
    d.usedShm = ok;
    if (!ok) {
        // The window may have been resized or destroyed, so the next call asks for its attributes
        // again.
        d.attributesWindow = 0;
    }
    return ok;
}

// Copies the pixels into a shared staging image when that works, and otherwise sends them over the
// connection. The stride is in bytes and may exceed width * 4. The pixels are not needed after the
// call returns.
bool Connection::putImage(unsigned long window, const uint8_t* pixels, uint32_t width, uint32_t height,
                          size_t stride) {
    Impl& d = *impl_;
    d.usedShm = false;
    if (!pixels || !d.prepare(*this, window, width, height)) {
        return false;
    }
    // The staging image is kept between calls and replaced only when the size changes. The old one
    // is released first, so the two do not take up memory together.
    if (d.shmAvailable && (!d.staging || d.staging->width() != width || d.staging->height() != height)) {
        d.staging.reset();
        d.staging = createSharedImage(window, width, height);
    }
    // Creation may have failed just above; the same pixels then go out through XPutImage below.
    if (d.shmAvailable && d.staging) {
        // Copied row by row because the caller's stride may differ from the image's pitch.
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(d.staging->data() + y * d.staging->pitch(), pixels + y * stride,
                        static_cast<size_t>(width) * 4);
        }
        return putSharedImage(window, *d.staging);
    }
    const XWindowAttributes& a = d.attributes;
    bool ok = false;
    d.error = 0;
    // Wraps the caller's memory without copying it. The cast is needed for Xlib's signature, and
    // XPutImage only reads from it.
    XImage* image = XCreateImage(d.display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(pixels)), width, height, 32,
                                 static_cast<int>(stride));
    if (image && image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        XPutImage(d.display, window, d.gc, image, 0, 0, 0, 0, width, height);
        XSync(d.display, False);
        ok = d.error == 0;
    }
    if (image) {
        // XDestroyImage would free the data together with the header, so the pointer is taken away
        // first.
        image->data = nullptr;  // the caller's pixels
        XDestroyImage(image);
    }
    if (!ok) {
        d.attributesWindow = 0;
    }
    return ok && !d.broken;
}

// Copies a rectangle of the root window, and refuses one that reaches outside it instead of
// clipping.
bool Connection::readScreen(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t* pixels,
                            size_t stride) {
    Impl& d = *impl_;
    if (d.broken || !pixels || width == 0 || height == 0 || x < 0 || y < 0) {
        return false;
    }
    const unsigned long root = DefaultRootWindow(d.display);
    uint32_t rootWidth = 0;
    uint32_t rootHeight = 0;
    // The root's size is asked anew each time, so a changed desktop is noticed. This also replaces
    // the cached attributes, and the next put to a window has to ask again. The sums are 64-bit
    // because 100 + 4294967295 would wrap to 99 in 32 bits and pass the test.
    if (!windowSize(root, &rootWidth, &rootHeight) || uint64_t(x) + width > rootWidth ||
        uint64_t(y) + height > rootHeight || !trueColour24(d.attributes)) {
        return false;
    }
    if (d.shmAvailable && (!d.screen || d.screen->width() != width || d.screen->height() != height)) {
        d.screen.reset();
        d.screen = createSharedImage(root, width, height);
    }
    const uint8_t* source = nullptr;
    size_t sourcePitch = 0;
    XImage* image = nullptr;
    d.error = 0;
    if (d.shmAvailable && d.screen) {
        // Width and height are not passed: they come from the image, which is why d.screen must
        // match the requested size.
        Status ok = XShmGetImage(d.display, root, d.screen->segment_->image, x, y, AllPlanes);
        XSync(d.display, False);
        if (!ok || d.error != 0 || d.broken) {
            return false;
        }
        source = d.screen->data();
        sourcePitch = d.screen->pitch();
    } else {
        // This image is allocated by Xlib, so it has to be destroyed on each way out from here on.
        image = XGetImage(d.display, root, x, y, width, height, AllPlanes, ZPixmap);
        XSync(d.display, False);
        if (!image || d.error != 0 || image->bits_per_pixel != 32 || image->byte_order != LSBFirst) {
            if (image) {
                XDestroyImage(image);
            }
            return false;
        }
        source = reinterpret_cast<const uint8_t*>(image->data);
        sourcePitch = static_cast<size_t>(image->bytes_per_line);
    }
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = source + row * sourcePitch;
        uint8_t* out = pixels + row * stride;
        std::memcpy(out, in, static_cast<size_t>(width) * 4);
        // The fourth byte of a depth 24 pixel has no defined value, so it is set to opaque alpha.
        // For a width of 2 the loop touches bytes 3 and 7.
        for (uint32_t i = 3; i < width * 4; i += 4) {
            out[i] = 0xFF;
        }
    }
    if (image) {
        XDestroyImage(image);
    }
    return true;
}

// Gives the pointer in root window coordinates. The outputs count only when the result is true.
bool Connection::pointerPosition(int32_t* x, int32_t* y) {
    Impl& d = *impl_;
    if (d.broken) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d.display, DefaultRootWindow(d.display), &root, &child, &rootX, &rootY, &windowX,
                       &windowY, &mask)) {
        return false;  // on another screen
    }
    *x = rootX;
    *y = rootY;
    return !d.broken;
}

bool Connection::usedShm() const {
    return impl_->usedShm;
}

bool Connection::broken() const {
    return impl_->broken;
}

namespace detail {

// Empty means there is no display, while false means the display has no such window.
std::optional<bool> windowExists(unsigned long window) {
    return withQuery<bool>([window](Display* display) {
        XWindowAttributes attributes;
        return getAttributes(display, queryError(), window, &attributes);
    });
}

std::optional<uint64_t> windowOwner(unsigned long window) {
    // The outer optional is empty without a display, the inner one when the window does not exist.
    // Both come out as an empty result at the end.
    std::optional<std::optional<uint64_t>> result =
        withQuery<std::optional<uint64_t>>([window](Display* display) -> std::optional<uint64_t> {
            XWindowAttributes attributes;
            if (!getAttributes(display, queryError(), window, &attributes)) {
                return std::nullopt;
            }
            Window owner = 0;
            if (!XGetTransientForHint(display, window, &owner)) {
                owner = 0;
            }
            XSync(display, False);
            // The window may vanish between the two questions. Without this check that would look
            // like a window with no owner.
            if (queryError() != 0) {
                return std::nullopt;
            }
            return static_cast<uint64_t>(owner);
        });
    return result ? *result : std::nullopt;
}

std::optional<int> setWindowOwner(unsigned long window, unsigned long owner) {
    return withQuery<int>([window, owner](Display* display) {
        XWindowAttributes attributes;
        // The server checks the window whose property is set but not the id stored in it, so the
        // owner is looked up separately. An owner of 0 is refused without a request and leaves no
        // error code, hence the explicit BadWindow.
        if (!getAttributes(display, queryError(), owner, &attributes)) {
            return queryError() != 0 ? queryError().load() : BadWindow;
        }
        queryError() = 0;
        XSetTransientForHint(display, window, owner);
        XSync(display, False);
        return queryError().load();
    });
}

std::optional<bool> compositingManagerRunning() {
    return withQuery<bool>([](Display* display) {
        // Screen 0 gives "_NET_WM_CM_S0". A selection loses its owner when the owning client goes
        // away, so a manager that has ended is not reported as running.
        const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        const Atom atom = XInternAtom(display, selection.c_str(), False);
        return atom != None && XGetSelectionOwner(display, atom) != None;
    });
}

std::optional<Rect> windowRect(unsigned long window) {
    std::optional<std::optional<Rect>> result =
        withQuery<std::optional<Rect>>([window](Display* display) -> std::optional<Rect> {
            XWindowAttributes attributes;
            if (!getAttributes(display, queryError(), window, &attributes)) {
                return std::nullopt;
            }
            int x = 0;
            int y = 0;
            Window child = 0;
            // The attributes hold a position relative to the parent, which is often a window
            // manager's frame. Translating the window's corner 0,0 to the root gives desktop
            // coordinates: a window of 800x600 at 100,50 becomes {100, 50, 900, 650}.
            XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
            XSync(display, False);
            if (queryError() != 0) {
                return std::nullopt;
            }
            return Rect{x, y, x + attributes.width, y + attributes.height};
        });
    return result ? *result : std::nullopt;
}

std::optional<std::vector<MonitorInfo>> queryMonitors() {
    return withQuery<std::vector<MonitorInfo>>(readMonitors);
}

namespace {

// The keyboard state as the server's XKB state events report it, on a connection of its own: a
// key reads it without a round trip; only the first use asks the server once.
struct KeyboardWatch : QueryConnection {
    // The last known state, corrected by each event that is read.
    KeyboardState state;
    // The event number XkbOpenDisplay assigns. XKB events share it and are told apart by their
    // xkb_type.
    int xkbEvent = 0;
    // The bits of the "Num Lock" and "Scroll Lock" indicators; 0 when the keymap has none.
    unsigned numLockBit = 0;
    unsigned scrollLockBit = 0;
    // Events may wait in the client library's own queue after a round trip, where a look at the
    // socket does not see them.
    bool drainQueue = false;
};

// True when the server sent something since the last read: one poll, not the client library's
// two reads that find nothing.
bool socketReadable(Display* display) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // The time-out of 0 makes this return at once. A hang-up or a failed poll also counts as
    // readable, which sends the caller into Xlib, where a lost connection is noticed.
    return ::poll(&fd, 1, 0) != 0;
}

KeyboardWatch& keyboardWatch() {
    static KeyboardWatch* w = new KeyboardWatch;
    return *w;
}

// Finds the indicator's bit in the server's state word; index 1 gives 2. Passing True looks the
// name up without creating it. The index must lie in 0 to 31, or the shift would be undefined.
unsigned indicatorBit(Display* display, const char* name) {
    const Atom atom = XInternAtom(display, name, True);
    int index = -1;
    Bool on = False;
    if (atom == None || !XkbGetNamedIndicator(display, atom, &index, &on, nullptr, nullptr) || index < 0 ||
        index >= 32) {
        return 0;
    }
    return 1u << index;
}

// A bit of 0 masks everything away, so an indicator the keymap lacks reads as off.
void takeIndicators(KeyboardState& state, unsigned indicators, unsigned numLockBit, unsigned scrollLockBit) {
    state.numLock = (indicators & numLockBit) != 0;
    state.scrollLock = (indicators & scrollLockBit) != 0;
}

}  // namespace

// The first call opens the connection, subscribes to changes and reads the starting state. Later
// calls only apply the events that have arrived. A failed open is remembered, so calls without a
// display stay cheap until forgetKeyboard() is called.
std::optional<KeyboardState> cachedKeyboard() {
    KeyboardWatch& w = keyboardWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.broken) {
        w.closeLocked();
    }
    if (!w.tried) {
        w.tried = true;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        int reason = 0;
        std::optional<std::string> name = displayName();
        w.display = name ? XkbOpenDisplay(const_cast<char*>(name->c_str()), &w.xkbEvent, nullptr, &major,
                                          &minor, &reason)
                         : nullptr;
        if (!w.display) {
            return std::nullopt;
        }
        watch(w.display, &w.error, &w.broken);
        // Subscribing comes before reading the state, so a change in between arrives as an event
        // and is not lost. The detail mask asks for changes of locks and group alone, so pressing
        // Shift does not wake this connection.
        XkbSelectEventDetails(w.display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                              XkbModifierLockMask | XkbGroupStateMask);
        XkbSelectEventDetails(w.display, XkbUseCoreKbd, XkbIndicatorStateNotify, XkbAllIndicatorsMask,
                              XkbAllIndicatorsMask);
        XkbStateRec xkb;
        // Clears what an earlier connection left behind, since closeLocked() does not touch the
        // state.
        w.state = KeyboardState{};
        if (XkbGetState(w.display, XkbUseCoreKbd, &xkb) == Success) {
            w.state.capsLock = (xkb.locked_mods & LockMask) != 0;
            w.state.layoutId = xkb.group;
        }
        w.numLockBit = indicatorBit(w.display, "Num Lock");
        w.scrollLockBit = indicatorBit(w.display, "Scroll Lock");
        unsigned indicators = 0;
        if (XkbGetIndicatorState(w.display, XkbUseCoreKbd, &indicators) == Success) {
            takeIndicators(w.state, indicators, w.numLockBit, w.scrollLockBit);
        }
        w.drainQueue = true;
    }
    if (!w.display) {
        return std::nullopt;
    }
    // The quick way out, taken when neither Xlib's queue nor the socket holds anything.
    // QueuedAlready looks at the queue without reading from the socket, so the poll is the only
    // system call here.
    if (!w.broken && !w.drainQueue && XEventsQueued(w.display, QueuedAlready) == 0 && !socketReadable(w.display)) {
        return w.state;
    }
    w.drainQueue = false;
    // What arrived since the last call; reading it waits for nothing.
    while (!w.broken && XPending(w.display) > 0) {
        XEvent event;
        XNextEvent(w.display, &event);
        // Events of other types are taken off the queue and dropped.
        if (event.type == w.xkbEvent) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
            if (xkb->any.xkb_type == XkbStateNotify) {
                w.state.capsLock = (xkb->state.locked_mods & LockMask) != 0;
                w.state.layoutId = uint32_t(xkb->state.group);
            } else if (xkb->any.xkb_type == XkbIndicatorStateNotify) {
                takeIndicators(w.state, xkb->indicators.state, w.numLockBit, w.scrollLockBit);
            }
        }
    }
    // The connection was lost while reading, so the kept state can no longer be relied on. This
    // call reports all locks off, and the next one closes and reopens.
    if (w.broken) {
        return KeyboardState{};
    }
    return w.state;
}

// The next cachedKeyboard() call opens a new connection under the display name valid then.
void forgetKeyboard() {
    KeyboardWatch& w = keyboardWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.closeLocked();
}

// Asks the server directly over the shared connection, at the price of several round trips, and
// leaves the event-driven state alone. A part whose request fails keeps its default.
std::optional<KeyboardState> queryKeyboard() {
    return withQuery<KeyboardState>([](Display* display) {
        KeyboardState state;
        XkbStateRec xkb;
        if (XkbGetState(display, XkbUseCoreKbd, &xkb) == Success) {
            state.capsLock = (xkb.locked_mods & LockMask) != 0;
            state.layoutId = xkb.group;
        }
        unsigned indicators = 0;
        if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) == Success) {
            takeIndicators(state, indicators, indicatorBit(display, "Num Lock"),
                           indicatorBit(display, "Scroll Lock"));
        }
        return state;
    });
}

}  // namespace detail

}  // namespace display::x11
