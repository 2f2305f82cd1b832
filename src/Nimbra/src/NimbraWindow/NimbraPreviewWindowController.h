#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>

class NimbraPreviewWindow;
class QScreen;
template <typename T>
class QFutureWatcher;

// Creates, sizes, fills and shows the window that previews a game size.
class NimbraPreviewWindowController : public QObject {
    Q_OBJECT
public:
    explicit NimbraPreviewWindowController(QObject* parent = nullptr);
    ~NimbraPreviewWindowController() override;

    // Opens the preview for a game size in physical pixels, or raises the open one.
    virtual void showPreviewWindow(QSize size);
    // Shows the open preview and brings it to the front.
    virtual void showPreview();
    // Null while no preview is open.
    virtual QScreen* previewScreen() const;
    NimbraPreviewWindow* previewWindow() const;
    // True while the picture is being loaded.
    bool isLoadingPicture() const { return watcher != nullptr; }

private slots:
    void triggerDisplayChanged_slot();

private:
    void startPictureJob(QSize size);

    QPointer<NimbraPreviewWindow> window;
    QFutureWatcher<QPixmap>* watcher = nullptr;  // the latest picture job
};
