/*
 * Holds the client's session state in memory and answers questions derived from it, such as played
 * time, queue kind, play card state and the signed account header. Callers push protobuf messages
 * in through setters that keep their own copies behind pointers, null until the first message
 * arrives; getters turn a null pointer into a fallback value, so they need no prior setter call.
 * Account data is not stored but read from the SDK facade at every call. The helpers at the top
 * build the header text and the text to sign from one shared field table.
 */
#include "Business/BusinessData/BusinessDataSource.h"

#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <exception>

#include "Apis/BaseRequest/BasePbRequest.h"
#include "Config/ConfigHeader.h"
#include "Config/Deployment.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "TimerOperator/TimeSource.h"
#include "dispatcher/dispatcher.pb.h"
#include "gamer/gamer.pb.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "wallet/wallet.pb.h"

namespace {

constexpr qint64 kCoinHoldLimit = 150000;
// 180 days are 15,552,000 seconds and this is one less. The check uses a strict "greater than", so
// a card with exactly this much left is still under the limit, while one with the full 180 days is
// not.
constexpr qint64 kPlayCardHoldLimitSeconds = 15551999;  // under 180 days left
constexpr int kComboTokenKeyLength = 32;

// Card expiry and played time are both measured with TimerOperator's clock. Mixing in another
// clock would make the differences below meaningless.
qint64 nowSecs() {
    return TimerOperator::currentSecsSinceEpoch();
}

QDateTime nowTime() {
    return QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch());
}

// Played seconds to minutes, rounded up.
qint64 minutesOf(qint64 seconds) {
    // The division is done in double because integer division would drop the remainder before ceil
    // sees it: 61 seconds must give 2 minutes, while 60 gives 1 and 0 stays 0.
    return static_cast<qint64>(std::ceil(static_cast<double>(seconds) / 60.0));
}

// A text as it is; anything else as a whole number, so missing, null, boolean and fractional
// values are "0".
QString tokenValue(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    return QString::number(value.toInt(0));
}

// The four account fields in ascending order of their long names.
struct TokenField {
    const char* name;
    const char* shortName;
};
// Both texts walk this table, so its order is part of the signature. Reordering, renaming or
// adding an entry changes what is signed as well as what is sent.
constexpr TokenField kTokenFields[] = {
    {"app_id", "ai"}, {"channel_id", "ci"}, {"combo_token", "ct"}, {"open_id", "oi"}};

// The header text, with the "ct" value replaced when a mask is given.
QString headerText(const QJsonObject& signIn, const QString& mask = QString()) {
    // This leading pair goes into the header only; signedText() does not cover it.
    QString text = QStringLiteral("bi=") + QLatin1String(Config::GAME_BIZ);
    for (const TokenField& field : kTokenFields) {
        // A null mask means the real value is wanted. The test is for null and not for empty, so
        // an empty but non-null mask would still replace the value.
        const bool masked = !mask.isNull() && qstrcmp(field.shortName, "ct") == 0;
        text += QLatin1Char(';') + QLatin1String(field.shortName) + QLatin1Char('=') +
                (masked ? mask : tokenValue(signIn.value(QLatin1String(field.name))));
    }
    return text;
}

// Uses the long names joined by "&", for example
// "app_id=7&channel_id=1&combo_token=abc&open_id=42", where the header carries the same values as
// "ai=7;ci=1;ct=abc;oi=42".
QString signedText(const QJsonObject& signIn) {
    QStringList pairs;
    for (const TokenField& field : kTokenFields) {
        pairs << QLatin1String(field.name) + QLatin1Char('=') +
                     tokenValue(signIn.value(QLatin1String(field.name)));
    }
    return pairs.join(QLatin1Char('&'));
}

}  // namespace

BusinessDataSource* BusinessDataSource::instance() {
    static QMutex mutex;
    static BusinessDataSource* source = nullptr;  // never destroyed: reports read it until the end
    if (source == nullptr) {
        QMutexLocker lock(&mutex);
        if (source == nullptr) {
            source = new BusinessDataSource();
        }
    }
    return source;
}

BusinessDataSource::BusinessDataSource() = default;
// Defaulted here because the header only forward-declares the protobuf classes, and unique_ptr
// needs the complete types to destroy them. Moving this into the header would break the build of
// files that include it alone.
BusinessDataSource::~BusinessDataSource() = default;

// Session and game.

