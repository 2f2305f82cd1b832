/*
 * Keeps a panel centred over a mask by reacting to events. One event filter watches both the
 * dialog and its current parent: a show queues triggerShow, which leads to afterShowOperation, and
 * a resize of either one centres the panel again. The mask is a sibling of the dialog, not its
 * child, so it has to be removed explicitly on each way out: closeDialog, the destructor and the
 * parent's destruction.
 */
#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"

namespace OstrelSdkQtView {

namespace {
const QString kMaskColor = QStringLiteral("#80000000");
}

BaseRoundedDialog::BaseRoundedDialog(QWidget* parent) : QWidget(parent) {
    installEventFilter(this);
    // The base constructor has already set the parent, before the filter was installed, so no
    // ParentChange event will report this first one.
    watchParent();
    setAttribute(Qt::WA_DeleteOnClose);
    // A QWidget subclass needs this attribute to paint a style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("BaseRoundedDialog"));
    // The selector names the object, so child widgets do not take over the background; the name
    // set above must match it.
    setStyleSheet(QStringLiteral(
        "QWidget#BaseRoundedDialog{background-color:#FFFFFF;border-radius:4px;border:0px solid #FFFFFF;}"));
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // The slot is virtual, so a subclass's override runs. The wait for the event loop happens in
    // eventFilter, hence the direct connection here.
    connect(this, &BaseRoundedDialog::triggerShow, this, &BaseRoundedDialog::afterShowOperation,
            Qt::DirectConnection);
}

BaseRoundedDialog::~BaseRoundedDialog() {
    // The mask belongs to the parent and would otherwise stay there, dimming it, after the dialog
    // is gone.
    removeMask();
}

void BaseRoundedDialog::setMaskEnabled(bool enabled) {
    maskEnabled = enabled;
}

void BaseRoundedDialog::setBackgroundColor(const QString& color) {
    backgroundColor = color;
    refreshStyle();
}

void BaseRoundedDialog::setBorderRadius(int radius) {
    borderRadius = radius;
    refreshStyle();
}

void BaseRoundedDialog::setDeleteOnClose(bool on) {
    setAttribute(Qt::WA_DeleteOnClose, on);
}

void BaseRoundedDialog::refreshStyle() {
    style()->unpolish(this);
    setStyleSheet(QStringLiteral("QWidget#BaseRoundedDialog{background-color:%1;border-radius:%2px;"
                                 "border:0px solid #FFFFFF;}")
                      .arg(backgroundColor)
                      .arg(borderRadius));
    style()->polish(this);
}

void BaseRoundedDialog::setCloseButton(const QSize& size, const QString& normalImage,
                                       const QString& hoverImage, const QString& pressedImage,
                                       const QPoint& margins) {
    if (closeButton == nullptr) {
        WidgetBuilders::IconButtonBuilder builder;
        builder.setFixedSize(size);
        builder.setIconImages(normalImage, hoverImage, pressedImage, pressedImage, normalImage);
        closeButton = builder.build(this);
        // Connected before closeDialog, so listeners of clickedClose run directly while the dialog
        // is still open.
        connect(closeButton, &QPushButton::clicked, this, &BaseRoundedDialog::clickedClose);
        connect(closeButton, &QPushButton::clicked, this, &BaseRoundedDialog::closeDialog);
        closeButtonMargins = margins;
    }
    closeButton->show();
    closeButton->raise();
    placeCloseButton();
}

void BaseRoundedDialog::closeDialog() {
    // Needed here as well as in the destructor: with delete-on-close turned off, closing does not
    // destroy the dialog.
    removeMask();
    close();
}

void BaseRoundedDialog::removeMask() {
    if (maskEnabled && mask) {
        // The QPointer turns null on deletion, so a second call does nothing and the next show can
        // create a new mask.
        delete mask.data();
    }
}

void BaseRoundedDialog::afterShowOperation() {
    if (maskEnabled && !mask) {
        createMask();
    }
    // The size must be settled first, because centre() computes the position from it.
    adjustSize();
    centre();
}

void BaseRoundedDialog::createMask() {
    QWidget* parent = parentWidget();
    if (parent == nullptr || mask) {
        return;
    }
    mask = new QLabel(parent);
    mask->setObjectName(QStringLiteral("MaskLabel"));
    mask->setFixedSize(parent->size());
    mask->setStyleSheet(
        QStringLiteral("QLabel#MaskLabel{background-color:%1;border-radius:%2;}").arg(kMaskColor).arg(0));
    // A new child lies on top of its siblings, so the mask covers the dialog until centre() stacks
    // it underneath.
    mask->setVisible(true);
    mask->move(0, 0);
}

void BaseRoundedDialog::centre() {
    QWidget* parent = parentWidget();
    if (parent == nullptr) {
        return;
    }
    // For an 800x600 parent and a 300x200 dialog this gives (250, 200).
    move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
    if (maskEnabled && mask) {
        mask->stackUnder(this);
    }
}

// Only the current parent is watched: a dialog moved elsewhere forgets its old parent.
void BaseRoundedDialog::watchParent() {
    QWidget* parent = parentWidget();
    // Returning for an unchanged parent avoids a second destroyed connection.
    if (watchedParent == parent) {
        return;
    }
    if (watchedParent) {
        watchedParent->removeEventFilter(this);
        disconnect(parentDestroyedConnection);
    }
    watchedParent = parent;
    if (parent != nullptr) {
        parent->installEventFilter(this);
        parentDestroyedConnection =
            connect(parent, &QObject::destroyed, this, &BaseRoundedDialog::parentDestroyed);
    }
}

void BaseRoundedDialog::parentDestroyed(QObject*) {
    // Qt emits destroyed before it deletes the children. Detaching first keeps the dialog out of
    // that deletion, so it can close by itself.
    setParent(nullptr);
    removeMask();
    close();
}

void BaseRoundedDialog::placeCloseButton() {
    if (closeButton != nullptr) {
        // With width 400, a 24 px button and margins (10, 10), the button lands at x = 366, y =
        // 10.
        closeButton->move(width() - closeButtonMargins.x() - closeButton->width(), closeButtonMargins.y());
    }
}

bool BaseRoundedDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedParent.data() && watched != this) {
        if (event->type() == QEvent::Resize && mask && maskEnabled) {
            // Runs on a later turn of the event loop, when the parent or the mask may be gone, so
            // both are checked again inside.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (parentWidget() != nullptr && mask) {
                        mask->setFixedSize(parentWidget()->size());
                        centre();
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (watched == this) {
        switch (event->type()) {
            case QEvent::Show:
                // Queued so that the show completes first; Qt drops the call if the dialog is
                // destroyed before it runs.
                QMetaObject::invokeMethod(
                    this, [this] { emit triggerShow(); }, Qt::QueuedConnection);
                break;
            case QEvent::Resize:
                placeCloseButton();
                // Moving does not cause another Resize event, so this cannot loop.
                centre();
                break;
            case QEvent::LayoutRequest:
                // Changed content may change the size, and the Resize event that follows centres
                // the dialog again.
                adjustSize();
                break;
            case QEvent::ParentChange:
                watchParent();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace OstrelSdkQtView
