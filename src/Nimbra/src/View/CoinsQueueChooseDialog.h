/*
 * Declares the queue choice popup, whose setters replace the texts built in by the constructor and
 * whose signals report the button clicked.
 */
#pragma once

#include "Dialogs/BasePopupDialog.h"

class QLabel;
class QPushButton;
class TextTriggerButton;

// The choice between the priority queue paid with 晶云币 and the ordinary queue. Neither button closes it.
class CoinsQueueChooseDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit CoinsQueueChooseDialog(QWidget* parent);

    void setTitle(const QString& title);
    void setContent(const QString& content);
    void setButtonTexts(const QString& priorityText, const QString& ordinaryText);

    // The accessors hand out the dialog's own child widgets, which are deleted with it; callers
    // must not delete them or keep them longer. Setting link text directly through ordinaryButton
    // skips the escaping done in setButtonTexts.
    QLabel* titleText() const { return titleLabel; }
    QLabel* contentText() const { return contentLabel; }
    QPushButton* priorityButton() const { return priority; }
    TextTriggerButton* ordinaryButton() const { return ordinary; }
    QPushButton* closeIcon() const { return closeButton; }

signals:
    void clickedCoinsTypeButton();
    void clickedOrdinaryTypeButton();

private:
    QLabel* titleLabel = nullptr;
    QLabel* contentLabel = nullptr;
    QPushButton* priority = nullptr;
    TextTriggerButton* ordinary = nullptr;
};
