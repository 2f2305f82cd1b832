/*
 * Puts the request classes listed in kClasses through the same three checks: the method, URL and
 * host they use, the parsing of a sample reply, and one exchange with the simulator. A row carries
 * a factory that wraps its class in Typed, so the tests drive it through AnyRequest without
 * knowing its type. Expected hosts come from kHostRows, which gives the settings section for an
 * environment number and a host table. Dispatcher rows that need signed fields have a prepare
 * function, which runs just before the exchange.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <memory>

#include "Apis/Account/GetCookieAccountInfoByGameToken.h"
#include "Apis/Announcement/GetAlertAnn.h"
#include "Apis/CloudItem/ListItem.h"
#include "Apis/Dispatcher/AckDispatchTicket.h"
#include "Apis/Dispatcher/GetDispatchTicketInfo.h"
#include "Apis/Dispatcher/LeaveDispatchQueue.h"
#include "Apis/Dispatcher/NodesInfo.h"
#include "Apis/Dispatcher/PaaSDispatch.h"
#include "Apis/Dispatcher/PingServer.h"
#include "Apis/Dispatcher/PreDispatchCheck.h"
#include "Apis/Dispatcher/StatusCheck.h"
#include "Apis/Gamer/AckNotification.h"
#include "Apis/Gamer/AdultOrNot.h"
#include "Apis/Gamer/GetAnnouncementInfo.h"
#include "Apis/Gamer/GetFunctionShieldNew.h"
#include "Apis/Gamer/GetGlobalApplicationMaintenance.h"
#include "Apis/Gamer/GetSpeedLimitConfig.h"
#include "Apis/Gamer/GetUIConfig.h"
#include "Apis/Gamer/ListNotifications.h"
#include "Apis/Gamer/Login.h"
#include "Apis/ShopWindow/ListPriceTier.h"
#include "Apis/Wallet/CoinCosts.h"
#include "Apis/Wallet/FreeTimeCosts.h"
#include "Apis/Wallet/Get.h"
#include "RequestTestSupport.h"
#include "support/ProtoJson.h"

namespace {

using Env = ServerEnvironment;
using HostFn = QString (*)(ServerEnvironment);

// Any request class behind one face, for the table.
class AnyRequest {
public:
    // Requests are owned as unique_ptr<AnyRequest>, so deleting one must reach the destructor of
    // the Typed<T> behind it.
    virtual ~AnyRequest() = default;
    virtual int method() const = 0;
    virtual QString preparedUrl() = 0;
    virtual bool parse(const QByteArray& reply) = 0;
    virtual QByteArray printedReply() const = 0;
    // Gives write access to the request message; the prepare functions fill it before exchange is
    // called.
    virtual google::protobuf::Message& message() = 0;
    // Reports in two places: the return value, which the simulator test requires before it goes
    // on, and *succeeded, which it checks separately.
    virtual bool exchange(bool* succeeded) = 0;
};

// Holds one T for the wrapper's whole life, so the req filled through message() belongs to the
// object that exchange runs, and the resp that parse fills is the one printedReply prints. T must
// be default-constructible and offer ApiMethod, PrepareApi, parseReply and the members api, req
// and resp.
template <typename T>
class Typed : public AnyRequest {
public:
    int method() const override { return T::ApiMethod(); }
    QString preparedUrl() override {
        // The URL is read from the api object after PrepareApi has worked on it, so the address
        // can be compared without calling exchange.
        object.PrepareApi(object.api.data());
        return object.api->url();
    }
    bool parse(const QByteArray& reply) override { return object.parseReply(reply); }
    QByteArray printedReply() const override { return ProtoJson::toJson(object.resp); }
    google::protobuf::Message& message() override { return object.req; }
    bool exchange(bool* succeeded) override { return RequestTest::exchange(object, succeeded); }

private:
    T object;
};

// Instantiated by name in kClasses, where make<T> decays to a plain function pointer. The table
// therefore holds no request objects, and each test builds a fresh one per row with no state left
// from another test.
template <typename T>
std::unique_ptr<AnyRequest> make() {
    return std::make_unique<Typed<T>>();
}

// The queue calls after the ticket poll carry its biz_key, ticket and signature.
void signTicket(google::protobuf::Message& message) {
    // Signing happens on a GetDispatchTicketInfoReq and the three values are then copied across.
    // The signed text is biz_key=bz6w_cn&ticket=ticket-1, and the target receives the same biz_key
    // and ticket, so the signature fits it too.
    dispatcher::GetDispatchTicketInfoReq poll;
    poll.set_biz_key("bz6w_cn");
    poll.set_ticket("ticket-1");
    // ASSERT_TRUE returns from this helper alone: after a failed signing the message keeps its
    // fields unset and the calling test still goes on to the exchange.
    ASSERT_TRUE(
        Apis::BaseRequest::RequestSigner().addField("biz_key").addField("ticket").sign(&poll, "sign"));
    // Reflection lets one helper serve three request types. A message used here must have string
    // fields named biz_key, ticket and sign, because the lookups by name are not checked for null.
    const auto* d = message.GetDescriptor();
    const auto* r = message.GetReflection();
    r->SetString(&message, d->FindFieldByName("biz_key"), poll.biz_key());
    r->SetString(&message, d->FindFieldByName("ticket"), poll.ticket());
    r->SetString(&message, d->FindFieldByName("sign"), poll.sign());
}

void signPreCheck(google::protobuf::Message& message) {
    // The cast is not checked at run time, so this function belongs on the PreDispatchCheck row
    // alone; another message type here would be undefined behaviour.
    auto& check = static_cast<dispatcher::PreDispatchCheckReq&>(message);
    check.set_biz_key("bz6w_cn");
    check.set_node_id("node-1");
    // Signing comes after both setters because the signature covers the values the fields hold at
    // this moment; a later change to biz_key or node_id would make it stale.
    ASSERT_TRUE(
        Apis::BaseRequest::RequestSigner().addField("biz_key").addField("node_id").sign(&check, "sign"));
}

void signDispatch(google::protobuf::Message& message) {
    // Like signPreCheck, this relies on its row: the message must really be a PaaSDispatchReq.
    auto& dispatch = static_cast<dispatcher::PaaSDispatchReq&>(message);
    dispatch.set_biz_key("bz6w_cn");
    dispatch.set_resolution("1920*1080");
    dispatch.set_codec_type(1);
    dispatch.set_bit_rate(8000);
    dispatch.set_fps(60);
    dispatch.set_node_id("node-1");
    dispatch.set_env("prod");
    // region_ids is sent but stays out of the signed names below; a repeated field among them
    // would make sign fail.
    dispatch.add_region_ids("local");
    Apis::BaseRequest::RequestSigner signer;
    // cmd_line and ext_data are not set above yet are still covered, so they enter the signed text
    // with empty values, as in cmd_line=&codec_type=1.
    for (const char* name : {"bit_rate", "biz_key", "cmd_line", "codec_type", "env", "ext_data", "fps",
                             "node_id", "resolution"}) {
        signer.addField(name);
    }
    ASSERT_TRUE(signer.sign(&dispatch, "sign"));
}

// Which host setting a class's table takes.
enum class Hosts { Service, FunctionShield, Account, Announcement };

// One row of the table. method is 1 for POST and 0 for GET. path has no leading slash, because it
// is appended directly to what host returns. prepare is null where the request goes out as it was
// constructed.
struct ClassCase {
    const char* name;
    std::unique_ptr<AnyRequest> (*make)();
    int method;
    const char* path;
    Hosts hosts;
    HostFn host;
    const char* sample;  // a reply's data with every kind of member the reply holds
    void (*prepare)(google::protobuf::Message&);
};

// Sample values are written just as the printed reply has to show them, since within tells the
// string "12" from the number 12 and compares enum names as text. A sample of "{}" marks a reply
// with no data to check.
const ClassCase kClasses[] = {
    {"Dispatcher::StatusCheck", make<Apis::Dispatcher::StatusCheck>, 1,
     "bz6w_nq_cn/dispatcher/api/statusCheck", Hosts::Service, Apis::Dispatcher::apiHost,
     R"({"maintenance_info":{"start_time":"1700000000","end_time":"1700003600","title":"t","content":"c"}})",
     nullptr},
    {"Dispatcher::PingServer", make<Apis::Dispatcher::PingServer>, 1,
     "bz6w_nq_cn/dispatcher/api/listPingServer", Hosts::Service, Apis::Dispatcher::apiHost,
     R"({"ping_svr":[{"ping_server_id":3,"addr":"10.0.0.1:9000","display_name":"东部","province_id":"31",
        "isp_type":2,"node_id":"n1"}],"sdk_param":"p"})",
     nullptr},
    {"Dispatcher::NodesInfo", make<Apis::Dispatcher::NodesInfo>, 1, "bz6w_nq_cn/dispatcher/api/getNodesInfo",
     Hosts::Service, Apis::Dispatcher::apiHost,
     R"({"wait_seconds":5,"nodes":[{"node_name":"n","net_state":"NetStateGood","queue_state":"QueueStateShort",
        "recommend":true,"region_ids":["r1"],"vendor_id":2}],"network_info":{"node_info":{"ping_result":"12",
        "bandwidth":20.5}},"result_code":"FINISHED"})",
     nullptr},
    {"Dispatcher::PreDispatchCheck", make<Apis::Dispatcher::PreDispatchCheck>, 1,
     "bz6w_nq_cn/dispatcher/api/preDispatchCheck", Hosts::Service, Apis::Dispatcher::apiHost,
     R"({"status":"PRE_CHECK_STATUS_COIN_CHOOSE","pre_queue_type":"coin",
        "queue_infos":[{"open":true,"queue_type":"coin","queue_len":"12"}]})",
     signPreCheck},
    {"Dispatcher::PaaSDispatch", make<Apis::Dispatcher::PaaSDispatch>, 1,
     "bz6w_nq_cn/dispatcher/api/paasDispatch", Hosts::Service, Apis::Dispatcher::apiHost,
     R"({"result_code":"QUEUED","queue_info":{"ticket":"t1","queue_length":"40","queue_rank":"7",
        "query_interval":5,"vip_queue":true}})",
     signDispatch},
    {"Dispatcher::GetDispatchTicketInfo", make<Apis::Dispatcher::GetDispatchTicketInfo>, 1,
     "bz6w_nq_cn/dispatcher/api/getDispatchTicketInfo", Hosts::Service, Apis::Dispatcher::apiHost,
     R"({"ticket_status":"SUCCESS","finish_result":{"sdk_param":"s","sid":"x","node_id":"n","cost_method":1}})",
     signTicket},
    {"Dispatcher::AckDispatchTicket", make<Apis::Dispatcher::AckDispatchTicket>, 1,
     "bz6w_nq_cn/dispatcher/api/ackDispatchTicket", Hosts::Service, Apis::Dispatcher::apiHost, "{}",
     signTicket},
    {"Dispatcher::LeaveDispatchQueue", make<Apis::Dispatcher::LeaveDispatchQueue>, 1,
     "bz6w_nq_cn/dispatcher/api/leaveDispatchQueue", Hosts::Service, Apis::Dispatcher::apiHost, "{}",
     signTicket},
    {"Gamer::AckNotification", make<Apis::Gamer::AckNotification>, 1, "bz6w_nq_cn/gamer/api/ackNotification",
     Hosts::Service, Apis::Gamer::apiHost, "{}", nullptr},
    {"Gamer::AdultOrNot", make<Apis::Gamer::AdultOrNot>, 1, "bz6w_nq_cn/gamer/api/adultOrNot", Hosts::Service,
     Apis::Gamer::apiHost, R"({"adult":false,"msg":"未成年"})", nullptr},
    {"Gamer::GetAnnouncementInfo", make<Apis::Gamer::GetAnnouncementInfo>, 0,
     "bz6w_nq_cn/gamer/api/getAnnouncementInfo", Hosts::Service, Apis::Gamer::apiHost,
     R"({"id":9,"title":"t","words":"w","icon":"i","start_time":"1","end_time":"2","font_style":1})",
     nullptr},
    {"Gamer::GetFunctionShieldNew", make<Apis::Gamer::GetFunctionShieldNew>, 0,
     "bz6w_cn/nq/gamer/api/getFunctionShieldNew", Hosts::FunctionShield, Apis::Gamer::functionShieldHost,
     R"({"config":{"nq.key_function_charge":{"versions":["3.6.0","3.6.1"]}}})", nullptr},
    {"Gamer::GetGlobalApplicationMaintenance", make<Apis::Gamer::GetGlobalApplicationMaintenance>, 0,
     "bz6w_nq_cn/gamer/api/getGlobalApplicationMaintenance", Hosts::Service, Apis::Gamer::apiHost,
     R"({"application_maintenance":{"title":"t","content":"c"}})", nullptr},
    {"Gamer::GetSpeedLimitConfig", make<Apis::Gamer::GetSpeedLimitConfig>, 0,
     "bz6w_nq_cn/gamer/api/getSpeedLimitConfig", Hosts::Service, Apis::Gamer::apiHost,
     R"({"list":[{"name":"g","id":"2","top":10,"bottom":1}],"default_gear":2,"fluent_bottom":1})", nullptr},
    {"Gamer::GetUIConfig", make<Apis::Gamer::GetUIConfig>, 0, "bz6w_nq_cn/gamer/api/getUIConfig",
     Hosts::Service, Apis::Gamer::apiHost, R"({"bg_image":{"url":"u","size":"10","md5":"m"}})", nullptr},
    {"Gamer::ListNotifications", make<Apis::Gamer::ListNotifications>, 0,
     "bz6w_nq_cn/gamer/api/listNotifications", Hosts::Service, Apis::Gamer::apiHost,
     R"({"list":[{"id":"12","status":"NotificationStatusUnread","type":"NotificationTypePopup","priority":1,
        "source":"NotificationSourceSystem","desc":"d","msg":"m","created_at":"5"}]})",
     nullptr},
    {"Gamer::Login", make<Apis::Gamer::Login>, 1, "bz6w_nq_cn/gamer/api/login", Hosts::Service,
     Apis::Gamer::apiHost, R"({"new_user":true})", nullptr},
    {"Account::GetCookieAccountInfoByGameToken", make<Apis::Account::GetCookieAccountInfoByGameToken>, 0,
     "account/auth/api/getCookieAccountInfoByGameToken", Hosts::Account, Apis::Account::apiHost,
     R"({"uid":"77","cookie_token":"ck"})", nullptr},
    {"Announcement::GetAlertAnn", make<Apis::Announcement::GetAlertAnn>, 0,
     "common/nmbr_cn/announcement/api/getAlertAnn", Hosts::Announcement, Apis::Announcement::apiHost,
     R"({"alert":true,"alert_id":3,"remind":true,"extra_remind":false})", nullptr},
    {"CloudItem::ListItem", make<Apis::CloudItem::ListItem>, 0, "bz6w_nq_cn/cloud_item/item/list",
     Hosts::Service, Apis::CloudItem::apiHost,
     R"({"items":[{"item_id":"i","name":"n","type":"ITEM_TYPE_PLAY_CARD","amount":1,"tier":"t","sequence":"4"}]})",
     nullptr},
    {"Wallet::Get", make<Apis::Wallet::Get>, 0, "bz6w_nq_cn/wallet/wallet/get", Hosts::Service,
     Apis::Wallet::apiHost,
     R"({"coin":{"coin_num":"5"},"free_time":{"free_time":"60"},"status":{"status":1,"msg":"m"},
        "total_time":"65","play_card":{"expire":"9"}})",
     nullptr},
    {"Wallet::CoinCosts", make<Apis::Wallet::CoinCosts>, 0, "bz6w_nq_cn/wallet/wallet/coinCosts",
     Hosts::Service, Apis::Wallet::apiHost,
     R"({"items":[{"order_no":"o","num":"3","op_type":"DEDUCT","source":"RecordSourcePurchase"}],"is_last":false})",
     nullptr},
    {"Wallet::FreeTimeCosts", make<Apis::Wallet::FreeTimeCosts>, 0, "bz6w_nq_cn/wallet/wallet/freeTimeCosts",
     Hosts::Service, Apis::Wallet::apiHost, R"({"items":[{"op_type":"ADD","num":"60"}],"is_last":true})",
     nullptr},
    {"ShopWindow::ListPriceTier", make<Apis::ShopWindow::ListPriceTier>, 0,
     "bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier", Hosts::Service, Apis::ShopWindow::apiHost,
     R"({"suggest_currency":"CNY","tiers":[{"tier_id":"t1","t_price":[{"enable":1,"currency":"CNY","price":"600"}]}]})",
     nullptr},
};

// Every member of `part` is in `whole` with the same value; for objects and arrays, member by member.
bool within(const QJsonValue& part, const QJsonValue& whole) {
    // The check runs one way: whole may hold members that part lacks. With part {"a":1}, a whole
    // of {"a":1,"b":0} passes, while {"b":0} fails because the key a is absent, and {"a":"1"}
    // fails because the types differ.
    if (part.isObject()) {
        const QJsonObject o = part.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // toObject() gives an empty object when whole is something else, so a mismatch in kind
            // shows up here as an absent key.
            if (!whole.toObject().contains(it.key()) ||
                !within(it.value(), whole.toObject().value(it.key()))) {
                return false;
            }
        }
        // Matters for an empty part: the loop then checks nothing, and {} must still match an
        // object and not, say, a number or an absent value.
        return whole.isObject();
    }
    if (part.isArray()) {
        const QJsonArray a = part.toArray();
        // Arrays get no such leeway: the sizes must agree and elements are paired by position, so
        // an extra or reordered entry counts as a difference. Objects inside the elements may
        // again hold more members.
        if (!whole.isArray() || whole.toArray().size() != a.size()) {
            return false;
        }
        for (int i = 0; i < a.size(); ++i) {
            if (!within(a[i], whole.toArray()[i])) {
                return false;
            }
        }
        return true;
    }
    return part == whole;
}

// The section each environment takes its host from, by host table; the feature-switch table takes
// the service host instead of its static one in some environments.
const char* const kSettings[] = {"NIMBRA_API_HOST", "FUNCTION_SHIELD_API_HOST", "ACCOUNT_API_HOST",
                                 "ANNOUNCEMENT_API_HOST"};
// section is indexed by the value of Hosts, as kSettings is, so the enumerators, the settings and
// these four columns must keep the same order. env is a plain int so that rows can hold numbers
// such as -1 and 12, which are cast when the host function is called.
struct HostRow {
    int env;
    Env section[4];  // by Hosts
    bool shieldOnServiceHost;
};

// In row 6 the service and account hosts come from the Pts section, while the function shield and
// announcement hosts come from Prod. The rows for 5, -1 and 12 expect Prod throughout, the same as
// row 4.
const HostRow kHostRows[] = {
    {0, {Env::Dev, Env::Dev, Env::Dev, Env::Dev}, false},
    {1, {Env::Beta, Env::Beta, Env::Prod, Env::Prod}, true},
    {2, {Env::Pre, Env::Pre, Env::Prod, Env::Prod}, false},
    {3, {Env::Sandbox, Env::Sandbox, Env::Prod, Env::Sandbox}, true},
    {4, {Env::Prod, Env::Prod, Env::Prod, Env::Prod}, false},
    {5, {Env::Prod, Env::Prod, Env::Prod, Env::Prod}, false},
    {6, {Env::Pts, Env::Prod, Env::Pts, Env::Prod}, false},
    {7, {Env::Exam, Env::Exam, Env::Prod, Env::Prod}, true},
    {-1, {Env::Prod, Env::Prod, Env::Prod, Env::Prod}, false},
    {12, {Env::Prod, Env::Prod, Env::Prod, Env::Prod}, false},
};

// startSim runs once, before the first test of the suite. The tests then use that simulator for
// its port, when building expected hosts, and for the last request it received.
class RequestClasses : public RequestTest::SimBackedTest {
protected:
    static void SetUpTestSuite() { startSim(); }
};

TEST_F(RequestClasses, MethodPathAndHostOfEveryEnvironment) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const auto request = c.make();
        EXPECT_EQ(request->method(), c.method);
        // This covers the environment in force now; the loop below calls the host function
        // directly with each environment number, so it needs no switch of environment.
        EXPECT_EQ(request->preparedUrl(), c.host(currentServerEnvironment()) + c.path);
        const int column = static_cast<int>(c.hosts);
        for (const HostRow& row : kHostRows) {
            // Only the setting's name changes here, not the column the section is taken from. For
            // the function shield in environment 1 the expected host is NIMBRA_API_HOST in the
            // Beta section; in environment 2 it is FUNCTION_SHIELD_API_HOST in the Pre section.
            const bool serviceHost = c.hosts == Hosts::FunctionShield && row.shieldOnServiceHost;
            const char* setting = kSettings[serviceHost ? 0 : column];
            EXPECT_EQ(c.host(static_cast<Env>(row.env)),
                      RequestTest::hostIn(setting, row.section[column], sim().port()))
                << "environment " << row.env;
        }
    }
}

TEST_F(RequestClasses, ASampleReplyOfEachParsesIntoItsMessage) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const QJsonObject sample = QJsonDocument::fromJson(c.sample).object();
        // A syntax error makes fromJson return a null document and so an empty object, which
        // within would accept against any object. An empty result is therefore allowed only when
        // the sample's text is exactly "{}".
        ASSERT_FALSE(sample.isEmpty() && QByteArray(c.sample) != "{}") << "sample is not JSON";
        const auto request = c.make();
        // Wraps the sample in the envelope that parseReply receives: retcode 0, a message, and the
        // payload under data.
        const QByteArray reply =
            QJsonDocument(QJsonObject{{"retcode", 0}, {"message", "OK"}, {"data", sample}}).toJson();
        ASSERT_TRUE(request->parse(reply));
        const QJsonObject printed = QJsonDocument::fromJson(request->printedReply()).object();
        // Members at their default value count too: "adult":false and "is_last":false in the
        // samples pass only if the printed reply writes them out. Fields the sample leaves out may
        // appear in the printed reply without failing the test.
        EXPECT_TRUE(within(sample, printed)) << request->printedReply().toStdString();
    }
}

TEST_F(RequestClasses, EachRunsOnceAgainstTheServiceSimulator) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const auto request = c.make();
        // The request must be filled and signed before exchange runs it; rows with a null prepare
        // skip this step.
        if (c.prepare) {
            c.prepare(request->message());
        }
        bool succeeded = false;
        // Stops the whole test when the exchange fails, since lastRequest() could then describe
        // the request of an earlier row.
        ASSERT_TRUE(request->exchange(&succeeded));
        EXPECT_TRUE(succeeded);
        const QJsonObject seen = lastRequest();
        EXPECT_EQ(seen.value("method").toString(), c.method == 1 ? "POST" : "GET");
        const QString url = c.host(currentServerEnvironment()) + c.path;
        const QUrl sent(url);
        // QUrl::path() drops the scheme, host and port, leaving the leading slash and the row's
        // path, so it can be compared with the path the simulator saw.
        EXPECT_EQ(seen.value("path").toString(), sent.path());
        // The port is part of the expected header, so the configured host has to name one;
        // QUrl::port() returns -1 for a URL without it.
        EXPECT_EQ(seen.value("headers").toObject().value("Host").toString(),
                  QStringLiteral("%1:%2").arg(sent.host()).arg(sent.port()));
    }
}

}  // namespace
