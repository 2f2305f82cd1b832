#pragma once

#include <QObject>
#include <QSize>

// Controller of the preview window that shows a game-window size; no window exists until the business
// process asks for one.
class NimbraPreviewWindowController : public QObject {
    Q_OBJECT
public:
    explicit NimbraPreviewWindowController(QObject* parent = nullptr);

    // Opens the preview for a game-window size, or raises the open one.
    virtual void showPreviewWindow(QSize size);
};
