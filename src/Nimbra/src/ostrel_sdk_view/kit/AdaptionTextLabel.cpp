/*
 * Measures the label's text in a temporary QTextDocument and fixes one side of the label to the
 * result.
 */
#include "ostrel_sdk_view/kit/AdaptionTextLabel.h"

#include <QTextDocument>

namespace OstrelSdkQtView {

AdaptionTextLabel::AdaptionTextLabel(QWidget* parent, int adaptMode) : QLabel(parent), mode(adaptMode) {
    setObjectName(QStringLiteral("AdaptionTextLabel"));
    setWordWrap(true);
    setScaledContents(true);
}

void AdaptionTextLabel::setAdaptMode(int value) {
    mode = value;
}

void AdaptionTextLabel::adaptSize() {
    if (mode != AdaptWidth && mode != AdaptHeight) {
        return;
    }
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDefaultStyleSheet(styleSheet());
    document.setHtml(text());
    if (mode == AdaptHeight) {
        // The width must be set before the height is read, since it decides where lines wrap.
        document.setTextWidth(width());
        const int fitted = static_cast<int>(document.size().height());
        // Setting a changed size causes another paint; that one measures the same height and
        // leaves the label alone, so the cycle settles.
        if (fitted != height()) {
            setFixedHeight(fitted);
        }
    } else {
        const int fitted = static_cast<int>(document.size().width());
        if (fitted != width()) {
            setFixedWidth(fitted);
        }
    }
}

void AdaptionTextLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    adaptSize();
}

}  // namespace OstrelSdkQtView
