/*
 * Turns left presses on frameless windows into moves and resizes carried out by the window system.
 * There are two separate routes: a helper attached to one top-level widget, which judges presses
 * by a title widget's area, and a single manager that holds settings per native window and judges
 * them by distances from the window's edges. Both work as event filters on the QWindow and return
 * true for a press they use, so it goes no further. Presses they do not use continue to the window
 * as usual.
 */
#include "frameless/frameless.h"

#include <QMouseEvent>
#include <QWindow>

namespace {

// The widget's rectangle is half-open in effect: a widget 100 pixels wide contains local x 0 to
// 99. A widget hidden by itself or through a parent contains nothing.
bool containsGlobal(const QWidget* widget, const QPoint& globalPos) {
    return widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(globalPos));
}

}  // namespace

FramelessWidget::FramelessWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window | Qt::FramelessWindowHint) {}

FramelessWidgetsHelper::FramelessWidgetsHelper(QWidget* window) : QObject(window), window(window) {
    // get() finds an existing helper by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("FramelessWidgetsHelper"));
    window->installEventFilter(this);
    // Does nothing if the widget has no native window yet; eventFilter() tries again on Show and
    // WinIdChange.
    attachToNativeWindow();
}

// May be called repeatedly: an unchanged handle returns early. When the widget gets a new native
// window the filter moves over to it, and the old one is touched only if it still exists.
void FramelessWidgetsHelper::attachToNativeWindow() {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || handle == nativeWindow) {
        return;
    }
    if (nativeWindow) {
        nativeWindow->removeEventFilter(this);
    }
    nativeWindow = handle;
    nativeWindow->installEventFilter(this);
}

FramelessWidgetsHelper* FramelessWidgetsHelper::get(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    QWidget* top = widget->window();
    // Only direct children are searched, because a dialog parented to this window can have a
    // helper of its own deeper in the tree, and that one must not be returned here.
    if (auto* helper = top->findChild<FramelessWidgetsHelper*>(QStringLiteral("FramelessWidgetsHelper"),
                                                              Qt::FindDirectChildrenOnly)) {
        return helper;
    }
    return new FramelessWidgetsHelper(top);
}

void FramelessWidgetsHelper::setWindowFixedSize(bool fixed) {
    fixedSize = fixed;
}

void FramelessWidgetsHelper::setTitleBarWidget(QWidget* widget) {
    titleBar = widget;
    attachToNativeWindow();
}

void FramelessWidgetsHelper::setHitTestVisible(QObject* object, bool visible) {
    if (object == nullptr) {
        return;
    }
    if (!visible) {
        hitTestVisible.remove(object);
        return;
    }
    // Repeat calls for a listed object add no further connection. The destroyed handler uses the
    // pointer only as a set key, so no dangling entry is left for hitsVisibleObject() to cast.
    if (!hitTestVisible.contains(object)) {
        hitTestVisible.insert(object);
        connect(object, &QObject::destroyed, this, [this, object] { hitTestVisible.remove(object); });
    }
}

bool FramelessWidgetsHelper::isHitTestVisible(QObject* object) const {
    return hitTestVisible.contains(object);
}

QList<QObject*> FramelessWidgetsHelper::hitTestVisibleObjects() const {
    return hitTestVisible.values();
}

// Compares in global coordinates, so a listed widget need not be a child of the title widget.
// Listed objects that are not widgets never match.
bool FramelessWidgetsHelper::hitsVisibleObject(const QPoint& globalPos) const {
    for (QObject* object : hitTestVisible) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget != nullptr && containsGlobal(widget, globalPos)) {
            return true;
        }
    }
    return false;
}

bool FramelessWidgetsHelper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window) {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
            attachToNativeWindow();
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == nativeWindow && event->type() == QEvent::MouseButtonPress && titleBar) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && containsGlobal(titleBar, press->globalPos()) &&
            !hitsVisibleObject(press->globalPos())) {
            emit systemMoveRequested();
            nativeWindow->startSystemMove();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

FramelessWindowsManager* FramelessWindowsManager::instance() {
    static FramelessWindowsManager manager;
    return &manager;
}

// Must come before the setters, which ignore windows not listed here. The entry starts with the
// default Settings and is dropped when the window is destroyed, so a later window at the same
// address does not inherit it.
void FramelessWindowsManager::addWindow(QWindow* window) {
    if (window == nullptr || windows.contains(window)) {
        return;
    }
    windows.insert(window, Settings());
    window->setFlags(window->flags() | Qt::FramelessWindowHint);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window] { windows.remove(window); });
}

