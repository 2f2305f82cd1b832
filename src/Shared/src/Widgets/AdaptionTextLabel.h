#pragma once

#include <QLabel>

// A label that fits its height (mode 1, wrapped plain text) or its width (mode 0, rich text) to its
// text after each paint; any other mode makes it an ordinary label.
class AdaptionTextLabel : public QLabel {
    Q_OBJECT
public:
    AdaptionTextLabel(QWidget* parent, int adaptMode);

protected:
    void paintEvent(QPaintEvent* event) override;

    int adaptMode = 1;
};
