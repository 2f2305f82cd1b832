/*
 * Shows a picture in a window whose fixed size equals a game size in physical pixels, and reports
 * when the display under it changes. initWindow() has to run first, since it creates the label and
 * makes the window fully transparent; startFadeIn() later brings the opacity up. watchDisplay()
 * needs a native window, so it belongs after the first show. The owner answers
 * triggerDisplayChanged by calling applyPreviewSize() with the new ratio.
 */
#include "NimbraWindow/NimbraPreviewWindow.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>

#include "Logging/Logging.h"
#include "Widgets/ImageLabel.h"

NimbraPreviewWindow::NimbraPreviewWindow() : QDialog(nullptr) {}

NimbraPreviewWindow::~NimbraPreviewWindow() { removeEventFilter(this); }

void NimbraPreviewWindow::initWindow() {
    setObjectName(QStringLiteral("NimbraPreviewWindow"));
    installEventFilter(this);
    // Closing deletes the object, so holders need a guarded pointer such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    imageLabel = new ImageLabel(this);
    imageLabel->setObjectName(QStringLiteral("PreviewImageLabel"));
    imageLabel->setScaledContents(true);
    layout->addWidget(imageLabel, 5);
    // Zero opacity lets the window be mapped without a flash before the fade raises it.
    setWindowOpacity(0.0);
    hide();
}

void NimbraPreviewWindow::applyPreviewSize(qreal ratio) {
    // Written as a negation so that NaN, as well as zero and negative ratios, falls back to 1.0.
    if (!(ratio > 0)) {
        ratio = 1.0;
    }
    // A 1920x1080 game at ratio 1.5 gives 1280x720 logical pixels, which cover 1920x1080 physical
    // ones.
    const int width = static_cast<int>(std::round(previewSize.width() / ratio));
    const int height = static_cast<int>(std::round(previewSize.height() / ratio));
    setMaximumSize(width, height);
    setMinimumSize(width, height);
    setFixedSize(width, height);
    LOG_INFO("Game preview window size is update: ({},{}).", width, height);
}

void NimbraPreviewWindow::setPreviewPixmap(const QPixmap& pixmap) {
    previewPixmap = pixmap;
    // Before initWindow() there is no label and the picture is just stored.
    if (imageLabel != nullptr) {
        imageLabel->setPixmap(pixmap);
    }
}

void NimbraPreviewWindow::startFadeIn() {
    if (!fadePending) {
        return;
    }
    // Cleared for good, so showing the preview again does not replay the fade.
    fadePending = false;
    if (fadeAnimation == nullptr) {
        fadeAnimation = new QVariantAnimation(this);
        fadeAnimation->setObjectName(QStringLiteral("fadeAnimation"));
        fadeAnimation->setDuration(500);
        // The cubic curve starts slowly: halfway, at 250 ms, the opacity is 0.5 cubed, or 0.125.
        fadeAnimation->setEasingCurve(QEasingCurve::InCubic);
        fadeAnimation->setStartValue(0.0);
        fadeAnimation->setEndValue(1.0);
        connect(fadeAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
    }
    if (fadeAnimation->state() == QAbstractAnimation::Running) {
        return;
    }
    fadeAnimation->start();
}

void NimbraPreviewWindow::watchDisplay() {
    QWindow* handle = windowHandle();
    // Without a native window the flag stays unset and a later call can still connect; once set,
    // it prevents duplicate connections.
    if (handle == nullptr || windowWatched) {
        return;
    }
    windowWatched = true;
    connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        // Moves the watches to the new screen before listeners are told.
        watchScreen(screen);
        emit triggerDisplayChanged();
    });
    // screenChanged reports later moves only, so the current screen is watched explicitly.
    watchScreen(handle->screen());
}

void NimbraPreviewWindow::watchScreen(QScreen* screen) {
    // Drops the previous screen's connections; otherwise changes on a screen the window has left
    // would still resize it.
    disconnect(dpiWatch);
    disconnect(geometryWatch);
    if (screen == nullptr) {
        return;
    }
    dpiWatch = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &NimbraPreviewWindow::triggerDisplayChanged);
    geometryWatch = connect(screen, &QScreen::geometryChanged, this, &NimbraPreviewWindow::triggerDisplayChanged);
}

bool NimbraPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Resize) {
        // The title shows the game size, not the logical window size.
        QPointer<NimbraPreviewWindow> self(this);
        // Queued so the title is set after the resize has been handled, with the previewSize valid
        // at that moment. The guard covers a window deleted in between.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) {
                    self->setWindowTitle(QStringLiteral("窗口预览 %1*%2")
                                             .arg(self->previewSize.width())
                                             .arg(self->previewSize.height()));
                }
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}
