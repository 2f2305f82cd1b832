#include "Widgets/DirectoryLineEdit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>

DirectoryLineEdit::DirectoryLineEdit(QWidget* parent) : QLineEdit(parent) {
    installEventFilter(this);
    setReadOnly(true);
    setStyleSheet(
        QStringLiteral("QLineEdit{background-color:transparent;border:1px solid #EAEAEA;border-radius:5px;"
                       "color:#5F6364;font-size:12px;padding:0px %1px 0px %2px;}")
            .arg(horizontalPadding)
            .arg(horizontalPadding));
}

void DirectoryLineEdit::setDirectory(const QString& path) {
    directory = path;
    showShortened();
}

void DirectoryLineEdit::showShortened() {
    // The font of the style sheet, also before the field is first shown.
    ensurePolished();
    const int available = width() - (2 * horizontalPadding + 10);
    const QFontMetrics metrics(font());
    if (metrics.horizontalAdvance(directory) > available) {
        setText(metrics.elidedText(directory, Qt::ElideRight, available));
    } else {
        setText(directory);
    }
    QMetaObject::invokeMethod(
        this, [this] { setCursorPosition(0); }, Qt::QueuedConnection);
}

bool DirectoryLineEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    pressed = true;
                }
                break;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && pressed &&
                    !showingFullPath) {
                    pressed = false;
                    showingFullPath = true;
                    setText(directory);
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            deselect();
                            setCursorPosition(0);
                            end(true);
                        },
                        Qt::QueuedConnection);
                }
                break;
            case QEvent::FocusOut:
                if (showingFullPath) {
                    showingFullPath = false;
                    showShortened();
                }
                break;
            case QEvent::Resize:
            case QEvent::Show:
                QMetaObject::invokeMethod(
                    this, [this] { showShortened(); }, Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
