#pragma once

#include "Dialogs/BaseRoundedDialog.h"

class LoadingWidget;

// A dialog with a turning picture above a text, white or black.
class LoadingPopupDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit LoadingPopupDialog(QWidget* parent);

    void setLoadingImage(const QPixmap& picture, const QSize& size);
    void setText(const QString& text);
    void setWhiteStyle();
    void setBlackStyle();

protected:
    LoadingWidget* loadingWidget = nullptr;
    QLabel* textLabel = nullptr;
};
