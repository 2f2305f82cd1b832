// The account service: the account SDK's password sign-in against the scenario's accounts, and the web
// cookie of an account from its game token.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "account/auth.pb.h"
#include "service_sim.h"

namespace ServiceSim {
namespace {

constexpr int kWrongPassword = -3101;
constexpr int kCaptchaRefused = -3102;

// Wrong passwords since the last passed captcha, and the challenge asked while one is due.
struct CaptchaState {
    std::mutex mutex;
    int failures = 0;
    int serial = 0;
    QString challenge;
};

// The sign-in object the SDK hands over for an account of the setting "accounts".
QJsonObject signInObject(const QJsonObject& account) {
    QJsonObject object;
    for (const char* key : {"app_id", "channel_id", "combo_token", "open_id", "channel_token", "account_type",
                            "account_id"}) {
        if (account.contains(key)) {
            object.insert(key, account.value(key));
        }
    }
    return object;
}

void setUp(Registry& registry, const AreaContext& context) {
    const QJsonArray accounts = context.settings.value("accounts").toArray();
    // 0: never a captcha.
    const int captchaAfter = context.settings.value("captcha_after_failures").toInt(0);
    const auto captcha = std::make_shared<CaptchaState>();
    Endpoint login;
    login.method = "POST";
    login.path = "account/sdk/api/loginByPassword";
    login.respond = [accounts, captchaAfter, captcha](const httplib::Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QString name = body.value("account").toString();
        const QJsonValue password = body.value("password");
        {
            std::lock_guard<std::mutex> lock(captcha->mutex);
            if (captchaAfter > 0 && captcha->failures >= captchaAfter) {
                if (captcha->challenge.isEmpty()) {
                    captcha->challenge = QStringLiteral("sim-challenge-%1").arg(++captcha->serial);
                }
                return envelope(QJsonObject{{"next", "captcha"}, {"challenge", captcha->challenge}});
            }
        }
        for (const QJsonValue& value : accounts) {
            const QJsonObject account = value.toObject();
            const bool named = !name.isEmpty() && (account.value("account").toString() == name ||
                                                   account.value("phone").toString() == name ||
                                                   account.value("mail").toString() == name);
            if (named && password.isString() && account.value("password") == password) {
                QJsonObject data{{"account", signInObject(account)}};
                if (account.contains("next")) {
                    data.insert("next", account.value("next"));
                    data.insert("ticket", account.value("ticket"));
                }
                return envelope(data);
            }
        }
        std::lock_guard<std::mutex> lock(captcha->mutex);
        ++captcha->failures;
        return serviceError(kWrongPassword, "账号或密码错误");
    };
    registry.add(login);

    // The captcha's result: "passed-" followed by the challenge asked.
    Endpoint verify;
    verify.method = "POST";
    verify.path = "account/sdk/api/verify";
    verify.respond = [captcha](const httplib::Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        if (body.value("kind").toString() != QLatin1String("captcha")) {
            return serviceError(kCaptchaRefused, "unknown verification");
        }
        std::lock_guard<std::mutex> lock(captcha->mutex);
        const QString expected = QStringLiteral("passed-") + captcha->challenge;
        if (captcha->challenge.isEmpty() || body.value("validate").toString() != expected) {
            return serviceError(kCaptchaRefused, "验证失败");
        }
        captcha->failures = 0;
        captcha->challenge.clear();
        return envelope(QJsonObject{{"passed", true}});
    };
    registry.add(verify);

    Endpoint cookie;
    cookie.method = "GET";
    cookie.path = "account/auth/api/getCookieAccountInfoByGameToken";
    cookie.reply = auth::CookieTokenPair::descriptor();
    cookie.respond = [](const httplib::Request& request) {
        auth::CookieTokenPair reply;
        reply.set_uid(std::strtoull(request.get_param_value("account_id").c_str(), nullptr, 10));
        reply.set_cookie_token("sim-cookie-token");
        return envelope(reply);
    };
    registry.add(cookie);
}

const AreaRegistration registration("account", &setUp);

}  // namespace
}  // namespace ServiceSim
