#pragma once

#include <QScrollArea>

class QPropertyAnimation;

// A borderless, transparent vertical scroll area with a thin styled scroll bar.
class ScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollArea(QWidget* parent);

    // Animates the vertical bar's value, for smooth scrolling by users of the area.
    QPropertyAnimation* scrollAnimation = nullptr;

signals:
    void scrollToMaximum();
    void scrollBarValueChanged(int value);

public slots:
    void verticalScrollBar_valueChanged_slot(int value);
};
