#pragma once

#include <QPushButton>

class QLabel;

namespace TimerOperator {
class CountTimer;
}

// A borderless push button whose face is a rich-text link; only the link triggers the button.
class TextTriggerButton : public QPushButton {
    Q_OBJECT
public:
    explicit TextTriggerButton(QWidget* parent);

    void setLinkText(const QString& text);
    // These take effect at the next repaint of the link.
    TextTriggerButton& setColors(const QString& normal, const QString& hover, const QString& pressed);
    TextTriggerButton& setFontSize(int pixels);

signals:
    void clickedText();
    void countOut();

public slots:
    void countOut_slot();
    void countTextChanged_slot(QString countText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    QLabel* linkLabel = nullptr;
    QString linkText;
    QString shownText;
    int fontSize = 14;
    int fontWeight = 400;
    QString normalColor = QStringLiteral("#FFDEBC60");
    QString hoverColor = QStringLiteral("#FFC4A866");
    QString pressedColor = QStringLiteral("#FFC4A866");
    bool hovered = false;
    bool pressed = false;
    // Made by subclasses that count.
    TimerOperator::CountTimer* countTimer = nullptr;

private:
    void showLink(const QString& text);
};
