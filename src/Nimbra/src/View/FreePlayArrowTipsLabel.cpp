/*
 * Builds a two-piece tip: a narrow arrow image and, touching it, a text label that takes the
 * remaining width. The constructor styles both once; setText() then refits the label, the layout
 * and the widget to each new text.
 */
#include "View/FreePlayArrowTipsLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "WidgetBuilders/LabelBuilder.h"

FreePlayArrowTipsLabel::FreePlayArrowTipsLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FreePlayArrowTipsLabel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* arrow = new QLabel(this);
    arrow->setFixedSize(2, 7);
    arrow->setStyleSheet(
        QStringLiteral("QLabel{border-image:url(%1);}").arg(QStringLiteral(":/images/free_play_label_arrow.png")));
    const QString background = QStringLiteral(
        "qlineargradient(spread:pad, x1:0, y1:0.5, x2:1, y2:0.5, stop:0 rgba(45, 47, 50, 255), stop:1 rgba(91, "
        "91, 91, 255));");
    WidgetBuilders::LabelBuilder builder;
    builder.setBackgroundColors(background, background, QString(), QString());
    builder.setTextColor(QStringLiteral("#FFF4D8A8"));
    builder.setFontSize(8).setRadius(4).setPadding(0, 2, 0, 0).setAlignment(Qt::AlignCenter);
    label = builder.build(this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(arrow);
    layout->addWidget(label, 1);
}

// The sizes are settled from the inside out: the label first, then the layout is told to
// recompute, and adjustSize() takes the new total from it.
void FreePlayArrowTipsLabel::setText(const QString& text) {
    label->setText(text);
    label->adjustSize();
    layout()->update();
    adjustSize();
}
