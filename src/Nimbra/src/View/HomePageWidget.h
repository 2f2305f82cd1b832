#pragma once

#include <QWidget>

class AnimationButton;
class HomePageWalletBoard;
class ImageLabel;
class QLabel;
class QPushButton;

// The launcher window's whole client area: the white launch screen with the logos, or the home view
// (background, icon row, wallet board, start button), with the login prompt, the notice line, the
// content-loading label and the announcement tips over it. It only shows things and emits signals.
class HomePageWidget : public QWidget {
    Q_OBJECT
public:
    explicit HomePageWidget(QWidget* parent);

    HomePageWalletBoard* walletBoard() const { return wallet; }
    void resetWalletBoard();
    void setHomeContentVisible(bool visible);
    void setLaunchScreenVisible(bool visible);
    void setLoginPromptVisible(bool visible);
    void setFeedbackButtonVisible(bool visible);
    // The announcement holder: its button and red dot.
    void setAnnouncementButtonVisible(bool visible);
    // The built-in icon, or the animation at the path; one that cannot be played leaves the built-in icon.
    void setAnnouncementIcon(bool staticIcon, const QString& animationPath);
    void setAnnouncementRedDotVisible(bool visible);
    // The tips bubble beside the announcement button; an empty text hides it.
    void showAnnouncementTips(const QString& text, bool darkStyle);
    void setContentLoadingVisible(bool visible);
    void showBetaTip(bool visible, const QString& text);
    void setBackgroundPicture(const QString& path);
    void setHomeLogo(const QString& path);

    // Read by tests and the launcher window.
    bool isLaunchScreenVisible() const;
    QWidget* launchScreen() const { return launchScreenWidget; }
    QWidget* homeContentPanel() const { return contentPanel; }
    QPushButton* loginPrompt() const { return loginViewButton; }
    QPushButton* feedbackButton() const { return feedback; }
    QPushButton* settingButton() const { return setting; }
    QPushButton* logoutButton() const { return logout; }
    QPushButton* startGameButton() const { return startGame; }
    AnimationButton* announcementButton() const { return announcement; }
    QWidget* announcementHolder() const { return announcementWidget; }
    QWidget* announcementRedDot() const { return redDot; }
    QLabel* announcementTipsLabel() const { return tipsLabel; }
    QLabel* contentLoadingLabel() const { return contentLoading; }
    QLabel* noticeLine() const { return betaTip; }
    ImageLabel* backgroundLabel() const { return background; }
    ImageLabel* homeLogo() const { return logo; }

signals:
    void clickedFeedback();
    void clickedNotification();
    void clickedSetting();
    void clickedLogout();
    void clickedStartGame();
    void clickedLoginButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLaunchScreen();
    void fitToPage();
    void placeAnnouncementTips();

    ImageLabel* background = nullptr;
    ImageLabel* logo = nullptr;
    QWidget* maskedLayer = nullptr;
    QLabel* betaTip = nullptr;
    QWidget* contentPanel = nullptr;
    QPushButton* feedback = nullptr;
    QWidget* announcementWidget = nullptr;
    QWidget* redDot = nullptr;
    AnimationButton* announcement = nullptr;
    QPushButton* setting = nullptr;
    QPushButton* logout = nullptr;
    HomePageWalletBoard* wallet = nullptr;
    QPushButton* startGame = nullptr;
    QWidget* launchScreenWidget = nullptr;
    QPushButton* loginViewButton = nullptr;
    QLabel* contentLoading = nullptr;
    QLabel* tipsLabel = nullptr;
};
