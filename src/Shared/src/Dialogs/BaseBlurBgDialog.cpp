/*
 * Covers a host widget with a translucent child that follows the host's size and reports clicks,
 * above a blurred picture of the host. showDialog takes the picture if there is none yet and then
 * shows the dialog. An event filter on both host and dialog does the resizing and removes the
 * picture on close.
 */
#include "Dialogs/BaseBlurBgDialog.h"

#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>

#include "Dialogs/HostOverlay.h"

BaseBlurBgDialog::BaseBlurBgDialog(QWidget* parent) : QWidget(parent) {
    installEventFilter(this);
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);
    }
    setWindowFlags(Qt::SubWindow);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("BaseBlurBgDialog"));
}

void BaseBlurBgDialog::showDialog() {
    if (blurEnabled && !blurLabel) {
        createBlurMask();
    }
    show();
}

void BaseBlurBgDialog::createBlurMask() {
    QWidget* host = parentWidget();
    if (!host || blurLabel) {
        return;
    }
    QLabel* label = HostOverlay::createLabel(host, QStringLiteral("BlurMaskWidget"));
    blurLabel = label;
    // A size of -1 by -1 grabs the whole widget. The picture is still, so later changes in the
    // host do not appear in it.
    label->setPixmap(host->grab(QRect(QPoint(0, 0), QSize(-1, -1))));
    auto* blur = new QGraphicsBlurEffect(label);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    blur->setBlurRadius(10);
    label->setGraphicsEffect(blur);
    label->setVisible(true);
    // The label joined the host after the dialog did and would otherwise cover it.
    raise();
}

bool BaseBlurBgDialog::eventFilter(QObject* watched, QEvent* event) {
    QWidget* host = parentWidget();
    if (host && watched == host) {
        if (event->type() == QEvent::Resize) {
            setFixedSize(static_cast<QResizeEvent*>(event)->size());
        }
    } else if (watched == this) {
        // The host may not have resized since construction, so its size is also taken on show.
        if (event->type() == QEvent::Show && host) {
            setFixedSize(host->size());
        } else if (event->type() == QEvent::Close) {
            if (blurEnabled && blurLabel) {
                // The label lies on the host and would outlast the dialog; the QPointer turns null
                // by itself.
                delete blurLabel;
            }
            emit triggerClose();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BaseBlurBgDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !pressed) {
        pressed = true;
    }
    QWidget::mousePressEvent(event);
}

void BaseBlurBgDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}
