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
