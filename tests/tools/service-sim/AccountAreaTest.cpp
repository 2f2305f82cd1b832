/*
 * Starts the service simulator as a child process and checks its HTTP answers on the loopback
 * address: sign-in by password, SMS and QR code, the steps an account can owe afterwards, the
 * captcha, web pages, orders and wallet records. A test builds a scenario as JSON, starts a
 * ServiceSimProcess with it, sends requests and compares the retcode and data of the replies.
 * Known devices, tickets, failure counts and order states live in the simulator between calls, so
 * the order of calls within a test is part of what it checks. Nothing carries over between tests,
 * because each one runs its own simulator.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <httplib.h>

#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"

namespace {

// The base record for the scenarios below. Tests copy it and call insert, which replaces the value
// of a key that exists, so whatever a copy does not override stays shared: the derived accounts
// all sign in with "right-pass" and answer with open_id "10000001".
const QJsonObject kAccount{{"account", "player"},          {"password", "right-pass"},
                           {"phone", "13800000000"},       {"mail", "p@example.invalid"},
                           {"app_id", "4"},                {"channel_id", "1"},
                           {"combo_token", "combo-1"},     {"open_id", "10000001"},
                           {"channel_token", "channel-1"}, {"account_type", 1},
                           {"account_id", "9001"}};

// A simulator that knows kAccount alone, with no extra steps configured. googletest builds a new
// fixture object for each test, so the process and its record start empty each time.
class AccountAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before start(), since the child process inherits the environment as it
        // stands at that moment.
        HttpTest::clearProxyEnvironment();
        const QJsonObject scenario{{"account", QJsonObject{{"accounts", QJsonArray{kAccount}}}}};
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on a
        // running simulator and a valid port.
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
    }
    // Sends the body as compact JSON and parses the reply. A request without a reply gives an
    // empty object, whose missing retcode reads as 0, which is why the success rows also compare
    // the account's fields.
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
        // A QJsonValue rather than a string, so that a row can hold Null and mean that the key is
        // left out.
        QJsonValue password;
        int retcode;
    };
    // The account name, the phone and the mail all lead to the same record. A wrong password, an
    // unknown account, empty fields and a missing password share one code, -3101, so the reply
    // does not tell which part was wrong.
    const Case cases[] = {
        {"player", "right-pass", 0},        {"13800000000", "right-pass", 0}, {"p@example.invalid", "right-pass", 0},
        {"player", "wrong", -3101},         {"nobody", "right-pass", -3101},  {"", "", -3101},
        {"player", QJsonValue(), -3101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject body{{"account", c.name}, {"device_id", "dev-1"}};
        // The last row's default QJsonValue is Null, so its body has no "password" key at all;
        // inserting it would send an explicit null instead.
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
            // The scenario's record holds both the password and the phone, so these two checks
            // show that the answer is a selection of its fields and not the record itself.
            EXPECT_FALSE(account.contains("password"));
            EXPECT_FALSE(account.contains("phone"));
        } else {
            EXPECT_EQ(reply.value("message").toString(), "账号或密码错误");
        }
    }
    // The record keeps the call but never the password.
    for (const QJsonObject& request : sim.takeRequests()) {
        // The record keeps each request body as a string, so the body needs a second parse of its
        // own.
        const QJsonObject body = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        EXPECT_NE(body.value("password").toString(), "right-pass");
        // The row without a password has nothing to mask. The row with an empty one must still be
        // recorded as "***", so the record does not show that it was empty.
        if (body.contains("password")) {
            EXPECT_EQ(body.value("password").toString(), "***");
        }
        // Searching the raw text also finds the password under another key or in a body that does
        // not parse, which the checks on the parsed object would miss.
        EXPECT_FALSE(request.value("body").toString().contains("right-pass"));
    }
}

// Accounts that owe a step after the password: a new device confirmed by SMS or by mail, a safety
// phone bound.
class AccountStepsTest : public ::testing::Test {
protected:
    // Builds one account per kind of step. The phones differ so that a phone number leads to one
    // account: only sms-player keeps kAccount's 13800000000, and the phone sign-in test relies on
    // that.
    void SetUp() override {
        HttpTest::clearProxyEnvironment();
        QJsonObject sms = kAccount;
        sms.insert("account", "sms-player");
        sms.insert("new_device", "sms");
        // One device is known from the start, so the "new-pc" used below is new compared with a
        // list that is not empty.
        sms.insert("known_devices", QJsonArray{"home-pc"});
        QJsonObject mail = kAccount;
        mail.insert("account", "mail-player");
        mail.insert("phone", "13900000000");
        mail.insert("mail", "mailer@example.invalid");
        mail.insert("new_device", "mail");
        QJsonObject unbound = kAccount;
        unbound.insert("account", "unbound-player");
        unbound.insert("phone", "13700000000");
        unbound.insert("safe_phone", false);
        QJsonObject named = kAccount;
        named.insert("account", "named-player");
        named.insert("phone", "13500000000");
        named.insert("real_name", "required");
        QJsonObject rejected = kAccount;
        rejected.insert("account", "rejected-player");
        rejected.insert("phone", "13400000000");
        // This account refuses even a well-formed first entry. Together with the "grant" key it
        // gives the longest route here: real_name, then grant_mail, then second_real_name.
        rejected.insert("real_name", "reject_first");
        rejected.insert("grant", "mail");
        // A QR code moves through these states by polls and signs in mail-player. That account
        // owes a mail step after a password on a new device, but the confirmed QR code gives the
        // account directly.
        const QJsonObject qr{{"states", QJsonArray{"waiting", "scanned", "confirmed"}}, {"account", "mail-player"}};
        // The one code of the scenario. Despite its key it also confirms the mail and grant steps
        // below.
        const QJsonObject scenario{{"account", QJsonObject{{"sms_code", "424242"}, {"qr", qr},
                                                           {"accounts", QJsonArray{sms, mail, unbound, named,
                                                                                   rejected}}}}};
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
    }
    // Posts to one sign-in endpoint, given by the last part of its path, such as "verify" or
    // "qr/query". Without a reply it returns an empty object.
    QJsonObject call(const char* name, const QJsonObject& body) {
        httplib::Client client("127.0.0.1", sim.port());
        const auto reply = client.Post((std::string("/account/sdk/api/") + name).c_str(),
                                       QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                       "application/json");
        return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
    }
    // The password sent is the right one, so the answer depends on the account and device alone:
    // its data holds either "account", or "next" naming the owed step with a "ticket" for it.
    QJsonObject password(const char* account, const char* device) {
        return call("loginByPassword", {{"account", account}, {"password", "right-pass"}, {"device_id", device}});
    }
    ServiceSimProcess sim;
};

TEST_F(AccountStepsTest, ANewDeviceConfirmsWithTheCodeAndIsKnownAfterwards) {
    struct Case {
        const char* account;
        const char* next;
        // Where the reply puts the masked contact: the SMS step and the mail step use different
        // keys.
        const char* maskKey;
        const char* mask;
        const char* scene;
        const char* kind;
    };
    const Case cases[] = {
        {"sms-player", "device_verification", "phone_mask", "138****0000", "device", "device"},
        {"mail-player", "mail_verification", "mail_mask", "m***@example.invalid", "mail", "mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        const QJsonObject step = password(c.account, "new-pc").value("data").toObject();
        // An assertion, because the calls below need the ticket that belongs to this step.
        ASSERT_EQ(step.value("next").toString(), c.next);
        EXPECT_EQ(step.value(c.maskKey).toString(), c.mask);
        // An owed step must not already hand out the account beside the ticket.
        EXPECT_FALSE(step.contains("account"));
        const QString ticket = step.value("ticket").toString();
        ASSERT_FALSE(ticket.isEmpty());

        EXPECT_EQ(call("sendCode", {{"scene", c.scene}, {"ticket", ticket}}).value("retcode").toInt(), 0);
        EXPECT_EQ(call("sendCode", {{"scene", c.scene}, {"ticket", "made-up"}}).value("retcode").toInt(), -3104);
        // A wrong code does not use up the ticket: the next call sends the same ticket with the
        // right code and gets the account.
        const QJsonObject wrong = call("verify", {{"ticket", ticket}, {"kind", c.kind}, {"code", "000000"}});
        EXPECT_EQ(wrong.value("retcode").toInt(), -3103);
        EXPECT_EQ(wrong.value("message").toString(), "验证码错误");
        const QJsonObject right = call("verify", {{"ticket", ticket}, {"kind", c.kind}, {"code", "424242"}});
        EXPECT_EQ(right.value("data").toObject().value("account").toObject().value("open_id").toString(),
                  "10000001");
        // The ticket is spent, and the device is known now.
        EXPECT_EQ(call("verify", {{"ticket", ticket}, {"kind", c.kind}, {"code", "424242"}}).value("retcode").toInt(),
                  -3104);
        EXPECT_TRUE(password(c.account, "new-pc").value("data").toObject().contains("account"));
    }
}

TEST_F(AccountStepsTest, AnAccountWithoutSafetyPhoneBindsOneFirst) {
    const QJsonObject step = password("unbound-player", "pc").value("data").toObject();
    ASSERT_EQ(step.value("next").toString(), "safe_phone");
    const QString ticket = step.value("ticket").toString();
    struct Send {
        QJsonObject body;
        int retcode;
    };
    // The rows share one ticket, issued for binding a phone. A number of 7 digits instead of 11
    // gives -3106, a real scene that does not fit the ticket gives -3104, and an unknown scene
    // gives -3107. None of these refusals spends the ticket, which the verify call below still
    // uses.
    const Send sends[] = {
        {{{"scene", "bind"}, {"ticket", ticket}, {"phone", "13600000000"}}, 0},
        {{{"scene", "bind"}, {"ticket", ticket}, {"phone", "1360000"}}, -3106},
        {{{"scene", "device"}, {"ticket", ticket}}, -3104},
        {{{"scene", "nonsense"}, {"ticket", ticket}}, -3107},
    };
    for (const Send& send : sends) {
        EXPECT_EQ(call("sendCode", send.body).value("retcode").toInt(), send.retcode);
    }
    // The phone goes along again with the code, and it is the same number the first row asked a
    // code for.
    const QJsonObject bound =
        call("verify", {{"ticket", ticket}, {"kind", "safe_phone"}, {"code", "424242"}, {"phone", "13600000000"}});
    EXPECT_TRUE(bound.value("data").toObject().contains("account"));
    // The same sign-in that owed a step at the top of the test now gives the account at once, so
    // the simulator keeps the binding.
    EXPECT_TRUE(password("unbound-player", "pc").value("data").toObject().contains("account"));
}

TEST_F(AccountStepsTest, ThePhoneSignInTakesOnlyTheScenariosCodeAndTheRecordNeverHoldsIt) {
    struct Case {
        QJsonObject body;
        int retcode;
    };
    // A wrong code and a missing one give the same error, -3103. The last row has the right code
    // but a phone that no account in the scenario carries, which gives -3105. The first row also
    // makes device "d" known to sms-player, and the password sign-in further down depends on it.
    const Case cases[] = {
        {{{"phone", "13800000000"}, {"code", "424242"}, {"device_id", "d"}}, 0},
        {{{"phone", "13800000000"}, {"code", "123456"}, {"device_id", "d"}}, -3103},
        {{{"phone", "13800000000"}, {"device_id", "d"}}, -3103},
        {{{"phone", "13300000000"}, {"code", "424242"}, {"device_id", "d"}}, -3105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.body).toJson().toStdString());
        EXPECT_EQ(call("loginBySms", c.body).value("retcode").toInt(), c.retcode);
    }
    EXPECT_EQ(call("sendCode", {{"scene", "login"}, {"phone", "13800000000"}}).value("retcode").toInt(), 0);
    // This number has 11 digits like the accepted one but starts with 2, so the length alone does
    // not make a phone number valid.
    EXPECT_EQ(call("sendCode", {{"scene", "login"}, {"phone", "23800000000"}}).value("retcode").toInt(), -3106);
    // A device the phone's own code confirmed needs no further step.
    EXPECT_TRUE(password("sms-player", "d").value("data").toObject().contains("account"));
    const QList<QJsonObject> record = sim.takeRequests();
    // With an empty record the loop below would pass without having checked anything.
    ASSERT_FALSE(record.isEmpty());
    // The wrong code is searched for as well as the right one: a code must stay out of the record
    // whether or not it was accepted.
    for (const QJsonObject& request : record) {
        const QString body = request.value("body").toString();
        EXPECT_FALSE(body.contains("424242")) << body.toStdString();
        EXPECT_FALSE(body.contains("123456")) << body.toStdString();
        EXPECT_FALSE(body.contains("right-pass")) << body.toStdString();
    }
}

TEST_F(AccountStepsTest, TheIdentityStepTakesAWellFormedEntryOrAsksAGrantCodeAndASecondOne) {
    // Sends one identity entry. The ticket is a parameter because each step along the route issues
    // its own.
    const auto identity = [&](const QString& ticket, const char* name, const char* number) {
        return call("verify", {{"ticket", ticket}, {"kind", "real_name"}, {"name", name}, {"id_number", number}});
    };
    QJsonObject step = password("named-player", "pc").value("data").toObject();
    ASSERT_EQ(step.value("next").toString(), "real_name");
    struct Entry {
        const char* name;
        const char* number;
    };
    // Each entry breaks one rule: an empty name with a well-formed number, a number of 16
    // characters instead of 18, and one of 18 characters that ends in Y where X is accepted.
    for (const Entry& bad : {Entry{"", "11010519491231002X"}, Entry{"李四", "1101051949123100"},
                             Entry{"李四", "11010519491231002Y"}}) {
        SCOPED_TRACE(bad.number);
        // A refused entry spends nothing: the same ticket takes the next one.
        EXPECT_EQ(identity(step.value("ticket").toString(), bad.name, bad.number).value("retcode").toInt(), -3108);
    }
    // The final letter is accepted in lower case too. This is also the ticket that was refused
    // three times above.
    EXPECT_TRUE(identity(step.value("ticket").toString(), "李四", "11010519491231002x")
                    .value("data").toObject().contains("account"));
    EXPECT_TRUE(password("named-player", "pc").value("data").toObject().contains("account"));

    step = password("rejected-player", "pc").value("data").toObject();
    // The first entry of this account is turned down without an error code: the reply carries data
    // for a further step, with a new ticket in it.
    step = identity(step.value("ticket").toString(), "李四", "11010519491231002X").value("data").toObject();
    ASSERT_EQ(step.value("next").toString(), "grant_mail");
    EXPECT_EQ(step.value("mail_mask").toString(), "p***@example.invalid");
    const QString grant = step.value("ticket").toString();
    EXPECT_EQ(call("sendCode", {{"scene", "grant"}, {"ticket", grant}}).value("retcode").toInt(), 0);
    // A wrong grant code leaves the ticket usable, as on the device steps; the next call succeeds
    // with it.
    EXPECT_EQ(call("verify", {{"ticket", grant}, {"kind", "grant"}, {"code", "1"}}).value("retcode").toInt(), -3103);
    step = call("verify", {{"ticket", grant}, {"kind", "grant"}, {"code", "424242"}}).value("data").toObject();
    ASSERT_EQ(step.value("next").toString(), "second_real_name");
    // The same name and number that were turned down before are accepted at the second entry, so
    // the outcome depends on the step and not on the values.
    EXPECT_TRUE(identity(step.value("ticket").toString(), "李四", "11010519491231002X")
                    .value("data").toObject().contains("account"));
    for (const QJsonObject& request : sim.takeRequests()) {
        const QString body = request.value("body").toString();
        EXPECT_FALSE(body.contains("李四")) << body.toStdString();
        // These 16 digits are the start of every number sent in this test, so one search covers
        // the refused entries and the accepted ones.
        EXPECT_FALSE(body.contains("1101051949123100")) << body.toStdString();
    }
}

TEST_F(AccountStepsTest, EachQrCodeWalksTheScenariosStatesOnePollAtATime) {
    const QJsonObject created = call("qr/create", {}).value("data").toObject();
    const QString ticket = created.value("ticket").toString();
    ASSERT_FALSE(ticket.isEmpty());
    // The address carries the port the simulator was given at start, which differs from run to
    // run, so the expected text is built from sim.port().
    EXPECT_EQ(created.value("qr_login_url").toString(),
              QString("http://127.0.0.1:%1/account/qr/scan?ticket=%2").arg(sim.port()).arg(ticket));
    EXPECT_EQ(created.value("apps").toObject().size(), 3);
    for (const char* key : {"qr_game_icon_base64", "qr_bbs_icon_base64", "qr_cloud_icon_base64"}) {
        // Decodes the icon and compares its first bytes with the PNG signature. A missing key
        // decodes to nothing and fails here too.
        EXPECT_TRUE(QByteArray::fromBase64(created.value("icons").toObject().value(key).toString().toLatin1())
                        .startsWith("\x89PNG"))
            << key;
    }
    // Made before the first code is polled, so that the last check can show that each code keeps
    // its own position.
    const QString second = call("qr/create", {}).value("data").toObject().value("ticket").toString();
    EXPECT_NE(second, ticket);
    std::vector<std::string> states;
    // A poll reports the current state and then moves the code on: poll 0 gives "waiting", poll 1
    // "scanned" and poll 2 "confirmed". The account comes with the confirming reply.
    for (int poll = 0; poll < 3; ++poll) {
        const QJsonObject data = call("qr/query", {{"ticket", ticket}}).value("data").toObject();
        states.push_back(data.value("state").toString().toStdString());
        if (poll == 2) {
            EXPECT_EQ(data.value("account").toObject().value("open_id").toString(), "10000001");
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"waiting", "scanned", "confirmed"}));
    // A confirmed code is spent; the other code starts from the first state.
    EXPECT_EQ(call("qr/query", {{"ticket", ticket}}).value("retcode").toInt(), -3104);
    EXPECT_EQ(call("qr/query", {{"ticket", second}}).value("data").toObject().value("state").toString(), "waiting");
}

}  // namespace

namespace {

// A simulator that asks for a captcha after two wrong passwords for the account.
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
    // Leaves out the device id; kAccount has no new-device step, so the password and the failure
    // count decide the answer.
    QJsonObject signIn(const char* password) {
        return post("/account/sdk/api/loginByPassword", {{"account", "player"}, {"password", password}});
    }
    ServiceSimProcess sim;
};

TEST_F(CaptchaAreaTest, WrongPasswordsBringTheCaptchaUntilItsResultIsVerified) {
    // The right password in between does not reset the count: wrong (1), right and accepted, wrong
    // (2), and then the limit of 2 is reached, so the next right password meets the captcha.
    EXPECT_EQ(signIn("wrong").value("retcode").toInt(), -3101);
    EXPECT_EQ(signIn("right-pass").value("data").toObject().value("account").toObject().value("open_id").toString(),
              "10000001");
    EXPECT_EQ(signIn("wrong").value("retcode").toInt(), -3101);
    const QJsonObject asked = signIn("right-pass");
    // Being asked for a captcha is not an error: the retcode is 0, and a caller has to look at
    // "next" to tell it from a finished sign-in.
    EXPECT_EQ(asked.value("retcode").toInt(), 0);
    EXPECT_EQ(asked.value("data").toObject().value("next").toString(), "captcha");
    EXPECT_EQ(asked.value("data").toObject().value("challenge").toString(), "sim-challenge-1");
    EXPECT_FALSE(asked.value("data").toObject().contains("account"));

    // The rows run in order against one challenge. A kind that does not fit gives -3104, and a
    // result made for another challenge gives -3102. The accepted result is "passed-" followed by
    // the challenge; sending it a second time gives -3102, because the challenge is spent.
    const struct {
        const char* kind;
        const char* validate;
        int retcode;
    } checks[] = {{"sms", "passed-sim-challenge-1", -3104}, {"captcha", "passed-other", -3102},
                  {"captcha", "passed-sim-challenge-1", 0}, {"captcha", "passed-sim-challenge-1", -3102}};
    for (const auto& check : checks) {
        SCOPED_TRACE(std::string(check.kind) + " " + check.validate);
        const QJsonObject reply = post("/account/sdk/api/verify", {{"kind", check.kind},
                                                                  {"challenge", "sim-challenge-1"},
                                                                  {"validate", check.validate}});
        EXPECT_EQ(reply.value("retcode").toInt(), check.retcode);
    }
    // The verified captcha lifts the block, so the password that was held back above now gives the
    // account.
    EXPECT_EQ(signIn("right-pass").value("data").toObject().value("account").toObject().value("open_id").toString(),
              "10000001");
}

TEST(SdkWebAreaTest, UserCentreShowsTheCookieAccountOnlyWithTheTokenAndPagesAreServed) {
    HttpTest::clearProxyEnvironment();
    ServiceSimProcess sim;
    // Started without a scenario, so the pages must work with the simulator's own defaults.
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    httplib::Client client("127.0.0.1", sim.port());
    // An account id counts only together with cookie_token; without it the page shows the text for
    // a visitor who is not signed in. In the last row the angle brackets are dropped, so
    // "<script>1" is shown as "script1".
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
        // Looks for the whole span, so the text has to stand in the account's place and not just
        // somewhere on the page.
        EXPECT_NE(reply->body.find(std::string("<span id=\"account\">") + c.shown + "</span>"), std::string::npos)
            << reply->body;
    }
    for (const char* page : {"agreement", "privacy", "minors", "third_party", "notice", "captcha"}) {
        const auto reply = client.Get((std::string("/sdk/web/") + page + ".html").c_str());
        // Must be fatal, because the next line reads through the reply.
        ASSERT_TRUE(reply) << page;
        EXPECT_EQ(reply->status, 200) << page;
    }
}

TEST(FeedbackAreaTest, TheClientsDefaultFeedbackAddressIsAPageWithItsTitle) {
    HttpTest::clearProxyEnvironment();
    ServiceSimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    httplib::Client client("127.0.0.1", sim.port());
    // As the client asks for it: the default query and the device facts it adds.
    const auto reply = client.Get(
        "/nmbr/event/im-service/"
        "index.html?game_biz=nmbr_cn&lang=zh-cn&win_direction=portrait&device_model=PC");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The title is Chinese text in UTF-8, so the header has to name the charset for a browser to
    // read it correctly.
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(reply->body.find("<title>客服与反馈</title>"), std::string::npos) << reply->body;
}

}  // namespace

namespace {

TEST(OrderAreaTest, OrdersWalkTheScenarioStatesOnePollAtATime) {
    HttpTest::clearProxyEnvironment();
    ServiceSimProcess sim;
    const QJsonObject scenario{{"order", QJsonObject{{"states", QJsonArray{"paying", "paid"}}}}};
    ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
    httplib::Client client("127.0.0.1", sim.port());
    // Shares one client between the calls of this test and returns an empty object when no reply
    // came.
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
    // Order numbers start at 1 in a fresh simulator, so the first id can be compared as fixed
    // text, here and in the payment address.
    EXPECT_EQ(id, "sim-order-1");
    EXPECT_EQ(created.value("data").toObject().value("qr_pay_url").toString(),
              sim.url("order/pay?order_id=sim-order-1"));
    // Two states and three polls: an order stays at its last state, unlike a confirmed QR code,
    // which is refused on the next poll.
    for (const char* status : {"paying", "paid", "paid"}) {
        EXPECT_EQ(post(kCheck, {{"order_id", id}}).value("data").toObject().value("status").toString(), status);
    }
    EXPECT_EQ(post(kCheck, {{"order_id", "nope"}}).value("retcode").toInt(), -4001);
    // A missing pay_type and the unknown value 7 give the same error. The tests in this file
    // create orders with the values 0 and 1.
    EXPECT_EQ(post(kCreate, {{"amount", 600}}).value("retcode").toInt(), -4002);
    EXPECT_EQ(post(kCreate, {{"pay_type", 7}}).value("retcode").toInt(), -4002);
}

}  // namespace

namespace {

// Takes the port as a parameter, so that tests which start a simulator for each case can share it.
// Without a reply it returns an empty object.
QJsonObject post(int port, const std::string& path, const QJsonObject& body) {
    httplib::Client client("127.0.0.1", port);
    const auto reply =
        client.Post(path.c_str(), QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
}

// Counts as a real poll: it moves a code that advances by polls, and reading "confirmed" spends
// the code. A refused poll has no state and gives an empty string.
QString qrState(int port, const QString& ticket) {
    return post(port, "/account/sdk/api/qr/query", {{"ticket", ticket}}).value("data").toObject().value("state").toString();
}

QString newCode(int port) {
    return post(port, "/account/sdk/api/qr/create", {}).value("data").toObject().value("ticket").toString();
}

// The control thread takes a line a moment after it was written.
bool becomes(const std::function<bool()>& done) {
    // Up to 100 tries with 20 ms between them, so about two seconds at least before giving up.
    for (int i = 0; i < 100; ++i) {
        // The condition is not called again once it held. That matters for a QR poll, where the
        // confirming reply comes only once.
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(QrCodeTimingTest, ACodeIsScannedByItsAgeAndConfirmedByAControlLineAsAPhoneWould) {
    HttpTest::clearProxyEnvironment();
    QTemporaryDir dir;
    const QString fifo = dir.filePath("control");
    // The FIFO has to exist before the simulator starts, as its path is passed on the command
    // line.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ServiceSimProcess sim;
    // Scanned at once, confirmed only after an hour: the control line stands for the phone.
    const QJsonObject qr{{"scanned_after_ms", 0}, {"confirmed_after_ms", 3600000}};
    const QJsonObject scenario{{"account", QJsonObject{{"accounts", QJsonArray{kAccount}}, {"qr", qr}}}};
    ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson(), {"--control", fifo})) << sim.errorOutput().toStdString();
    QFile control(fifo);
    // Opening a FIFO for writing waits until the other side has it open for reading. Unbuffered,
    // so each line reaches the simulator at the write and does not stay in QFile's buffer.
    ASSERT_TRUE(control.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QString shown = newCode(sim.port());
    // Three polls with the same answer show that a code timed by its age is not moved on by
    // polling.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(qrState(sim.port(), shown), "scanned") << poll;
    }
    // A bad line goes first, to show that it is reported and the line after it still works. The
    // newline is a separate literal because a raw string would hold a backslash and an n.
    control.write(R"({"qr": "nonsense"})" "\n");
    control.write(R"({"qr": "confirmed"})" "\n");
    QJsonObject confirmed;
    ASSERT_TRUE(becomes([&] {
        // Keeps the whole reply, because the account arrives with it and the next poll gets -3104.
        confirmed = post(sim.port(), "/account/sdk/api/qr/query", {{"ticket", shown}}).value("data").toObject();
        return confirmed.value("state").toString() == "confirmed";
    }));
    EXPECT_EQ(confirmed.value("account").toObject().value("open_id").toString(), "10000001");
    EXPECT_EQ(post(sim.port(), "/account/sdk/api/qr/query", {{"ticket", shown}}).value("retcode").toInt(), -3104)
        << "a confirmed code is spent";
    // A line moves the codes on screen then, not the ones made after it.
    EXPECT_EQ(qrState(sim.port(), newCode(sim.port())), "scanned");
    // Must come before the check on errorOutput(), since stop() is what collects the child's
    // stderr after a successful start.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_TRUE(sim.errorOutput().contains("control line refused")) << sim.errorOutput().toStdString();
}

TEST(QrCodeTimingTest, TheAgeDecidesWhenTheScenarioGivesOneAndThePollsOtherwise) {
    HttpTest::clearProxyEnvironment();
    // Without scanned_after_ms, a confirmation age of 0 makes the very first poll "confirmed".
    // With ages of one and two hours, two polls both see "waiting". With states only, polls walk
    // the list and stay at its end: "waiting", "scanned", "scanned".
    const struct {
        const char* name;
        QJsonObject qr;
        std::vector<const char*> states;
    } cases[] = {
        {"confirmed at once", {{"confirmed_after_ms", 0}}, {"confirmed"}},
        {"not old enough", {{"scanned_after_ms", 3600000}, {"confirmed_after_ms", 7200000}}, {"waiting", "waiting"}},
        {"by polls", {{"states", QJsonArray{"waiting", "scanned"}}}, {"waiting", "scanned", "scanned"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSimProcess sim;
        const QJsonObject scenario{{"account", QJsonObject{{"accounts", QJsonArray{kAccount}}, {"qr", c.qr}}}};
        ASSERT_TRUE(sim.start(QJsonDocument(scenario).toJson())) << sim.errorOutput().toStdString();
        const QString ticket = newCode(sim.port());
        for (const char* state : c.states) {
            EXPECT_EQ(qrState(sim.port(), ticket), state);
        }
    }
}

TEST(OrderAreaTest, AnOrderIsPaidOnceItIsAsOldAsTheScenarioSays) {
    HttpTest::clearProxyEnvironment();
    const char kCreate[] = "/bz6w_nq_cn/cloud-order/api/createOrder";
    const char kCheck[] = "/bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder";
    // In the second row the list of states holds nothing but "paying", so only the age of one hour
    // could make the order paid, and the poll comes long before that.
    const struct {
        const char* name;
        QJsonObject order;
        const char* status;
    } cases[] = {
        {"paid at once", {{"paid_after_ms", 0}}, "paid"},
        {"not old enough", {{"paid_after_ms", 3600000}, {"states", QJsonArray{"paying"}}}, "paying"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSimProcess sim;
        ASSERT_TRUE(sim.start(QJsonDocument(QJsonObject{{"order", c.order}}).toJson())) << sim.errorOutput().toStdString();
        const QString id =
            post(sim.port(), kCreate, {{"pay_type", 1}, {"amount", 600}}).value("data").toObject().value("order_id").toString();
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(post(sim.port(), kCheck, {{"order_id", id}}).value("data").toObject().value("status").toString(),
                  c.status);
    }
}

// The demo's scenario: the QR code and the order move on by themselves a few seconds after they
// show, and the record pages have rows.
TEST(DemoScenarioTest, TheDemoScenarioTimesTheCodeAndTheOrderAndHoldsWalletRecords) {
    HttpTest::clearProxyEnvironment();
    // NIMBRA_SOURCE_DIR is a string literal defined by the build and is joined to the path at
    // compile time, so the test finds the file from any working directory.
    QFile file(QStringLiteral(NIMBRA_SOURCE_DIR "/tools/service-sim/scenarios/demo-account.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QJsonObject scenario = QJsonDocument::fromJson(text).object();
    const QJsonObject qr = scenario.value("account").toObject().value("qr").toObject();
    // A key that is missing or not a number reads as -1 and fails the lower bounds below.
    const int scanned = qr.value("scanned_after_ms").toInt(-1);
    const int confirmed = qr.value("confirmed_after_ms").toInt(-1);
    EXPECT_GE(scanned, 2000);
    // The bounds work together: with a scan at 2000 ms, the confirmation has to lie between 6000
    // and 15000 ms.
    EXPECT_GE(confirmed - scanned, 4000) << "long enough to see \"扫码成功\"";
    EXPECT_LE(confirmed, 15000);
    const int paid = scenario.value("order").toObject().value("paid_after_ms").toInt(-1);
    EXPECT_GE(paid, 2000);
    EXPECT_LE(paid, 15000);

    ServiceSimProcess sim;
    // Passes on the file's own bytes, not the parsed object, so the simulator reads exactly what
    // the demo would.
    ASSERT_TRUE(sim.start(text)) << sim.errorOutput().toStdString();
    const QString ticket = newCode(sim.port());
    // Holds because the scan comes at least 2000 ms after the code was made, and this poll follows
    // at once.
    EXPECT_EQ(qrState(sim.port(), ticket), "waiting") << "a code just shown";
    httplib::Client client("127.0.0.1", sim.port());
    // The expected counts belong to the demo file and change with its rows. The last two queries
    // differ only in op_type, so they also cover that filter.
    const struct {
        const char* query;
        int records;
    } pages[] = {
        {"/bz6w_nq_cn/wallet/wallet/coinCosts?op_type=DEDUCT&page=1&page_size=20", 3},
        {"/bz6w_nq_cn/wallet/wallet/freeTimeCosts?op_type=DEDUCT&page=1&page_size=20", 2},
        {"/bz6w_nq_cn/wallet/wallet/freeTimeCosts?op_type=ADD&page=1&page_size=20", 2},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.query);
        const auto reply = client.Get(page.query);
        ASSERT_TRUE(reply);
        const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object().value("data").toObject();
        EXPECT_EQ(data.value("items").toArray().size(), page.records);
        for (const QJsonValue& item : data.value("items").toArray()) {
            EXPECT_FALSE(item.toObject().value("source_name").toString().isEmpty());
            // The amount is above zero for DEDUCT rows too, so the direction has to be taken from
            // op_type and not from the sign.
            EXPECT_GT(item.toObject().value("num").toDouble(), 0);
        }
    }
}

}  // namespace

