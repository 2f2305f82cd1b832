#pragma once

#include <QWidget>

class QLabel;

// A small tip with a tail on its right edge, beside a play-card button.
class FreePlayTipsLabel : public QWidget {
    Q_OBJECT
public:
    explicit FreePlayTipsLabel(QWidget* parent);

    // Sets the text, fits the tip to it and keeps the tail at the right edge.
    void setText(const QString& text);
    QLabel* textLabel() const { return label; }
    QLabel* tailLabel() const { return tail; }

private:
    QLabel* label = nullptr;
    QLabel* tail = nullptr;
};
