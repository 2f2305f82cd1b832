#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"

namespace {

const QJsonObject kAccount{{"account", "player"},          {"password", "right-pass"},
                           {"phone", "13800000000"},       {"mail", "p@example.invalid"},
                           {"app_id", "4"},                {"channel_id", "1"},
                           {"combo_token", "combo-1"},     {"open_id", "10000001"},
                           {"channel_token", "channel-1"}, {"account_type", 1},
                           {"account_id", "9001"}};

class AccountAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpTest::clearProxyEnvironment();
        const QJsonObject scenario{{"account", QJsonObject{{"accounts", QJsonArray{kAccount}}}}};
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
    }
    QJsonObject signIn(const QJsonObject& body) {
        httplib::Client client("127.0.0.1", sim.port());
        const auto reply = client.Post("/account/sdk/api/loginByPassword",
                                       QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                       "application/json");
        return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
    }
    ServiceSimProcess sim;
};

TEST_F(AccountAreaTest, ThePasswordSignInAnswersTheSignInObjectOrTheWrongPasswordError) {
    struct Case {
        const char* name;
        QJsonValue password;
        int retcode;
    };
    const Case cases[] = {
        {"player", "right-pass", 0},        {"13800000000", "right-pass", 0}, {"p@example.invalid", "right-pass", 0},
        {"player", "wrong", -3101},         {"nobody", "right-pass", -3101},  {"", "", -3101},
        {"player", QJsonValue(), -3101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject body{{"account", c.name}, {"device_id", "dev-1"}};
        if (!c.password.isUndefined() && !c.password.isNull()) {
            body.insert("password", c.password);
        }
        const QJsonObject reply = signIn(body);
        EXPECT_EQ(reply.value("retcode").toInt(), c.retcode);
        if (c.retcode == 0) {
            const QJsonObject account = reply.value("data").toObject().value("account").toObject();
            EXPECT_EQ(account.value("open_id").toString(), "10000001");
            EXPECT_EQ(account.value("combo_token").toString(), "combo-1");
            EXPECT_EQ(account.value("account_type").toInt(), 1);
            EXPECT_FALSE(account.contains("password"));
            EXPECT_FALSE(account.contains("phone"));
        } else {
            EXPECT_EQ(reply.value("message").toString(), "账号或密码错误");
        }
    }
    // The record keeps the call but never the password.
    for (const QJsonObject& request : sim.takeRequests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        EXPECT_NE(body.value("password").toString(), "right-pass");
        if (body.contains("password")) {
            EXPECT_EQ(body.value("password").toString(), "***");
        }
        EXPECT_FALSE(request.value("body").toString().contains("right-pass"));
    }
}

}  // namespace

namespace {

class CaptchaAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpTest::clearProxyEnvironment();
        const QJsonObject scenario{
            {"account", QJsonObject{{"accounts", QJsonArray{kAccount}}, {"captcha_after_failures", 2}}}};
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
    }
    QJsonObject post(const char* path, const QJsonObject& body) {
        httplib::Client client("127.0.0.1", sim.port());
        const auto reply =
            client.Post(path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
    }
    QJsonObject signIn(const char* password) {
        return post("/account/sdk/api/loginByPassword", {{"account", "player"}, {"password", password}});
    }
    ServiceSimProcess sim;
};