void BusinessDataSource::onReceivedFirstFrame() {
    // The stop time of an earlier game is left in place; playedTime() looks at the playing flag
    // first, so the old value is not used while a game runs.
    playing = true;
    firstFrame = nowTime();
    badNetworkTips = 0;
}

void BusinessDataSource::onGameStopped() {
    // The first frame time is kept, so playedTime() can still give the length of the finished game
    // until the next first frame replaces it.
    stopped = nowTime();
    playing = false;
    badNetworkTips = 0;
}

qint64 BusinessDataSource::playedTime(int& hours, int& minutes) const {
    qint64 total = 0;
    // A running game is measured up to now, a finished one up to its stop time, and without a
    // first frame the result is 0. For example 3,700 seconds round up to 62 minutes, split into 1
    // hour and 2 minutes.
    if (playing && firstFrame.isValid()) {
        total = minutesOf(firstFrame.secsTo(nowTime()));
    } else if (firstFrame.isValid() && stopped.isValid()) {
        total = minutesOf(firstFrame.secsTo(stopped));
    }
    hours = static_cast<int>(total / 60);
    minutes = static_cast<int>(total % 60);
    return total;
}

void BusinessDataSource::setGameUid(quint64 value) {
    uid = value;
    KibanaWorker::SetUid(QString::number(value));
}

// Dispatch result.

void BusinessDataSource::setDispatchFinishResult(const dispatcher::DispatchFinishResult& result) {
    if (!dispatchFinishResult) {
        dispatchFinishResult = std::make_unique<dispatcher::DispatchFinishResult>();
    }
    // CopyFrom replaces the whole content, so no field of the previous dispatch survives, and the
    // caller's message need not outlive the call.
    dispatchFinishResult->CopyFrom(result);
}

void BusinessDataSource::clearDispatchFinishResult() {
    dispatchFinishResult.reset();
}

int BusinessDataSource::costMethod() const {
    // 0 is also the answer before the first dispatch result and after it was cleared.
    return dispatchFinishResult ? dispatchFinishResult->cost_method() : 0;
}

bool BusinessDataSource::isCoinPreferred() const {
    return costMethod() == 1;
}

bool BusinessDataSource::isCoinQueue() const {
    // Without a dispatch result both this and isPayQueue() are false, so a false here does not
    // imply the pay queue.
    return dispatchFinishResult && dispatchFinishResult->queue_type() == "coin";
}

bool BusinessDataSource::isPayQueue() const {
    return dispatchFinishResult && dispatchFinishResult->queue_type() == "pay";
}

QString BusinessDataSource::cloudProvider() const {
    return dispatchFinishResult ? QString::fromStdString(dispatchFinishResult->cloud_provider()) : QString();
}

QString BusinessDataSource::regionId() const {
    return dispatchFinishResult ? QString::fromStdString(dispatchFinishResult->region_id()) : QString();
}

// Wallet.

void BusinessDataSource::setCoinItem(const wallet::CoinItem& item) {
    if (!coinItem) {
        coinItem = std::make_unique<wallet::CoinItem>();
    }
    coinItem->CopyFrom(item);
}

void BusinessDataSource::setFreetimeItem(const wallet::FreetimeItem& item) {
    if (!freetimeItem) {
        freetimeItem = std::make_unique<wallet::FreetimeItem>();
    }
    freetimeItem->CopyFrom(item);
}

void BusinessDataSource::setPlayCardItem(const wallet::PlayCardItem& item) {
    if (!playCardItem) {
        playCardItem = std::make_unique<wallet::PlayCardItem>();
    }
    playCardItem->CopyFrom(item);
}

bool BusinessDataSource::setWalletStatus(const wallet::Status& status) {
    if (!walletStatus) {
        walletStatus = std::make_unique<wallet::Status>();
    }
    if (walletStatus->status() == status.status()) {
        return false;
    }
    walletStatus->CopyFrom(status);
    return true;
}

void BusinessDataSource::clearWalletStatus() {
    walletStatus.reset();
}

qint64 BusinessDataSource::coinNum() const {
    return coinItem ? coinItem->coin_num() : 0;
}

bool BusinessDataSource::isCoinUnderHoldLimit() const {
    // Strictly below the limit: 149,999 coins pass and 150,000 do not. Before a coin item has
    // arrived the count is 0, which passes.
    return coinNum() < kCoinHoldLimit;
}

