#include "Widgets/AdaptionTextLabel.h"

#include <QFontMetrics>
#include <QTextDocument>

AdaptionTextLabel::AdaptionTextLabel(QWidget* parent, int adaptMode) : QLabel(parent), adaptMode(adaptMode) {
    setObjectName(QStringLiteral("AdaptionTextLabel"));
    setWordWrap(true);
    setScaledContents(true);
}

void AdaptionTextLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (adaptMode == 1) {
        const QFontMetrics metrics(font());
        if (width() < metrics.horizontalAdvance(text())) {
            const int fitted =
                metrics.boundingRect(QRect(0, 0, width(), metrics.lineSpacing()), Qt::TextWordWrap, text())
                    .height();
            if (fitted != height()) {
                setFixedHeight(fitted);
            }
        }
    } else if (adaptMode == 0) {
        QTextDocument document;
        document.setDefaultFont(font());
        document.setDefaultStyleSheet(styleSheet());
        document.setHtml(text());
        const int fitted = static_cast<int>(document.size().width());
        if (fitted != width()) {
            setFixedWidth(fitted);
        }
    }
}
