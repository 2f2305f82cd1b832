#pragma once

#include <QObject>
#include <QString>

// The business side of the launcher's home page: its entries, wallet board and announcement button,
// and the player's requests from it.
class HomePageDataController : public QObject {
    Q_OBJECT
public:
    explicit HomePageDataController(QObject* parent = nullptr);

    // The entries by the function switches, and the wallet board.
    virtual void refreshFunctionShield();
    virtual void refreshWalletBoard();
    virtual void resetHomePage();
    // Kind 0: the picture at path; kind 1 with an empty path: the default icon. Both this and
    // showAnnouncementTips mark the tips as shown; clearAnnouncementTips hides them again.
    virtual void setAnnouncementIcon(int kind, const QString& path);
    virtual void showAnnouncementTips(const QString& text, int defaultStyle);
    virtual void clearAnnouncementTips();
    bool isAnnouncementTipsShown() const { return announcementTipsShown; }
    virtual void setAnnouncementRedDotVisible(bool visible);

public slots:
    // Clears shown tips (and remembers that in the settings), then asks for the announcements.
    void clickedNotification_slot();

signals:
    void requestStartGame();
    void requestFeedback();
    void requestOpenAnnouncement();
    void requestOpenSetting();
    void requestShowLoginView();
    void requestLogout();
    void requestChargeCoin();
    void requestOpenPlayCard();
    void requestFreeTimeTips();
    void requestGlintCloudCoinTips();

protected:
    bool announcementTipsShown = false;
};
