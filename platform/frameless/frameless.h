#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QWindow;

// A top-level widget without the window system's frame; its helper makes a title widget draggable.
class FramelessWidget : public QWidget {
    Q_OBJECT
public:
    explicit FramelessWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

// The frameless behaviour of one widget window: a left press inside the title widget's area that
// misses every hit-test-visible object moves the window through the window system; the widgets
// there that are not hit-test visible do not get it.
class FramelessWidgetsHelper : public QObject {
    Q_OBJECT
public:
    // The helper of the window that holds the object (made on first use, a child of that window).
    static FramelessWidgetsHelper* get(QObject* object);

    void setWindowFixedSize(bool fixed);
    bool isWindowFixedSize() const { return fixedSize; }
    void setTitleBarWidget(QWidget* widget);
    QWidget* titleBarWidget() const { return titleBar; }
    // Visible objects take their own clicks inside the title widget; the others are part of the drag area.
    void setHitTestVisible(QObject* object, bool visible = true);
    bool isHitTestVisible(QObject* object) const;
    QList<QObject*> hitTestVisibleObjects() const;

signals:
    // Just before the window system is asked to move the window.
    void systemMoveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FramelessWidgetsHelper(QWidget* window);
    bool hitsVisibleObject(const QPoint& globalPos) const;
    // Presses reach the native window before any widget, so the title area is judged there.
    void attachToNativeWindow();

    QWidget* window = nullptr;
    QPointer<QWindow> nativeWindow;
    QPointer<QWidget> titleBar;
    QSet<QObject*> hitTestVisible;
    bool fixedSize = false;
};

// The frameless behaviour of a native window: title area of a height, resize borders, hit-test list.
class FramelessWindowsManager : public QObject {
    Q_OBJECT
public:
    static FramelessWindowsManager* instance();

    void addWindow(QWindow* window);
    void removeWindow(QWindow* window);
    bool hasWindow(QWindow* window) const { return windows.contains(window); }
    void setResizeBorderThickness(QWindow* window, int thickness);
    int resizeBorderThickness(QWindow* window) const;
    void setTitleBarHeight(QWindow* window, int height);
    int titleBarHeight(QWindow* window) const;
    void setHitTestVisible(QWindow* window, QObject* object, bool visible = true);
    bool isHitTestVisible(QWindow* window, QObject* object) const;
    void setResizable(QWindow* window, bool resizable);
    bool isResizable(QWindow* window) const;

signals:
    void systemMoveRequested(QWindow* window);
    void systemResizeRequested(QWindow* window, Qt::Edges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Settings {
        int borderThickness = 8;
        int titleBarHeight = 30;
        bool resizable = true;
        QSet<QObject*> hitTestVisible;
    };
    Qt::Edges edgesAt(QWindow* window, const QPoint& pos, const Settings& settings) const;

    QHash<QWindow*, Settings> windows;
};