qint64 BusinessDataSource::freeTime(int& hours, int& minutes) const {
    // The stored value is taken as minutes, so 135 becomes 2 hours and 15 minutes.
    const qint64 value = freeTimeMinutes();
    hours = static_cast<int>(value / 60);
    minutes = static_cast<int>(value % 60);
    return value;
}

qint64 BusinessDataSource::freeTimeMinutes() const {
    return freetimeItem ? freetimeItem->free_time() : 0;
}

int BusinessDataSource::walletStatusCode() const {
    // -1 stands for no status held, which keeps that case apart from a status whose code is 0.
    return walletStatus ? walletStatus->status() : -1;
}

QString BusinessDataSource::walletStatusMsg() const {
    return walletStatus ? QString::fromStdString(walletStatus->msg()) : QString();
}

QString BusinessDataSource::playCardMsg() const {
    return playCardItem ? QString::fromStdString(playCardItem->msg()) : QString();
}

QString BusinessDataSource::playCardShortMsg() const {
    return playCardItem ? QString::fromStdString(playCardItem->short_msg()) : QString();
}

int BusinessDataSource::playCardExpireState() const {
    // This has to come before the expiry test: an expiry of 0 means no card, but it also lies
    // before now and would be reported as expired.
    if (hasNoPlayCard()) {
        return 0;
    }
    const qint64 now = nowSecs();
    if (playCardItem->expire() < now) {
        return 1;
    }
    // Only full days count. With 86,399 seconds left days is 0 and the state 2; with 86,400 it is
    // 1 and the state 3; 345,599 seconds are still 3 days and state 3, and 345,600 reach 4 days
    // and state 4.
    const qint64 days = (playCardItem->expire() - now) / 86400;
    if (days > 3) {
        return 4;
    }
    return days >= 1 ? 3 : 2;
}

bool BusinessDataSource::isPlayCardExpired() const {
    // A missing card, or one with expiry 0, counts as expired here as well. Use hasNoPlayCard() or
    // playCardExpireState() where the two cases must be told apart.
    return !playCardItem || playCardItem->expire() < nowSecs();
}

bool BusinessDataSource::hasNoPlayCard() const {
    return !playCardItem || playCardItem->expire() == 0;
}

bool BusinessDataSource::isPlayCardValid() const {
    // A card that expires in this very second is still valid, matching the strict comparison in
    // isPlayCardExpired().
    return playCardItem && playCardItem->expire() != 0 && playCardItem->expire() >= nowSecs();
}

qint64 BusinessDataSource::playCardSecondsLeft() const {
    return isPlayCardValid() ? playCardItem->expire() - nowSecs() : 0;
}

bool BusinessDataSource::isPlayCardUnderHoldLimit() const {
    // Without a valid card there is nothing to count against the limit, so the answer is true.
    return !(isPlayCardValid() && playCardSecondsLeft() > kPlayCardHoldLimitSeconds);
}

// Account.

QJsonObject BusinessDataSource::signIn() const {
    OstrelSDKWrapper* facade = NimbraApp::instance()->ostrelSdkWrapper();
    // An empty object makes the callers' lookups fall through to their defaults, 0 or an empty
    // text, without a null check in each getter.
    return facade != nullptr ? facade->loginInfo() : QJsonObject();
}

int BusinessDataSource::accountType() const {
    return signIn().value(QStringLiteral("account_type")).toInt(0);
}

int BusinessDataSource::channelId() const {
    const QJsonValue value = signIn().value(QStringLiteral("channel_id"));
    // The channel id is expected as text here, unlike the numeric account type above. A JSON
    // number gives 0, and so does text that is not a number.
    return value.isString() ? value.toString().toInt() : 0;
}

QString BusinessDataSource::channelToken() const {
    return signIn().value(QStringLiteral("channel_token")).toString();
}

QString BusinessDataSource::openId() const {
    return signIn().value(QStringLiteral("open_id")).toString();
}

bool BusinessDataSource::isLoggedIn() const {
    OstrelSDKWrapper* facade = NimbraApp::instance()->ostrelSdkWrapper();
    return facade == nullptr || !facade->loginInfo().isEmpty();
}

QString BusinessDataSource::comboToken() const {
    OstrelSDKWrapper* facade = NimbraApp::instance()->ostrelSdkWrapper();
    if (facade == nullptr) {
        return QString();
    }
    return comboTokenFor(facade->loginInfo(), NimbraApp::sdkEnvironmentIndex(false));
}

