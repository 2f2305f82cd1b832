#pragma once

#include <QString>

#include <functional>

#include "Dialogs/BaseInformationDialog.h"
#include "Dialogs/LoadingPopupDialog.h"
#include "Widgets/ToastMessageBox.h"

class QLabel;
class QPushButton;

namespace TimerOperator {
class CountTimer;
}

// The in-game loading dialog: the spinner, the text and an action button that shows only with a text.
class GameWindowLoadingDialog : public LoadingPopupDialog {
    Q_OBJECT
public:
    explicit GameWindowLoadingDialog(QWidget* parent);

    // A non-empty text shows the button (and onClicked, when set, replaces its earlier handlers); an
    // empty one hides it.
    void setButton(const QString& text, std::function<void()> onClicked);
    QPushButton* actionButton() const { return button; }

private:
    QPushButton* button = nullptr;
};

// The loading dialog with a countdown over the spinner.
class GameWindowLoadingDialogWithCountTimer : public GameWindowLoadingDialog {
    Q_OBJECT
public:
    explicit GameWindowLoadingDialogWithCountTimer(QWidget* parent);

    // Nothing happens for 0 or fewer seconds.
    void startCount(int seconds);
    void stopCount();
    QString countText() const;

signals:
    void countOut();

private slots:
    void countOut_slot();
    void countTextChanged_slot(QString countText);

private:
    QLabel* countLabel = nullptr;
    TimerOperator::CountTimer* timer = nullptr;
};

class GameWindowInformationDialog : public BaseInformationDialog {
    Q_OBJECT
public:
    explicit GameWindowInformationDialog(QWidget* parent) : BaseInformationDialog(parent) {}
};

class GameWindowMessageBox : public ToastMessageBox {
    Q_OBJECT
public:
    explicit GameWindowMessageBox(QWidget* parent) : ToastMessageBox(parent) {}
};
