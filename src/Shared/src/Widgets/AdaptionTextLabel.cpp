/*
 * Implements a QLabel that adjusts its own size to its text while painting. In mode 1, plain text
 * is wrapped, measured and drawn here with QTextLayout, and the height is fixed to the result when
 * the text does not fit; wrapsPlainText() decides this for size hints and painting alike, so that
 * they agree. In mode 0 QLabel paints and the width is then fixed to the text's unwrapped width.
 * Other modes, and rich text in mode 1, are painted by QLabel without resizing.
 */
#include "Widgets/AdaptionTextLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {

// Lays the text out in lines of the width: broken between words, and inside a word wider than a line.
// Returns the height of the lines.
qreal layOut(QTextLayout& layout, qreal width, Qt::Alignment alignment) {
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Between lines as QPainter spaces them (the leading may be negative), so heights agree with Qt's.
    const qreal leading = QFontMetricsF(layout.font()).leading();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    // Removes the leading added after the last line: three lines of 16 with leading 2 give 54 - 2
    // = 52.
    return layout.lineCount() > 0 ? y - leading : 0;
}

QString layoutText(QString text) {
    // QTextLayout breaks lines at the Unicode line separator, not at a newline character.
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

}  // namespace

AdaptionTextLabel::AdaptionTextLabel(QWidget* parent, int adaptMode) : QLabel(parent), adaptMode(adaptMode) {
    setObjectName(QStringLiteral("AdaptionTextLabel"));
    setWordWrap(true);
    setScaledContents(true);
}

bool AdaptionTextLabel::wrapsPlainText() const {
    if (adaptMode != 1 || text().isEmpty()) {
        return false;
    }
    return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

int AdaptionTextLabel::wrappedTextHeight(int width) const {
    QTextLayout layout(layoutText(text()), font());
    // Rounded up so that a fractional last pixel row is not cut; a width of zero or less is laid
    // out as 1.
    return static_cast<int>(std::ceil(layOut(layout, qMax(1, width), alignment())));
}

int AdaptionTextLabel::heightForWidth(int width) const {
    if (!wrapsPlainText()) {
        return QLabel::heightForWidth(width);
    }
    const QMargins frame = contentsMargins();
    // Matches the area used in paintWrappedText(); with zero contents margins and margin 4, width
    // 200 leaves 192 for text, and 8 is added to its height.
    const int inner = width - frame.left() - frame.right() - 2 * margin();
    return wrappedTextHeight(inner) + frame.top() + frame.bottom() + 2 * margin();
}

QSize AdaptionTextLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    if (wrapsPlainText()) {
        // Any word can be broken: the layout may make the label as narrow as a few characters.
        size.setWidth(qMin(size.width(), fontMetrics().averageCharWidth() * 4));
    }
    return size;
}

void AdaptionTextLabel::paintWrappedText() {
    QPainter painter(this);
    // QLabel's own painting is bypassed, so the frame has to be drawn here.
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout(layoutText(text()), font());
    const qreal height = layOut(layout, area.width(), alignment());
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter) {
        // Text of 40 in an area of 60 starts 10 lower; taller text sticks out equally at both
        // ends.
        top += (area.height() - height) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += area.height() - height;
    }
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}

void AdaptionTextLabel::paintEvent(QPaintEvent* event) {
    if (wrapsPlainText()) {
        paintWrappedText();
        const QFontMetrics metrics(font());
        const QRect area = contentsRect();
        const int fitted = heightForWidth(width());
        // Acts when the text on one line is wider than the label or the wrapped text is taller;
        // the last test ends the cycle of resize and repaint once the height matches.
        if ((area.width() < metrics.horizontalAdvance(text()) || fitted > height()) && fitted != height()) {
            setFixedHeight(fitted);
        }
        return;
    }
    QLabel::paintEvent(event);
    if (adaptMode == 0) {
        QTextDocument document;
        document.setDefaultFont(font());
        // Set before setHtml(), because a default style sheet does not affect content already in
        // the document.
        document.setDefaultStyleSheet(styleSheet());
        document.setHtml(text());
        const int fitted = static_cast<int>(document.size().width());
        if (fitted != width()) {
            setFixedWidth(fitted);
        }
    }
}