// Several environment numbers share one key setting. An unlisted number gets an empty name, which
// comboTokenFor() turns into an error and no token, so a new environment must be added here before
// it can sign.
QString BusinessDataSource::comboTokenKeySetting(int environmentNumber) {
    switch (environmentNumber) {
        case 0:
        case 4:
        case 9:
        case 10:
            return QStringLiteral("COMBO_TOKEN_KEY_1");
        case 1:
        case 6:
        case 8:
            return QStringLiteral("COMBO_TOKEN_KEY_2");
        case 2:
        case 5:
        case 11:
            return QStringLiteral("COMBO_TOKEN_KEY_3");
        case 3:
        case 7:
            return QStringLiteral("COMBO_TOKEN_KEY_4");
        default:
            return QString();
    }
}

// Static and fed only by its arguments and the deployment secret, so it works without the SDK
// facade. It finds the key's setting, checks the key, signs signedText() and appends the signature
// as "si". A failure along the way gives an empty string.
QString BusinessDataSource::comboTokenFor(const QJsonObject& signIn, int environmentNumber) {
    const QString setting = comboTokenKeySetting(environmentNumber);
    if (setting.isEmpty()) {
        LOG_ERROR("No combo token key for environment number {}.", environmentNumber);
        return QString();
    }
    // An unsigned token would be refused by the service; none is sent instead.
    const QString key = Deployment::instance()->secret(setting);
    if (key.size() != kComboTokenKeyLength) {
        LOG_ERROR("Combo token key {} is missing or not {} characters.", setting, kComboTokenKeyLength);
        return QString();
    }
    QString signature;
    try {
        signature = QString::fromStdString(
            Apis::BaseRequest::hmacSha256Hex(key.toUtf8(), signedText(signIn).toUtf8()));
    } catch (const std::exception& e) {
        LOG_ERROR("Write game data failed: {}.", e.what());
        return QString();
    }
    // The token is built twice: the log line gets the masked text, so the combo token and the
    // signature do not reach the log, and only the returned text has the real values.
    LOG_DEBUG("X-COMBO-TOKEN: {}", headerText(signIn, QStringLiteral("***")) + QStringLiteral(";si=***"));
    return headerText(signIn) + QStringLiteral(";si=") + signature;
}

// Announcement.

bool BusinessDataSource::setAnnouncementInfo(const gamer::GetAnnouncementInfoResp& info) {
    // These comparisons decide whether the message is stored at all. A field that should trigger
    // an update has to be added here, or a change to it alone goes unnoticed.
    if (announcementInfo && announcementInfo->id() == info.id() &&
        announcementInfo->title() == info.title() && announcementInfo->words() == info.words() &&
        announcementInfo->icon() == info.icon() && announcementInfo->start_time() == info.start_time() &&
        announcementInfo->end_time() == info.end_time()) {
        return false;
    }
    if (!announcementInfo) {
        announcementInfo = std::make_unique<gamer::GetAnnouncementInfoResp>();
    }
    announcementInfo->CopyFrom(info);
    return true;
}

int BusinessDataSource::announcementId() const {
    return announcementInfo ? announcementInfo->id() : 0;
}

QString BusinessDataSource::announcementWords() const {
    return announcementInfo ? QString::fromStdString(announcementInfo->words()) : QString();
}

QString BusinessDataSource::announcementIcon() const {
    return announcementInfo ? QString::fromStdString(announcementInfo->icon()) : QString();
}

QDateTime BusinessDataSource::announcementStartTime() const {
    return announcementInfo ? QDateTime::fromSecsSinceEpoch(announcementInfo->start_time()) : QDateTime();
}

QDateTime BusinessDataSource::announcementEndTime() const {
    return announcementInfo ? QDateTime::fromSecsSinceEpoch(announcementInfo->end_time()) : QDateTime();
}

bool BusinessDataSource::isAnnouncementFontStyleDefault() const {
    return announcementInfo && announcementInfo->font_style() == 0;
}

bool BusinessDataSource::isAnnouncementComplete() const {
    // Words and icon can stand in for each other: one of them is enough, but with neither, or
    // without an id or a title, the announcement is incomplete.
    return announcementInfo && announcementInfo->id() != 0 && !announcementInfo->title().empty() &&
           !announcementStartTime().isNull() && !announcementEndTime().isNull() &&
           (!announcementInfo->words().empty() || !announcementInfo->icon().empty());
}
