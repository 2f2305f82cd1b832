#pragma once

#include <QWidget>

class ImageLabel;
class QLabel;
class QPushButton;

// The play-card block of the home page's wallet board: avatar with its badge, the play-card state
// and its apply or renew button, the privileges bar; the pass id instead when play cards are off.
class FreePlayCardInfosBoard : public QWidget {
    Q_OBJECT
public:
    explicit FreePlayCardInfosBoard(QWidget* parent);

    void setPlayCardText(const QString& text, const QString& color);
    void setPlayCardTextColor(const QString& color);
    void setPlayCardApplied(bool applied);
    void setPrivileges(const QString& leadText, bool unlimitedVisible, const QString& unlimitedTitle,
                       bool fastVisible, const QString& fastTitle);
    // Hides the badge, the play-card parts and the privileges and shows the pass id, or the opposite.
    void setPlayCardEntryVisible(bool visible);
    void setPassportId(const QString& id);
    void resetAvatar();

    // Read by tests.
    QLabel* badgeLabel() const;
    QLabel* infoLabel() const { return playCardInfoLabel; }
    QPushButton* infoButton() const { return playCardInfoButton; }
    QPushButton* applyButton() const { return playCardApplyButton; }
    QLabel* leadLabel() const { return privilegeLeadLabel; }
    QWidget* unlimitedItem() const { return unlimitedPrivilege; }
    QLabel* unlimitedTitleLabel() const { return unlimitedPrivilegeTitle; }
    QWidget* fastItem() const { return fastPrivilege; }
    QLabel* fastTitleLabel() const { return fastPrivilegeTitle; }
    QLabel* passportIdLabel() const { return passIdLabel; }
    QWidget* privilegeBar() const { return privilegeBarWidget; }
    QWidget* infoWidget() const { return playCardInfoWidget; }

signals:
    void clickedPlayCardInfosButton();
    void clickedApply();
    // Declared beside clickedApply; the apply button emits clickedApply whatever it reads.
    void clickedRenewals();

private:
    QWidget* makePrivilegeItem(const QString& icon, const QString& title, QLabel** titleLabel);

    QSize avatarSize{42, 42};
    ImageLabel* avatarLabel = nullptr;
    ImageLabel* badge = nullptr;
    QWidget* playCardInfoWidget = nullptr;
    QLabel* playCardTitleLabel = nullptr;
    QPushButton* playCardInfoButton = nullptr;
    QLabel* playCardInfoLabel = nullptr;
    QPushButton* playCardApplyButton = nullptr;
    QWidget* privilegeBarWidget = nullptr;
    QLabel* privilegeLeadLabel = nullptr;
    QWidget* unlimitedPrivilege = nullptr;
    QLabel* unlimitedPrivilegeTitle = nullptr;
    QWidget* fastPrivilege = nullptr;
    QLabel* fastPrivilegeTitle = nullptr;
    QLabel* passIdLabel = nullptr;
};
