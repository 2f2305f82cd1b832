#pragma once

#include <QWidget>

class QLabel;

// A small dark tip with an arrow on its left, beside a play-card button.
class FreePlayArrowTipsLabel : public QWidget {
    Q_OBJECT
public:
    explicit FreePlayArrowTipsLabel(QWidget* parent);

    void setText(const QString& text);
    QLabel* textLabel() const { return label; }

private:
    QLabel* label = nullptr;
};
