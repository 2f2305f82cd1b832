#pragma once

#include "Dialogs/BasePopupDialog.h"

class QCheckBox;
class QLabel;
class QRadioButton;

// Asks what the launcher's close button should do (hide to the tray or quit) and whether to ask again.
// It only collects the answer; its own close button closes it without one.
class MainWindowCloseTipsDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit MainWindowCloseTipsDialog(QWidget* parent);

    void setMinimizeChecked(bool checked);
    void setExitAppChecked(bool checked);

    // Read by tests.
    QRadioButton* minimizeButton() const { return minimizeRadio; }
    QRadioButton* exitAppButton() const { return exitAppRadio; }
    QCheckBox* neverTipsBox() const { return neverTipsCheck; }
    QPushButton* confirmButton() const { return confirm; }
    QPushButton* dialogCloseButton() const { return closeButton; }

signals:
    void closeTipsResult(bool isMinimized, bool isExitApp, bool isNeverTips);

public slots:
    void clickConfirm_slot();

private:
    QLabel* titleLabel = nullptr;
    QLabel* contentLabel = nullptr;
    QRadioButton* minimizeRadio = nullptr;
    QRadioButton* exitAppRadio = nullptr;
    QCheckBox* neverTipsCheck = nullptr;
    QPushButton* confirm = nullptr;
};
