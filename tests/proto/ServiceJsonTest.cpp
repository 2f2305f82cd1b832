/*
 * Checks the three conversions of ProtoJson against tables of hand-written cases: message to JSON,
 * JSON to message, and message to GET query. A row names a message type, makeMessage builds it
 * from text format, and a parameterized test runs the conversion. Printed JSON and queries are
 * compared as exact text, parsed messages field by field. Separate tests cover what a table row
 * cannot show: what happens to a message that already held values, and whether a query decodes
 * back to the original strings.
 */
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <ostream>

#include <QUrlQuery>

#include <algorithm>
#include <string>

#include "ProtoTestSupport.h"
#include "support/ProtoJson.h"

namespace {

using google::protobuf::util::MessageDifferencer;
using ProtoTest::makeMessage;

// Test names after the message type, e.g. "3_dispatcher_PaaSDispatchReq".
template <typename Case>
std::string typeName(const testing::TestParamInfo<Case>& info) {
    // The index keeps names unique where a type has several rows, as dispatcher.PaaSDispatchReq
    // does. The dots are replaced because a test name may hold only letters, digits and
    // underscores.
    std::string name = std::to_string(info.index) + "_" + info.param.type;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// One message and its exact JSON. The rows fix these rules: scalars at their default are printed,
// an unset sub-message is left out (see hint in the empty PaaSDispatchReq), an empty list becomes
// [], 64-bit integers are quoted while 32-bit ones are bare, enums go by name, and members keep
// their proto spelling, such as refer_to_CNY.
struct PrintCase {
    const char* type;
    const char* text;  // the message, in protobuf text format
    // Compared as text, so member order and the absence of spaces count too.
    const char* json;  // what the service must receive
};

// GoogleTest finds this overload through the argument's type and uses it in failure output;
// without it the struct would be shown as raw bytes.
void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << c.type;
}

// Expected texts are written out by hand from the agreed wire form.
const PrintCase kPrintCases[] = {
    {"dispatcher.LeaveDispatchQueueReq", "",
     R"({"biz_key":"","ticket":"","sign":"","leave_type":"LeaveNormal"})"},
    {"dispatcher.PaaSDispatchReq", "",
     R"({"biz_key":"","region_ids":[],"sign":"","resolution":"","codec_type":0,"bit_rate":0,"fps":0,)"
     R"("ext_data":"","node_id":"","cmd_line":"","sid":"","env":"","net_state":0,)"
     R"("using_new_cmd_line":false,"queue_type":""})"},
    {"dispatcher.PaaSDispatchReq",
     R"(biz_key: "bz6w_cn" region_ids: "r1" region_ids: "r2" resolution: "1920x1080" codec_type: 1
        bit_rate: 10000 fps: 60 node_id: "n9" cmd_line: "-w 1920" env: "Prod"
        hint { hint_region_id: "r" hint_ip: "1.2.3.4" } net_state: 5 using_new_cmd_line: true
        queue_type: "coin")",
     R"({"biz_key":"bz6w_cn","region_ids":["r1","r2"],"sign":"","resolution":"1920x1080","codec_type":1,)"
     R"("bit_rate":10000,"fps":60,"ext_data":"","node_id":"n9","cmd_line":"-w 1920","sid":"",)"
     R"("env":"Prod","hint":{"hint_region_id":"r","hint_ip":"1.2.3.4"},"net_state":5,)"
     R"("using_new_cmd_line":true,"queue_type":"coin"})"},
    {"dispatcher.ListPingServerReq", R"(ext_data: "xxx" biz_key: "bz6w_cn")",
     R"({"ext_data":"xxx","biz_key":"bz6w_cn"})"},
    {"dispatcher.GetNodesInfoReq", R"(node: "{\"bandwidth\":0}" biz_key: "bz6w_cn")",
     R"({"node":"{\"bandwidth\":0}","biz_key":"bz6w_cn"})"},
    {"dispatcher.NetworkInfo", "", R"({"ping_result":"0","bandwidth":0})"},
    {"dispatcher.Node", "bandwidth: 12.5", R"({"bandwidth":12.5,"ping_results":[]})"},
    {"gamer.LoginRequest", "", "{}"},
    {"gamer.AdultOrNotReq", "", "{}"},
    {"gamer.GetSpeedLimitConfigReq", "", R"({"speed_client_type":"SpeedClientTypeUnknown"})"},
    {"gamer.GetSpeedLimitConfigReq", "speed_client_type: SpeedClientTypePC",
     R"({"speed_client_type":"SpeedClientTypePC"})"},
    {"gamer.ListNotificationsReq",
     "status: NotificationStatusUnread type: NotificationTypePopup is_sort: true",
     R"({"status":"NotificationStatusUnread","type":"NotificationTypePopup",)"
     R"("source":"NotificationSourceUnknown","is_sort":true})"},
    {"gamer.AckNotificationReq", "id: 42", R"({"id":"42"})"},
    {"gamer.GetFunctionShieldReq", "", R"({"client_type":0,"nq_game_biz":""})"},
    {"gamer.GetFunctionShieldReplyNew", R"(config { key: "SelectNode" value { versions: "3.6.1" } })",
     R"({"config":{"SelectNode":{"versions":["3.6.1"]}}})"},
    {"gamer.GetFunctionShieldReply", "config { key: -7 value { } }", R"({"config":{"-7":{"versions":[]}}})"},
    {"gamer.VersionList", "", R"({"versions":[]})"},
    {"gamer.SpeedGear", R"(name: "高清" id: 123 top: 8000 bottom: -1)",
     R"({"name":"高清","id":"123","top":8000,"bottom":-1})"},
    {"auth.GameTokenPair", "", R"({"account_id":"0","game_token":""})"},
    {"auth.GameTokenPair", R"(account_id: 18446744073709551615 game_token: "tok")",
     R"({"account_id":"18446744073709551615","game_token":"tok"})"},
    {"announcement.GetAlertAnnReq",
     R"(game: "nmbr" game_biz: "nmbr_cn" region: "nq_cn" platform: "pc" bundle_id: "bz6w_cn_cloudpc"
        lang: "zh-cn" level: 10)",
     R"({"game":"nmbr","game_biz":"nmbr_cn","region":"nq_cn","platform":"pc","bundle_id":"bz6w_cn_cloudpc",)"
     R"("lang":"zh-cn","uid":0,"level":10})"},
    {"cloud_item.ListItemRequest", "", "{}"},
    {"cloud_item.ItemBasic", "type: ITEM_TYPE_COIN sequence: 5",
     R"({"item_id":"","name":"","type":"ITEM_TYPE_COIN","amount":0,"tier":"","original_item_id":"",)"
     R"("original_tier":"","purchase_limit_num":0,"purchase_limit_version":0,"sequence":"5"})"},
    {"wallet.GetReq", "", R"({"cost_method":"COST_METHOD_UNSPECIFIED"})"},
    {"wallet.CoinCostsReq", "page: 1 page_size: 20 op_type: DEDUCT",
     R"({"page":1,"page_size":20,"op_type":"DEDUCT"})"},
    {"wallet.CostsFlowItem", "",
     R"({"order_no":"","game":"","start":"0","num":"0","after_num":"0","op_type":"UNKNOWN",)"
     R"("source":"RecordSourceUnknown","source_name":"","Remark":"","icon":"","create_date":"0",)"
     R"("over_num":"0","min":"0"})"},
    {"wallet.GetResp", "", R"({"total_time":"0"})"},
    {"shopwindow.ListPriceTierReq", R"(currency: "CNY")", R"({"country":"","currency":"CNY"})"},
    {"shopwindow.GoodsPrice", R"(refer_to_CNY: 600 pricing { key: "CNY" value: 600 })",
     R"({"goods_id":"","goods_name":"","refer_to_CNY":"600","goods_type":"","goods_unit":"0",)"
     R"("pricing":{"CNY":"600"}})"},
    {"shopwindow.GoodsTypeListReply", "goodstype_list: MonthlyCard", R"({"goodstype_list":["MonthlyCard"]})"},
};

