#pragma once

#include <QString>

#include "ostrel_sdk_view/kit/BasePopupDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace OstrelSdkQtView {

// A text with a cancel and a confirm button; it only reports the clicks.
class PassportConfirmMessageDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit PassportConfirmMessageDialog(QWidget* parent = nullptr);

    void setContent(const QString& text);
    void setButtonTexts(const QString& confirm, const QString& cancel);
    QLabel* contentLabel() const { return content; }
    QPushButton* confirmButton() const { return confirm; }
    QPushButton* cancelButton() const { return cancel; }

signals:
    void clickedConfirmButton();
    void clickedCancelButton();

private:
    QLabel* content = nullptr;
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
};

// A text with one button, an optional close cross and an optional do-not-remind box.
class PassportAlertMessageDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit PassportAlertMessageDialog(QWidget* parent = nullptr);

    void setContent(const QString& text);
    void setButtonText(const QString& text);
    // Empty hides the box.
    void setNotTipsText(const QString& text);
    void setCloseButtonVisible(bool visible);
    QLabel* contentLabel() const { return content; }
    QPushButton* confirmButton() const { return confirm; }
    QCheckBox* notTipsCheckBox() const { return notTips; }

signals:
    void clickedConfirmButton();
    void clickedCloseButton();
    void clickedNotTipsCheckbox(bool checked);

private:
    QLabel* content = nullptr;
    QPushButton* confirm = nullptr;
    QCheckBox* notTips = nullptr;
    bool hasCloseCross = false;
};

}  // namespace OstrelSdkQtView
