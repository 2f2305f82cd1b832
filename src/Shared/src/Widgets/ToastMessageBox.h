#pragma once

#include "Widgets/ToastBaseWidget.h"

class AdaptionTextLabel;

// A toast with a white message on the dark translucent toast background and an optional
// information icon.
class ToastMessageBox : public ToastBaseWidget {
    Q_OBJECT
public:
    explicit ToastMessageBox(QWidget* parent);

    void setText(const QString& text);
    void setFontSize(int pixels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* iconLabel = nullptr;
    AdaptionTextLabel* textLabel = nullptr;
};
