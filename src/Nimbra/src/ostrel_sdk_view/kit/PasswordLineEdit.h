#pragma once

#include "ostrel_sdk_view/kit/LineEdit.h"

namespace OstrelSdkQtView {

// A masked field with a button, shown while there is text, that shows or hides the password.
class PasswordLineEdit : public LineEdit {
    Q_OBJECT
public:
    PasswordLineEdit();

    // Masked again, with the button's hidden-password pictures.
    void hidePassword();
    bool isPasswordShown() const { return shown; }
    QPushButton* visibilityButton() const { return visibleButton; }

public slots:
    void passwordVisibleButton_clicked_slot();

private:
    void applyButtonImages();

    QPushButton* visibleButton = nullptr;
    bool shown = false;
};

}  // namespace OstrelSdkQtView
