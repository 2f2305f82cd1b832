#include "Widgets/TextScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Widgets/AdaptionTextLabel.h"

TextScrollArea::TextScrollArea(QWidget* parent) : ScrollArea(parent) {
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    content->setStyleSheet(QStringLiteral("QWidget#contentWidget{background-color:transparent;}"));
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 6, 0);
    contentLayout->setSpacing(0);
    textLabel = new AdaptionTextLabel(content, 1);
    contentLayout->addWidget(textLabel);
    setWidget(content);
    textLabel->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
}

void TextScrollArea::setText(const QString& text) {
    textLabel->setText(text);
    textLabel->adjustSize();
}

void TextScrollArea::setHeightRange(int minHeight, int maxHeight) {
    this->minHeight = minHeight;
    this->maxHeight = maxHeight;
}

bool TextScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textLabel && event->type() == QEvent::Resize) {
        QMetaObject::invokeMethod(
            this, [this] { fitHeight(); }, Qt::QueuedConnection);
    } else if (watched == verticalScrollBar()) {
        if (event->type() == QEvent::ShowToParent) {
            contentLayout->setContentsMargins(0, 0, 4, 0);
        } else if (event->type() == QEvent::Hide) {
            contentLayout->setContentsMargins(0, 0, 6, 0);
        }
    }
    return ScrollArea::eventFilter(watched, event);
}

void TextScrollArea::fitHeight() {
    const int height = textLabel->height();
    if (minHeight < height && height < maxHeight) {
        setFixedSize(width(), height);
    } else if (height >= maxHeight) {
        setFixedSize(width(), maxHeight);
    }
}
