/*
 * Gives a frameless dialog what a system frame would otherwise provide: a visible outline,
 * dragging, edge resizing and maximizing by double click. The constructor decides once between a
 * translucent window with a shadow and an opaque one cut to its card, and later shape updates
 * follow that choice. Mouse moves without a pressed button pick an edge zone, a press starts a
 * move or a resize according to that zone, and the release ends it. show() and exec() lay a mask
 * over the parent, and a close event removes it.
 */
#include "Widgets/FramelessWindow.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QX11Info>

namespace {

// Mouse tracking for the window and its plain QWidget descendants, so the edge zones see moves.
void trackPlainWidgets(QObject* object) {
    for (QObject* child : object->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // The class name must match exactly, so a QFrame or a button is skipped together with
        // everything below it.
        if (widget != nullptr && qstrcmp(child->metaObject()->className(), "QWidget") == 0) {
            widget->setAttribute(Qt::WA_MouseTracking);
            trackPlainWidgets(child);
        }
    }
}

std::optional<bool> compositingForTest;

// Only a compositing manager blends a translucent window over what lies below; on X11 without one (a
// plain window manager, Xvfb) its transparent pixels show black. Other platforms always blend.
bool compositingManagerRunning() {
    if (compositingForTest.has_value()) {
        return *compositingForTest;
    }
    return !QX11Info::isPlatformX11() || QX11Info::isCompositingManagerRunning();
}

bool onSomeScreen(const QPoint& globalPos) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(globalPos)) {
            return true;
        }
    }
    return false;
}

}  // namespace

FramelessWindow::FramelessWindow(QWidget* parent) : QDialog(parent), translucent(compositingManagerRunning()) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Filtering its own events lets eventFilter see the paints, moves and state changes of the
    // window as well as those of the card.
    installEventFilter(this);
}

void FramelessWindow::setCompositingForTest(std::optional<bool> running) {
    compositingForTest = running;
}

FramelessWindow::~FramelessWindow() {
    // The mask is a child of the parent, not of this window, so Qt would not delete it along with
    // the dialog. accept() sends no close event and leaves the mask in place for this destructor.
    delete mask;
}

void FramelessWindow::setDragWidgets(const QVector<QWidget*>& widgets) {
    dragWidgets = widgets;
}

void FramelessWindow::setShadowEffect(QWidget* widget) {
    // The shadow falls on the margin, which only a compositing manager shows.
    if (translucent) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(0, 0, 0, 51));
        shadow->setBlurRadius(15);
        widget->setGraphicsEffect(shadow);
        return;
    }
    // Naming the same card again changes nothing; a new card takes over the event filter, so the
    // old one no longer triggers reshaping.
    if (card != widget) {
        if (card != nullptr) {
            card->removeEventFilter(this);
        }
        card = widget;
        card->installEventFilter(this);
        updateShape();
    }
}

void FramelessWindow::setCardRadius(int radius) {
    cardRadius = radius;
    updateShape();
}

void FramelessWindow::updateShape() {
    if (translucent || card == nullptr) {
        return;
    }
    // isVisibleTo answers as if the window were already shown, so the shape can be computed before
    // show(). A hidden card leaves the window unshaped.
    if (!card->isVisibleTo(this)) {
        clearMask();
        return;
    }
    const QRect outline(card->mapTo(this, QPoint(0, 0)), card->size());
    if (cardRadius <= 0) {
        setMask(QRegion(outline));
        return;
    }
    // Set bits stay part of the window and cleared bits are cut away, margin included. A 730 by
    // 420 window with margins of 10 keeps a card of 710 by 400 starting at (10, 10).
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(outline, cardRadius, cardRadius);
    // The painter has to let go of the bitmap before it is handed on as the mask.
    painter.end();
    setMask(shape);
}

void FramelessWindow::setMaskEnabled(bool enabled) {
    maskEnabled = enabled;
}

