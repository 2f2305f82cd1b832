#include "Widgets/ScrollArea.h"

#include <QPropertyAnimation>
#include <QScrollBar>

namespace {

const char* const kVerticalBarStyle =
    "QScrollBar:vertical{width:4px;background:rgba(0,0,0,0);padding-top:5px;padding-bottom:5px;"
    "padding-left:0px;}"
    "QScrollBar::handle:vertical{width:4px;background:#FFEAEAEA;border-radius:2px;min-height:40px;}"
    "QScrollBar::handle:vertical:hover{background:#7A000000;}"
    "QScrollBar::add-line:vertical{height:9px;width:4px;image:none;subcontrol-position:bottom;}"
    "QScrollBar::sub-line:vertical{height:9px;width:4px;image:none;subcontrol-position:top;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:rgba(0,0,0,0);"
    "border-radius:0px;}";

}  // namespace

ScrollArea::ScrollArea(QWidget* parent) : QScrollArea(parent) {
    setStyleSheet(QStringLiteral("QScrollArea{background-color:transparent;border:0px;}"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    QScrollBar* bar = verticalScrollBar();
    bar->setStyleSheet(QLatin1String(kVerticalBarStyle));
    connect(bar, &QScrollBar::valueChanged, this, &ScrollArea::verticalScrollBar_valueChanged_slot);
    scrollAnimation = new QPropertyAnimation(bar, "value", bar);
    scrollAnimation->setDuration(300);
}

void ScrollArea::verticalScrollBar_valueChanged_slot(int value) {
    emit scrollBarValueChanged(value);
    const int maximum = verticalScrollBar()->maximum();
    if (value != 0 && maximum != 0 && value == maximum) {
        emit scrollToMaximum();
    }
}
