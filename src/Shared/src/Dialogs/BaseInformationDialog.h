#pragma once

#include "Dialogs/BaseRoundedDialog.h"

class TextScrollArea;

// A dialog 352 px wide with a title, a scrolling content text and a close button.
class BaseInformationDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit BaseInformationDialog(QWidget* parent);

    void setTitle(const QString& text);
    void setTitleFontSize(int pixels);
    void setContentFontSize(int pixels);
    void setContent(const QString& text);
    void setContentHeightRange(int minHeight, int maxHeight);

protected:
    QLabel* titleLabel = nullptr;
    TextScrollArea* contentArea = nullptr;
};
