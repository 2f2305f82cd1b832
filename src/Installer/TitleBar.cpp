/*
 * Builds a title row whose stretch pushes the minimise and close buttons to the right edge. Both
 * are handed back through the pointer arguments for the caller to connect, while the row owns
 * them.
 */
#include "TitleBar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

namespace {

QPushButton* titleButton(QWidget* bar, const char* name) {
    auto* button = new QPushButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(24, 24);
    // Keeps the buttons out of the Tab order.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

QWidget* makeTitleBar(QWidget* parent, QPushButton** minimise, QPushButton** close) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("wgtTitle"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 10, 10, 10);
    layout->setSpacing(8);
    layout->addStretch();
    *minimise = titleButton(bar, "btnMin");
    *close = titleButton(bar, "btnClose");
    layout->addWidget(*minimise);
    layout->addWidget(*close);
    return bar;
}