// Carries no state; it only ties the parameter type to the tests below.
class ServiceJsonPrint : public testing::TestWithParam<PrintCase> {};

TEST_P(ServiceJsonPrint, PrintsTheAgreedText) {
    const PrintCase& c = GetParam();
    auto message = makeMessage(c.type, c.text);
    // An unknown type name gives null here, and the message is dereferenced below.
    ASSERT_TRUE(message);
    QByteArray json;
    QString error;
    ASSERT_TRUE(ProtoJson::toJson(*message, &json, &error)) << error.toStdString();
    EXPECT_EQ(json.toStdString(), c.json);
    // The short form, which returns the bytes directly, must agree with the form that reports
    // success and an error.
    EXPECT_EQ(ProtoJson::toJson(*message), json);
}

// The full name of the first case is
// Requests/ServiceJsonPrint.PrintsTheAgreedText/0_dispatcher_LeaveDispatchQueueReq. The number is
// the row's position, so inserting a row renames the cases after it.
INSTANTIATE_TEST_SUITE_P(Requests, ServiceJsonPrint, testing::ValuesIn(kPrintCases), typeName<PrintCase>);

// One reply text and the message it must give, or the fact that it must be refused. Many rows
// share a type, so each has a name of its own, which becomes the test name and must therefore be
// unique and free of spaces and punctuation.
struct ParseCase {
    const char* name;
    const char* type;
    const char* json;
    // When false, the row's expected text is not looked at; the test asks for an error text
    // instead.
    bool ok;
    const char* expected;  // the parsed message in text format, when ok
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Reading is lenient about content and strict about form. Unknown members, unknown enum names and
// nulls leave the field at its default, and an undeclared enum number such as 9 is kept. Bytes
// that are not UTF-8, a value of the wrong kind and cut-off JSON fail the whole parse. The two
// UTF-8 rows use ordinary literals because a raw string would keep \xff as four characters: 0xff
// never occurs in UTF-8, and c0 af is an overlong form of "/".
const ParseCase kParseCases[] = {
    {"UnknownMembersSkipped", "dispatcher.DispatchQueueInfo",
     R"({"ticket":"t","mystery":{"a":[1,{"b":null}]},"queue_length":"7","extra":true})", true,
     R"(ticket: "t" queue_length: 7)"},
    {"CamelCaseName", "dispatcher.DispatchQueueInfo", R"({"queueLength":7})", true, "queue_length: 7"},
    {"SnakeCaseName", "dispatcher.DispatchQueueInfo", R"({"queue_length":7})", true, "queue_length: 7"},
    {"Int64FromString", "dispatcher.DispatchQueueInfo", R"({"queue_rank":"-9223372036854775808"})", true,
     "queue_rank: -9223372036854775808"},
    {"Uint64FromNumber", "auth.CookieTokenPair", R"({"uid":123,"cookie_token":"c"})", true,
     R"(uid: 123 cookie_token: "c")"},
    {"Uint64FromString", "auth.CookieTokenPair", R"({"uid":"123"})", true, "uid: 123"},
    {"EnumByName", "dispatcher.GetDispatchTicketInfoResp", R"({"ticket_status":"QUEUEING"})", true,
     "ticket_status: QUEUEING"},
    {"EnumByNumber", "dispatcher.GetDispatchTicketInfoResp", R"({"ticket_status":2})", true,
     "ticket_status: SUCCESS"},
    {"EnumNameIsCaseSensitive", "dispatcher.GetDispatchTicketInfoResp", R"({"ticket_status":"queueing"})",
     true, ""},
    {"UndeclaredEnumNumberKept", "gamer.OnlineStatInfo", R"({"status":9,"vendor":"OSTREL"})", true,
     "status: 9 vendor: OSTREL"},
    {"NullLeavesDefault", "dispatcher.DispatchQueueInfo", R"({"queue_length":null,"ticket":"t"})", true,
     R"(ticket: "t")"},
    {"AbsentSubMessage", "dispatcher.StatusCheckResp", "{}", true, ""},
    {"NestedSubMessage", "wallet.GetResp", R"({"coin":{"coin_num":"-1"},"play_card":{}})", true,
     "coin { coin_num: -1 } play_card { }"},
    {"MapOfMessages", "gamer.GetFunctionShieldReplyNew",
     R"({"config":{"SelectNode":{"versions":["3.6.1","3.6.0"]},"Pay":{}}})", true,
     R"(config { key: "SelectNode" value { versions: "3.6.1" versions: "3.6.0" } }
        config { key: "Pay" value { } })"},
    {"FieldlessFromEmpty", "dispatcher.AckDispatchTicketResp", "{}", true, ""},
    {"FieldlessFromAnyMembers", "dispatcher.AckDispatchTicketResp", R"({"a":[1,2],"b":{"c":"d"}})", true, ""},
    {"InvalidUtf8", "dispatcher.DispatchQueueInfo", "{\"ticket\":\"ab\xff\",\"queue_length\":1}", false, ""},
    {"InvalidUtf8InMapKey", "gamer.GetFunctionShieldReplyNew", "{\"config\":{\"\xc0\xaf\":{}}}", false, ""},
    {"ArrayForNumber", "dispatcher.DispatchQueueInfo", R"({"queue_length":[1]})", false, ""},
    {"LettersForNumber", "dispatcher.DispatchQueueInfo", R"({"queue_length":"abc"})", false, ""},
    {"NotJson", "dispatcher.DispatchQueueInfo", R"({"ticket":)", false, ""},
};

class ServiceJsonParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ServiceJsonParse, ReadsReplies) {
    const ParseCase& c = GetParam();
    // Empty text gives a message with nothing set, the starting point for the parse.
    auto parsed = makeMessage(c.type, "");
    ASSERT_TRUE(parsed);
    QString error;
    const bool ok = ProtoJson::fromJson(c.json, parsed.get(), &error);
    // Fatal on a mismatch, so the branches below run only when the outcome is the one the row asks
    // for.
    ASSERT_EQ(ok, c.ok) << error.toStdString();
    if (ok) {
        auto expected = makeMessage(c.type, c.expected);
        // Equals tells a sub-message that is present but empty from one that is absent, so the
        // play_card { } in NestedSubMessage has to be really set.
        EXPECT_TRUE(MessageDifferencer::Equals(*parsed, *expected)) << parsed->ShortDebugString();
    } else {
        EXPECT_FALSE(error.isEmpty());
    }
}

