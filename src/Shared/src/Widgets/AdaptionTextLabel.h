#pragma once

#include <QLabel>

// A label that fits its height (mode 1, wrapped plain text) or its width (mode 0, rich text) to its
// text after each paint; any other mode makes it an ordinary label. In mode 1 a word wider than a line
// is broken where the line ends, so no text is ever cut off at the sides.
class AdaptionTextLabel : public QLabel {
    Q_OBJECT
public:
    AdaptionTextLabel(QWidget* parent, int adaptMode);

    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    int adaptMode = 1;

private:
    // Mode 1 with a plain text: laid out by the label itself.
    bool wrapsPlainText() const;
    // The height of the text's lines in the width.
    int wrappedTextHeight(int width) const;
    void paintWrappedText();
};
