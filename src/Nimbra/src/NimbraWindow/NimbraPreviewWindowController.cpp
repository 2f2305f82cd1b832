/*
 * Owns at most one preview window and feeds it a size, a background picture and display changes.
 * showPreviewWindow() creates and sizes the window, starts a picture job on the thread pool and
 * asks the window manager to show it; the picture may arrive after the window is visible. When the
 * window is destroyed, the main window is shown again. Guarded pointers tie each job to the window
 * it was started for.
 */
#include "NimbraWindow/NimbraPreviewWindowController.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraPreviewWindow.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "Utils/ImageHelper.h"
#include "win/window_control.h"

namespace {

const char kBackground[] = ":/images/preview_game_window_bg.png";

NimbraWindowManager* appWindowManager() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->windowManager() : nullptr;
}

// Runs on a pool thread; touches no window.
QPixmap loadBackground(QSize size) {
    const QImage image(QString::fromLatin1(kBackground));
    if (image.isNull()) {
        LOG_ERROR("Show game preview window rc background image error.");
        return QPixmap();
    }
    return ImageHelper::scaledCropped(QPixmap::fromImage(image), size);
}

}  // namespace

NimbraPreviewWindowController::NimbraPreviewWindowController(QObject* parent) : QObject(parent) {}

NimbraPreviewWindowController::~NimbraPreviewWindowController() {
    // The jobs are children of this object. Their handlers are cut off first, then the pool work
    // is awaited, so no finished handler runs on a controller being destroyed.
    for (QFutureWatcherBase* job : findChildren<QFutureWatcherBase*>()) {
        job->disconnect(this);
        job->waitForFinished();
    }
    if (window) {
        // Without this, deleting the window would run the destroyed handler and bring up the main
        // window during teardown. The window has no parent, hence the explicit delete.
        disconnect(window, nullptr, this, nullptr);
        delete window.data();
    }
}

void NimbraPreviewWindowController::showPreviewWindow(QSize size) {
    // An open preview keeps its size; the new one is ignored.
    if (window) {
        window->raise();
        return;
    }
    auto* created = new NimbraPreviewWindow();
    window = created;
    connect(created, &NimbraPreviewWindow::triggerDisplayChanged, this,
            &NimbraPreviewWindowController::triggerDisplayChanged_slot);
    connect(created, &QObject::destroyed, this, [this, created] {
        // Qt clears QPointers before it emits destroyed, so null is the usual case. created is
        // compared, not dereferenced, and a newer window would be left in place.
        if (window.isNull() || window.data() == created) {
            window = nullptr;
        }
        if (NimbraWindowManager* manager = appWindowManager()) {
            manager->showMainWindow();
        }
    });
    created->initWindow();
    NimbraWindowManager* manager = appWindowManager();
    if (manager == nullptr) {
        return;
    }
    QScreen* screen = manager->currentScreen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    // The size has to be stored before applyPreviewSize() divides it by the ratio.
    created->setPreviewSize(size);
    created->applyPreviewSize(ratio);
    startPictureJob(size);
    manager->showPreviewWindow();
}

void NimbraPreviewWindowController::startPictureJob(QSize size) {
    auto* job = new QFutureWatcher<QPixmap>(this);
    watcher = job;
    QPointer<NimbraPreviewWindow> target = window;
    connect(job, &QFutureWatcher<QPixmap>::finished, this, [this, job, target] {
        // An older job that finishes late must not clear the marker of a newer one, or
        // isLoadingPicture() would turn false too early.
        if (watcher == job) {
            watcher = nullptr;
        }
        const QPixmap pixmap = job->result();
        // A picture for a window that was closed meanwhile is dropped.
        if (!pixmap.isNull() && target && target == window) {
            target->setPreviewPixmap(pixmap);
        }
        // Deferred because the watcher is still emitting this very signal.
        job->deleteLater();
    });
    // Set after the connection, so that even a job that finishes at once is reported.
    job->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), loadBackground, size));
}

void NimbraPreviewWindowController::showPreview() {
    if (!window) {
        return;
    }
    window->startFadeIn();
    window->show();
    // Follows show(), which creates the native window that watchDisplay() connects to.
    window->watchDisplay();
    window->activateWindow();
    window->raise();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        winplatform::raiseWindow(static_cast<uint64_t>(window->winId()));
    }
}

QScreen* NimbraPreviewWindowController::previewScreen() const {
    return window ? window->screen() : nullptr;
}

void NimbraPreviewWindowController::triggerDisplayChanged_slot() {
    if (!window) {
        return;
    }
    QScreen* screen = window->screen();
    // Keeps the physical size constant: 1920x1080 becomes 960x540 logical pixels when the ratio
    // goes from 1.0 to 2.0.
    window->applyPreviewSize(screen != nullptr ? screen->devicePixelRatio() : 1.0);
}

NimbraPreviewWindow* NimbraPreviewWindowController::previewWindow() const { return window.data(); }
