/*
 * Declares a page with two separately hideable blocks of buttons, whose clicks leave as signals
 * and whose visibility is driven from outside through slots.
 */
#pragma once

#include <QWidget>

class QPushButton;

namespace View::Settings {

// The "账户设置" section: the account-and-security page and the two record pages.
class AccountInfoView : public QWidget {
    Q_OBJECT
public:
    explicit AccountInfoView(QWidget* parent = nullptr);

    // Builds both blocks; until then the getters return null and the slots have no effect.
    void initUi();
    QWidget* accountPart() const { return accountWidget; }
    QWidget* recordPart() const { return recordWidget; }
    QPushButton* passportButton() const { return passport; }
    QPushButton* freeTimeButton() const { return freeTime; }
    QPushButton* coinsButton() const { return coins; }

public slots:
    void consumeRecordVisibleChanged_slot(bool visible);
    void freeTimeRecordVisibleChanged_slot(bool visible);
    // Shows or hides the whole record block, while the two slots above start from one button each.
    void consumeRecordWidgetVisibleChanged_slot(bool visible);
    void accountSettingVisibleChanged_slot(bool visible);

signals:
    void passportSafetyClicked();
    void freeTimeSpentClicked();
    void glintCoinsSpentClicked();

private:
    QWidget* accountWidget = nullptr;
    QPushButton* passport = nullptr;
    QWidget* recordWidget = nullptr;
    QPushButton* freeTime = nullptr;
    QPushButton* coins = nullptr;
};

}  // namespace View::Settings
