/*
 * Shows a widget as a modal-looking panel inside its host, with a mask label behind it. The dialog
 * filters its own events and those of its host: showing leads through a queued triggerShow to
 * adjustDialog, which creates the mask, fits the size and centres the panel. Later resizes of
 * either widget centre it again. The mask is a child of the host and not of the dialog, so the
 * dialog has to remove it itself on closing, on destruction and when the host goes away.
 */
#include "Dialogs/BaseRoundedDialog.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Dialogs/HostOverlay.h"
#include "WidgetBuilders/PushButtonBuilder.h"

namespace {

// The selector names the object, so child widgets do not pick up the background; the object name
// set in the constructor must match it.
QString dialogSheet(const QString& backgroundColor, int borderRadius) {
    return QStringLiteral(
               "QWidget#BaseRoundedDialog{background-color:%1;border-radius:%2px;border:0px solid #FFFFFF;}")
        .arg(backgroundColor, QString::number(borderRadius));
}

}  // namespace

BaseRoundedDialog::BaseRoundedDialog(QWidget* parent) : QWidget(parent) {
    installEventFilter(this);
    watchParent();
    // Closing deletes the dialog, so pointers to it must not be used once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without this attribute a QWidget subclass does not paint the background from its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("BaseRoundedDialog"));
    setStyleSheet(dialogSheet(backgroundColor, borderRadius));
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    connect(this, &BaseRoundedDialog::triggerShow, this, &BaseRoundedDialog::adjustDialog);
}

BaseRoundedDialog::~BaseRoundedDialog() {
    // Covers a dialog that is deleted without closeDialog; otherwise its mask would stay on the
    // host.
    deleteMask();
}

void BaseRoundedDialog::adjustDialog() {
    if (maskEnabled && !maskLabel) {
        createMask();
    }
    adjustSize();
    centerInParent();
}

void BaseRoundedDialog::centerInParent() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // A host of 800x600 and a dialog of 300x200 give (250, 200). A dialog larger than its host
    // gets negative coordinates and overhangs evenly.
    move((host->width() - width()) / 2, (host->height() - height()) / 2);
    if (maskEnabled && maskLabel) {
        // Stacking works between siblings, which these are: both have the host as parent.
        maskLabel->stackUnder(this);
    }
}

bool BaseRoundedDialog::closeDialog() {
    // The close merely schedules the deletion, so removing the mask here uncovers the host at once
    // instead of when the destructor runs.
    deleteMask();
    return QWidget::close();
}

void BaseRoundedDialog::setBackgroundColor(const QString& color) {
    backgroundColor = color;
    refreshStyleSheet();
}

void BaseRoundedDialog::setBorderRadius(int radius) {
    borderRadius = radius;
    refreshStyleSheet();
}

void BaseRoundedDialog::setMaskEnabled(bool enabled) {
    maskEnabled = enabled;
}

void BaseRoundedDialog::refreshStyleSheet() {
    style()->unpolish(this);
    setStyleSheet(dialogSheet(backgroundColor, borderRadius));
    style()->polish(this);
}

void BaseRoundedDialog::setCloseButton(const QSize& size, const QString& normalIcon, const QString& hoverIcon,
                                       const QString& pressedIcon, int rightMargin, int topMargin) {
    if (!closeButton) {
        WidgetBuilders::IconButtonBuilder builder;
        builder.setFixedSize(size);
        builder.setIconImages(normalIcon, hoverIcon, pressedIcon, pressedIcon, normalIcon);
        closeButton = builder.build(this);
        // Connected before closeDialog so that listeners of clickedClose run while the mask is
        // still up.
        connect(closeButton, &QPushButton::clicked, this, &BaseRoundedDialog::clickedClose);
        connect(closeButton, &QPushButton::clicked, this, &BaseRoundedDialog::closeDialog);
        closeButtonMargins.right = rightMargin;
        closeButtonMargins.top = topMargin;
    }
    closeButton->show();
}

void BaseRoundedDialog::createMask() {
    QWidget* host = parentWidget();
    if (!host || maskLabel) {
        return;
    }
    maskLabel = HostOverlay::createLabel(host, QStringLiteral("MaskLabel"));
    maskLabel->setStyleSheet(
        QStringLiteral("QLabel#MaskLabel{background-color:%1;border-radius:0;}").arg(maskColor));
    maskLabel->setVisible(true);
}

void BaseRoundedDialog::watchParent() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    host->installEventFilter(this);
    // A dialog that has moved to another host no longer belongs to this one.
    connect(host, &QObject::destroyed, this, [this, host] {
        // The captured pointer is compared and never dereferenced, as the host is already being
        // destroyed.
        if (parentWidget() != host) {
            return;
        }
        // Leaving the host's list of children keeps its destructor from deleting the dialog, which
        // then deletes itself through close().
        setParent(nullptr);
        deleteMask();
        close();
    });
}

void BaseRoundedDialog::focus() {
    activateWindow();
}

bool BaseRoundedDialog::eventFilter(QObject* watched, QEvent* event) {
    QWidget* host = parentWidget();
    if (host && watched == host) {
        if (event->type() == QEvent::Resize && maskLabel && maskEnabled) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The call is queued, so the mask or the parent may have gone by the time it
                    // runs; if the dialog itself is gone, Qt drops the call.
                    if (parentWidget() && maskLabel) {
                        maskLabel->setFixedSize(parentWidget()->size());
                        centerInParent();
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (watched == this) {
        switch (event->type()) {
            case QEvent::Show:
                // The filter sees the event before the dialog handles it; queueing delays the
                // signal until the show has finished.
                QMetaObject::invokeMethod(this, &BaseRoundedDialog::triggerShow, Qt::QueuedConnection);
                break;
            case QEvent::Close:
                QMetaObject::invokeMethod(this, &BaseRoundedDialog::triggerClose, Qt::QueuedConnection);
                break;
            case QEvent::Resize:
                if (closeButton) {
                    // The button is in no layout, so it is placed by hand: width 400, right margin
                    // 10 and button width 20 give x = 370.
                    closeButton->move(width() - closeButtonMargins.right - closeButton->width(),
                                      closeButtonMargins.top);
                }
                centerInParent();
                break;
            case QEvent::ParentChange:
                // The new host needs the event filter and the destroyed connection as well.
                watchParent();
                break;
            case QEvent::LayoutRequest:
                adjustSize();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BaseRoundedDialog::deleteMask() {
    if (maskEnabled && maskLabel) {
        // The QPointer turns null here, so the second call from the destructor after closeDialog
        // does nothing.
        delete maskLabel;
    }
}
