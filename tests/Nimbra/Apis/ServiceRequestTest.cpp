/*
 * Drives request objects through real HTTP exchanges with the simulator and checks both
 * directions. The ReplyEnvelope tests feed scripted replies to a request and compare what the
 * object holds and logs afterwards. The ServiceRequest tests send requests and read back from the
 * simulator's record which method, target, body and headers went out. Tables hold most cases, and
 * each row has to leave exactly one recorded request, because lastRequest takes the record and
 * expects a single entry.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUrlQuery>

#include <functional>

#include "Apis/Account/GetCookieAccountInfoByGameToken.h"
#include "Apis/Announcement/GetAlertAnn.h"
#include "Apis/CloudItem/ListItem.h"
#include "Apis/Dispatcher/NodesInfo.h"
#include "Apis/Dispatcher/PingServer.h"
#include "Apis/Dispatcher/StatusCheck.h"
#include "Apis/Gamer/AckNotification.h"
#include "Apis/Gamer/AdultOrNot.h"
#include "Apis/Gamer/GetAnnouncementInfo.h"
#include "Apis/Gamer/GetFunctionShieldNew.h"
#include "Apis/Gamer/GetSpeedLimitConfig.h"
#include "Apis/Gamer/GetUIConfig.h"
#include "Apis/Gamer/ListNotifications.h"
#include "Apis/Gamer/Login.h"
#include "Apis/ShopWindow/ListPriceTier.h"
#include "Apis/Wallet/FreeTimeCosts.h"
#include "Apis/Wallet/Get.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "RequestTestSupport.h"

// arpa/nameser.h, which cpp-httplib brings in, defines ADD.
#undef ADD

namespace {

using RequestTest::exchange;

// Runs a request of T, filled by fill, and tells whether it succeeded.
template <typename T>
std::function<bool()> succeeds(std::function<void(T&)> fill = nullptr) {
    // The returned function makes a new request on each call, so a row can be run more than once.
    // It holds its own copy of fill, since the parameter is gone by the time a table row runs.
    return [fill] {
        T request;
        if (fill) {
            fill(request);
        }
        // exchange writes ok only when it returns true, so a request that never started or timed
        // out counts as not succeeded.
        bool ok = false;
        return exchange(request, &ok) && ok;
    };
}

// One reply of the table: the simulator's step, and what the request object holds afterwards.
struct EnvelopeCase {
    const char* name;
    // JSON text of one step. A row gives the envelope as an object, or gives the exact reply text
    // under "body", as the rows for a missing member and for replies that are not JSON do.
    const char* step;
    bool succeeded;
    // The absolute value of the service's code, so -100 is held as 100. That is why -2147483648 is
    // refused: its magnitude is one more than 2147483647, the largest 32-bit int. The value stays
    // 0 when no valid envelope arrived.
    int retcode;
    const char* message;
    // What networkError reports after the exchange. Both codes are 0 unless the transfer itself
    // failed; a reply that arrived but could not be used leaves them at 0.
    int errorCode;
    int statusCode;
    const char* log;  // the envelope line logged, or nullptr for none
    // Checks on the parsed reply message, run after the other comparisons of the row.
    std::function<void(const gamer::GetAnnouncementInfoResp&)> reply;
};

// A protobuf message that serializes to zero bytes has no field with a value other than its
// default, so this one check covers the fields together.
const auto emptyReply = [](const gamer::GetAnnouncementInfoResp& r) {
    EXPECT_EQ(r.ByteSizeLong(), 0u) << r.ShortDebugString();
};

// The order of the rows counts. The simulator gets the steps in this order, and one request object
// goes through them all, so "transfer failed" expects the start_time that the row before it
// parsed. A row put between these two would break that check.
const EnvelopeCase kWithFields[] = {
    {"success", R"({"retcode": 0, "message": "OK", "data": {"id": 9, "title": "公告"}})", true, 0, "", 0, 0,
     nullptr,
     [](const auto& r) {
         EXPECT_EQ(r.id(), 9);
         EXPECT_EQ(r.title(), "公告");
     }},
    {"service error as its absolute value", R"({"retcode": -100, "message": "登录失效", "data": {"id": 9}})",
     false, 100, "登录失效", 0, 0, "Api failed: 100.", emptyReply},
    {"members the reply lacks are skipped",
     R"({"retcode": 0, "message": "", "data": {"id": 3, "extra": {"a": [1]}, "more": null}})", true, 0, "", 0,
     0, nullptr, [](const auto& r) { EXPECT_EQ(r.id(), 3); }},
    {"service error without a message text", R"({"retcode": 7, "message": 5, "data": null})", false, 7, "", 0,
     0, "Api failed: 7.", emptyReply},
    {"64-bit numbers keep every digit",
     R"({"body": "{\"retcode\":0,\"message\":\"\",\"data\":{\"start_time\":1234567890123456789}}"})", true, 0,
     "", 0, 0, nullptr, [](const auto& r) { EXPECT_EQ(r.start_time(), 1234567890123456789LL); }},
    {"transfer failed", R"({"status": 500, "body": "oops"})", false, 0, "", 3, 500, nullptr,
     // Only a parsed reply replaces the message: the row before left it.
     [](const auto& r) { EXPECT_EQ(r.start_time(), 1234567890123456789LL); }},
    {"not JSON", R"({"body": "<html>busy</html>"})", false, 0, "", 0, 0, "Parse json failed: ", emptyReply},
    {"a JSON array", R"({"body": "[0, \"OK\", {}]"})", false, 0, "", 0, 0, "Invalid response.", emptyReply},
    {"no message", R"({"body": "{\"retcode\": 0, \"data\": {\"id\": 1}}"})", false, 0, "", 0, 0,
     "Invalid response.", emptyReply},
    {"no data", R"({"body": "{\"retcode\": 0, \"message\": \"\"}"})", false, 0, "", 0, 0, "Invalid response.",
     emptyReply},
    {"no retcode", R"({"body": "{\"message\": \"\", \"data\": {}}"})", false, 0, "", 0, 0,
     "Invalid response.", emptyReply},
    {"retcode as text", R"({"retcode": "0", "data": {"id": 1}})", false, 0, "", 0, 0, "Invalid response.",
     emptyReply},
    {"retcode with a fraction", R"({"retcode": 0.5, "data": {"id": 1}})", false, 0, "", 0, 0,
     "Invalid response.", emptyReply},
    {"retcode beyond 32 bits", R"({"retcode": 2147483648, "data": {}})", false, 0, "", 0, 0,
     "Invalid response.", emptyReply},
    {"retcode whose magnitude is beyond 32 bits", R"({"retcode": -2147483648, "data": {}})", false, 0, "", 0,
     0, "Invalid response.", emptyReply},
    {"largest retcode", R"({"retcode": -2147483647, "message": "m", "data": {}})", false, 2147483647, "m", 0,
     0, "Api failed: 2147483647.", emptyReply},
    {"data null", R"({"retcode": 0, "data": null})", false, 0, "", 0, 0, "Invalid response.", emptyReply},
    {"data an array", R"({"retcode": 0, "data": [{"id": 1}]})", false, 0, "", 0, 0, "Invalid response.",
     emptyReply},
    {"data a text", R"({"retcode": 0, "data": "{}"})", false, 0, "", 0, 0, "Invalid response.", emptyReply},
    {"a member of the wrong kind",
     R"({"body": "{\"retcode\": 0, \"message\": \"\", \"data\": {\"id\": [1]}}"})", false, 0, "", 0, 0,
     nullptr, emptyReply},
    {"letters for a number",
     R"({"body": "{\"retcode\": 0, \"message\": \"\", \"data\": {\"id\": \"nine\"}}"})", false, 0, "", 0, 0,
     nullptr, emptyReply},
    {"empty data object", R"({"retcode": 0, "message": "OK", "data": {}})", true, 0, "", 0, 0, nullptr,
     emptyReply},
};

// A reply without fields may come with any data, but not without one.
const struct {
    const char* name;
    const char* step;
    bool succeeded;
} kWithoutFields[] = {
    {"data null", R"({"retcode": 0, "data": null})", true},
    {"data an array", R"({"retcode": 0, "data": []})", true},
    {"data a text", R"({"retcode": 0, "data": "done"})", true},
    {"data an object", R"({"retcode": 0, "data": {"ignored": 1}})", true},
    {"no data", R"({"body": "{\"retcode\": 0, \"message\": \"\"}"})", false},
};

// Turns both tables into the simulator's scenario, one list of steps for each route. A step whose
// text is not valid JSON would not stop here: fromJson gives an empty document, and an empty
// object goes into the list.
QByteArray envelopeScenario() {
    QJsonArray withFields;
    for (const EnvelopeCase& row : kWithFields) {
        withFields.append(QJsonDocument::fromJson(row.step).object());
    }
    QJsonArray withoutFields;
    for (const auto& row : kWithoutFields) {
        withoutFields.append(QJsonDocument::fromJson(row.step).object());
    }
    // The keys are request paths without the host and its leading slash. They must match what the
    // two request classes ask for, or the steps would not be served to them.
    const QJsonObject routes{{"bz6w_nq_cn/gamer/api/getAnnouncementInfo", withFields},
                             {"bz6w_nq_cn/gamer/api/ackNotification", withoutFields}};
    return QJsonDocument(QJsonObject{{"routes", routes}}).toJson();
}

class ReplyEnvelope : public RequestTest::SimBackedTest {
protected:
    static void SetUpTestSuite() { startSim(envelopeScenario()); }
};

// Sends the same object through each row and compares the signal, the stored codes, the message,
// the parsed reply and the log. The object has to return to state 0 each time, for a start is
// refused while a request runs.
TEST_F(ReplyEnvelope, EveryReplyEndsTheExchangeAndLeavesTheObjectReady) {
    // One object for the whole table: each row starts it again.
    Apis::Gamer::GetAnnouncementInfo request;
    QSignalSpy finished(&request, &Apis::Gamer::GetAnnouncementInfo::finished);
    int count = 0;
    for (const EnvelopeCase& row : kWithFields) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, made before the request starts, so the lines counted below
        // belong to this row alone.
        HttpTest::LogCapture log;
        ASSERT_TRUE(request.request());
        ASSERT_TRUE(finished.wait(10000));
        // The spy is not cleared between rows, so its count must grow by exactly one each time. A
        // second signal for one reply would upset the count.
        ASSERT_EQ(finished.count(), ++count);
        EXPECT_EQ(finished.last().at(0).toBool(), row.succeeded);
        EXPECT_EQ(request.state, 0);
        EXPECT_EQ(static_cast<int>(request.retcode), row.retcode);
        EXPECT_EQ(request.message, QString::fromUtf8(row.message));
        // No row expects -1, so the comparisons below also show that networkError wrote both
        // values.
        int errorCode = -1;
        int statusCode = -1;
        request.networkError(errorCode, statusCode);
        EXPECT_EQ(errorCode, row.errorCode);
        EXPECT_EQ(statusCode, row.statusCode);
        row.reply(request.resp);
        // Keeps only lines that end in one of the three envelope messages and passes over whatever
        // else was logged. A parse failure ends in a number, matched by digits here, while its row
        // gives only the text before that number.
        const QStringList envelopeLines = log.lines().filter(
            QRegularExpression("\\] (Invalid response\\.|Parse json failed: \\d+\\.|Api failed: \\d+\\.)$"));
        if (row.log) {
            ASSERT_EQ(envelopeLines.size(), 1) << log.lines().join('|').toStdString();
            EXPECT_TRUE(envelopeLines[0].contains(QStringLiteral("] ") + row.log))
                << envelopeLines[0].toStdString();
        } else {
            EXPECT_TRUE(envelopeLines.isEmpty()) << envelopeLines.join('|').toStdString();
        }
    }
    // One request for each row, which also shows that neither the failed transfer nor the unusable
    // replies led to a second try.
    EXPECT_EQ(sim().takeRequests().size(), count);
}

TEST_F(ReplyEnvelope, RepliesWithoutFieldsTakeAnyData) {
    Apis::Gamer::AckNotification request;
    for (const auto& row : kWithoutFields) {
        // Starts as the opposite of the expected result, so a value that was never written cannot
        // pass.
        bool succeeded = !row.succeeded;
        ASSERT_TRUE(exchange(request, &succeeded)) << row.name;
        EXPECT_EQ(succeeded, row.succeeded) << row.name;
    }
}

// Starts the simulator without a scenario. The tests below count on its default replies being
// successful ones.
class ServiceRequest : public RequestTest::SimBackedTest {
protected:
    static void SetUpTestSuite() { startSim(); }
};

// Calls request() again while the first exchange is in flight. The second call must return false
// and leave the first one to finish as if nothing had happened.
TEST_F(ServiceRequest, ASecondStartWhileOneRunsIsRefused) {
    Apis::Gamer::Login request;
    // Stands for what an earlier failed exchange would leave behind. The success below has to
    // bring the code back to 0 and empty the message.
    request.retcode = static_cast<gamer::Error>(5);
    request.message = "left over";
    QSignalSpy finished(&request, &Apis::Gamer::Login::finished);
    ASSERT_TRUE(request.request());
    EXPECT_EQ(request.state, 1);
    // Changing the message to send does not make the object startable again; state stays 1 until
    // the reply is in.
    request.req.Clear();
    EXPECT_FALSE(request.request());
    EXPECT_EQ(request.state, 1);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // One signal here and one recorded request below show that the refused start sent nothing and
    // reported nothing.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(request.retcode, 0);
    EXPECT_TRUE(request.message.isEmpty());
    EXPECT_EQ(sim().takeRequests().size(), 1);
}

// Fields left at their defaults are still printed, as "node":"" shows, and a 64-bit id goes out as
// text. The id 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a
// detour through a double would change its last digit.
TEST_F(ServiceRequest, PostBodiesAreCompactJsonWithEveryPrimitivePrinted) {
    const struct {
        const char* name;
        std::function<bool()> run;
        // Compared as exact text, so the order of the members and the absence of spaces count too.
        const char* body;
    } table[] = {
        {"StatusCheck",
         succeeds<Apis::Dispatcher::StatusCheck>([](auto& r) { r.req.set_biz_key("bz6w_cn"); }),
         R"({"biz_key":"bz6w_cn"})"},
        {"NodesInfo at its defaults", succeeds<Apis::Dispatcher::NodesInfo>(), R"({"node":"","biz_key":""})"},
        {"PingServer with quotes and Chinese text", succeeds<Apis::Dispatcher::PingServer>([](auto& r) {
             // The value is itself JSON text. Its quotes must arrive with a backslash each, while
             // the Chinese character stays unescaped.
             r.req.set_ext_data(R"({"名":"x y"})");
             r.req.set_biz_key("b");
         }),
         R"({"ext_data":"{\"名\":\"x y\"}","biz_key":"b"})"},
        {"AckNotification with a 64-bit id",
         succeeds<Apis::Gamer::AckNotification>([](auto& r) { r.req.set_id(9007199254740993LL); }),
         R"({"id":"9007199254740993"})"},
        {"Login without fields", succeeds<Apis::Gamer::Login>(), "{}"},
        {"AdultOrNot without fields", succeeds<Apis::Gamer::AdultOrNot>(), "{}"},
    };
    for (const auto& row : table) {
        ASSERT_TRUE(row.run()) << row.name;
        const QJsonObject seen = lastRequest();
        EXPECT_EQ(seen.value("method").toString(), "POST") << row.name;
        EXPECT_EQ(seen.value("body").toString(), QString::fromUtf8(row.body)) << row.name;
        EXPECT_EQ(seen.value("headers").toObject().value("Content-Type").toString(), "application/json")
            << row.name;
    }
}

// The parameters go out sorted by name, not in the order they were set: the first row sets status
// first, yet is_sort leads. Unset members are sent as well, and enums go by name, so source
// appears as NotificationSourceUnknown. A number the enum has no name for is sent as the number.
TEST_F(ServiceRequest, GetQueriesTakeTheScalarMembersInNameOrderEncoded) {
    const QString token = QStringLiteral("a&b=c+d e 令牌");
    const struct {
        const char* name;
        std::function<bool()> run;
        // Includes the path that the host setting brings along. hostIn adds /Rokuza/ to the
        // function shield and announcement hosts only, so a request built on the wrong one of
        // these settings shows up here.
        const char* target;  // the request target after the host
    } table[] = {
        {"ListNotifications", succeeds<Apis::Gamer::ListNotifications>([](auto& r) {
             r.req.set_status(gamer::NotificationStatusUnread);
             r.req.set_type(gamer::NotificationTypePopup);
             r.req.set_is_sort(true);
         }),
         "/bz6w_nq_cn/gamer/api/listNotifications?is_sort=true&source=NotificationSourceUnknown&"
         "status=NotificationStatusUnread&type=NotificationTypePopup"},
        {"GetFunctionShieldNew", succeeds<Apis::Gamer::GetFunctionShieldNew>([](auto& r) {
             r.req.set_client_type(3);
             r.req.set_nq_game_biz("bz6w_cn");
         }),
         "/Rokuza/bz6w_cn/nq/gamer/api/getFunctionShieldNew?client_type=3&nq_game_biz=bz6w_cn"},
        {"GetSpeedLimitConfig", succeeds<Apis::Gamer::GetSpeedLimitConfig>([](auto& r) {
             r.req.set_speed_client_type(gamer::SpeedClientTypePC);
         }),
         "/bz6w_nq_cn/gamer/api/getSpeedLimitConfig?speed_client_type=SpeedClientTypePC"},
        {"wallet Get at its defaults", succeeds<Apis::Wallet::Get>(),
         "/bz6w_nq_cn/wallet/wallet/get?cost_method=COST_METHOD_UNSPECIFIED"},
        {"wallet Get with a cost method number the enum lacks", succeeds<Apis::Wallet::Get>([](auto& r) {
             r.req.set_cost_method(static_cast<wallet::CostMethod>(7));
         }),
         "/bz6w_nq_cn/wallet/wallet/get?cost_method=7"},
        {"FreeTimeCosts received, page 3", succeeds<Apis::Wallet::FreeTimeCosts>([](auto& r) {
             // This name is why the macro ADD is undefined above: the preprocessor would replace
             // it even behind the namespace.
             r.req.set_op_type(wallet::ADD);
             r.req.set_page(3);
             r.req.set_page_size(20);
         }),
         "/bz6w_nq_cn/wallet/wallet/freeTimeCosts?op_type=ADD&page=3&page_size=20"},
        {"ListPriceTier keeps the empty country",
         succeeds<Apis::ShopWindow::ListPriceTier>([](auto& r) { r.req.set_currency("CNY"); }),
         "/bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier?country=&currency=CNY"},
        {"GetAlertAnn", succeeds<Apis::Announcement::GetAlertAnn>([](auto& r) {
             r.req.set_game("nmbr");
             r.req.set_game_biz("nmbr_cn");
             r.req.set_region("nq_cn");
             r.req.set_platform("pc");
             r.req.set_bundle_id("bz6w_cn_cloudpc");
             r.req.set_lang("zh-cn");
             // uid is left unset and still appears in the expected target, as uid=0.
             r.req.set_level(10);
         }),
         "/Rokuza/common/nmbr_cn/announcement/api/getAlertAnn?bundle_id=bz6w_cn_cloudpc&game=nmbr&"
         "game_biz=nmbr_cn&lang=zh-cn&level=10&platform=pc&region=nq_cn&uid=0"},
        {"a game token with separators, space and Chinese",
         [token] {
             // Written out instead of using succeeds, because the reply is checked too. The id is
             // 2^64 - 1, the largest unsigned 64-bit value, and must come through both the query
             // and the parsed reply unchanged.
             Apis::Account::GetCookieAccountInfoByGameToken r;
             r.req.set_account_id(18446744073709551615ULL);
             // The characters & = + would otherwise be read as query syntax, so they become %26,
             // %3D and %2B. A space becomes %20, and a Chinese character becomes its UTF-8 bytes,
             // such as %E4%BB%A4 for the first one.
             r.req.set_game_token(token.toStdString());
             bool ok = false;
             return exchange(r, &ok) && ok && r.resp.uid() == 18446744073709551615ULL;
         },
         "/account/auth/api/getCookieAccountInfoByGameToken?account_id=18446744073709551615&"
         "game_token=a%26b%3Dc%2Bd%20e%20%E4%BB%A4%E7%89%8C"},
        {"GetUIConfig without fields", succeeds<Apis::Gamer::GetUIConfig>(),
         "/bz6w_nq_cn/gamer/api/getUIConfig"},
        {"ListItem without fields", succeeds<Apis::CloudItem::ListItem>(),
         "/bz6w_nq_cn/cloud_item/item/list"},
    };
    for (const auto& row : table) {
        ASSERT_TRUE(row.run()) << row.name;
        // Takes the record, so the next row starts from an empty one.
        const QJsonObject seen = lastRequest();
        EXPECT_EQ(seen.value("method").toString(), "GET") << row.name;
        EXPECT_EQ(seen.value("target").toString(), QString::fromUtf8(row.target)) << row.name;
        EXPECT_TRUE(seen.value("body").toString().isEmpty()) << row.name;
    }
    // What the service reads back is the text that was put in.
    ASSERT_TRUE(table[8].run());
    // Index 8, counted from zero, is the game token row. A row added before it shifts the index,
    // and the query read here would then hold no game_token.
    const QUrlQuery query(lastRequest().value("query").toString());
    // FullyDecoded turns the percent escapes back into characters; the default decoding may leave
    // some of them in place.
    EXPECT_EQ(query.queryItemValue("game_token", QUrl::FullyDecoded), token);
}

TEST_F(ServiceRequest, TheHeaderSetComesFromItsSources) {
    BusinessTest::Doubles doubles;
    // The sign-in data that the combo token is built from: combo-1 turns up behind ct= and o
    // behind oi= in the check below. Only the start of the token is compared, and what follows si=
    // is left open.
    doubles.facade.signIn = QJsonDocument::fromJson(R"({"combo_token": "combo-1", "open_id": "o"})").object();
    const QString comboToken = BusinessDataSource::instance()->comboToken();
    ASSERT_TRUE(comboToken.startsWith("bi=bz6w_cn;ai=0;ci=0;ct=combo-1;oi=o;si="))
        << comboToken.toStdString();
    Apis::Gamer::Login request;
    request.comboToken = comboToken;
    bool succeeded = false;
    ASSERT_TRUE(exchange(request, &succeeded));
    EXPECT_TRUE(succeeded);
    const QJsonObject headers = lastRequest().value("headers").toObject();
    // Values that depend on the machine are asked for again from QSysInfo and
    // BusinessDataOperator, so the table holds on any computer. The others are fixed texts.
    const std::pair<const char*, QString> expected[] = {
        {"x-rpc-client_type", "3"},
        {"x-rpc-app_version", "3.6.1"},
        {"x-rpc-sys_version", QSysInfo::kernelVersion()},
        {"x-rpc-channel", "ostrel"},
        {"x-rpc-device_id", BusinessDataOperator::getDeviceId()},
        {"x-rpc-device_name", QSysInfo::machineHostName()},
        {"x-rpc-device_model", QSysInfo::kernelType() + "/" + QSysInfo::productType()},
        {"x-rpc-app_id", "0391608439"},
        {"x-rpc-preview", "0"},
        {"x-rpc-combo_token", comboToken},
        {"x-rpc-vendor_id", "2"},
        {"Referer", RequestTest::kWebOrigin},
    };
    // The HTTP client adds headers of its own, so only the x-rpc- names and Referer are gathered.
    // Eleven of the former and Referer make 12. The count catches a header too many, which the
    // loop over the expected ones would not notice.
    QStringList sent;
    for (const QString& name : headers.keys()) {
        if (name.startsWith("x-rpc-", Qt::CaseInsensitive) || name == "Referer") {
            sent << name;
        }
    }
    EXPECT_EQ(sent.size(), 12) << sent.join(',').toStdString();
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(headers.value(name).toString(), value) << name;
    }
}

// In HTTP a line break ends a header, so the second half of this token would go out as a header
// named x-injected. The request is still sent and succeeds: the token's header stays with an empty
// value, and the device id shows that other headers are unaffected.
TEST_F(ServiceRequest, AComboTokenWithALineBreakIsNotSent) {
    HttpTest::LogCapture log;
    Apis::Gamer::Login request;
    request.comboToken = "token\r\nx-injected: 1";
    bool succeeded = false;
    ASSERT_TRUE(exchange(request, &succeeded));
    EXPECT_TRUE(succeeded);
    const QJsonObject headers = lastRequest().value("headers").toObject();
    // Checked apart from the value, because a missing key would also read as an empty text.
    EXPECT_TRUE(headers.contains("x-rpc-combo_token"));
    EXPECT_EQ(headers.value("x-rpc-combo_token").toString(), "");
    EXPECT_FALSE(headers.contains("x-injected"));
    EXPECT_EQ(headers.value("x-rpc-device_id").toString(), BusinessDataOperator::getDeviceId());
    EXPECT_EQ(log.count("Header x-rpc-combo_token holds a line break, its value is not sent."), 1);
    // The warning names the header only; no part of the token's second line may reach the log.
    EXPECT_FALSE(log.lines().join(QLatin1Char(0x0a)).contains("x-injected"));
}

// Before sign-in there is no combo token; without a device id or web origin those are empty too.
// Each header still goes out, with an empty value, as the simulator records it.
TEST_F(ServiceRequest, AHeaderWithAnEmptyValueGoesOutEmpty) {
    const struct {
        const char* header;
        // Clears the one member that the row's header is filled from.
        std::function<void(Apis::Gamer::Login&)> empty;
    } cases[] = {
        {"x-rpc-combo_token", [](Apis::Gamer::Login& r) { r.comboToken.clear(); }},
        {"x-rpc-device_id", [](Apis::Gamer::Login& r) { r.deviceId.clear(); }},
        {"Referer", [](Apis::Gamer::Login& r) { r.referer.clear(); }},
    };
    // This test sets up no sign-in, so the token is empty from the start and the first row's
    // clear() changes nothing.
    ASSERT_TRUE(BusinessDataSource::instance()->comboToken().isEmpty());
    for (const auto& c : cases) {
        Apis::Gamer::Login request;
        request.comboToken = BusinessDataSource::instance()->comboToken();
        // Runs after the token is assigned, so that the assignment cannot undo what the row
        // clears.
        c.empty(request);
        bool succeeded = false;
        ASSERT_TRUE(exchange(request, &succeeded)) << c.header;
        EXPECT_TRUE(succeeded) << c.header;
        const QJsonObject headers = lastRequest().value("headers").toObject();
        EXPECT_TRUE(headers.contains(c.header)) << c.header;
        EXPECT_EQ(headers.value(c.header).toString(), "") << c.header;
        // A header the row did not touch keeps its value, so one empty header does not cost the
        // others theirs.
        EXPECT_EQ(headers.value("x-rpc-vendor_id").toString(), "2") << c.header;
    }
}

}  // namespace