void FramelessWindowsManager::removeWindow(QWindow* window) {
    // An unlisted or null pointer removes nothing and is therefore never dereferenced.
    if (windows.remove(window) > 0) {
        window->removeEventFilter(this);
    }
}

void FramelessWindowsManager::setResizeBorderThickness(QWindow* window, int thickness) {
    // Checked first because operator[] would otherwise insert an entry for an unmanaged window.
    // Negative values become 0, which edgesAt() takes as no resize border.
    if (windows.contains(window)) {
        windows[window].borderThickness = qMax(0, thickness);
    }
}

int FramelessWindowsManager::resizeBorderThickness(QWindow* window) const {
    // For an unmanaged window value() yields default Settings, so the result is 8 and nothing is
    // inserted; the other getters behave alike.
    return windows.value(window).borderThickness;
}

void FramelessWindowsManager::setTitleBarHeight(QWindow* window, int height) {
    if (windows.contains(window)) {
        windows[window].titleBarHeight = qMax(0, height);
    }
}

int FramelessWindowsManager::titleBarHeight(QWindow* window) const {
    return windows.value(window).titleBarHeight;
}

void FramelessWindowsManager::setHitTestVisible(QWindow* window, QObject* object, bool visible) {
    if (!windows.contains(window) || object == nullptr) {
        return;
    }
    QSet<QObject*>& set = windows[window].hitTestVisible;
    if (!visible) {
        set.remove(object);
    } else if (!set.contains(object)) {
        set.insert(object);
        connect(object, &QObject::destroyed, this, [this, window, object] {
            // The window may have been removed before the object dies; without this check
            // operator[] would list it again.
            if (windows.contains(window)) {
                windows[window].hitTestVisible.remove(object);
            }
        });
    }
}

bool FramelessWindowsManager::isHitTestVisible(QWindow* window, QObject* object) const {
    return windows.value(window).hitTestVisible.contains(object);
}

void FramelessWindowsManager::setResizable(QWindow* window, bool resizable) {
    if (windows.contains(window)) {
        windows[window].resizable = resizable;
    }
}

bool FramelessWindowsManager::isResizable(QWindow* window) const {
    return windows.value(window).resizable;
}

// Takes a position local to the window. With a border of 8 and a width of 800, x 0 to 7 is left
// and 792 to 799 is right; a corner gives two edges. Where opposite borders overlap in a tiny
// window, left and top win: at width 10, x 5 is left only.
Qt::Edges FramelessWindowsManager::edgesAt(QWindow* window, const QPoint& pos, const Settings& settings) const {
    Qt::Edges edges;
    if (!settings.resizable || settings.borderThickness <= 0) {
        return edges;
    }
    const int border = settings.borderThickness;
    if (pos.x() < border) {
        edges |= Qt::LeftEdge;
    } else if (pos.x() >= window->width() - border) {
        edges |= Qt::RightEdge;
    }
    if (pos.y() < border) {
        edges |= Qt::TopEdge;
    } else if (pos.y() >= window->height() - border) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

bool FramelessWindowsManager::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window == nullptr || event->type() != QEvent::MouseButtonPress || !windows.contains(window)) {
        return QObject::eventFilter(watched, event);
    }
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton) {
        return QObject::eventFilter(watched, event);
    }
    const Settings& settings = windows[window];
    const QPoint pos = press->pos();
    // Borders are judged before the title area, so they win even over hit-test-visible widgets.
    // With the defaults, a press at y 5 resizes from the top and y 8 to 29 can move the window.
    const Qt::Edges edges = edgesAt(window, pos, settings);
    if (edges != Qt::Edges()) {
        emit systemResizeRequested(window, edges);
        window->startSystemResize(edges);
        return true;
    }
    if (pos.y() >= settings.titleBarHeight) {
        return QObject::eventFilter(watched, event);
    }
    for (QObject* object : settings.hitTestVisible) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget != nullptr && containsGlobal(widget, press->globalPos())) {
            return QObject::eventFilter(watched, event);
        }
    }
    emit systemMoveRequested(window);
    window->startSystemMove();
    return true;
}
