/*
 * Lays out an icon, hidden at first, above a message label and fits the label's width to its text.
 * The fitting happens in the event filter when the label paints, and only if a maximum width has
 * been set on the box.
 */
#include "Widgets/ToastMessageBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "Utils/SharedResources.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "Widgets/AdaptionTextLabel.h"

namespace {

void styleText(QLabel* label, int fontSize) {
    WidgetBuilders::plainLabelBuilder(fontSize, QStringLiteral("#FFFFFF"), Qt::AlignCenter)
        .applyTo(label, label->objectName());
}

}  // namespace

ToastMessageBox::ToastMessageBox(QWidget* parent) : ToastBaseWidget(parent) {
    // Must precede the pixmap below, which is read from a resource path and would be null if the
    // resource were not registered.
    SharedResources::ensureLoaded();
    mainLayout->setContentsMargins(14, 12, 14, 12);
    mainLayout->setSpacing(6);
    iconLabel = new QLabel(this);
    iconLabel->setPixmap(QPixmap(QStringLiteral(":/images/toast_information.png")));
    mainLayout->addWidget(iconLabel, 0);
    iconLabel->hide();
    textLabel = new AdaptionTextLabel(this, 1);
    textLabel->installEventFilter(this);
    styleText(textLabel, 16);
    mainLayout->addWidget(textLabel, 5);
}

void ToastMessageBox::setText(const QString& text) {
    textLabel->setText(text);
    adjustSize();
    if (layout()) {
        layout()->update();
    }
}

void ToastMessageBox::setFontSize(int pixels) {
    styleText(textLabel, pixels);
}

bool ToastMessageBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textLabel && event->type() == QEvent::Paint) {
        // QWIDGETSIZE_MAX is Qt's default and means no limit. With a limit of 300, a text 120
        // pixels wide gives a label of 130; one of 295 would need 305, so the width stays.
        const int limit = maximumWidth();
        if (limit != QWIDGETSIZE_MAX && textLabel->width() < limit) {
            // A short message takes its own width; a longer one keeps the label's and wraps.
            const int wanted = QFontMetrics(textLabel->font()).horizontalAdvance(textLabel->text()) + 10;
            if (wanted < limit) {
                textLabel->setFixedWidth(wanted);
            }
        }
    }
    // The base needs these calls too: its click-to-close handling gets the application's events
    // through this override.
    return ToastBaseWidget::eventFilter(watched, event);
}
