// The account service: the account SDK's sign-ins by password and by SMS code against the scenario's
// accounts with the steps they owe (a new device confirmed, a safety phone bound), the captcha after
// wrong passwords, and the web cookie of an account from its game token.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "account/auth.pb.h"
#include "service_sim.h"

namespace ServiceSim {
namespace {

// Passed to serviceError as the reply's error code. Numbering runs on in AccountBook from -3103 to
// -3108, so a new code has to avoid both groups.
constexpr int kWrongPassword = -3101;
constexpr int kCaptchaRefused = -3102;

// The sign-in object the SDK hands over for an account of the setting "accounts".
QJsonObject signInObject(const QJsonObject& account) {
    QJsonObject object;
    // A key the scenario leaves out stays out of the reply instead of appearing as null. The
    // scenario's own fields, such as the password and known devices, are not in this list and so
    // are not sent.
    for (const char* key : {"app_id", "channel_id", "combo_token", "open_id", "channel_token", "account_type",
                            "account_id"}) {
        if (account.contains(key)) {
            object.insert(key, account.value(key));
        }
    }
    return object;
}

// "138****0000": the first three and the last four digits.
QString maskedPhone(const QString& phone) {
    // Below seven characters the first three and the last four would overlap, so a short or empty
    // number gives stars alone.
    return phone.size() < 7 ? QStringLiteral("****") : phone.left(3) + QStringLiteral("****") + phone.right(4);
}

// "o***@example.com": the first character and the domain.
QString maskedMail(const QString& mail) {
    const int at = mail.indexOf('@');
    // Covers both a missing '@' (-1) and one in first place (0), where there is no first character
    // to show. mid(at) keeps the '@' itself.
    return at <= 0 ? QStringLiteral("***") : mail.left(1) + QStringLiteral("***") + mail.mid(at);
}

// 4 x 4 PNG pictures in one colour each: the app icons a new code comes with.
const char kIconGold[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGO4tyfhPzJmIF0AAFGGL5FmpBQDAAAAAElFTkSuQmCC";
const char kIconBlue[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGNwaHjwHxkzkC4AAH2HKfGUplOrAAAAAElFTkSuQmCC";
const char kIconGreen[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGNw2JDwHxkzkC4AANj4JPHYL2zOAAAAAElFTkSuQmCC";

bool isPhoneNumber(const QString& text) {
    // Eleven digits beginning with 1: "13800000000" passes, while a number with a country prefix
    // or spaces does not. Static, so the pattern is built once.
    static const QRegularExpression rule(QStringLiteral("^1\\d{10}$"));
    return rule.match(text).hasMatch();
}

// The accounts as the calls change them (devices that became known, phones bound), the open steps of
// password sign-ins by ticket, and the wrong passwords since the last passed captcha.
class AccountBook {
public:
    // The parameter accounts hides the member of the same name, hence this->accounts below.
    AccountBook(const QJsonArray& accounts, QString smsCode, const QJsonObject& qr, int captchaAfter)
        : smsCode(std::move(smsCode)), captchaAfter(captchaAfter) {
        for (const QJsonValue& value : accounts) {
            this->accounts.push_back(value.toObject());
        }
        // The default applies when "states" is missing or not an array. An empty array gets past
        // it and is caught by the check after the loop.
        for (const QJsonValue& state : qr.value("states").toArray(QJsonArray{"waiting"})) {
            qrStates.push_back(state.toString());
        }
        // queryQr indexes with qrStates.size() - 1, which would wrap around on an empty list.
        if (qrStates.empty()) {
            qrStates.push_back("waiting");
        }
        // The optional keeps "not set" apart from 0: 0 means scanned from the first poll, while no
        // number leaves this threshold out of queryQr.
        if (qr.value("scanned_after_ms").isDouble()) {
            scannedAfter = std::chrono::milliseconds(qr.value("scanned_after_ms").toInt());
        }
        if (qr.value("confirmed_after_ms").isDouble()) {
            confirmedAfter = std::chrono::milliseconds(qr.value("confirmed_after_ms").toInt());
        }
        const QString qrName = qr.value("account").toString();
        // There is no break, so the last of several equal names wins. Without a match qrAccount
        // keeps 0, the first account.
        for (size_t index = 0; index < this->accounts.size(); ++index) {
            if (this->accounts[index].value("account").toString() == qrName) {
                qrAccount = index;
            }
        }
    }

    // A new code: its ticket, the address the phone app opens, and the apps that can scan it.
    Reply createQr(const QJsonObject&) {
        std::lock_guard<std::mutex> lock(mutex);
        // The counter is shared with issue(), so numbers do not repeat between the two kinds:
        // "qr-1" may be followed by "ticket-2".
        const QString ticket = QStringLiteral("qr-%1").arg(++issued);
        // The steady clock keeps the code's age right when the system time is changed.
        qrCodes[ticket] = QrCode{0, std::chrono::steady_clock::now(), QString()};
        const QJsonObject apps{{"qr_game_name", "云·Veyra"}, {"qr_bbs_name", "社区"}, {"qr_cloud_name", "云游戏"}};
        const QJsonObject icons{{"qr_game_icon_base64", kIconGold},
                                {"qr_bbs_icon_base64", kIconBlue},
                                {"qr_cloud_icon_base64", kIconGreen}};
        // "${host}" goes into the reply data as it stands; this function does not fill it in.
        return envelope(QJsonObject{{"ticket", ticket},
                                    {"qr_login_url", "${host}account/qr/scan?ticket=" + ticket},
                                    {"apps", apps},
                                    {"icons", icons}});
    }

    // One poll: the state a control line set, else the one the code's age has reached, else the
    // scenario's next state for this code, the last one repeating.
    Reply queryQr(const QJsonObject& body) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = qrCodes.find(body.value("ticket").toString());
        // Also the answer for a code already spent, since a confirmed one is erased below.
        if (found == qrCodes.end()) {
            return serviceError(kStaleTicket, "二维码已失效");
        }
        QrCode& code = found->second;
        // With states "waiting", "scanned", "confirmed", polls 0, 1 and 2 take them in turn, and a
        // higher count stays on the last index.
        QString state = qrStates[std::min(code.polls, qrStates.size() - 1)];
        if (!code.forced.isEmpty()) {
            state = code.forced;
        } else if (scannedAfter || confirmedAfter) {
            // The later stage is tested first because an old enough code has passed both
            // thresholds. With scanned at 1000 ms and confirmed at 3000 ms, an age of 500 gives
            // waiting, 1500 scanned and 3000 confirmed. Once either threshold is set, the
            // scenario's list of states is not used.
            const auto age = std::chrono::steady_clock::now() - code.created;
            state = confirmedAfter && age >= *confirmedAfter ? QStringLiteral("confirmed")
                    : scannedAfter && age >= *scannedAfter   ? QStringLiteral("scanned")
                                                             : QStringLiteral("waiting");
        }
        // Has to come before the erase below, because code refers into the map entry.
        ++code.polls;
        QJsonObject data{{"state", state}};
        // With no accounts in the scenario the reply carries the state alone and the code is kept.
        if (state == QLatin1String("confirmed") && qrAccount < accounts.size()) {
            data.insert("account", signInObject(accounts[qrAccount]));
            // Makes the ticket single-use: the next poll with it gets kStaleTicket. code must not
            // be touched after this.
            qrCodes.erase(found);
        }
        return envelope(data);
    }

    // A control line {"qr": state}: every code not spent answers that state from its next poll on,
    // as if its player had scanned or confirmed it just now.
    bool forceQr(const QJsonValue& value, std::string* error) {
        static const QStringList states = {"waiting", "scanned", "confirmed", "expired", "failed"};
        // A value that is not a string reads as "" and is refused here too, so forced never
        // becomes empty, which queryQr takes for "not forced".
        if (!states.contains(value.toString())) {
            *error = "a QR control line is {\"qr\": \"waiting\", \"scanned\", \"confirmed\", \"expired\" or "
                     "\"failed\"}";
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Codes created after this line are not affected. "waiting" pins a code as well: it no
        // longer moves on by age or by poll count.
        for (auto& [ticket, code] : qrCodes) {
            code.forced = value.toString();
        }
        return true;
    }

    // The captcha gate comes first, then the search for the account, and a match goes to nextStep,
    // which returns either the sign-in object or a ticket for the step owed.
    Reply loginByPassword(const QJsonObject& body) {
        const QString name = body.value("account").toString();
        const QJsonValue password = body.value("password");
        std::lock_guard<std::mutex> lock(mutex);
        // With captchaAfter 3, the fourth call after three wrong passwords gets the captcha even
        // if its password is right, until verify passes it. The count is shared by all accounts,
        // and a successful sign-in does not reset it.
        if (captchaAfter > 0 && failures >= captchaAfter) {
            // Repeated attempts get the same challenge until it is passed, so an answer being
            // solved stays valid.
            if (challenge.isEmpty()) {
                challenge = QStringLiteral("sim-challenge-%1").arg(++challenges);
            }
            return envelope(QJsonObject{{"next", "captcha"}, {"challenge", challenge}});
        }
        for (size_t index = 0; index < accounts.size(); ++index) {
            const QJsonObject& account = accounts[index];
            // A field the account lacks reads as "", so without the check for an empty name a
            // request with no name would match such an account.
            const bool named = !name.isEmpty() && (account.value("account").toString() == name ||
                                                   account.value("phone").toString() == name ||
                                                   account.value("mail").toString() == name);
            // A password missing from the request and one missing from the account are both
            // undefined and would compare equal; isString rules that out.
            if (named && password.isString() && account.value("password") == password) {
                return nextStep(index, body.value("device_id").toString(), true);
            }
        }
        // An unknown name counts the same as a wrong password and gets the same error.
        ++failures;
        return serviceError(kWrongPassword, "账号或密码错误");
    }

    // The code is tested before the phone, so kUnknownPhone is reported only to a caller with the
    // right code. Failures here do not count towards the captcha, and no earlier sendCode is
    // required.
    Reply loginBySms(const QJsonObject& body) {
        const QString phone = body.value("phone").toString();
        std::lock_guard<std::mutex> lock(mutex);
        if (body.value("code").toString() != smsCode) {
            return serviceError(kWrongCode, "验证码错误");
        }
        for (size_t index = 0; index < accounts.size(); ++index) {
            if (!phone.isEmpty() && accounts[index].value("phone").toString() == phone) {
                // The code came to the account's own phone: the device is confirmed with it.
                return nextStep(index, body.value("device_id").toString(), false);
            }
        }
        return serviceError(kUnknownPhone, "该手机号未注册");
    }

    // Checks whether a code could be sent and changes nothing: the code expected later is the
    // fixed smsCode. The "login" scene comes before any ticket exists; the others must name an
    // open one.
    Reply sendCode(const QJsonObject& body) {
        const QString scene = body.value("scene").toString();
        std::lock_guard<std::mutex> lock(mutex);
        if (scene == QLatin1String("login")) {
            return isPhoneNumber(body.value("phone").toString()) ? envelope(QJsonObject())
                                                                 : serviceError(kBadPhone, "手机号格式错误");
        }
        // Maps the SDK's scene to the kind stored in the ticket; the two names differ only for
        // "bind". "real_name" has no entry because that step takes no code.
        static const std::map<QString, QString> stepOfScene = {
            {"device", "device"}, {"mail", "mail"}, {"bind", "safe_phone"}, {"grant", "grant"}};
        const auto step = stepOfScene.find(scene);
        if (step == stepOfScene.end()) {
            return serviceError(kBadRequest, "参数错误");
        }
        const auto ticket = tickets.find(body.value("ticket").toString());
        if (ticket == tickets.end() || ticket->second.kind != step->second) {
            return serviceError(kStaleTicket, "验证已失效，请重新登录");
        }
        // Binding needs the new number from the request. For the other ticket scenes the request's
        // phone is not read.
        if (scene == QLatin1String("bind") && !isPhoneNumber(body.value("phone").toString())) {
            return serviceError(kBadPhone, "手机号格式错误");
        }
        return envelope(QJsonObject());
    }

    // A captcha answer has no ticket and is handled first; any other kind must match its ticket. A
    // wrong code or malformed phone leaves the ticket open for another try, and success spends it
    // and leads to the next step.
    Reply verify(const QJsonObject& body) {
        std::lock_guard<std::mutex> lock(mutex);
        if (body.value("kind").toString() == QLatin1String("captcha")) {
            return passCaptcha(body);
        }
        const auto ticket = tickets.find(body.value("ticket").toString());
        if (ticket == tickets.end() || ticket->second.kind != body.value("kind").toString()) {
            return serviceError(kStaleTicket, "验证已失效，请重新登录");
        }
        // A copy, because the entry is erased before its account and device are used for the next
        // step.
        const Pending pending = ticket->second;
        QJsonObject& account = accounts[pending.account];
        // Has to precede the code check, since an identity entry is judged by name and number, not
        // by a code.
        if (pending.kind == QLatin1String("real_name")) {
            return checkIdentity(ticket, body);
        }
        if (body.value("code").toString() != smsCode) {
            return serviceError(kWrongCode, "验证码错误");
        }
        if (pending.kind == QLatin1String("grant")) {
            tickets.erase(ticket);
            // The new ticket is of kind "real_name", so the second entry goes through
            // checkIdentity again, which by then has the first refusal on record.
            return issue(pending.account, pending.deviceId, "real_name", {{"next", "second_real_name"}});
        }
        if (pending.kind == QLatin1String("safe_phone")) {
            const QString phone = body.value("phone").toString();
            if (!isPhoneNumber(phone)) {
                return serviceError(kBadPhone, "手机号格式错误");
            }
            // Records only that a phone is bound, which is what nextStep asks; the number itself
            // is not stored.
            account.insert("safe_phone", true);
        } else {
            // Reached for the kinds "device" and "mail". toArray() gives a copy, so the extended
            // list has to be inserted back.
            QJsonArray known = account.value("known_devices").toArray();
            known.append(pending.deviceId);
            account.insert("known_devices", known);
        }
        tickets.erase(ticket);
        // The device question is settled, so false is passed and the remaining steps follow. An
        // account owing all of them goes through device, safe_phone and real_name before it gets
        // its sign-in object.
        return nextStep(pending.account, pending.deviceId, false);
    }

private:
    // The captcha's result: "passed-" followed by the challenge asked; under the lock.
    Reply passCaptcha(const QJsonObject& body) {
        // With no challenge open, a bare "passed-" would otherwise match. For "sim-challenge-1"
        // the expected text is "passed-sim-challenge-1"; a wrong answer leaves the challenge open.
        if (challenge.isEmpty() || body.value("validate").toString() != QStringLiteral("passed-") + challenge) {
            return serviceError(kCaptchaRefused, "验证失败");
        }
        // Both are reset together: the zero count lets password sign-ins through again, and the
        // empty challenge makes the next captcha take a new number.
        failures = 0;
        challenge.clear();
        return envelope(QJsonObject{{"passed", true}});
    }

    // account is an index into accounts, which stays valid because the list does not grow or
    // shrink after construction.
    struct Pending {
        size_t account;
        QString deviceId;
        QString kind;  // "device", "mail", "safe_phone", "real_name" or "grant"
    };

    // The first step the account still owes, or the sign-in object; under the lock.
    Reply nextStep(size_t index, const QString& deviceId, bool deviceUnconfirmed) {
        QJsonObject& account = accounts[index];
        const QString newDevice = account.value("new_device").toString();
        const bool known = account.value("known_devices").toArray().contains(deviceId);
        // A sign-in that needs no device check, such as one by SMS, makes the device known, so a
        // later password sign-in from it skips that step. Accounts without "new_device" have no
        // such step and keep no list.
        if (!deviceUnconfirmed && !known && !newDevice.isEmpty()) {
            QJsonArray devices = account.value("known_devices").toArray();
            devices.append(deviceId);
            account.insert("known_devices", devices);
        }
        QJsonObject data;
        QString kind;
        if (deviceUnconfirmed && !known && newDevice == QLatin1String("sms")) {
            kind = "device";
            data = {{"next", "device_verification"}, {"phone_mask", maskedPhone(account.value("phone").toString())}};
        } else if (deviceUnconfirmed && !known && newDevice == QLatin1String("mail")) {
            kind = "mail";
            data = {{"next", "mail_verification"}, {"mail_mask", maskedMail(account.value("mail").toString())}};
        } else if (account.contains("safe_phone") && !account.value("safe_phone").toBool()) {
            // An account without the field owes nothing; one with false must bind a phone.
            kind = "safe_phone";
            data = {{"next", "safe_phone"}};
        } else if (identityOwed(account)) {
            kind = "real_name";
            data = {{"next", "real_name"}};
        } else {
            // Nothing is owed, so the sign-in ends here and no ticket is issued.
            return envelope(QJsonObject{{"account", signInObject(account)}});
        }
        return issue(index, deviceId, kind, data);
    }

    // Takes data by value so the ticket can be added to it. Earlier open tickets of the same
    // account stay valid. Called under the lock.
    Reply issue(size_t index, const QString& deviceId, const QString& kind, QJsonObject data) {
        const QString ticket = QStringLiteral("ticket-%1").arg(++issued);
        tickets[ticket] = Pending{index, deviceId, kind};
        data.insert("ticket", ticket);
        return envelope(data);
    }

    // A missing value owes nothing, and neither does "done", which checkIdentity writes.
    static bool identityOwed(const QJsonObject& account) {
        const QString state = account.value("real_name").toString();
        return state == QLatin1String("required") || state == QLatin1String("reject_first");
    }

    // A well-formed entry; an account set to "reject_first" refuses the first one and asks for a code
    // by its grant way before a second entry.
    Reply checkIdentity(std::map<QString, Pending>::iterator ticket, const QJsonObject& body) {
        // Tests the form alone: 17 digits, then a digit or an x in either case. A malformed entry
        // returns before the ticket is erased, so the player can correct it with the same ticket.
        static const QRegularExpression number(QStringLiteral("^\\d{17}[\\dxX]$"));
        if (body.value("name").toString().trimmed().isEmpty() ||
            !number.match(body.value("id_number").toString()).hasMatch()) {
            return serviceError(kBadIdentity, "身份信息有误，请重新填写");
        }
        const Pending pending = ticket->second;
        // Spent even when the entry is refused below, as the refusal hands out a new "grant"
        // ticket. The caller's iterator is invalid from here on.
        tickets.erase(ticket);
        QJsonObject& account = accounts[pending.account];
        // The flag limits the refusal to one. First entry: refused, a "grant" ticket. Its code: a
        // new "real_name" ticket. Second entry: the flag is set, so it is accepted. A fresh
        // sign-in in between also comes back to real_name and is accepted.
        if (account.value("real_name").toString() == QLatin1String("reject_first") &&
            !account.value("real_name_rejected").toBool()) {
            account.insert("real_name_rejected", true);
            if (account.value("grant").toString() == QLatin1String("mail")) {
                return issue(pending.account, pending.deviceId, "grant",
                             {{"next", "grant_mail"}, {"mail_mask", maskedMail(account.value("mail").toString())}});
            }
            return issue(pending.account, pending.deviceId, "grant",
                         {{"next", "grant_phone"}, {"phone_mask", maskedPhone(account.value("phone").toString())}});
        }
        account.insert("real_name", "done");
        return nextStep(pending.account, pending.deviceId, false);
    }

    static constexpr int kWrongCode = -3103;
    static constexpr int kStaleTicket = -3104;
    static constexpr int kUnknownPhone = -3105;
    static constexpr int kBadPhone = -3106;
    static constexpr int kBadRequest = -3107;
    static constexpr int kBadIdentity = -3108;

    // Guards the mutable state below, as cpp-httplib runs handlers on several threads. Public
    // calls take it and private ones expect it held; it is not recursive, so a private method that
    // locked it would deadlock.
    std::mutex mutex;
    std::vector<QJsonObject> accounts;
    std::map<QString, Pending> tickets;
    struct QrCode {
        // size_t to match qrStates.size() in the std::min of queryQr.
        size_t polls = 0;
        std::chrono::steady_clock::time_point created;
        QString forced;  // set by a control line
    };
    // Never empty after construction.
    std::vector<QString> qrStates;
    std::optional<std::chrono::milliseconds> scannedAfter;
    std::optional<std::chrono::milliseconds> confirmedAfter;
    size_t qrAccount = 0;
    std::map<QString, QrCode> qrCodes;  // by ticket, until confirmed
    const QString smsCode;
    // Numbers QR codes and step tickets alike; raised before use, so the first is 1.
    int issued = 0;
    const int captchaAfter;  // 0: never a captcha
    int failures = 0;
    int challenges = 0;
    QString challenge;  // the one asked while a captcha is due
};

// A body that is not a JSON object gives an empty one, so the calls see missing fields and answer
// with their own errors.
QJsonObject bodyOf(const httplib::Request& request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

void setUp(Registry& registry, const AreaContext& context) {
    const QString smsCode = context.settings.value("sms_code").toString(QStringLiteral("123456"));
    // The handlers below share this one book, so a ticket from a sign-in is found by verify and
    // sendCode. Their copies of the pointer keep it alive after setUp returns.
    auto book = std::make_shared<AccountBook>(context.settings.value("accounts").toArray(), smsCode,
                                              context.settings.value("qr").toObject(),
                                              context.settings.value("captcha_after_failures").toInt(0));
    const std::pair<const char*, Reply (AccountBook::*)(const QJsonObject&)> calls[] = {
        {"account/sdk/api/loginByPassword", &AccountBook::loginByPassword},
        {"account/sdk/api/loginBySms", &AccountBook::loginBySms},
        {"account/sdk/api/sendCode", &AccountBook::sendCode},
        {"account/sdk/api/verify", &AccountBook::verify},
        {"account/sdk/api/qr/create", &AccountBook::createQr},
        {"account/sdk/api/qr/query", &AccountBook::queryQr},
    };
    for (const auto& [path, call] : calls) {
        Endpoint endpoint;
        endpoint.method = "POST";
        endpoint.path = path;
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by name.
        endpoint.respond = [book, call = call](const httplib::Request& request) {
            return ((*book).*call)(bodyOf(request));
        };
        registry.add(endpoint);
    }
    // Works on the same book, so a control line reaches the codes created through qr/create.
    registry.addControl("qr", [book](const QJsonValue& value, std::string* error) {
        return book->forceQr(value, error);
    });

    Endpoint cookie;
    cookie.method = "GET";
    cookie.path = "account/auth/api/getCookieAccountInfoByGameToken";
    cookie.reply = auth::CookieTokenPair::descriptor();
    cookie.respond = [](const httplib::Request& request) {
        auth::CookieTokenPair reply;
        // A missing or non-numeric account_id gives uid 0. The reply is built from the request
        // alone, without consulting the book.
        reply.set_uid(std::strtoull(request.get_param_value("account_id").c_str(), nullptr, 10));
        reply.set_cookie_token("sim-cookie-token");
        return envelope(reply);
    };
    registry.add(cookie);
}

// A namespace-scope object, so its constructor hands over setUp during static initialisation,
// without a call from elsewhere in this code.
const AreaRegistration registration("account", &setUp);

}  // namespace
}  // namespace ServiceSim
