#include "Business/Operator/Client/GetCookieOperator.h"

#include "Apis/Account/GetCookieAccountInfoByGameToken.h"
#include "Business/BusinessData/BusinessDataSource.h"

void GetCookieOperator::start() {
    BusinessDataSource* session = BusinessDataSource::instance();
    comboToken = session->comboToken();
    const QString channelToken = session->channelToken();
    // The account id is the whole 64-bit open id; a text that is none would name another account.
    const QString openId = session->openId();
    bool numeric = !openId.isEmpty();
    for (const QChar c : openId) {
        numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    // Digits only; a value past 64 bits fails here too.
    const quint64 accountId = numeric ? openId.toULongLong(&numeric, 10) : 0;
    if (!numeric) {
        emit operatorFailed(QStringLiteral("open id is not a decimal number"));
        return;
    }
    auto* request = new Apis::Account::GetCookieAccountInfoByGameToken();
    request->req.set_account_id(accountId);
    request->req.set_game_token(channelToken.toStdString());
    sendRequest(request, [this](const Apis::Account::GetCookieAccountInfoByGameToken& done) {
        accountIdText = QString::number(done.resp.uid());
        cookieTokenText = QString::fromStdString(done.resp.cookie_token());
        emit operatorSucceed();
    });
}
