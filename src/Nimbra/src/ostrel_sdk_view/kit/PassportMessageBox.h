#pragma once

#include "ostrel_sdk_view/kit/BasePopupDialog.h"

class QLabel;

namespace OstrelSdkQtView {

// A popup with a centred title and a centred, word-wrapped rich text.
class PassportMessageBox : public BasePopupDialog {
    Q_OBJECT
public:
    explicit PassportMessageBox(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    void setContent(const QString& text);
    QLabel* titleLabel() const { return title; }
    QLabel* contentLabel() const { return content; }

private:
    QLabel* title = nullptr;
    QLabel* content = nullptr;
};

}  // namespace OstrelSdkQtView
