#pragma once

#include "Dialogs/BasePopupDialog.h"

class AdaptionTextLabel;

// A pop-up dialog with a title, a content text and a tips line that stays hidden until set.
class BaseMessageBox : public BasePopupDialog {
    Q_OBJECT
public:
    BaseMessageBox(QWidget* parent, int buttonLayoutMode);

    void setTitle(const QString& text);
    void setContent(const QString& text);

    void setTitleFontSize(int pixels);
    void setContentFontSize(int pixels);
    void setTips(const QString& text);
    void setTipsStyle(int fontSize, const QString& backgroundColor, const QString& textColor);

protected:
    QLabel* titleLabel = nullptr;
    AdaptionTextLabel* contentLabel = nullptr;
    QLabel* tipsLabel = nullptr;
};
