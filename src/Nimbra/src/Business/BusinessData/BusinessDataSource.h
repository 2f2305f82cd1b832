#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

namespace dispatcher {
class DispatchFinishResult;
}
namespace gamer {
class GetAnnouncementInfoResp;
}
namespace wallet {
class CoinItem;
class FreetimeItem;
class PlayCardItem;
class Status;
}  // namespace wallet

// The process-wide session data of the client: the account data of the account SDK's sign-in (read
// at every call), the last dispatch, the wallet, the current announcement and the game's times.
// Used from the GUI thread; "now" comes from the time source.
class BusinessDataSource : public QObject {
    Q_OBJECT
public:
    // Made on first use, never destroyed.
    static BusinessDataSource* instance();
    // Tests make their own; the client has only instance().
    BusinessDataSource();
    ~BusinessDataSource() override;

    // Session and game.
    void onReceivedFirstFrame();
    void onGameStopped();
    // Played minutes, rounded up, also split into hours and minutes.
    qint64 playedTime(int& hours, int& minutes) const;
    // Also the Kibana field "uid".
    void setGameUid(quint64 uid);
    quint64 gameUid() const { return uid; }
    int badNetworkTipCount() const { return badNetworkTips; }
    void addBadNetworkTip() { ++badNetworkTips; }
    void setPatchUpdateAlertPending(bool pending) { patchUpdateAlert = pending; }
    bool isPatchUpdateAlertPending() const { return patchUpdateAlert; }
    QDateTime firstFrameTime() const { return firstFrame; }
    QDateTime stopTime() const { return stopped; }
    bool isPlaying() const { return playing; }

    // Dispatch result.
    void setDispatchFinishResult(const dispatcher::DispatchFinishResult& result);
    void clearDispatchFinishResult();
    int costMethod() const;
    bool isCoinPreferred() const;
    bool isCoinQueue() const;
    bool isPayQueue() const;
    QString cloudProvider() const;
    QString regionId() const;

    // Wallet.
    void setCoinItem(const wallet::CoinItem& item);
    void setFreetimeItem(const wallet::FreetimeItem& item);
    void setPlayCardItem(const wallet::PlayCardItem& item);
    // True when the status code changed; the text alone is not a change.
    bool setWalletStatus(const wallet::Status& status);
    void clearWalletStatus();
    qint64 coinNum() const;
    bool isCoinUnderHoldLimit() const;
    qint64 freeTime(int& hours, int& minutes) const;
    qint64 freeTimeMinutes() const;
    int walletStatusCode() const;
    QString walletStatusMsg() const;
    QString playCardMsg() const;
    QString playCardShortMsg() const;
    // 0 no card, 1 expired, 2 under a day left, 3 one to three full days, 4 four days or more.
    int playCardExpireState() const;
    bool isPlayCardExpired() const;
    bool hasNoPlayCard() const;
    bool isPlayCardValid() const;
    qint64 playCardSecondsLeft() const;
    bool isPlayCardUnderHoldLimit() const;

    // Account, from the account SDK facade's sign-in data; neutral values without a facade.
    int accountType() const;
    int channelId() const;
    QString channelToken() const;
    QString openId() const;
    bool isLoggedIn() const;
    // The value of the "x-rpc-combo_token" header, signed with the key of the account-SDK
    // environment number; empty without a facade or when it cannot be signed.
    QString comboToken() const;
    // The token of a sign-in under the signing key of an environment number.
    static QString comboTokenFor(const QJsonObject& signIn, int environmentNumber);
    // The deployment setting holding the signing key of an environment number; empty for a number
    // without a key.
    static QString comboTokenKeySetting(int environmentNumber);

    // Announcement. True when it differs from the stored one (its font style aside).
    bool setAnnouncementInfo(const gamer::GetAnnouncementInfoResp& info);
    int announcementId() const;
    QString announcementWords() const;
    QString announcementIcon() const;
    QDateTime announcementStartTime() const;
    QDateTime announcementEndTime() const;
    bool isAnnouncementFontStyleDefault() const;
    bool isAnnouncementComplete() const;

private:
    QJsonObject signIn() const;

    QDateTime firstFrame;
    QDateTime stopped;
    bool playing = false;
    std::unique_ptr<dispatcher::DispatchFinishResult> dispatchFinishResult;
    std::unique_ptr<wallet::CoinItem> coinItem;
    std::unique_ptr<wallet::FreetimeItem> freetimeItem;
    std::unique_ptr<wallet::PlayCardItem> playCardItem;
    std::unique_ptr<wallet::Status> walletStatus;
    quint64 uid = 0;
    std::unique_ptr<gamer::GetAnnouncementInfoResp> announcementInfo;
    int badNetworkTips = 0;
    bool patchUpdateAlert = false;
};