TEST_F(CaptchaAreaTest, WrongPasswordsBringTheCaptchaUntilItsResultIsVerified) {
    EXPECT_EQ(signIn("wrong").value("retcode").toInt(), -3101);
    EXPECT_EQ(signIn("right-pass").value("data").toObject().value("account").toObject().value("open_id").toString(),
              "10000001");
    EXPECT_EQ(signIn("wrong").value("retcode").toInt(), -3101);
    const QJsonObject asked = signIn("right-pass");
    EXPECT_EQ(asked.value("retcode").toInt(), 0);
    EXPECT_EQ(asked.value("data").toObject().value("next").toString(), "captcha");
    EXPECT_EQ(asked.value("data").toObject().value("challenge").toString(), "sim-challenge-1");
    EXPECT_FALSE(asked.value("data").toObject().contains("account"));

    const struct {
        const char* kind;
        const char* validate;
        int retcode;
    } checks[] = {{"sms", "passed-sim-challenge-1", -3102}, {"captcha", "passed-other", -3102},
                  {"captcha", "passed-sim-challenge-1", 0}, {"captcha", "passed-sim-challenge-1", -3102}};
    for (const auto& check : checks) {
        SCOPED_TRACE(std::string(check.kind) + " " + check.validate);
        const QJsonObject reply = post("/account/sdk/api/verify", {{"kind", check.kind},
                                                                  {"challenge", "sim-challenge-1"},
                                                                  {"validate", check.validate}});
        EXPECT_EQ(reply.value("retcode").toInt(), check.retcode);
    }
    EXPECT_EQ(signIn("right-pass").value("data").toObject().value("account").toObject().value("open_id").toString(),
              "10000001");
}

TEST(SdkWebAreaTest, UserCentreShowsTheCookieAccountOnlyWithTheTokenAndPagesAreServed) {
    HttpTest::clearProxyEnvironment();
    ServiceSimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    httplib::Client client("127.0.0.1", sim.port());
    const struct {
        const char* cookie;
        const char* shown;
    } cases[] = {{"account_id=20000001; cookie_token=t", "20000001"},
                 {"account_id=20000001", "未登录"},
                 {"account_id=<script>1; cookie_token=t", "script1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cookie);
        const auto reply = client.Get("/sdk/web/user_center.html", {{"Cookie", c.cookie}});
        ASSERT_TRUE(reply);
        EXPECT_NE(reply->body.find(std::string("<span id=\"account\">") + c.shown + "</span>"), std::string::npos)
            << reply->body;
    }
    for (const char* page : {"agreement", "privacy", "minors", "third_party", "notice", "captcha"}) {
        const auto reply = client.Get((std::string("/sdk/web/") + page + ".html").c_str());
        ASSERT_TRUE(reply) << page;
        EXPECT_EQ(reply->status, 200) << page;
    }
}

}  // namespace

namespace {

TEST(OrderAreaTest, OrdersWalkTheScenarioStatesOnePollAtATime) {
    HttpTest::clearProxyEnvironment();
    ServiceSimProcess sim;
    const QJsonObject scenario{{"order", QJsonObject{{"states", QJsonArray{"paying", "paid"}}}}};
    ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
    httplib::Client client("127.0.0.1", sim.port());
    const auto post = [&](const char* path, const QJsonObject& body) {
        const auto reply =
            client.Post(path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
    };
    const char kCreate[] = "/bz6w_nq_cn/cloud-order/api/createOrder";
    const char kCheck[] = "/bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder";
    const QJsonObject created = post(kCreate, {{"pay_type", 0}, {"amount", 600}, {"product_id", "p1"}});
    ASSERT_EQ(created.value("retcode").toInt(), 0);
    const QString id = created.value("data").toObject().value("order_id").toString();
    EXPECT_EQ(id, "sim-order-1");
    EXPECT_EQ(created.value("data").toObject().value("qr_pay_url").toString(),
              sim.url("order/pay?order_id=sim-order-1"));
    for (const char* status : {"paying", "paid", "paid"}) {
        EXPECT_EQ(post(kCheck, {{"order_id", id}}).value("data").toObject().value("status").toString(), status);
    }
    EXPECT_EQ(post(kCheck, {{"order_id", "nope"}}).value("retcode").toInt(), -4001);
    EXPECT_EQ(post(kCreate, {{"amount", 600}}).value("retcode").toInt(), -4002);
    EXPECT_EQ(post(kCreate, {{"pay_type", 7}}).value("retcode").toInt(), -4002);
}

}  // namespace