// The name is used as it stands, without the index that typeName adds, so two rows with the same
// name would be rejected by GoogleTest.
INSTANTIATE_TEST_SUITE_P(Replies, ServiceJsonParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// A failed parse must not leave a half-written message behind: a caller that keeps its last good
// reply can go on using it.
TEST(ServiceJsonParseFailure, LeavesTheMessageAsItWas) {
    dispatcher::DispatchQueueInfo held;
    held.set_ticket("kept");
    held.set_queue_rank(3);
    const dispatcher::DispatchQueueInfo before = held;

    // The inputs fail for different reasons: bad UTF-8 in a string, letters for an integer, and
    // text that is not JSON. The first two aim at the very fields that hold values, so a partial
    // write would show. All three share one message, as none may change it.
    for (const char* bad : {"{\"ticket\":\"\xff\"}", R"({"queue_rank":"x"})", "nonsense"}) {
        EXPECT_FALSE(ProtoJson::fromJson(bad, &held)) << bad;
        EXPECT_TRUE(MessageDifferencer::Equals(held, before)) << bad;
    }
}

// Parsing replaces and does not merge. Only queue_length is in the JSON, so the earlier ticket and
// queue_rank must fall back to their defaults.
TEST(ServiceJsonParseSuccess, ReplacesWhatTheMessageHeld) {
    dispatcher::DispatchQueueInfo held;
    held.set_ticket("old");
    held.set_queue_rank(3);
    ASSERT_TRUE(ProtoJson::fromJson(R"({"queue_length":"5"})", &held));
    EXPECT_EQ(held.ticket(), "");
    EXPECT_EQ(held.queue_rank(), 0);
    EXPECT_EQ(held.queue_length(), 5);
}

// One message and its exact query string. The parameters come sorted by name, not in field order:
// NetworkInfo prints ping_result first in JSON, but its query starts with bandwidth.
struct QueryCase {
    const char* type;
    const char* text;
    const char* query;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.type;
}

// The value -9007199254740993 is -(2^53 + 1), which a double cannot hold; passing through one
// would turn the last digit into 2. The GetAlertAnnReq row fixes the escaping: "&" becomes %26,
// "=" %3D, "+" %2B, a space %20 and "%" %25, while Chinese text is escaped byte by byte as UTF-8.
const QueryCase kQueryCases[] = {
    {"gamer.LoginRequest", "", ""},
    {"gamer.GetSpeedLimitConfigReq", "speed_client_type: SpeedClientTypePC",
     "speed_client_type=SpeedClientTypePC"},
    {"gamer.ListNotificationsReq",
     "status: NotificationStatusUnread type: NotificationTypePopup is_sort: true",
     "is_sort=true&source=NotificationSourceUnknown"
     "&status=NotificationStatusUnread&type=NotificationTypePopup"},
    {"gamer.GetFunctionShieldReq", R"(client_type: 3 nq_game_biz: "bz6w_cn")",
     "client_type=3&nq_game_biz=bz6w_cn"},
    // Defaults are sent; a 64-bit zero arrives as its digit, an empty string as nothing after "=".
    {"dispatcher.DispatchMaintenanceInfo", "", "content=&end_time=0&start_time=0&title="},
    {"dispatcher.NetworkInfo", "ping_result: -9007199254740993 bandwidth: 0.5",
     "bandwidth=0.5&ping_result=-9007199254740993"},
    // Repeated fields, sub-messages and maps never reach the query.
    {"dispatcher.PaaSDispatchReq", R"(region_ids: "r" hint { hint_ip: "h" } codec_type: 1)",
     "bit_rate=0&biz_key=&cmd_line=&codec_type=1&env=&ext_data=&fps=0&net_state=0&node_id=&queue_type="
     "&resolution=&sid=&sign=&using_new_cmd_line=false"},
    {"gamer.GetFunctionShieldReplyNew", R"(config { key: "k" value { } })", ""},
    {"announcement.GetAlertAnnReq", R"(game: "a&b=c+d e%" lang: "中文" uid: -12)",
     "bundle_id=&game=a%26b%3Dc%2Bd%20e%25&game_biz=&lang=%E4%B8%AD%E6%96%87"
     "&level=0&platform=&region=&uid=-12"},
};

class ServiceQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(ServiceQuery, BuildsTheGetQuery) {
    const QueryCase& c = GetParam();
    auto message = makeMessage(c.type, c.text);
    ASSERT_TRUE(message);
    QString query;
    // Success is reported apart from the text, because an empty query is a valid result for a
    // message without fields or with only a map.
    ASSERT_TRUE(ProtoJson::toQuery(*message, &query));
    EXPECT_EQ(query.toStdString(), c.query);
}

INSTANTIATE_TEST_SUITE_P(Requests, ServiceQuery, testing::ValuesIn(kQueryCases), typeName<QueryCase>);

// Takes the server's side: whatever the escaped form looks like, decoding it must give back the
// original strings.
TEST(ServiceQueryValues, ArriveAtTheServerAsThemselves) {
    announcement::GetAlertAnnReq request;
    // The literal %2B has to be escaped again, as %252B; left alone it would decode to "+".
    const QString tricky = QString::fromUtf8("a&b=c+d e%2B 中文");
    request.set_game(tricky.toStdString());
    request.set_lang("zh-cn");
    QString query;
    ASSERT_TRUE(ProtoJson::toQuery(request, &query));

    const QUrlQuery received(query);
    // The default decoding of QUrlQuery leaves some characters escaped, so full decoding is asked
    // for.
    EXPECT_EQ(received.queryItemValue("game", QUrl::FullyDecoded), tricky);
    EXPECT_EQ(received.queryItemValue("lang", QUrl::FullyDecoded), "zh-cn");
    // One item for each of the message's eight fields, unset ones included. An unescaped "&" in
    // game would split it in two and give nine.
    EXPECT_EQ(received.queryItems().size(), 8);
}

TEST(ServiceQueryFromJson, TakesOnlyObjects) {
    EXPECT_EQ(ProtoJson::queryFromJson("[1,2]"), "");
    EXPECT_EQ(ProtoJson::queryFromJson("not json"), "");
    // Numbers and booleans become parameters; null, the list and the nested object are dropped
    // without spoiling the rest.
    EXPECT_EQ(ProtoJson::queryFromJson(R"({"b":1.25,"a":null,"c":[1],"d":{},"e":false})"), "b=1.25&e=false");
}

}  // namespace