void FramelessWindow::setResizable(bool enabled) {
    resizable = enabled;
}

void FramelessWindow::centerOnParent() {
    QWidget* reference = parentWidget();
    if (reference == nullptr) {
        reference = QApplication::activeWindow();
    }
    // Without either, the desktop: the primary screen.
    QRect area;
    if (reference != nullptr) {
        // The parent may be a child widget whose own position is relative to its parent, so the
        // corner is mapped to the screen first.
        area = QRect(reference->mapToGlobal(QPoint(0, 0)), reference->size());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->geometry();
    }
    // A 400 by 200 dialog over a 730 by 420 parent at (100, 100) lands at (265, 210). The dialog
    // needs its final size by now.
    move(area.topLeft() + QPoint((area.width() - width()) / 2, (area.height() - height()) / 2));
}

QFrame* FramelessWindow::maskFrame() {
    if (mask == nullptr) {
        mask = new QFrame(nullptr, Qt::WindowFlags());
        mask->setObjectName(QStringLiteral("frmMask"));
        mask->setStyleSheet(QStringLiteral("#frmMask{background-color:rgba(0, 0, 0, 120);}"));
    }
    return mask;
}

void FramelessWindow::showMask() {
    QWidget* parent = parentWidget();
    if (parent == nullptr || !maskEnabled) {
        return;
    }
    QFrame* frame = maskFrame();
    // A change of parent hides the frame, so show() has to come after it.
    frame->setParent(parent);
    QRect rect(0, 0, parent->width(), parent->height());
    // This tests the direct parent; a box whose parent is a widget inside such a window gets a
    // mask over that widget's full area.
    if (qobject_cast<FramelessWindow*>(parent) != nullptr) {
        rect.adjust(10, 10, -10, -10);  // the parent's transparent shadow margin
    }
    frame->setGeometry(rect);
    frame->raise();
    frame->show();
}

// QWidget::show is not virtual, so QDialog::exec does not come through here and exec() has to show
// the mask itself.
void FramelessWindow::show() {
    showMask();
    QWidget::show();
}

int FramelessWindow::exec() {
    showMask();
    return QDialog::exec();
}

void FramelessWindow::accept() {
    QDialog::accept();
    // QDialog::accept hides the dialog without a close event, so closeEvent cannot send this
    // signal for a confirm.
    emit widgetClosed();
}

void FramelessWindow::reject() {
    QDialog::reject();
    // The dialog is already hidden here, so QDialog::closeEvent accepts the event without calling
    // reject again, and widgetClosed is emitted once, by closeEvent.
    close();
}

void FramelessWindow::closeEvent(QCloseEvent* event) {
    delete mask;
    // Cleared so that maskFrame builds a new frame when the window is shown again.
    mask = nullptr;
    QDialog::closeEvent(event);
    emit widgetClosed();
}

bool FramelessWindow::eventFilter(QObject* watched, QEvent* event) {
    // card stays null in a translucent window, which therefore skips the reshaping.
    if (card != nullptr && (watched == card || watched == this)) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            updateShape();
            break;
        default:
            break;
        }
    }
    if (event->type() == QEvent::Paint) {
        // Repeated with the paints, so that plain widgets added after construction get tracking
        // too.
        setAttribute(Qt::WA_MouseTracking);
        trackPlainWidgets(this);
    } else if (event->type() == QEvent::WindowStateChange) {
        maximized = windowState().testFlag(Qt::WindowMaximized);
    }
    return QDialog::eventFilter(watched, event);
}

bool FramelessWindow::underDragWidget(const QPoint& globalPos) const {
    // widgetAt returns the topmost widget, so a button lying on a drag widget does not start a
    // move unless it is listed itself.
    QWidget* under = QApplication::widgetAt(globalPos);
    return under != nullptr && dragWidgets.contains(under);
}

void FramelessWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // An edge zone wins over a drag widget below it, so a press there resizes.
        if (regionCode != None) {
            pressed = true;
        } else if (underDragWidget(event->globalPos())) {
            pressed = true;
            // With the window at (100, 100), a press at (150, 110) stores (50, 10); a move to
            // (200, 130) then puts the window at (150, 120).
            dragOffset = event->globalPos() - frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint globalPos = event->globalPos();
    if (pressed) {
        // The window stops following a cursor that is on no screen, such as in the gap beside a
        // shorter monitor.
        if (!onSomeScreen(globalPos)) {
            event->ignore();
            return;
        }
        if (regionCode == None) {
            move(globalPos - dragOffset);
        } else {
            resizeTo(globalPos);
        }
        return;
    }
    // The zone is looked up only while no button is held, so a resize keeps the edge it began
    // with.
    if (resizable) {
        hitTest(globalPos);
    }
    QDialog::mouseMoveEvent(event);
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent* event) {
    pressed = false;
    if (regionCode != None) {
        regionCode = None;
        releaseMouse();
        setCursor(Qt::ArrowCursor);
    }
    QDialog::mouseReleaseEvent(event);
}

void FramelessWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (resizable && underDragWidget(event->globalPos())) {
        if (maximized) {
            showNormal();
        } else {
            showMaximized();
        }
    }
    QDialog::mouseDoubleClickEvent(event);
}

void FramelessWindow::resizeEvent(QResizeEvent*) {}

void FramelessWindow::hitTest(const QPoint& p) {
    const QPoint tl = mapToGlobal(rect().topLeft());
    const QPoint br = mapToGlobal(rect().bottomRight());
    const int b = borderWidth;
    const bool left = p.x() >= tl.x() && p.x() <= tl.x() + b;
    const bool right = p.x() >= br.x() - b && p.x() <= br.x();
    const bool top = p.y() >= tl.y() && p.y() <= tl.y() + b;
    const bool bottom = p.y() >= br.y() - b && p.y() <= br.y();
    // Corners are tested before edges because both edge flags are true there. With corners at x 0
    // and 99 and a border of 4, the zones are 0 to 4 and 95 to 99.
    if (left && top) {
        regionCode = TopLeft;
    } else if (right && bottom) {
        regionCode = BottomRight;
    } else if (left && bottom) {
        regionCode = BottomLeft;
    } else if (right && top) {
        regionCode = TopRight;
    } else if (left) {
        regionCode = Left;
    } else if (right) {
        regionCode = Right;
    } else if (top) {
        regionCode = Top;
    } else if (bottom) {
        regionCode = Bottom;
    } else {
        regionCode = None;
    }
    // Indexed by Region, so the order here must follow the enum, with the arrow last for None.
    static const Qt::CursorShape shapes[] = {Qt::SizeVerCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                             Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::ArrowCursor};
    setCursor(shapes[regionCode]);
}

void FramelessWindow::resizeTo(const QPoint& p) {
    const QPoint tl = mapToGlobal(rect().topLeft());
    const QPoint br = mapToGlobal(rect().bottomRight());
    QRect target(tl, br);
    const bool moveLeft = regionCode == Left || regionCode == TopLeft || regionCode == BottomLeft;
    const bool moveRight = regionCode == Right || regionCode == TopRight || regionCode == BottomRight;
    const bool moveTop = regionCode == Top || regionCode == TopLeft || regionCode == TopRight;
    const bool moveBottom = regionCode == Bottom || regionCode == BottomLeft || regionCode == BottomRight;
    // A left or top edge follows only while what remains stays larger than the minimum.
    if (moveLeft && br.x() - p.x() > minimumWidth()) {
        target.setLeft(p.x());
    }
    if (moveTop && br.y() - p.y() > minimumHeight()) {
        target.setTop(p.y());
    }
    if (moveRight) {
        target.setRight(p.x() - 1);
    }
    if (moveBottom) {
        target.setBottom(p.y() - 1);
    }
    setGeometry(target);
}
