/*
 * Shows a text label with a tail image that overlaps its right end. The layout holds only the
 * label and a gap for the tail; the tail itself is placed by hand, so setText() must run once
 * before it sits at the right edge.
 */
#include "View/FreePlayTipsLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "WidgetBuilders/LabelBuilder.h"

namespace {
constexpr int kTailWidth = 11;
constexpr int kTailHeight = 18;
}  // namespace

FreePlayTipsLabel::FreePlayTipsLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FreePlayTipsLabel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString background = QStringLiteral(
        "qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, y2:0.5, stop:0 rgba(102, 102, 110, 255), stop:0.5 "
        "rgba(100, 102, 109, 255), stop:1 rgba(57, 58, 67, 255));");
    WidgetBuilders::LabelBuilder builder;
    builder.setBackgroundColors(background, background, QString(), QString());
    builder.setTextColor(QStringLiteral("#FFF4D8A8"));
    builder.setFontSize(10).setRadii(4, 0, 0, 4).setPadding(5, 2, 2, 2).setAlignment(Qt::AlignCenter);
    label = builder.build(this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 1);
    // One pixel less than the tail, so the tail covers the label's last pixel column.
    layout->addSpacing(kTailWidth - 1);
    tail = new QLabel(this);
    tail->setFixedSize(kTailWidth, kTailHeight);
    tail->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(%1);}").arg(QStringLiteral(":/images/free_play_label_tail.png")));
}

// The tail moves last because it needs the final width: at 60 pixels it starts at 49, and the
// label ends at 50.
void FreePlayTipsLabel::setText(const QString& text) {
    label->setText(text);
    label->adjustSize();
    adjustSize();
    layout()->update();
    tail->move(width() - tail->width(), 0);
}
